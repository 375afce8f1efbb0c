#pragma once
#include "Graphics.Shader/StructuredIr/IAstNode.h"

// Bookkeeping and sibling steps shared by the builder, goto elimination and the optimizer.
namespace Ferrow::Graphics::Shader::StructuredIr::AstHelper {

// Each acts only when operand is a local-variable AstOperand.
void AddUse(IAstNode* operand, IAstNode* user);
void AddDef(IAstNode* operand, IAstNode* definer);
void RemoveUse(IAstNode* operand, IAstNode* user);

// A new LogicalNot of cond, made in the current arena.
IAstNode* InverseCond(IAstNode* cond);

// The following or preceding sibling, or null at either end or for a detached node.
IAstNode* Next(IAstNode* node);
IAstNode* Previous(IAstNode* node);

} // namespace Ferrow::Graphics::Shader::StructuredIr::AstHelper
