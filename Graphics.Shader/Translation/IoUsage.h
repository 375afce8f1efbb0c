/*
 * Holds which IO features, clip distances and user-defined inputs or outputs a program uses, and
 * merges two such summaries into one.
 */
#pragma once
#include <cstdint>

#include "Graphics.Shader/Translation/FeatureFlags.h"

namespace Ferrow::Graphics::Shader::Translation {

// The summary of a program's IO that the vertex-as-compute record layout is built from.
struct IoUsage {
    FeatureFlags UsedFeatures = FeatureFlags::None;
    // A bit mask rather than a count, which is why Combine may OR it.
    uint8_t ClipDistancesWritten = 0;
    uint32_t UserDefinedMap = 0;

    constexpr IoUsage() = default;
    constexpr IoUsage(FeatureFlags usedFeatures, uint8_t clipDistancesWritten, uint32_t userDefinedMap)
        : UsedFeatures(usedFeatures), ClipDistancesWritten(clipDistancesWritten), UserDefinedMap(userDefinedMap) {}

    constexpr bool UsesRtLayer() const { return Common::HasFlag(UsedFeatures, FeatureFlags::RtLayer); }
    constexpr bool UsesViewportIndex() const { return Common::HasFlag(UsedFeatures, FeatureFlags::ViewportIndex); }
    constexpr bool UsesViewportMask() const { return Common::HasFlag(UsedFeatures, FeatureFlags::ViewportMask); }

    // Unites both summaries bit by bit, so their order does not matter: clip masks 0b0011 and
    // 0b0110 give 0b0111. The cast is needed because OR on two uint8_t values yields an int.
    constexpr IoUsage Combine(const IoUsage& other) const {
        return IoUsage(UsedFeatures | other.UsedFeatures,
                       static_cast<uint8_t>(ClipDistancesWritten | other.ClipDistancesWritten),
                       UserDefinedMap | other.UserDefinedMap);
    }
};

} // namespace Ferrow::Graphics::Shader::Translation
