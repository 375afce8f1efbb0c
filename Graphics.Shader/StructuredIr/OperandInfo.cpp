/*
 * Finds an operand's value type, from the operand itself for a local and from its kind otherwise.
 */
#include "Graphics.Shader/StructuredIr/OperandInfo.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::StructuredIr::OperandInfo {

using IntermediateRepresentation::OperandType;
using Translation::AggregateType;

AggregateType GetVarType(const AstOperand& operand) {
    // Locals must be answered here, because the overload by kind has no case for them and would
    // throw.
    if (operand.Type() == OperandType::LocalVariable) return operand.VarType();
    return GetVarType(operand.Type());
}

AggregateType GetVarType(OperandType type) {
    switch (type) {
    case OperandType::Argument:
    case OperandType::Constant:
    case OperandType::Undefined: return AggregateType::S32;
    default: throw Common::ArgumentException("Invalid operand type \"" + Common::ToString(type) + "\".");
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr::OperandInfo
