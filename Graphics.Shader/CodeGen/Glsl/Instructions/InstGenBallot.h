#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// The ballot of a predicate over the subgroup, one 32-bit word of it.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenBallot {

std::string Ballot(CodeGenContext& context, const StructuredIr::AstOperation& operation);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenBallot
