#pragma once
#include "Common/Memory/Array32.h"
#include "Common/Memory/Array8.h"
#include "Graphics.Shader/AlphaTestOp.h"
#include "Graphics.Shader/AttributeType.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/TessPatchType.h"
#include "Graphics.Shader/TessSpacing.h"

namespace Ferrow::Graphics::Shader {

// The graphics pipeline state the caller reports. The fields are in constructor order, so
// GpuGraphicsState{...} (or (...)) takes all twenty as the caller lists them.
struct GpuGraphicsState {
    bool EarlyFragmentTests = false;
    InputTopology Topology = InputTopology::Points;
    bool TessellationClockwise = false;
    TessPatchType TessellationPatchType = TessPatchType::Isolines;
    TessSpacing TessellationSpacing = TessSpacing::Equal;
    bool AlphaToCoverageEnable = false;
    bool AlphaToCoverageDitherEnable = false;
    bool ViewportTransformDisable = false;
    bool DepthTransform = false;
    bool ReservedFlag1 = false;
    float PointSize = 0.0f;
    AlphaTestOp AlphaTestCompare = AlphaTestOp{};
    float AlphaTestReference = 0.0f;
    Common::Memory::Array32<AttributeType> AttributeTypes{};
    bool ReservedFlag2 = false;
    Common::Memory::Array8<AttributeType> FragmentOutputTypes{};
    bool DualSourceBlendEnable = false;
    bool ViewportFlipY = false;
    bool OriginUpperLeft = false;
    bool PrimitiveIdHalved = false;
};

} // namespace Ferrow::Graphics::Shader
