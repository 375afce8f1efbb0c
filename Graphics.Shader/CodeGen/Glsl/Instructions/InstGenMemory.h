#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl {
class CodeGenContext;
}

// Loads, stores and the memory part of atomics; texture samples and queries; image access.
namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenMemory {

// The variable access, or for a store the whole assignment.
std::string GenerateLoadOrStore(CodeGenContext& context, const StructuredIr::AstOperation& operation, bool isStore);

// The declared type of the variable a load, store or atomic reaches (before indexing), or
// nothing for storage kinds without a declared variable.
std::optional<Translation::AggregateType> GetVariableType(const CodeGenContext& context,
                                                          const StructuredIr::AstOperation& operation);

std::string TextureSample(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation);
std::string Lod(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation);
std::string TextureQuerySamples(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation);
std::string TextureQuerySize(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation);
std::string ImageLoadOrStore(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation);

// The texture (combined with its separate sampler when it has one), taking the array indices
// from the sources at srcIndex on.
std::string GetSamplerName(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation,
                           int32_t& srcIndex);
std::string GetImageName(CodeGenContext& context, const StructuredIr::AstTextureOperation& operation,
                         int32_t& srcIndex);

// ".r", ".g", ".b" or ".a"; ArgumentOutOfRangeException past 3.
std::string GetMask(int32_t index);
// "." and the letters of the set bits of the low four, in order: 0b1011 gives ".xyw".
std::string GetMaskMultiDest(int32_t mask);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::Instructions::InstGenMemory
