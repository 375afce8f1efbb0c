/*
 * Checks which binding numbers are set aside before a shader's own resources, and where each input
 * or output variable lands in a flat buffer. The constructor derives the counts and fixed bindings
 * from two switches. FillIoOffsetMap then lays out one storage kind from an IoUsage and the host's
 * capabilities, and returns the size it needs. It may run once for each kind, and the results
 * collect in IoOffsets.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader::Translation;
using Ferrow::Graphics::Shader::IntermediateRepresentation::IoVariable;
using Ferrow::Graphics::Shader::IntermediateRepresentation::StorageKind;
using Ferrow::Graphics::Shader::StructuredIr::IoDefinition;
using Ferrow::Tests::TestAccessor;

// The counts add up: tfe brings 4 storage buffers, vac brings 3 more along with a constant buffer
// and 34 textures. With both on, the vac buffers come after the tfe ones, so the vertex output
// moves from 0 to 4 and the geometry index output from 2 to 6.
TEST(ResourceReservations, ReservesTheSupportBufferAndWhatEmulationNeeds) {
    struct Case {
        bool tfe;
        bool vac;
        int32_t constantBuffers;
        int32_t storageBuffers;
        int32_t textures;
        int32_t tfeBase;
        int32_t vertexOutput;
        int32_t geometryIndexOutput;
    } cases[] = {
        {false, false, 1, 0, 0, 0, 0, 0},
        {true, false, 1, 4, 0, 0, 0, 0},
        {false, true, 2, 3, 34, 0, 0, 2},
        {true, true, 2, 7, 34, 0, 4, 6},
    };
    for (const Case& c : cases) {
        ResourceReservations r(c.tfe, c.vac);
        EXPECT_EQ(r.ReservedConstantBuffers, c.constantBuffers) << c.tfe << c.vac;
        EXPECT_EQ(r.ReservedStorageBuffers, c.storageBuffers) << c.tfe << c.vac;
        EXPECT_EQ(r.ReservedTextures, c.textures) << c.tfe << c.vac;
        EXPECT_EQ(r.ReservedImages, 0);
        EXPECT_EQ(r.TfeBufferBaseBinding, c.tfeBase);
        EXPECT_EQ(r.VertexOutputStorageBufferBinding, c.vertexOutput) << c.tfe << c.vac;
        EXPECT_EQ(r.GeometryIndexOutputStorageBufferBinding, c.geometryIndexOutput) << c.tfe << c.vac;
        // These bindings have a meaning only with vac on. Textures 0 and 1 are fixed, which leaves
        // 32 of the 34 for vertex buffers, starting at 2.
        if (c.vac) {
            EXPECT_EQ(r.VertexInfoConstantBufferBinding, 1);
            EXPECT_EQ(r.GeometryVertexOutputStorageBufferBinding, c.vertexOutput + 1);
            EXPECT_EQ(r.IndexBufferTextureBinding, 0);
            EXPECT_EQ(r.TopologyRemapBufferTextureBinding, 1);
            EXPECT_EQ(r.VertexBufferTextureBaseBinding, 2);
        }
    }
}

// The key needs all four parts, as each component has its own entry. Use this for variables that
// are expected to be present; absence is tested with Contains.
int32_t OffsetOf(const ResourceReservations& r, StorageKind kind, IoVariable variable, int32_t location,
                 int32_t component) {
    return r.IoOffsets.At(IoDefinition{kind, variable, location, component});
}

TEST(ResourceReservations, IoOffsetsFollowPositionClipLayerAndUserOrder) {
    TestAccessor accessor;
    ResourceReservations r(false, true);
    // Clip distances 0 and 2 and user locations 1 and 3 are in use. The size is 4 for the
    // position, 1 for the point size, 2 clip distances, 1 layer and 2 × 4 user components, 16 in
    // total.
    IoUsage usage(FeatureFlags::RtLayer, 0b101, 0b1010);
    ASSERT_EQ(r.FillIoOffsetMap(accessor, StorageKind::Output, usage), 16);

    for (int c = 0; c < 4; c++) EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::Position, 0, c), c);
    EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::PointSize, 0, 0), 4);
    EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::ClipDistance, 0, 0), 5);
    // Unused distances take no room: distance 2 follows distance 0 directly, while its key keeps
    // the original index 2.
    EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::ClipDistance, 0, 2), 6);
    EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::Layer, 0, 0), 7);
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::UserDefined, 1, c), 8 + c);
        EXPECT_EQ(OffsetOf(r, StorageKind::Output, IoVariable::UserDefined, 3, c), 12 + c);
    }
    EXPECT_EQ(r.IoOffsets.size(), 16u);

    // Inputs share the map under their own storage kind; laying out a kind twice is an error.
    EXPECT_EQ(r.FillIoOffsetMap(accessor, StorageKind::Input, IoUsage()), 5);
    EXPECT_EQ(OffsetOf(r, StorageKind::Input, IoVariable::PointSize, 0, 0), 4);
    EXPECT_THROW(r.FillIoOffsetMap(accessor, StorageKind::Input, IoUsage()), Ferrow::Common::ArgumentException);
}

TEST(ResourceReservations, ViewportVariablesNeedTheHostsSupport) {
    // The highest bits are set: clip distance 7 and user location 31. The literal is unsigned
    // because bit 31 does not fit in a positive int.
    IoUsage usage(FeatureFlags::ViewportIndex | FeatureFlags::ViewportMask | FeatureFlags::RtLayer, 0x80, 1u << 31);
    TestAccessor accessor;
    ResourceReservations supported(false, true);
    EXPECT_EQ(supported.FillIoOffsetMap(accessor, StorageKind::Output, usage), 5 + 1 + 3 + 4);
    EXPECT_EQ(OffsetOf(supported, StorageKind::Output, IoVariable::ClipDistance, 0, 7), 5);
    EXPECT_EQ(OffsetOf(supported, StorageKind::Output, IoVariable::ViewportIndex, 0, 0), 7);
    EXPECT_EQ(OffsetOf(supported, StorageKind::Output, IoVariable::ViewportMask, 0, 0), 8);
    EXPECT_EQ(OffsetOf(supported, StorageKind::Output, IoVariable::UserDefined, 31, 3), 12);

    // With support, the layer is at 6, the viewport index at 7 and the mask at 8. Without it both
    // viewport entries vanish and later variables move up, so location 31 starts at 7 instead of
    // 9. The layer does not depend on these two settings.
    accessor.Host.SupportsViewportIndexInVertexStages = false;
    accessor.Host.SupportsViewportMask = false;
    ResourceReservations unsupported(false, true);
    EXPECT_EQ(unsupported.FillIoOffsetMap(accessor, StorageKind::Output, usage), 5 + 1 + 1 + 4);
    EXPECT_FALSE(unsupported.IoOffsets.Contains(IoDefinition{StorageKind::Output, IoVariable::ViewportIndex, 0, 0}));
    EXPECT_EQ(OffsetOf(unsupported, StorageKind::Output, IoVariable::UserDefined, 31, 0), 7);
}

TEST(ResourceReservations, OnlyPositionAndClipDistanceAreIndexedByComponent) {
    EXPECT_TRUE(ResourceReservations::IsVectorOrArrayVariable(IoVariable::Position));
    EXPECT_TRUE(ResourceReservations::IsVectorOrArrayVariable(IoVariable::ClipDistance));
    // User-defined variables do have an offset for every component in the map, yet they are not in
    // this group.
    EXPECT_FALSE(ResourceReservations::IsVectorOrArrayVariable(IoVariable::UserDefined));
    EXPECT_FALSE(ResourceReservations::IsVectorOrArrayVariable(IoVariable::PointSize));
}

TEST(IoUsage, CombineOrsEveryField) {
    // The two operands have no bits in common, so losing either side in any field would show.
    // ViewportIndex is in neither and must stay unset.
    IoUsage a(FeatureFlags::RtLayer, 0b01, 0x10);
    IoUsage b(FeatureFlags::ViewportMask, 0b10, 0x01);
    IoUsage both = a.Combine(b);
    EXPECT_EQ(both.UsedFeatures, FeatureFlags::RtLayer | FeatureFlags::ViewportMask);
    EXPECT_EQ(both.ClipDistancesWritten, 0b11);
    EXPECT_EQ(both.UserDefinedMap, 0x11u);
    EXPECT_TRUE(both.UsesRtLayer());
    EXPECT_TRUE(both.UsesViewportMask());
    EXPECT_FALSE(both.UsesViewportIndex());
}

} // namespace
