// Shadow-spread scaling on the device: a fragment shader of a game that samples a 2D array
// shadow texture reads element 56 of its constant buffers as floats and as integer bits; with
// the host's shadow_spread.x set, every colour it writes must match a C++ reference in which
// only the float reads of components x and y of buffers other than "fp_c4" are scaled.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "GraphicsPrograms.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "Support/VulkanGraphics.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::SamplerType;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::GraphicsDraw;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::VulkanGraphics;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;
namespace SupportBuffer = Ferrow::Graphics::Shader::SupportBuffer;

constexpr uint32_t Size = 16;
// The game's buffer and the one whose element 56 is never scaled.
constexpr int GameSlot = 3, UnscaledSlot = 4;
// 32-bit word index of element 56 (x) and 57 (x) in a constant buffer.
constexpr uint32_t SpreadWord = 56 * 4, NextElementWord = 57 * 4;
// A word of the game's buffer that is not 0 at run time.
constexpr uint32_t FlagWord = 58 * 4;
constexpr float InverseByte = 1.0f / 255.0f;

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Passes the position attribute through.
std::vector<uint64_t> VertexShader() {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    BremXlateTests::LoadAttribute(a, 0, 0x80, 4);
    BremXlateTests::StoreAttribute(a, 0, 0x70, 4);
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

// Target 0: the float reads (game buffer element 56 x, y, z and element 57 x, each times 1).
// Target 1: the biased exponent of the bits of element 56 x over 255 (an integer read of the
// same word target 0 reads as a float), element 56 x of fp_c4 as a float, then 1 and 1.
// A depth compare of a 2D array texture whose result nothing reads makes the shader one that
// declares such a texture, with no descriptor to bind.
// Through a branch, element 56 x reaches both reads through two registers that predicated moves
// set one from the other (the flag is set at run time), so the value meets its readers through
// variables.
std::vector<uint64_t> FragmentShader(bool throughBranch) {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Fragment;
    header.OmapTargets = 0xFF;
    constexpr int One = 10, Bits = 11, Exponent = 12, ExponentF = 13, ByteScale = 14, Merged = 15, Copied = 16;
    MaxwellAssembler a;
    a.Emit(InstForm::Mov32i, {{"Rd", One}, {"Imm32", ::Bits(1.0f)}});
    a.Emit(InstForm::Mov32i, {{"Rd", ByteScale}, {"Imm32", ::Bits(InverseByte)}});
    const uint32_t floatWords[] = {SpreadWord, SpreadWord + 1, SpreadWord + 2, NextElementWord};
    for (int i = 0; i < 4; i++) {
        a.Emit(InstForm::FmulC, {{"Rd", i}, {"Ra", One}, {"CbufSlot", GameSlot}, {"CbufOffset", floatWords[i]}});
    }
    int intSource = Bits;
    if (throughBranch) {
        a.Emit(InstForm::Mov32i, {{"Rd", Merged}, {"Imm32", ::Bits(0.0625f)}});
        a.Emit(InstForm::Mov32i, {{"Rd", Copied}, {"Imm32", ::Bits(0.125f)}});
        a.Emit(InstForm::IsetpC, {{"Pd", 0},
                                  {"Pdn", PT},
                                  {"Ra", RZ},
                                  {"CbufSlot", GameSlot},
                                  {"CbufOffset", FlagWord},
                                  {"SrcPred", PT},
                                  {"Comparison", IComp::Ne}});
        a.Emit(InstForm::MovC,
               {{"Rd", Merged}, {"CbufSlot", GameSlot}, {"CbufOffset", SpreadWord}, {"Mask", 0xF}, {"Pred", 0}});
        a.Emit(InstForm::MovR, {{"Rd", Copied}, {"Rb", Merged}, {"Mask", 0xF}, {"Pred", 0}});
        a.Emit(InstForm::FmulR, {{"Rd", 0}, {"Ra", Copied}, {"Rb", One}});
        intSource = Copied;
    } else {
        a.Emit(InstForm::MovC, {{"Rd", Bits}, {"CbufSlot", GameSlot}, {"CbufOffset", SpreadWord}, {"Mask", 0xF}});
    }
    a.Emit(InstForm::ShrI, {{"Rd", Exponent}, {"Ra", intSource}, {"Imm20", 23}});
    a.Emit(InstForm::I2fR, {{"Rd", ExponentF}, {"Rb", Exponent}, {"ISrcFmt", 6}, {"DstFmt", 2}});
    a.Emit(InstForm::FmulR, {{"Rd", 4}, {"Ra", ExponentF}, {"Rb", ByteScale}});
    a.Emit(InstForm::FmulC, {{"Rd", 5}, {"Ra", One}, {"CbufSlot", UnscaledSlot}, {"CbufOffset", SpreadWord}});
    a.Emit(InstForm::Mov32i, {{"Rd", 6}, {"Imm32", ::Bits(1.0f)}});
    a.Emit(InstForm::Mov32i, {{"Rd", 7}, {"Imm32", ::Bits(1.0f)}});
    // A = layer, u, v; B = level, reference; the ISrcFmt above is S32 and DstFmt F32.
    a.Emit(InstForm::Tex,
           {{"Rd", 20}, {"Ra", 16}, {"Rb", 18}, {"Dim", 3}, {"WMask", 1}, {"Lod", 3}, {"Dc", true}, {"Handle", 8}});
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

std::string Bytes(const std::vector<uint64_t>& code) {
    std::string bytes(code.size() * 8, '\0');
    std::memcpy(bytes.data(), code.data(), bytes.size());
    return bytes;
}

struct Translated {
    std::vector<uint32_t> Words;
    Json Resources;
};

Translated Translate(TempDir& dir, const std::string& key, const std::vector<uint64_t>& code) {
    Json job = {{"key", key}, {"code", dir.Write(key + ".bin", Bytes(code))}, {"stage", "gfx"}};
    job["tex"]["0"] = "2darray_depth";
    ProgramRun run({dir.Write(key + ".json", Json::array({job}).dump()), dir / "out"});
    EXPECT_EQ(run.Finish(), 0) << run.Stderr();
    std::string module = TempDir::Read(dir / ("out/" + key + ".spv"));
    Translated result;
    result.Words.resize(module.size() / 4);
    if (!result.Words.empty()) std::memcpy(result.Words.data(), module.data(), result.Words.size() * 4);
    SpirvTools::Validation validation = SpirvTools::Validate(result.Words, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << key << ": " << validation.messages;
    result.Resources = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));
    return result;
}

uint8_t Unorm(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

struct Buffers {
    std::array<float, 8> Game{};     // elements 56 and 57
    std::array<float, 4> Unscaled{}; // element 56
    float Spread = 1;
};

// The two targets' colours as the game computes them with the host's scaling.
std::array<std::array<uint8_t, 4>, 2> Reference(const Buffers& b) {
    std::array<std::array<uint8_t, 4>, 2> colours{};
    colours[0] = {Unorm(b.Game[0] * b.Spread), Unorm(b.Game[1] * b.Spread), Unorm(b.Game[2]), Unorm(b.Game[4])};
    auto exponent = static_cast<float>(Bits(b.Game[0]) >> 23);
    colours[1] = {Unorm(exponent * InverseByte), Unorm(b.Unscaled[0]), 255, 255};
    return colours;
}

TEST(ShadowSpreadDrawTest, FloatReadsOfElement56AreScaledAndIntegerReadsAreNot) {
    VulkanGraphics* graphics = VulkanGraphics::Instance();
    if (graphics == nullptr) GTEST_SKIP() << VulkanGraphics::UnavailableReason();
    TempDir dir;
    GraphicsDraw draw;
    draw.VertexModule = Translate(dir, "vertex", VertexShader()).Words;
    draw.Width = draw.Height = Size;
    // One triangle over the whole image.
    draw.Vertices = {-1, -1, 0, 1, 3, -1, 0, 1, -1, 3, 0, 1};
    draw.VertexCount = 3;

    const Buffers cases[] = {
        {{0.25f, 0.125f, 0.375f, 0.5f, 0.3125f, 0, 0, 0}, {0.2f, 0.6f, 0, 0}, 2.5f},
        {{0.75f, 0.5f, 0.125f, 0.5f, 0.6f, 0, 0, 0}, {0.4f, 0.6f, 0, 0}, 0.5f},
        {{0.25f, 0.125f, 0.375f, 0.5f, 0.3125f, 0, 0, 0}, {0.2f, 0.6f, 0, 0}, 1.0f},
    };
    for (bool throughBranch : {false, true}) {
        SCOPED_TRACE(throughBranch ? "through a branch" : "straight");
        Translated fragment =
            Translate(dir, throughBranch ? "fragment_branch" : "fragment", FragmentShader(throughBranch));
        ASSERT_EQ(fragment.Resources.at("textures").size(), 1u);
        auto declared = static_cast<SamplerType>(fragment.Resources.at("textures")[0].at("type").get<int32_t>());
        ASSERT_EQ(declared & ~SamplerType::Multisample,
                  SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow)
            << "the fragment shader must declare a 2D array shadow texture";
        draw.FragmentModule = fragment.Words;

        for (const Buffers& b : cases) {
            SCOPED_TRACE("shadow_spread.x " + std::to_string(b.Spread));
            std::vector<float> support(SupportBuffer::RequiredSize / 4, 0.0f);
            support[SupportBuffer::RenderScaleOffset / 4] = 1.0f;
            support[SupportBuffer::ShadowSpreadOffset / 4] = b.Spread;
            draw.Buffers = {BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, support)};
            for (const Json& cbuf : fragment.Resources.at("cbufs")) {
                int slot = cbuf.at("slot").get<int>();
                ASSERT_TRUE(slot == GameSlot || slot == UnscaledSlot) << slot;
                std::vector<float> words(16384, 0.0f);
                if (slot == GameSlot) {
                    std::copy(b.Game.begin(), b.Game.end(), words.begin() + SpreadWord);
                    words[FlagWord] = 1.0f;
                } else {
                    std::copy(b.Unscaled.begin(), b.Unscaled.end(), words.begin() + SpreadWord);
                }
                draw.Buffers.push_back(
                    BufferBinding::Of(0, cbuf.at("binding").get<uint32_t>(), DescriptorKind::UniformBuffer, words));
            }
            ASSERT_EQ(draw.Buffers.size(), 3u);

            Ferrow::Tests::GraphicsImages images = graphics->Draw(draw);
            ASSERT_EQ(images.Colours.size(), 2u);
            std::array<std::array<uint8_t, 4>, 2> expected = Reference(b);
            int mismatches = 0;
            for (int target = 0; target < 2; target++) {
                for (uint32_t p = 0; p < Size * Size; p++) {
                    for (int c = 0; c < 4; c++) {
                        int device = images.Colours[target][p * 4 + c];
                        if (device != expected[target][c] && mismatches++ < 8) {
                            ADD_FAILURE() << "target " << target << " pixel " << p << " channel " << c << ": device "
                                          << device << ", reference " << int{expected[target][c]};
                        }
                    }
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

} // namespace
