// A translated vertex and fragment shader draw triangles on the Vulkan device; every pixel of
// the image must match a C++ rasteriser of what the console computes (sample at pixel centres,
// perspective inputs as the screen-linear interpolation of value / w, flat inputs from the first
// vertex).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "ProgramRun.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "Support/VulkanGraphics.h"
#include "TempDir.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Translation::ImapPixelType;
using Ferrow::Graphics::Shader::Translation::PixelImap;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::GraphicsDraw;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::VulkanGraphics;
namespace SupportBuffer = Ferrow::Graphics::Shader::SupportBuffer;

using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::LogicOp;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
constexpr uint32_t Size = 64;
constexpr float Half = 0.5f;
constexpr float Threshold = 0.5f;  // flat values above it are discarded by the KIL variant

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Reads three vec4 attributes; the position goes out as is, attribute 1 (with its y negated by
// flipping the sign bit) as user output 0, attribute 2 as user output 1.
std::vector<uint64_t> VertexShader() {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    for (int location = 0; location < 3; location++) {
        a.Emit(InstForm::Ald, {{"Rd", 4 * location}, {"Ra", RZ}, {"Vertex", RZ}, {"Imm11", 0x80 + 16 * location},
                               {"Size", 3}});
    }
    a.Emit(InstForm::Lop32i, {{"Rd", 5}, {"Ra", 5}, {"Imm32", 0x80000000}, {"LogicOp", LogicOp::Xor}});
    a.Emit(InstForm::Ast, {{"Rb2", 0}, {"Ra", RZ}, {"Imm11", 0x70}, {"Size", 3}});
    a.Emit(InstForm::Ast, {{"Rb2", 4}, {"Ra", RZ}, {"Imm11", 0x80}, {"Size", 3}});
    a.Emit(InstForm::Ast, {{"Rb2", 8}, {"Ra", RZ}, {"Imm11", 0x90}, {"Size", 3}});
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

// Colour = (0.5 * input 0.x, saturated input 0.y, flat input 1.x, 1); the discarding variant
// drops fragments whose flat value is above the threshold.
std::vector<uint64_t> FragmentShader(bool discard) {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Fragment;
    header.ImapTypes[0] = ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::None, PixelImap::None);
    header.ImapTypes[1] = ImapPixelType(PixelImap::Flat, PixelImap::None, PixelImap::None, PixelImap::None);
    header.OmapTargets = 0xF;
    MaxwellAssembler a;
    a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", Bits(Half)}});
    a.Emit(InstForm::Ipa, {{"Rd", 0}, {"Imm10", 0x80}, {"Rb", 8}, {"IpaOp", 1}});
    a.Emit(InstForm::Ipa, {{"Rd", 1}, {"Imm10", 0x84}, {"Sat", 1}});
    a.Emit(InstForm::Ipa, {{"Rd", 2}, {"Imm10", 0x90}});
    a.Emit(InstForm::Mov32i, {{"Rd", 3}, {"Imm32", Bits(1.0f)}});
    if (discard) {
        // Positive floats order as their bit patterns do.
        a.Emit(InstForm::Mov32i, {{"Rd", 9}, {"Imm32", Bits(Threshold)}});
        a.Emit(InstForm::IsetpR, {{"Pd", 0}, {"Pdn", PT}, {"Ra", 2}, {"Rb", 9}, {"SrcPred", PT}, {"Signed", 1},
                                  {"Comparison", IComp::Gt}});
        a.Emit(InstForm::Kil, {{"Pred", 0}, {"Ccc", 15}});
    }
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

struct Vertex {
    std::array<float, 4> Position;  // clip space
    std::array<float, 4> Colour;    // attribute 1, y stored negated
    std::array<float, 4> Flat;      // attribute 2
};

// Two overlapping triangles, w different at every vertex.
std::vector<Vertex> Triangles() {
    auto clip = [](float x, float y, float w) { return std::array<float, 4>{x * w, y * w, 0.0f, w}; };
    return {
        {clip(-0.91f, -0.83f, 1.0f), {0.1f, -0.2f, 0, 1}, {0.25f, 0, 0, 1}},
        {clip(0.73f, -0.87f, 2.0f), {1.6f, -0.9f, 0, 1}, {0.9f, 0, 0, 1}},
        {clip(-0.77f, 0.89f, 3.0f), {0.7f, -1.4f, 0, 1}, {0.6f, 0, 0, 1}},
        {clip(0.81f, -0.61f, 1.5f), {0.4f, -0.05f, 0, 1}, {0.75f, 0, 0, 1}},
        {clip(0.87f, 0.93f, 0.5f), {1.9f, -0.6f, 0, 1}, {0.1f, 0, 0, 1}},
        {clip(-0.53f, 0.91f, 2.5f), {0.2f, -1.2f, 0, 1}, {0.3f, 0, 0, 1}},
    };
}

uint8_t Unorm(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// The console's result for every pixel centre; pixels an edge passes too close to for the
// coverage to be certain are marked unknown.
std::vector<std::optional<std::array<uint8_t, 4>>> Reference(const std::vector<Vertex>& vertices, bool discard) {
    std::vector<std::optional<std::array<uint8_t, 4>>> image(Size * Size, std::array<uint8_t, 4>{0, 0, 0, 0});
    for (size_t t = 0; t + 2 < vertices.size(); t += 3) {
        double x[3], y[3], w[3];
        for (int i = 0; i < 3; i++) {
            const Vertex& v = vertices[t + i];
            w[i] = v.Position[3];
            x[i] = (v.Position[0] / w[i] + 1) * Size / 2;
            y[i] = (v.Position[1] / w[i] + 1) * Size / 2;
        }
        double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        float flat = vertices[t].Flat[0];
        for (uint32_t py = 0; py < Size; py++) {
            for (uint32_t px = 0; px < Size; px++) {
                double cx = px + 0.5, cy = py + 0.5;
                double b[3];
                bool uncertain = false;
                for (int i = 0; i < 3; i++) {
                    int j = (i + 1) % 3, k = (i + 2) % 3;
                    double e = ((x[k] - x[j]) * (cy - y[j]) - (cx - x[j]) * (y[k] - y[j])) / area;
                    uncertain |= std::abs(e) < 1e-4;
                    b[i] = e;
                }
                bool inside = b[0] >= 0 && b[1] >= 0 && b[2] >= 0;
                std::optional<std::array<uint8_t, 4>>& pixel = image[py * Size + px];
                if (uncertain) {
                    if (inside || (b[0] > -1e-4 && b[1] > -1e-4 && b[2] > -1e-4)) pixel.reset();
                    continue;
                }
                if (!inside) continue;
                if (discard && flat > Threshold) continue;
                double r = 0, g = 0;
                for (int i = 0; i < 3; i++) {
                    const Vertex& v = vertices[t + i];
                    r += b[i] * v.Colour[0] / w[i];
                    g += b[i] * -v.Colour[1] / w[i];
                }
                if (pixel) *pixel = {Unorm(Half * static_cast<float>(r)), Unorm(static_cast<float>(g)), Unorm(flat), 255};
            }
        }
    }
    return image;
}

std::vector<uint32_t> Translate(TempDir& dir, const std::string& key, const std::vector<uint64_t>& code) {
    std::string bytes(code.size() * 8, '\0');
    std::memcpy(bytes.data(), code.data(), bytes.size());
    std::string jobs = "[{\"key\": \"" + key + "\", \"code\": \"" + dir.Write(key + ".bin", bytes) + "\", \"stage\": \"gfx\"}]";
    ProgramRun run({dir.Write(key + ".json", jobs), dir / "out"});
    EXPECT_EQ(run.Finish(), 0) << run.Stderr();
    std::string module = TempDir::Read(dir / ("out/" + key + ".spv"));
    std::vector<uint32_t> words(module.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), module.data(), words.size() * 4);
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << key << ": " << validation.messages;
    return words;
}

TEST(GraphicsDrawTest, TrianglesMatchTheRasterisationReference) {
    VulkanGraphics* graphics = VulkanGraphics::Instance();
    if (graphics == nullptr) GTEST_SKIP() << VulkanGraphics::UnavailableReason();
    TempDir dir;
    std::vector<Vertex> vertices = Triangles();

    GraphicsDraw draw;
    draw.VertexModule = Translate(dir, "vertex", VertexShader());
    draw.AttributeCount = 3;
    for (const Vertex& v : vertices) {
        for (const auto* part : {&v.Position, &v.Colour, &v.Flat}) draw.Vertices.insert(draw.Vertices.end(), part->begin(), part->end());
    }
    draw.VertexCount = static_cast<uint32_t>(vertices.size());
    std::vector<float> support(SupportBuffer::RequiredSize / 4, 0.0f);
    support[SupportBuffer::RenderScaleOffset / 4] = 1.0f;
    draw.Buffers.push_back(BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, support));

    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "with KIL" : "without KIL");
        draw.FragmentModule = Translate(dir, discard ? "fragment_kil" : "fragment", FragmentShader(discard));
        std::vector<uint8_t> pixels = graphics->Draw(draw);
        std::vector<std::optional<std::array<uint8_t, 4>>> reference = Reference(vertices, discard);
        int mismatches = 0, uncertain = 0, covered = 0;
        for (uint32_t p = 0; p < Size * Size; p++) {
            if (!reference[p]) {
                uncertain++;
                continue;
            }
            covered += (*reference[p])[3] != 0;
            for (int c = 0; c < 4; c++) {
                int difference = std::abs(int{pixels[p * 4 + c]} - int{(*reference[p])[c]});
                if (difference > 1 && mismatches++ < 10) {
                    ADD_FAILURE() << "pixel " << p % Size << "," << p / Size << " channel " << c << ": device "
                                  << int{pixels[p * 4 + c]} << ", reference " << int{(*reference[p])[c]};
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_LE(uncertain, 4);
        EXPECT_GT(covered, 600) << "the triangles cover a good part of the image";
    }
}

} // namespace
