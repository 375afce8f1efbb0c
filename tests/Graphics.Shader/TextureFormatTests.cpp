/*
 * Checks the GLSL qualifier and component type of each texture format against what the member's
 * own name says. The formats come from the enum's table, so a new member is tested without being
 * listed here. Names are turned into expected SPIR-V formats by a small parser, while the actual
 * ones are read from the disassembly of a shader that declares one image per format. That last
 * test needs external tools and is skipped without them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "GlslCompiler.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::TextureFormatExtensions;
using Translation::AggregateType;

// Leaves out the entry with value zero, so callers can expect a real format and qualifier for each
// result.
std::vector<TextureFormat> KnownFormats() {
    std::vector<TextureFormat> formats;
    for (const Common::EnumEntry& entry : EnumTable(TextureFormat{})) {
        if (entry.value != 0) formats.push_back(static_cast<TextureFormat>(entry.value));
    }
    return formats;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string Lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The SPIR-V image format a member name stands for, spelled lower case: "R16G16Snorm" is
// rg16snorm, "R32Uint" r32ui. The three packed formats have their own spelling.
std::string SpirvFormatOf(const std::string& member) {
    // These names need a table because their channels differ in width: the general path below
    // keeps one width and would turn R10G10B10A2Unorm into rgba2.
    static const std::map<std::string, std::string> packed = {
        {"R10G10B10A2Unorm", "rgb10a2"}, {"R10G10B10A2Uint", "rgb10a2ui"}, {"R11G11B10Float", "r11fg11fb10f"}};
    if (auto it = packed.find(member); it != packed.end()) return it->second;
    std::smatch match;
    // Splits R16G16Snorm into the layout R16G16 and the type Snorm. The whole name must match.
    std::regex pattern("((?:[RGBA]\\d+)+)(Unorm|Snorm|Uint|Sint|Float)");
    // The question mark equals no format name, so a member spelled in a new way fails the
    // comparison instead of passing unnoticed.
    if (!std::regex_match(member, match, pattern)) return "?";
    std::string channels;
    std::string bits;
    std::regex channel("([RGBA])(\\d+)");
    std::string layout = match[1];
    for (std::sregex_iterator it(layout.begin(), layout.end(), channel), end; it != end; ++it) {
        channels += (*it)[1];
        // Each channel overwrites the width, so the last one wins. That is right only when all
        // channels are equally wide.
        bits = (*it)[2];
    }
    static const std::map<std::string, std::string> suffixes = {
        {"Unorm", ""}, {"Snorm", "snorm"}, {"Uint", "ui"}, {"Sint", "i"}, {"Float", "f"}};
    return Lower(channels) + bits + suffixes.at(match[2]);
}

TEST(TextureFormatTests, ComponentTypeFollowsTheMemberName) {
    for (TextureFormat format : KnownFormats()) {
        std::string name = Common::ToString(format);
        // Unorm, Snorm and Float members all read as floating point, so only the two integer
        // suffixes are singled out.
        AggregateType expected = EndsWith(name, "Uint")   ? AggregateType::U32
                                 : EndsWith(name, "Sint") ? AggregateType::S32
                                                          : AggregateType::FP32;
        EXPECT_EQ(GetComponentType(format), expected) << name;
    }
    EXPECT_EQ(GetComponentType(TextureFormat::Unknown), AggregateType::FP32);
    // Pins the number of members, so adding or removing a format must be matched here.
    EXPECT_EQ(KnownFormats().size(), 39u);
}

TEST(TextureFormatTests, UnknownAndOutOfRangeFormatsHaveNoQualifier) {
    EXPECT_EQ(ToGlslFormat(TextureFormat::Unknown), "");
    EXPECT_EQ(ToGlslFormat(static_cast<TextureFormat>(40)), "");
    EXPECT_EQ(ToGlslFormat(static_cast<TextureFormat>(-1)), "");
}

// glslang rejects a qualifier it does not know and one whose component type does not match the
// image type; the module then names each variable's format, which must be the member's.
TEST(TextureFormatTests, QualifiersCompileWithMatchingImageTypesAndMeanTheirFormat) {
    if (!GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is not installed";
    std::string source = "#version 450\nlayout(local_size_x = 1) in;\n";
    int binding = 0;
    for (TextureFormat format : KnownFormats()) {
        // Each image gets its own binding and a name ending in the member's name, which the
        // disassembly keeps and the parser below uses as key.
        source += "layout(set = 0, binding = " + std::to_string(binding++) + ", " + ToGlslFormat(format) +
                  ") uniform readonly " +
                  SamplerTypeExtensions::GetGlslImageTypeName(SamplerType::Texture2D, GetComponentType(format)) +
                  " img_" + Common::ToString(format) + ";\n";
    }
    source += "void main() {}\n";
    GlslCompileResult result = CompileGlsl(source, "comp");
    // Fatal, because the rest of the test reads the disassembly.
    ASSERT_TRUE(result.Ok) << result.Log;

    // %img_X = OpVariable %ptr UniformConstant; %ptr = OpTypePointer UniformConstant %image;
    // %image = OpTypeImage ... Format.
    std::map<std::string, std::string> variables, pointers, images;
    std::regex variable("%img_(\\w+) = OpVariable %(\\w+) UniformConstant");
    std::regex pointer("%(\\w+) = OpTypePointer UniformConstant %(\\w+)");
    // Matches only 2D images that are not depth, arrayed or multisampled and are used as storage
    // images (the 2), and captures the format.
    std::regex image("%(\\w+) = OpTypeImage %\\w+ 2D 0 0 0 2 (\\w+)");
    std::istringstream lines(result.Disassembly);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, match, variable)) variables[match[1]] = match[2];
        if (std::regex_search(line, match, pointer)) pointers[match[1]] = match[2];
        if (std::regex_search(line, match, image)) images[match[1]] = match[2];
    }
    for (TextureFormat format : KnownFormats()) {
        std::string name = Common::ToString(format);
        ASSERT_TRUE(variables.contains(name)) << name;
        // Follows variable to pointer to image type. A missing link makes operator[] insert a
        // default string, which shows up as a mismatch below.
        std::string spirvFormat = images[pointers[variables[name]]];
        // The disassembler writes mixed case such as Rgba8ui, so the name is lowered before
        // comparing.
        EXPECT_EQ(Lower(spirvFormat), SpirvFormatOf(name)) << name << " declared as " << ToGlslFormat(format);
    }
}

} // namespace
} // namespace Ferrow::Tests
