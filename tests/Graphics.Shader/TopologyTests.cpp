/*
 * Pins the GLSL names of the input and output topologies, tessellation patch types and spacings,
 * along with the vertex counts of input primitives. Values are also cast from plain integers, to
 * fix what the lookups return for numbers outside the named cases.
 */
#include <gtest/gtest.h>

#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/TessPatchType.h"
#include "Graphics.Shader/TessSpacing.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;

// The two counts differ only for the adjacency kinds: triangles_adjacency takes 6 vertices, of
// which 3 form the triangle itself. The last row, value 5, must give the same answers as points.
TEST(TopologyTests, InputTopologyNamesAndVertexCounts) {
    struct Case {
        int value;
        const char* glsl;
        int vertices;
        int verticesNoAdjacency;
    } cases[] = {
        {0, "points", 1, 1},
        {1, "lines", 2, 2},
        {2, "lines_adjacency", 4, 2},
        {3, "triangles", 3, 3},
        {4, "triangles_adjacency", 6, 3},
        {5, "points", 1, 1},
    };
    for (const Case& c : cases) {
        auto topology = static_cast<InputTopology>(c.value);
        EXPECT_EQ(InputTopologyExtensions::GlslString(topology), c.glsl) << c.value;
        EXPECT_EQ(InputTopologyExtensions::InputVertexCount(topology), c.vertices) << c.value;
        EXPECT_EQ(InputTopologyExtensions::InputVertexCountNoAdjacency(topology), c.verticesNoAdjacency) << c.value;
    }
}

// Each group ends with a cast value that checks the fallback: points for output topology 0,
// triangles for patch type 9 and equal_spacing for spacing -1.
TEST(TopologyTests, OutputAndTessellationNamesFallBackToTheFirstKind) {
    EXPECT_EQ(OutputTopologyExtensions::GlslString(OutputTopology::PointList), "points");
    EXPECT_EQ(OutputTopologyExtensions::GlslString(OutputTopology::LineStrip), "line_strip");
    EXPECT_EQ(OutputTopologyExtensions::GlslString(OutputTopology::TriangleStrip), "triangle_strip");
    EXPECT_EQ(OutputTopologyExtensions::GlslString(static_cast<OutputTopology>(0)), "points");

    EXPECT_EQ(TessPatchTypeExtensions::Glsl(TessPatchType::Isolines), "isolines");
    EXPECT_EQ(TessPatchTypeExtensions::Glsl(TessPatchType::Triangles), "triangles");
    EXPECT_EQ(TessPatchTypeExtensions::Glsl(TessPatchType::Quads), "quads");
    EXPECT_EQ(TessPatchTypeExtensions::Glsl(static_cast<TessPatchType>(9)), "triangles");

    EXPECT_EQ(TessSpacingExtensions::Glsl(TessSpacing::Equal), "equal_spacing");
    EXPECT_EQ(TessSpacingExtensions::Glsl(TessSpacing::FractionalEven), "fractional_even_spacing");
    EXPECT_EQ(TessSpacingExtensions::Glsl(TessSpacing::FractionalOdd), "fractional_odd_spacing");
    EXPECT_EQ(TessSpacingExtensions::Glsl(static_cast<TessSpacing>(-1)), "equal_spacing");
}

} // namespace
} // namespace Ferrow::Tests
