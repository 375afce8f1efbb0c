#pragma once
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/Translation/AggregateType.h"

// The value type of a structured-program operand.
namespace Ferrow::Graphics::Shader::StructuredIr::OperandInfo {

// A local's own type; S32 for arguments, constants and undefined values.
Translation::AggregateType GetVarType(const AstOperand& operand);
// ArgumentException for kinds that have no fixed type.
Translation::AggregateType GetVarType(IntermediateRepresentation::OperandType type);

} // namespace Ferrow::Graphics::Shader::StructuredIr::OperandInfo
