/*
 * Checks how a resource path is split into a container and an inner path, and what is returned
 * when nothing matches. Both tests read the two tables below, which the fixture registers under
 * the default name and under "Other.Container". A first part that names no container makes the
 * whole path count as a path in the default container.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Common/EmbeddedResources.h"

namespace Ferrow::Tests {
namespace {

using namespace Common;

constexpr EmbeddedResource DefaultTexts[] = {
    {"CodeGen/Glsl/A.glsl", "default a"},
    {"Top.txt", "top"},
    {"Other/Missing/B.txt", "whole path in default"},
};
// The second text starts with the three bytes of the UTF-8 byte order mark, which ReadAllText is
// expected to strip.
constexpr EmbeddedResource OtherTexts[] = {
    {"Dir/B.txt", "other b"},
    {"Bom.txt", "\xEF\xBB\xBFwithout mark"},
};

class EmbeddedResourcesTest : public ::testing::Test {
protected:
    // Runs before each test, so registering the same names again has to work.
    void SetUp() override {
        EmbeddedResources::RegisterContainer({EmbeddedResources::DefaultContainerName, DefaultTexts});
        EmbeddedResources::RegisterContainer({"Other.Container", OtherTexts});
    }
};

TEST_F(EmbeddedResourcesTest, PathsResolveToTheirContainer) {
    struct Case {
        const char* path;
        // An empty optional means not found, which differs from a resource with empty text.
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"CodeGen/Glsl/A.glsl", "default a"},
        {"/CodeGen/Glsl/A.glsl", "default a"},
        {"Top.txt", "top"},
        {"//Top.txt", "top"},
        {"Ferrow.Graphics.Shader/Top.txt", "top"},
        {"Other.Container/Dir/B.txt", "other b"},
        {"/Other.Container//Dir/B.txt", "other b"}, // empty parts are dropped
        {"Other.Container/Bom.txt", "without mark"},
        {"Other/Missing/B.txt", "whole path in default"},
        {"other.container/Dir/B.txt", std::nullopt}, // container names are case-sensitive
        {"Dir/B.txt", std::nullopt},
        {"CodeGen.Glsl.A.glsl", "default a"}, // stored names join parts with dots
        {"", std::nullopt},
        {"/", std::nullopt},
        {"Other.Container/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EmbeddedResources::ReadAllText(c.path), c.text);
    }
}

TEST_F(EmbeddedResourcesTest, ResolveNamesTheContainer) {
    auto [other, inner] = EmbeddedResources::ResolveManifestPath("Other.Container/Dir/B.txt");
    // Stops the test here on null, because the next line dereferences the pointer.
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Name, "Other.Container");
    EXPECT_EQ(inner, "Dir/B.txt");
    // Resolving does not require the resource to exist: X.txt is in neither table.
    auto [fallback, whole] = EmbeddedResources::ResolveManifestPath("Nowhere/X.txt");
    EXPECT_EQ(fallback, EmbeddedResources::DefaultContainer());
    EXPECT_EQ(whole, "Nowhere/X.txt");
    // A null container gives no value even though the default one holds Top.txt.
    EXPECT_FALSE(EmbeddedResources::GetStream(nullptr, "Top.txt").has_value());
    EXPECT_FALSE(EmbeddedResources::ReadAllText(nullptr, "Top.txt").has_value());
}

} // namespace
} // namespace Ferrow::Tests
