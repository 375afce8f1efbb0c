/*
 * Answers three questions about a geometry shader's input primitive: its GLSL layout qualifier and
 * its vertex counts with and without adjacency. Points share the default branch with values
 * outside the enum.
 */
#include "Graphics.Shader/InputTopology.h"

namespace Ferrow::Graphics::Shader {

std::string InputTopologyExtensions::GlslString(InputTopology topology) {
    switch (topology) {
    case InputTopology::Lines: return "lines";
    case InputTopology::LinesAdjacency: return "lines_adjacency";
    case InputTopology::Triangles: return "triangles";
    case InputTopology::TrianglesAdjacency: return "triangles_adjacency";
    default: return "points";
    }
}

int InputTopologyExtensions::InputVertexCount(InputTopology topology) {
    switch (topology) {
    case InputTopology::Lines: return 2;
    case InputTopology::LinesAdjacency: return 4;
    case InputTopology::Triangles: return 3;
    case InputTopology::TrianglesAdjacency: return 6;
    default: return 1;
    }
}

// Adjacent vertices are left out here: TrianglesAdjacency gives 3 where InputVertexCount gives 6,
// and LinesAdjacency gives 2 instead of 4.
int InputTopologyExtensions::InputVertexCountNoAdjacency(InputTopology topology) {
    switch (topology) {
    case InputTopology::Lines:
    case InputTopology::LinesAdjacency: return 2;
    case InputTopology::Triangles:
    case InputTopology::TrianglesAdjacency: return 3;
    default: return 1;
    }
}

} // namespace Ferrow::Graphics::Shader
