/*
 * Checks the names and dimension counts derived from a sampler type, a value that joins one
 * dimensionality with optional array, multisample and shadow flags. The first test runs a table of
 * valid combinations through the naming functions; the second passes values they must reject and
 * compares the exception message. A type without a dimensionality does not fail everywhere: the
 * GLSL sampler name accepts it, while the dimension count and the short, texture and image names
 * throw.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/Exceptions.h"
#include "Graphics.Shader/SamplerType.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::SamplerTypeExtensions;
using Translation::AggregateType;

constexpr SamplerType Array = SamplerType::Array;
constexpr SamplerType Ms = SamplerType::Multisample;
constexpr SamplerType Shadow = SamplerType::Shadow;

// Suffixes follow the order multisample, array, shadow, so Texture2D with all three flags gives
// "2dmsas" and "sampler2DMSArrayShadow". Shadow shows only in the short and sampler names: the
// texture and image names of that row end at "MSArray".
TEST(SamplerTypeTests, NamesOfEveryDimensionalityAndFlag) {
    struct Case {
        SamplerType type;
        int dimensions;
        const char* shortName;
        const char* sampler;
        const char* texture;
        const char* image;
    } cases[] = {
        {SamplerType::Texture1D, 1, "1d", "sampler1D", "texture1D", "image1D"},
        {SamplerType::TextureBuffer, 1, "b", "samplerBuffer", "textureBuffer", "imageBuffer"},
        {SamplerType::Texture2D, 2, "2d", "sampler2D", "texture2D", "image2D"},
        {SamplerType::Texture3D, 3, "3d", "sampler3D", "texture3D", "image3D"},
        {SamplerType::TextureCube, 3, "cube", "samplerCube", "textureCube", "imageCube"},
        {SamplerType::TextureCube | Array | Shadow, 3, "cubeas", "samplerCubeArrayShadow", "textureCubeArray",
         "imageCubeArray"},
        {SamplerType::Texture2D | Ms | Array, 2, "2dmsa", "sampler2DMSArray", "texture2DMSArray", "image2DMSArray"},
        {SamplerType::Texture2D | Ms | Array | Shadow, 2, "2dmsas", "sampler2DMSArrayShadow", "texture2DMSArray",
         "image2DMSArray"},
        {SamplerType::Texture1D | Shadow, 1, "1ds", "sampler1DShadow", "texture1D", "image1D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Common::ToString(c.type));
        EXPECT_EQ(Dimensions(c.type), c.dimensions);
        EXPECT_EQ(ShortTypeName(c.type), c.shortName);
        EXPECT_EQ(GlslSamplerTypeName(c.type), c.sampler);
        EXPECT_EQ(GlslTextureTypeName(c.type), c.texture);
        // The component type only changes the prefix: Texture2D gives "image2D" for FP32,
        // "iimage2D" for S32 and "uimage2D" for U32.
        EXPECT_EQ(GetGlslImageTypeName(c.type, AggregateType::FP32), c.image);
        EXPECT_EQ(GetGlslImageTypeName(c.type, AggregateType::S32), std::string("i") + c.image);
        EXPECT_EQ(GetGlslImageTypeName(c.type, AggregateType::U32), std::string("u") + c.image);
    }
    // With no dimensionality the bare word is kept and the flag suffixes are still added to it.
    EXPECT_EQ(GlslSamplerTypeName(SamplerType::None), "sampler");
    EXPECT_EQ(GlslSamplerTypeName(SamplerType::None | Array | Shadow), "samplerArrayShadow");
}

TEST(SamplerTypeTests, InvalidDimensionalitiesFailNamingTheType) {
    using Name = std::function<void(SamplerType)>;
    // Each name wraps one call and drops its result, as only the exception matters. A bit that no
    // member covers turns the whole printed value into a number: 0x80 with Shadow (0x400) is 128 +
    // 1024 = 1152.
    struct Case {
        Name name;
        SamplerType type;
        const char* message;
    } cases[] = {
        {[](SamplerType t) { Dimensions(t); }, SamplerType::None, "Invalid sampler type \"None\"."},
        // Printed as C# prints flags: the largest members that fit, else the number.
        {[](SamplerType t) { Dimensions(t); }, static_cast<SamplerType>(6) | Shadow,
         "Invalid sampler type \"TextureBuffer, Texture3D, Shadow\"."},
        {[](SamplerType t) { Dimensions(t); }, static_cast<SamplerType>(0x80) | Shadow,
         "Invalid sampler type \"1152\"."},
        {[](SamplerType t) { ShortTypeName(t); }, SamplerType::None | Array, "Invalid sampler type \"Array\"."},
        {[](SamplerType t) { GlslSamplerTypeName(t); }, static_cast<SamplerType>(0xff),
         "Invalid sampler type \"Mask\"."},
        {[](SamplerType t) { GlslTextureTypeName(t); }, SamplerType::None, "Invalid texture type \"None\"."},
        {[](SamplerType t) { GlslTextureTypeName(t); }, SamplerType::None | Array | Ms,
         "Invalid texture type \"Array, Multisample\"."},
        {[](SamplerType t) { GetGlslImageTypeName(t, AggregateType::U32); }, SamplerType::None,
         "Invalid sampler type \"None\"."},
    };
    for (const Case& c : cases) {
        // A missing exception is recorded without leaving the loop, so the later rows still run.
        try {
            c.name(c.type);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const Common::ArgumentException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
