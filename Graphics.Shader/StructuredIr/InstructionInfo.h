#pragma once
#include <cstdint>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// The value types each IR instruction reads and yields (generated from the operation table).
class InstructionInfo {
public:
    struct InstInfo {
        Translation::AggregateType DestType = Translation::AggregateType::Scalar;
        std::vector<Translation::AggregateType> SrcTypes;
    };

    // The entry of the instruction's operation (flags ignored); ArgumentOutOfRangeException past
    // the last operation.
    static const InstInfo& GetInfo(IntermediateRepresentation::Instruction inst);

    static Translation::AggregateType GetDestVarType(IntermediateRepresentation::Instruction inst);
    // IndexOutOfRangeException for a position the instruction does not have.
    static Translation::AggregateType GetSrcVarType(IntermediateRepresentation::Instruction inst, int32_t index);
    // Scalar resolved by the instruction's type flag; Void fails with ArgumentException.
    static Translation::AggregateType GetFinalVarType(Translation::AggregateType type,
                                                      IntermediateRepresentation::Instruction inst);
    static bool IsUnary(IntermediateRepresentation::Instruction inst);
};

} // namespace Ferrow::Graphics::Shader::StructuredIr
