#pragma once
#include "Graphics.Shader/CodeGen/Glsl/InstInfo.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/StructuredIr/IAstNode.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::InstGenHelper {

// The printing row of the operation (type flags ignored); the empty row for operations the
// printer does not know.
const InstInfo& GetInstructionInfo(IntermediateRepresentation::Instruction inst);

// Whether the operand must be enclosed when printed under the parent operator.
bool NeedsParenthesis(const StructuredIr::IAstNode* node, IntermediateRepresentation::Instruction parentInst,
                      const InstInfo& parentInfo, bool isLeftOperand);

// A constant whose 32-bit value has its sign bit set.
bool IsNegativeConst(const StructuredIr::IAstNode* node);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::InstGenHelper
