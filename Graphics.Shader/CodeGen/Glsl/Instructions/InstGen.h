#pragma once
#include <string>

#include "Graphics.Shader/CodeGen/Glsl/InstInfo.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/IAstNode.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// The GLSL expression of a node of the structured program.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGen {

// Operations go to the operation printer, operands to the operand manager; ArgumentException
// for any other node.
std::string GetExpression(CodeGenContext& context, const StructuredIr::IAstNode* node);

// Empty for an interlock call the host cannot express: no statement is printed then.
std::string GetExpression(CodeGenContext& context, const StructuredIr::AstOperation& operation);

// The node's text read as the wanted type.
std::string GetSourceExpr(CodeGenContext& context, const StructuredIr::IAstNode* node,
                          Translation::AggregateType wanted);

// -(x): the sign of zero is kept, as the SPIR-V back end and the constant folder do.
std::string Negate(CodeGenContext& context, const StructuredIr::AstOperation& operation, const InstInfo& info);

// The class name of a node, for messages.
std::string NodeTypeName(const StructuredIr::IAstNode* node);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGen
