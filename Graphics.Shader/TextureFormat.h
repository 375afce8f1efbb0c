/*
 * Numbers the image formats and declares two lookups on them, one for the GLSL qualifier and one
 * for the component type. The number itself is the index into the qualifier table, so the list and
 * that table have to change together. The component type keeps only the kind of number and drops
 * the width and channel count: R8Uint and R32G32B32A32Uint both give U32.
 */
#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader {

// Image formats, each with its GLSL layout qualifier (empty for Unknown).
#define FERROW_TEXTURE_FORMAT_MEMBERS(X) \
    X(Unknown, 0)                        \
    X(R8Unorm, 1)                        \
    X(R8Snorm, 2)                        \
    X(R8Uint, 3)                         \
    X(R8Sint, 4)                         \
    X(R16Float, 5)                       \
    X(R16Unorm, 6)                       \
    X(R16Snorm, 7)                       \
    X(R16Uint, 8)                        \
    X(R16Sint, 9)                        \
    X(R32Float, 10)                      \
    X(R32Uint, 11)                       \
    X(R32Sint, 12)                       \
    X(R8G8Unorm, 13)                     \
    X(R8G8Snorm, 14)                     \
    X(R8G8Uint, 15)                      \
    X(R8G8Sint, 16)                      \
    X(R16G16Float, 17)                   \
    X(R16G16Unorm, 18)                   \
    X(R16G16Snorm, 19)                   \
    X(R16G16Uint, 20)                    \
    X(R16G16Sint, 21)                    \
    X(R32G32Float, 22)                   \
    X(R32G32Uint, 23)                    \
    X(R32G32Sint, 24)                    \
    X(R8G8B8A8Unorm, 25)                 \
    X(R8G8B8A8Snorm, 26)                 \
    X(R8G8B8A8Uint, 27)                  \
    X(R8G8B8A8Sint, 28)                  \
    X(R16G16B16A16Float, 29)             \
    X(R16G16B16A16Unorm, 30)             \
    X(R16G16B16A16Snorm, 31)             \
    X(R16G16B16A16Uint, 32)              \
    X(R16G16B16A16Sint, 33)              \
    X(R32G32B32A32Float, 34)             \
    X(R32G32B32A32Uint, 35)              \
    X(R32G32B32A32Sint, 36)              \
    X(R10G10B10A2Unorm, 37)              \
    X(R10G10B10A2Uint, 38)               \
    X(R11G11B10Float, 39)
// The values run from 0 to 39 without a gap. A format inserted in the middle would shift the later
// ones and needs its qualifier at the same position in the table; a new integer format also needs
// a case in GetComponentType, or it falls through to FP32.
FERROW_ENUM(TextureFormat, int32_t, FERROW_TEXTURE_FORMAT_MEMBERS)

namespace TextureFormatExtensions {

// The GLSL image-format qualifier; empty for Unknown and values outside the enumeration.
std::string ToGlslFormat(TextureFormat format);

// U32 for the unsigned-integer formats, S32 for the signed ones, FP32 otherwise.
Translation::AggregateType GetComponentType(TextureFormat format);

} // namespace TextureFormatExtensions

} // namespace Ferrow::Graphics::Shader
