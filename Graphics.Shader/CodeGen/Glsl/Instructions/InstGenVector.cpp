/*
 * Turns a vector extract into a GLSL component selection, by letter when the index is a constant
 * and by brackets when it is known only at run time.
 */
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGenVector.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenVector {

using StructuredIr::AstOperation;
using StructuredIr::InstructionInfo;
using Translation::AggregateType;

std::string VectorExtract(CodeGenContext& context, const AstOperation& operation) {
    const StructuredIr::IAstNode* vector = operation.GetSource(0);
    // Asking for the node's own type leaves the vector unconverted.
    std::string text = InstGen::GetSourceExpr(context, vector, OperandManager::GetNodeDestType(context, vector));
    const auto* index = StructuredIr::AsOperand(operation.GetSource(1));
    if (index != nullptr && index->Type() == IntermediateRepresentation::OperandType::Constant) {
        // Checked before the lookup because the value indexes a four-letter literal; a constant 2
        // gives ".z".
        if (index->Value() < 0 || index->Value() > 3) {
            throw Common::IndexOutOfRangeException();
        }
        return text + "." + "xyzw"[index->Value()];
    }
    // Any other index, including one that is not a plain operand, is converted to the type
    // declared for source 1.
    AggregateType wanted = InstructionInfo::GetSrcVarType(operation.Inst(), 1);
    return text + "[" + InstGen::GetSourceExpr(context, operation.GetSource(1), wanted) + "]";
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenVector
