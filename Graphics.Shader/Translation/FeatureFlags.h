/*
 * Declares a flag set whose members, apart from None, take one bit each of an int32_t, so that
 * several findings about a shader fit in one value.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

// What decoding and emission found in a shader.
#define FERROW_FEATURE_FLAGS_MEMBERS(X) \
    X(None, 0)                          \
    X(FragCoordXY, 1 << 1)              \
    X(Bindless, 1 << 2)                 \
    X(InstanceId, 1 << 3)               \
    X(DrawParameters, 1 << 4)           \
    X(RtLayer, 1 << 5)                  \
    X(Shuffle, 1 << 6)                  \
    X(ViewportIndex, 1 << 7)            \
    X(ViewportMask, 1 << 8)             \
    X(FixedFuncAttr, 1 << 9)            \
    X(LocalMemory, 1 << 10)             \
    X(SharedMemory, 1 << 11)            \
    X(Store, 1 << 12)                   \
    X(VtgAsCompute, 1 << 13)
// The bits in use run from 1 to 13; bit 0 is unassigned, so a plain 1 matches no member.
FERROW_FLAGS(FeatureFlags, int32_t, FERROW_FEATURE_FLAGS_MEMBERS)

} // namespace Ferrow::Graphics::Shader::Translation
