#pragma once
#include <bitset>
#include <cstdint>

#include "Common/OrderedSet.h"
#include "Graphics.Shader/IGpuAccessor.h"

namespace Ferrow::Graphics::Shader::Translation {

// Which user attributes one decoded program reads and writes; the decoder fills it.
class AttributeUsage {
public:
    explicit AttributeUsage(IGpuAccessor& gpuAccessor) : GpuAccessor(&gpuAccessor) {}

    IGpuAccessor* GpuAccessor;
    uint32_t InputLocations = 0;
    uint32_t OutputLocations = 0;
    // Locations read one by one, not through an indexed read.
    uint32_t DirectInputLocations = 0;
    // Bit 4 * location + component for each input component read.
    std::bitset<128> InputComponents;
    // The user attributes a passthrough geometry shader passes on. The program header carries no
    // per-attribute passthrough information, so nothing sets it yet.
    uint32_t PassthroughAttributeMask = 0;
    Common::OrderedSet<int32_t> PerPatchInputs;
    Common::OrderedSet<int32_t> PerPatchOutputs;

    void SetInputUserAttribute(int32_t location, int32_t component);
    void SetAllInputUserAttributes();
    void SetAllOutputUserAttributes();

    // Per-patch and per-vertex user attributes share one location space in a tessellation
    // interface, and the two stages are translated apart, so the rule may not depend on what
    // either stage uses: per-vertex attributes count up from 0, per-patch ones down from the top.
    static constexpr int32_t TopPerPatchLocation = 31;
    int32_t GetPerPatchAttributeLocation(int32_t index) const { return TopPerPatchLocation - index; }

    // The usage knows nothing of the next stage, so every output counts as used.
    bool IsUsedOutputAttribute(int32_t attr) const {
        (void)attr;
        return true;
    }

    // The n-th free location (from 0) of the outputs or of the directly read inputs; -1 when
    // every location is taken, the last one found when the free ones run out first.
    int32_t GetFreeUserAttribute(bool isOutput, int32_t index) const;
};

} // namespace Ferrow::Graphics::Shader::Translation
