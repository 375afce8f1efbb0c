/*
 * Checks how ShaderProperties stores resource declarations and picks image formats, and how
 * IoDefinition compares, hashes and prints. The container tests add definitions, then read keys
 * and values back, because both the iteration order and the replacement of an existing key are
 * part of what is tested. The format tests go through TestAccessor, which supplies a prepared
 * format and records queries and messages, so a test can also prove that nothing was asked. Each
 * test builds its own objects and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Common/OrderedSet.h"
#include "Graphics.Shader/StructuredIr/IoDefinition.h"
#include "Graphics.Shader/StructuredIr/ShaderProperties.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::IoVariable;
using Graphics::Shader::IntermediateRepresentation::StorageKind;
using Translation::AggregateType;

// Collects keys in the map's own iteration order without sorting, so comparing the result with a
// vector checks order as well as content.
template <class Map>
std::vector<typename Map::value_type::first_type> Keys(const Map& map) {
    std::vector<typename Map::value_type::first_type> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

// Only name, set and binding vary. The other fields are fixed, so entries in these tests differ
// just by key and by the name that tells which one was kept.
TextureDefinition Texture(const char* name, int set, int binding) {
    return TextureDefinition{
        name, set, binding, 1, SamplerType::Texture2D, TextureFormat::Unknown, TextureUsageFlags::None, false};
}

TEST(ShaderPropertiesTests, TexturesAndImagesAreKeyedBySetAndBinding) {
    ShaderProperties properties;
    properties.AddOrUpdateTexture(Texture("a", 0, 3));
    properties.AddOrUpdateTexture(Texture("b", 0, 1));
    properties.AddOrUpdateTexture(Texture("c", 1, 3));
    properties.AddOrUpdateTexture(Texture("d", 0, 3));
    properties.AddOrUpdateImage(Texture("e", 0, 3));

    // Keys come out in order of first insertion: {0, 3} precedes {0, 1} although 1 is smaller, and
    // adding "d" under {0, 3} overwrites "a" without moving it to the end.
    EXPECT_EQ(Keys(properties.Textures()), (std::vector<SetBindingPair>{{0, 3}, {0, 1}, {1, 3}}))
        << "a replaced entry keeps its place";
    EXPECT_EQ(properties.Textures().At({0, 3}).Name, "d");
    EXPECT_EQ(properties.Textures().At({1, 3}).Name, "c");
    // Image "e" has the same set and binding as texture "d", yet neither replaces the other,
    // because textures and images are kept in separate maps.
    ASSERT_EQ(properties.Images().size(), 1u);
    EXPECT_EQ(properties.Images().At({0, 3}).Name, "e");
}

TEST(ShaderPropertiesTests, BuffersByBindingAndMemoriesByNextId) {
    ShaderProperties properties;
    StructureType data(
        {StructureField{AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32, "data", 4096}});
    properties.AddOrUpdateConstantBuffer({"support_buffer", data, 0, 0, 0});
    properties.AddOrUpdateConstantBuffer({"cb1", data, 0, 0, 5});
    // Same binding as "cb1", the last initializer, so this replaces that entry and the key list
    // stays {0, 5}. The storage buffer below also uses 5 without a clash.
    properties.AddOrUpdateConstantBuffer({"cb1_again", data, 0, 0, 5});
    properties.AddOrUpdateStorageBuffer({"s0", data, 1, 0, 5});
    EXPECT_EQ(Keys(properties.ConstantBuffers()), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(properties.ConstantBuffers().At(5).Name, "cb1_again");
    EXPECT_EQ(properties.StorageBuffers().At(5).Layout, 1);

    MemoryDefinition memory{"local", AggregateType::Array | AggregateType::U32, 64};
    // Memories get an id instead of a caller's key. The same definition added twice yields ids 0
    // and 1, so equal definitions are not merged, and shared memories count from 0 on their own.
    EXPECT_EQ(properties.AddLocalMemory(memory), 0);
    EXPECT_EQ(properties.AddLocalMemory(memory), 1);
    EXPECT_EQ(properties.AddSharedMemory(memory), 0);
    EXPECT_EQ(properties.LocalMemories().size(), 2u);
    EXPECT_EQ(properties.SharedMemories().At(0).ArrayLength, 64);
}

TEST(ShaderPropertiesTests, FormattedImageAccessIsDeclaredWithoutFormatAndAsksNothing) {
    TestAccessor accessor;
    accessor.SetTextureFormat(4, TextureFormat::R32Float);
    // The accessor would answer R32Float for handle 4, but the result is Unknown and the query
    // list stays empty, so the prepared answer is never consulted.
    EXPECT_EQ(ShaderProperties::GetTextureFormat(accessor, 4, 2), TextureFormat::Unknown);
    EXPECT_TRUE(accessor.TextureFormatQueries.empty());
    EXPECT_TRUE(accessor.Messages.empty());
}

TEST(ShaderPropertiesTests, AtomicImagesAreThirtyTwoBitIntegers) {
    struct Case {
        TextureFormat answer;
        TextureFormat format;
        const char* message;
    } cases[] = {
        {TextureFormat::R32Uint, TextureFormat::R32Uint, nullptr},
        {TextureFormat::R32Sint, TextureFormat::R32Sint, nullptr},
        {TextureFormat::R8G8B8A8Unorm, TextureFormat::R32Sint, "Unsupported format for texture 12: R8G8B8A8Unorm."},
        {TextureFormat::R32Float, TextureFormat::R32Sint, "Unsupported format for texture 12: R32Float."},
        {TextureFormat::Unknown, TextureFormat::R32Sint, "Unsupported format for texture 12: Unknown."},
    };
    // R32Uint and R32Sint pass through silently; the other answers, Unknown included, fall back to
    // R32Sint with one message naming the handle and the rejected format. A new accessor per case
    // keeps queries and messages from adding up.
    for (const Case& c : cases) {
        TestAccessor accessor;
        accessor.SetTextureFormat(12, c.answer);
        EXPECT_EQ(ShaderProperties::GetTextureFormatAtomic(accessor, 12, -1), c.format);
        // Has to be an ASSERT, since the next lines read element 0 and would run past an empty
        // list.
        ASSERT_EQ(accessor.TextureFormatQueries.size(), 1u);
        EXPECT_EQ(accessor.TextureFormatQueries[0].Handle, 12);
        EXPECT_EQ(accessor.TextureFormatQueries[0].CbufSlot, -1);
        if (c.message == nullptr) {
            EXPECT_TRUE(accessor.Messages.empty());
        } else {
            EXPECT_EQ(accessor.Messages, (std::vector<std::string>{c.message}));
        }
    }
}

TEST(IoDefinitionTests, EqualityHashAndText) {
    IoDefinition a{StorageKind::Output, IoVariable::UserDefined, 3, 0};
    EXPECT_EQ(a.ToString(), "Output.UserDefined.3.0");
    EXPECT_EQ(a, (IoDefinition{StorageKind::Output, IoVariable::UserDefined, 3, 0}));
    EXPECT_NE(a, (IoDefinition{StorageKind::Output, IoVariable::UserDefined, 3, 1}));
    EXPECT_NE(a, (IoDefinition{StorageKind::Input, IoVariable::UserDefined, 3, 0}));
    // Storage kind fills the low byte, the variable starts at bit 8, the location at bit 16 and
    // the component at bit 24. Here that is 3 + 9472 + 196608 = 206083, with component 0 adding
    // nothing.
    EXPECT_EQ(a.GetHashCode(), 3 | 37 << 8 | 3 << 16);
    // Location 0 and component 2 show that the top byte comes from the component and not from the
    // location.
    EXPECT_EQ((IoDefinition{StorageKind::InputPerPatch, IoVariable::Position, 0, 2}).GetHashCode(),
              2 | 23 << 8 | 2 << 24);

    Common::OrderedSet<IoDefinition> set;
    set.Add(a);
    set.Add({StorageKind::Input, IoVariable::Position, 0, 0});
    // A second Add of an equal value leaves the size at 2 and the first position in place, so
    // index 1 is still the Position entry.
    set.Add(a);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.At(1).ToString(), "Input.Position.0.0");
}

} // namespace
} // namespace Ferrow::Tests
