/*
 * Defines the input primitive as a one-byte enum built from a member list, with free functions for
 * its GLSL name and vertex counts; a value outside the list is answered as points.
 */
#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

// The primitive a geometry shader reads.
#define FERROW_INPUT_TOPOLOGY_MEMBERS(X) \
    X(Points, 0)                         \
    X(Lines, 1)                          \
    X(LinesAdjacency, 2)                 \
    X(Triangles, 3)                      \
    X(TrianglesAdjacency, 4)
FERROW_ENUM(InputTopology, uint8_t, FERROW_INPUT_TOPOLOGY_MEMBERS)

namespace InputTopologyExtensions {

std::string GlslString(InputTopology topology);
int InputVertexCount(InputTopology topology);
int InputVertexCountNoAdjacency(InputTopology topology);

} // namespace InputTopologyExtensions

} // namespace Ferrow::Graphics::Shader
