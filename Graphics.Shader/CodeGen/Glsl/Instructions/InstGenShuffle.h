#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// A subgroup shuffle by an index each invocation chooses.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenShuffle {

std::string Shuffle(CodeGenContext& context, const StructuredIr::AstOperation& operation);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenShuffle
