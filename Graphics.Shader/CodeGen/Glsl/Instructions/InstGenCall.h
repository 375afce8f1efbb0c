#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// A call of another function of the program.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenCall {

// Source 0 is the callee's id, the others its arguments in order.
std::string Call(CodeGenContext& context, const StructuredIr::AstOperation& operation);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenCall
