#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/IAstNode.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::TypeConversion {

// The node printed as type `to`: a constant becomes a literal of that type where one exists,
// anything else its expression wrapped by the text form below.
std::string ReinterpretCast(CodeGenContext& context, const StructuredIr::IAstNode* node,
                            Translation::AggregateType from, Translation::AggregateType to);

// The expression text of a value of type `from` read as type `to`: bits are kept between float
// and integers, a Bool becomes all bits set or zero. The node decides the parentheses.
// ArgumentException for FP64 and vector types.
std::string ReinterpretCast(const std::string& expression, const StructuredIr::IAstNode* node,
                            Translation::AggregateType from, Translation::AggregateType to);

// (b ? -1 : 0) in the integer type: true is all bits set, not 1.
std::string ReinterpretBoolToInt(const std::string& expression, const StructuredIr::IAstNode* node,
                                 Translation::AggregateType to);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::TypeConversion
