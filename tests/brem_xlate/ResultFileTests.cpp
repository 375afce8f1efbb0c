/*
 * Compares the text that ResultFile::Format builds with golden files, byte for byte, so a change
 * in spacing, member order or escaping fails here until the golden file changes with it. Each test
 * fills a ResultFile and the descriptors by hand and joins them through Info, so no shader is
 * translated. One test covers the form with everything empty, the other the form with the lists
 * filled and awkward characters in the strings.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.Shader/ShaderProgramInfo.h"
#include "brem_xlate/ResultFile.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using QeltXlate::ResultFile;

// A file that cannot be opened gives an empty string rather than an error, so a missing golden
// file shows up as a mismatch against empty text.
std::string ReadData(const std::string& name) {
    // Binary mode keeps line ends as they are stored, which the exact comparison relies on.
    std::ifstream file(std::string(FERROW_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Takes only the values the tests vary and fixes the rest. Designated initializers must follow the
// declaration order of the struct's members, so a new one has to go in its matching place.
ShaderProgramInfo Info(std::vector<BufferDescriptor> cbufs, std::vector<BufferDescriptor> sbufs,
                       std::vector<TextureDescriptor> textures, std::vector<TextureDescriptor> images,
                       bool usesFragCoord, int32_t fragOutputMap) {
    return ShaderProgramInfo({.ConstantBuffers = cbufs,
                              .StorageBuffers = sbufs,
                              .Textures = textures,
                              .Images = images,
                              .Stage = ShaderStage::Compute,
                              .GeometryVerticesPerPrimitive = 0,
                              .GeometryMaxOutputVertices = 0,
                              .ThreadsPerInputPrimitive = 0,
                              .UsesFragCoord = usesFragCoord,
                              .UsesInstanceId = false,
                              .UsesDrawParameters = false,
                              .UsesRtLayer = false,
                              .ClipDistancesWritten = 0,
                              .FragOutputMap = fragOutputMap});
}

TEST(ResultFileTest, ShaderWithoutResourcesMatchesGolden) {
    ResultFile result{"a", "cs", {}, {}, {}};
    EXPECT_EQ(result.Format(Info({}, {}, {}, {}, false, 0)), ReadData("empty.res.json"));
}

TEST(ResultFileTest, EveryMemberAndEscapeMatchesGolden) {
    BufferDescriptor support{.Set = 0, .Binding = 0, .Slot = 0};
    BufferDescriptor c1{.Set = 0, .Binding = 2, .Slot = 1};
    BufferDescriptor s0{.Set = 0, .Binding = 3, .Slot = 0, .CbSlot = 0, .CbOffset = 272, .Flags = 1};
    // Type joins two flags, so the output has to show a combination and not just a single
    // enumerator.
    TextureDescriptor tex{.Set = 0,
                          .Binding = 4,
                          .Type = SamplerType::Texture2D | SamplerType::Array,
                          .Format = TextureFormat::Unknown,
                          .CbufSlot = 2,
                          .Handle = 0x5A,
                          .ArrayLength = 4,
                          .Separate = true,
                          .Flags = TextureUsageFlags::None};
    // Differs from the texture above where it can: a CbufSlot of -1 against 2, a known format, and
    // two usage flags at once.
    TextureDescriptor img{.Set = 0,
                          .Binding = 8,
                          .Type = SamplerType::Texture2D,
                          .Format = TextureFormat::R32Uint,
                          .CbufSlot = -1,
                          .Handle = 0x48,
                          .ArrayLength = 1,
                          .Separate = false,
                          .Flags = TextureUsageFlags::ImageStore | TextureUsageFlags::ImageCoherent};
    // A format value the enumeration does not name prints as its number.
    TextureDescriptor odd{.Set = 1,
                          .Binding = 9,
                          .Type = SamplerType::TextureBuffer | SamplerType::Shadow,
                          .Format = static_cast<TextureFormat>(77),
                          .CbufSlot = 2,
                          .Handle = 0x49,
                          .ArrayLength = 1,
                          .Separate = false,
                          .Flags = TextureUsageFlags::ImageStore};
    // The strings mix quotes, a backslash, markup characters, control bytes and UTF-8 sequences of
    // two, three and four bytes. A hex escape takes in every hex digit after it, so a letter from
    // a to f right behind one would change the byte. The list 3, 0, 3 is unsorted and repeats a
    // value.
    ResultFile result{"\"q\" & 's' + <t> `b` \\ caf\xC3\xA9",
                      std::nullopt,
                      {"c1 读越界 +FFFFFFFC（c1 长 8）", "tab\there\r\n\b\f\x01\x7F", "\xF0\x9F\x98\x80"},
                      {3, 0, 3},
                      {0}};
    std::string text = result.Format(Info({support, c1}, {s0}, {tex}, {img, odd}, true, -1));
    EXPECT_EQ(text, ReadData("full.res.json"));
}

} // namespace
