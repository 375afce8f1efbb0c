#pragma once

namespace Ferrow::Graphics::Shader::Translation {

// What the back ends may rely on of the host GPU. Built with designated initialisers.
struct HostCapabilities {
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
