/*
 * Source 0 of the operation is the vector and source 1 the component index; a constant index
 * outside 0 to 3 throws IndexOutOfRangeException.
 */
#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// One component of a vector value.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenVector {

std::string VectorExtract(CodeGenContext& context, const StructuredIr::AstOperation& operation);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenVector
