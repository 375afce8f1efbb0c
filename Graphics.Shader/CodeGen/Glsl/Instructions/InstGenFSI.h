#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// Fragment-shader interlock: empty text when the host has no way to express the call.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenFSI {

std::string FSIBegin(CodeGenContext& context);
std::string FSIEnd(CodeGenContext& context);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenFSI
