/*
 * Fills in the fallback pipeline state for callers without one; the fields not set here are bool
 * flags and stay false from the member initializers of GpuGraphicsState.
 */
#include "Graphics.Shader/IGpuAccessor.h"

namespace Ferrow::Graphics::Shader {

GpuGraphicsState IGpuAccessor::QueryGraphicsState() {
    GpuGraphicsState state;
    state.Topology = InputTopology::Triangles;
    state.TessellationPatchType = TessPatchType::Triangles;
    state.TessellationSpacing = TessSpacing::Equal;
    state.PointSize = 1.0f;
    state.AlphaTestCompare = AlphaTestOp::Always;
    state.AlphaTestReference = 0.0f;
    state.AttributeTypes.fill(AttributeType::Float);
    state.FragmentOutputTypes.fill(AttributeType::Float);
    state.OriginUpperLeft = true;
    return state;
}

} // namespace Ferrow::Graphics::Shader
