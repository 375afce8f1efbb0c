#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader {

// Dimensionality in the low byte, then the array, multisample and shadow flags.
#define FERROW_SAMPLER_TYPE_MEMBERS(X) \
    X(None, 0)                         \
    X(Texture1D, 1)                    \
    X(TextureBuffer, 2)                \
    X(Texture2D, 3)                    \
    X(Texture3D, 4)                    \
    X(TextureCube, 5)                  \
    X(Mask, 0xff)                      \
    X(Array, 1 << 8)                   \
    X(Multisample, 1 << 9)             \
    X(Shadow, 1 << 10)
FERROW_FLAGS(SamplerType, int32_t, FERROW_SAMPLER_TYPE_MEMBERS)

namespace SamplerTypeExtensions {

// Coordinate count of the dimensionality; ArgumentException for None and unknown values.
int Dimensions(SamplerType type);

// "2d", "cube", ... followed by "ms", "a" and "s" for the flags; used in resource names.
std::string ShortTypeName(SamplerType type);

std::string GlslSamplerTypeName(SamplerType type);
std::string GlslTextureTypeName(SamplerType type);
std::string GetGlslImageTypeName(SamplerType type, Translation::AggregateType componentType);

} // namespace SamplerTypeExtensions

} // namespace Ferrow::Graphics::Shader
