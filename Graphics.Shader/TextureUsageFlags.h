/*
 * Defines the usage flags of a texture or image binding. Each flag has its own bit, so ImageStore
 * with ImageCoherent is 4 | 8 = 12.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

#define FERROW_TEXTURE_USAGE_FLAGS_MEMBERS(X) \
    X(None, 0)                                \
    X(ResScaleUnsupported, 1 << 0)            \
    X(NeedsScaleValue, 1 << 1)                \
    X(ImageStore, 1 << 2)                     \
    X(ImageCoherent, 1 << 3)
FERROW_FLAGS(TextureUsageFlags, int32_t, FERROW_TEXTURE_USAGE_FLAGS_MEMBERS)

} // namespace Ferrow::Graphics::Shader
