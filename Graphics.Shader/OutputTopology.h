#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

// The primitive a geometry shader writes; values are those of the program header field.
#define FERROW_OUTPUT_TOPOLOGY_MEMBERS(X) \
    X(PointList, 1)                       \
    X(LineStrip, 6)                       \
    X(TriangleStrip, 7)
FERROW_ENUM(OutputTopology, int32_t, FERROW_OUTPUT_TOPOLOGY_MEMBERS)

namespace OutputTopologyExtensions {

std::string GlslString(OutputTopology topology);

} // namespace OutputTopologyExtensions

} // namespace Ferrow::Graphics::Shader
