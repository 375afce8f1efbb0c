#pragma once

namespace Ferrow::Graphics::Shader::Translation {

// What the back ends may rely on of the host GPU.
class HostCapabilities {
public:
    HostCapabilities() = default;
    HostCapabilities(bool reducedPrecision, bool supportsFragmentShaderInterlock,
                     bool supportsFragmentShaderOrderingIntel, bool supportsGeometryShaderPassthrough,
                     bool supportsShaderBallot, bool supportsBarrierInDivergentFlow, bool supportsShaderFloat64,
                     bool supportsNonUniformIndexing, bool supportsTextureShadowLod, bool supportsViewportMask)
        : ReducedPrecision(reducedPrecision),
          SupportsFragmentShaderInterlock(supportsFragmentShaderInterlock),
          SupportsFragmentShaderOrderingIntel(supportsFragmentShaderOrderingIntel),
          SupportsGeometryShaderPassthrough(supportsGeometryShaderPassthrough),
          SupportsShaderBallot(supportsShaderBallot),
          SupportsBarrierInDivergentFlow(supportsBarrierInDivergentFlow),
          SupportsShaderFloat64(supportsShaderFloat64),
          SupportsNonUniformIndexing(supportsNonUniformIndexing),
          SupportsTextureShadowLod(supportsTextureShadowLod),
          SupportsViewportMask(supportsViewportMask) {}

    bool ReducedPrecision = false;
    bool SupportsFragmentShaderInterlock = false;
    bool SupportsFragmentShaderOrderingIntel = false;
    bool SupportsGeometryShaderPassthrough = false;
    bool SupportsShaderBallot = false;
    bool SupportsBarrierInDivergentFlow = false;
    bool SupportsShaderFloat64 = false;
    bool SupportsNonUniformIndexing = false;
    bool SupportsTextureShadowLod = false;
    bool SupportsViewportMask = false;
};

} // namespace Ferrow::Graphics::Shader::Translation
