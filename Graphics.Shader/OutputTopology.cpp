/*
 * Gives the GLSL layout name of an output topology; PointList and any value not listed become
 * "points".
 */
#include "Graphics.Shader/OutputTopology.h"

namespace Ferrow::Graphics::Shader {

std::string OutputTopologyExtensions::GlslString(OutputTopology topology) {
    switch (topology) {
    case OutputTopology::LineStrip: return "line_strip";
    case OutputTopology::TriangleStrip: return "triangle_strip";
    default: return "points";
    }
}

} // namespace Ferrow::Graphics::Shader
