#pragma once
#include <span>

#include "Common/OrderedSet.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramContext.h"
#include "Graphics.Shader/StructuredIr/StructuredProgramInfo.h"
#include "Graphics.Shader/Translation/TargetLanguage.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Rebuilds the IR functions of one shader as trees of if, else and do-while blocks.
class StructuredProgram {
public:
    // functions: entry first. Removes the functions' phi nodes. The result and its nodes live in
    // the current arena.
    static StructuredProgramInfo* MakeStructuredProgram(
        std::span<IntermediateRepresentation::Function* const> functions,
        const Translation::AttributeUsage& attributeUsage, const Translation::ShaderDefinitions& definitions,
        Translation::ResourceManager& resourceManager, Translation::TargetLanguage targetLanguage, bool debugMode);

    static void AddOperation(StructuredProgramContext& context, IntermediateRepresentation::Operation* operation,
                             Translation::TargetLanguage targetLanguage,
                             std::span<IntermediateRepresentation::Function* const> functions);

    // The type a Copy or ConditionalSelect result is read as, found through the copies of it.
    static Translation::AggregateType GetVarTypeFromUses(IntermediateRepresentation::Operand* dest);
    // The same, walking with a set the caller keeps from one call to the next.
    static Translation::AggregateType GetVarTypeFromUses(
        IntermediateRepresentation::Operand* dest, Common::OrderedSet<IntermediateRepresentation::Operand*>& visited);

    // "Unexpected instruction" for anything but the four bitwise operations.
    static IntermediateRepresentation::Instruction GetLogicalFromBitwiseInst(
        IntermediateRepresentation::Instruction inst);
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
