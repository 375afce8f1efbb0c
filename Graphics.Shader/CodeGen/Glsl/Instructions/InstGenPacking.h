/*
 * Each function returns a GLSL expression as text, and the two unpackers select one component of
 * the result through the operation's Index.
 */
#pragma once
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// Packing and unpacking of doubles and half floats.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenPacking {

std::string PackDouble2x32(CodeGenContext& context, const StructuredIr::AstOperation& operation);
std::string PackHalf2x16(CodeGenContext& context, const StructuredIr::AstOperation& operation);
// An Index other than 0 or 1 throws ArgumentOutOfRangeException, here and in UnpackHalf2x16.
std::string UnpackDouble2x32(CodeGenContext& context, const StructuredIr::AstOperation& operation);
std::string UnpackHalf2x16(CodeGenContext& context, const StructuredIr::AstOperation& operation);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenPacking
