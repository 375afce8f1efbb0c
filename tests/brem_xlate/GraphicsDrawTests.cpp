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

#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/FComp.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/MufuOp.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "ProgramRun.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "Support/VulkanGraphics.h"
#include "TempDir.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::Ccc;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Translation::ImapPixelType;
using Ferrow::Graphics::Shader::Translation::PixelImap;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::GraphicsDraw;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::VulkanGraphics;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
namespace SupportBuffer = Ferrow::Graphics::Shader::SupportBuffer;

using Ferrow::Graphics::Shader::Decoders::FComp;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::LogicOp;
using Ferrow::Graphics::Shader::Decoders::MufuOp;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
constexpr uint32_t Size = 64;
constexpr float Half = 0.5f;
constexpr float Threshold = 0.5f; // flat values above it are discarded by the KIL variant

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
        a.Emit(InstForm::Ald,
               {{"Rd", 4 * location}, {"Ra", RZ}, {"Vertex", RZ}, {"Imm11", 0x80 + 16 * location}, {"Size", 3}});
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
    header.ImapTypes[0] =
        ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::None, PixelImap::None);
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
        a.Emit(
            InstForm::IsetpR,
            {{"Pd", 0}, {"Pdn", PT}, {"Ra", 2}, {"Rb", 9}, {"SrcPred", PT}, {"Signed", 1}, {"Comparison", IComp::Gt}});
        a.Emit(InstForm::Kil, {{"Pred", 0}, {"Ccc", Ccc::T}});
    }
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

struct Vertex {
    std::array<float, 4> Position; // clip space
    std::array<float, 4> Colour;   // attribute 1, y stored negated
    std::array<float, 4> Flat;     // attribute 2
};

// Two triangles, w different at every vertex.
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

// One triangle's fragment at a pixel centre, with the inputs as the console reads them:
// perspective inputs as the screen-linear interpolation of value / w, flat ones from the first
// vertex.
struct Fragment {
    size_t Triangle;               // the first vertex
    uint32_t Pixel;                // y * Size + x
    double ColourX;                // attribute 1.x
    double ColourY;                // attribute 1.y as the vertex shader passes it on (negated)
    double Flat;                   // attribute 2.x
    std::array<double, 3> Weights; // the barycentric weights of the triangle's vertices in screen space
};

// Calls covered(fragment) for every pixel centre inside a triangle, in draw order, and
// uncertain(pixel) where an edge passes too close to the centre for the coverage to be certain.
template <class Covered, class Uncertain>
void Rasterise(const std::vector<Vertex>& vertices, Covered covered, Uncertain uncertain) {
    for (size_t t = 0; t + 2 < vertices.size(); t += 3) {
        double x[3], y[3], w[3];
        for (int i = 0; i < 3; i++) {
            const Vertex& v = vertices[t + i];
            w[i] = v.Position[3];
            x[i] = (v.Position[0] / w[i] + 1) * Size / 2;
            y[i] = (v.Position[1] / w[i] + 1) * Size / 2;
        }
        double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        for (uint32_t py = 0; py < Size; py++) {
            for (uint32_t px = 0; px < Size; px++) {
                double cx = px + 0.5, cy = py + 0.5;
                double b[3];
                bool close = false;
                for (int i = 0; i < 3; i++) {
                    int j = (i + 1) % 3, k = (i + 2) % 3;
                    b[i] = ((x[k] - x[j]) * (cy - y[j]) - (cx - x[j]) * (y[k] - y[j])) / area;
                    close |= std::abs(b[i]) < 1e-4;
                }
                if (close) {
                    if (b[0] > -1e-4 && b[1] > -1e-4 && b[2] > -1e-4) uncertain(py * Size + px);
                    continue;
                }
                if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
                Fragment fragment{t, py * Size + px, 0, 0, vertices[t].Flat[0], {b[0], b[1], b[2]}};
                for (int i = 0; i < 3; i++) {
                    fragment.ColourX += b[i] * vertices[t + i].Colour[0] / w[i];
                    fragment.ColourY += b[i] * -vertices[t + i].Colour[1] / w[i];
                }
                covered(fragment);
            }
        }
    }
}

// The console's result for every pixel centre, unknown where the coverage is not certain.
std::vector<std::optional<std::array<uint8_t, 4>>> Reference(const std::vector<Vertex>& vertices, bool discard) {
    std::vector<std::optional<std::array<uint8_t, 4>>> image(Size * Size, std::array<uint8_t, 4>{0, 0, 0, 0});
    Rasterise(
        vertices,
        [&](const Fragment& f) {
            std::optional<std::array<uint8_t, 4>>& pixel = image[f.Pixel];
            if (!pixel || (discard && f.Flat > Threshold)) return;
            auto flat = static_cast<float>(f.Flat);
            *pixel = {Unorm(Half * static_cast<float>(f.ColourX)), Unorm(static_cast<float>(f.ColourY)), Unorm(flat),
                      255};
        },
        [&](uint32_t p) { image[p].reset(); });
    return image;
}

std::vector<uint32_t> Translate(TempDir& dir, const std::string& key, const std::vector<uint64_t>& code) {
    std::string bytes(code.size() * 8, '\0');
    std::memcpy(bytes.data(), code.data(), bytes.size());
    std::string jobs =
        "[{\"key\": \"" + key + "\", \"code\": \"" + dir.Write(key + ".bin", bytes) + "\", \"stage\": \"gfx\"}]";
    ProgramRun run({dir.Write(key + ".json", jobs), dir / "out"});
    EXPECT_EQ(run.Finish(), 0) << run.Stderr();
    std::string module = TempDir::Read(dir / ("out/" + key + ".spv"));
    std::vector<uint32_t> words(module.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), module.data(), words.size() * 4);
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << key << ": " << validation.messages;
    return words;
}

// The draw of the triangles through the translated vertex shader, with the support buffer at
// render scale 1; the fragment module is left to the test.
GraphicsDraw VertexDraw(TempDir& dir, const std::vector<Vertex>& vertices, const std::string& key = "vertex",
                        const std::vector<uint64_t>& code = VertexShader()) {
    GraphicsDraw draw;
    draw.VertexModule = Translate(dir, key, code);
    draw.AttributeCount = 3;
    for (const Vertex& v : vertices) {
        for (const auto* part : {&v.Position, &v.Colour, &v.Flat})
            draw.Vertices.insert(draw.Vertices.end(), part->begin(), part->end());
    }
    draw.VertexCount = static_cast<uint32_t>(vertices.size());
    std::vector<float> support(SupportBuffer::RequiredSize / 4, 0.0f);
    support[SupportBuffer::RenderScaleOffset / 4] = 1.0f;
    draw.Buffers.push_back(BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, support));
    return draw;
}

// What a picture shows against its reference: pixels off by more than one step in a channel (the
// first ten are reported), pixels the reference leaves open, and pixels it covers.
struct PixelComparison {
    int Mismatches = 0;
    int Unknown = 0;
    int Covered = 0;
};

PixelComparison ComparePixels(const std::vector<uint8_t>& pixels,
                              const std::vector<std::optional<std::array<uint8_t, 4>>>& reference) {
    PixelComparison result;
    for (uint32_t p = 0; p < Size * Size; p++) {
        if (!reference[p]) {
            result.Unknown++;
            continue;
        }
        result.Covered += (*reference[p])[3] != 0;
        for (int c = 0; c < 4; c++) {
            int difference = std::abs(int{pixels[p * 4 + c]} - int{(*reference[p])[c]});
            if (difference > 1 && result.Mismatches++ < 10) {
                ADD_FAILURE() << "pixel " << p % Size << "," << p / Size << " channel " << c << ": device "
                              << int{pixels[p * 4 + c]} << ", reference " << int{(*reference[p])[c]};
            }
        }
    }
    return result;
}

TEST(GraphicsDrawTest, TrianglesMatchTheRasterisationReference) {
    VulkanGraphics* graphics = VulkanGraphics::Instance();
    if (graphics == nullptr) GTEST_SKIP() << VulkanGraphics::UnavailableReason();
    TempDir dir;
    std::vector<Vertex> vertices = Triangles();

    GraphicsDraw draw = VertexDraw(dir, vertices);

    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "with KIL" : "without KIL");
        draw.FragmentModule = Translate(dir, discard ? "fragment_kil" : "fragment", FragmentShader(discard));
        std::vector<uint8_t> pixels = graphics->Draw(draw).Colours.at(0);
        PixelComparison comparison = ComparePixels(pixels, Reference(vertices, discard));
        EXPECT_EQ(comparison.Mismatches, 0);
        EXPECT_LE(comparison.Unknown, 4);
        EXPECT_GT(comparison.Covered, 600) << "the triangles cover a good part of the image";
    }
}

// The shading of the second draw: two colour targets computed differently from the same
// interpolated values, and a computed depth. u = 0.5 * input 0.x (multiply mode), v = saturated
// input 0.y, f = the flat input 1.x.
//   target 0: (sat(1.5 u - 0.25), 1 / (1 + v), 2^-f, min(u, v))
//   target 1: (0.5 log2(1 + u), u > v ? u : v, u v, 1)
//   depth:    0.5 f + 0.25 u
constexpr float DepthU = 0.25f;

std::vector<uint64_t> ShadingFragmentShader(bool discard) {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Fragment;
    header.ImapTypes[0] =
        ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::None, PixelImap::None);
    header.ImapTypes[1] = ImapPixelType(PixelImap::Flat, PixelImap::None, PixelImap::None, PixelImap::None);
    header.OmapTargets = 0xFF;
    header.OmapDepth = true;
    constexpr int U = 10, V = 11, F = 12, OnePlusV = 13, OnePlusU = 14, Log = 15, UQuarter = 16;
    constexpr int KHalf = 20, KOneHalf = 21, KQuarter = 22, KOne = 23, KThreshold = 24;
    // The depth follows the colour registers of the enabled targets (and one more).
    constexpr int Depth = 9;
    MaxwellAssembler a;
    auto constant = [&](int rd, float value) { a.Emit(InstForm::Mov32i, {{"Rd", rd}, {"Imm32", Bits(value)}}); };
    constant(KHalf, Half);
    constant(KOneHalf, 1.5f);
    constant(KQuarter, 0.25f);
    constant(KOne, 1.0f);
    a.Emit(InstForm::Ipa, {{"Rd", U}, {"Imm10", 0x80}, {"Rb", KHalf}, {"IpaOp", 1}});
    a.Emit(InstForm::Ipa, {{"Rd", V}, {"Imm10", 0x84}, {"Sat", 1}});
    a.Emit(InstForm::Ipa, {{"Rd", F}, {"Imm10", 0x90}});
    if (discard) {
        constant(KThreshold, Threshold);
        a.Emit(InstForm::FsetpR,
               {{"Pd", 1}, {"Pdn", PT}, {"Ra", F}, {"Rb", KThreshold}, {"SrcPred", PT}, {"FComp", FComp::Gt}});
        a.Emit(InstForm::Kil, {{"Pred", 1}, {"Ccc", Ccc::T}});
    }
    a.Emit(InstForm::FfmaR, {{"Rd", 0}, {"Ra", U}, {"Rb", KOneHalf}, {"Rc", KQuarter}, {"NegC", 1}, {"Sat", 1}});
    a.Emit(InstForm::FaddR, {{"Rd", OnePlusV}, {"Ra", V}, {"Rb", KOne}});
    a.Emit(InstForm::Mufu, {{"Rd", 1}, {"Ra", OnePlusV}, {"MufuOp", MufuOp::Rcp}});
    a.Emit(InstForm::Mufu, {{"Rd", 2}, {"Ra", F}, {"MufuOp", MufuOp::Ex2}, {"NegA", 1}});
    a.Emit(InstForm::FmnmxR, {{"Rd", 3}, {"Ra", U}, {"Rb", V}, {"SrcPred", PT}});
    a.Emit(InstForm::FaddR, {{"Rd", OnePlusU}, {"Ra", U}, {"Rb", KOne}});
    a.Emit(InstForm::Mufu, {{"Rd", Log}, {"Ra", OnePlusU}, {"MufuOp", MufuOp::Lg2}});
    a.Emit(InstForm::FmulR, {{"Rd", 4}, {"Ra", Log}, {"Rb", KHalf}});
    a.Emit(InstForm::FsetpR, {{"Pd", 0}, {"Pdn", PT}, {"Ra", U}, {"Rb", V}, {"SrcPred", PT}, {"FComp", FComp::Gt}});
    a.Emit(InstForm::SelR, {{"Rd", 5}, {"Ra", U}, {"Rb", V}, {"SrcPred", 0}});
    a.Emit(InstForm::FmulR, {{"Rd", 6}, {"Ra", U}, {"Rb", V}});
    constant(7, 1.0f);
    a.Emit(InstForm::FmulR, {{"Rd", UQuarter}, {"Ra", U}, {"Rb", KQuarter}});
    a.Emit(InstForm::FfmaR, {{"Rd", Depth}, {"Ra", F}, {"Rb", KHalf}, {"Rc", UQuarter}});
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

// The two triangles and a third drawn last that overlaps both: nearer than the second everywhere,
// and nearer than the first on one side of a line through their overlap.
std::vector<Vertex> OverlappingTriangles() {
    auto clip = [](float x, float y, float w) { return std::array<float, 4>{x * w, y * w, 0.0f, w}; };
    std::vector<Vertex> vertices = Triangles();
    vertices.push_back({clip(-0.95f, 0.05f, 1.25f), {0.05f, -0.3f, 0, 1}, {0.1f, 0, 0, 1}});
    vertices.push_back({clip(0.95f, -0.15f, 0.75f), {2.4f, -0.8f, 0, 1}, {0.2f, 0, 0, 1}});
    vertices.push_back({clip(0.05f, 0.97f, 1.75f), {2.6f, -0.1f, 0, 1}, {0.5f, 0, 0, 1}});
    return vertices;
}

struct Shade {
    std::array<double, 4> Target0;
    std::array<double, 4> Target1;
    double Depth;
};

// The nearest surviving fragment at every pixel centre (depth cleared to 1, less-than test, in
// draw order); unknown where an edge or a depth tie is too close to call.
struct ShadingReference {
    std::vector<std::optional<std::optional<Shade>>> Pixels; // outer: known; inner: covered
};

ShadingReference ShadeReference(const std::vector<Vertex>& vertices, bool discard) {
    ShadingReference reference;
    reference.Pixels.assign(Size * Size, std::optional<Shade>{});
    std::vector<double> depth(Size * Size, 1.0);
    Rasterise(
        vertices,
        [&](const Fragment& f) {
            if (discard && f.Flat > Threshold) return;
            double u = Half * f.ColourX;
            double v = std::clamp(f.ColourY, 0.0, 1.0);
            double d = 0.5 * f.Flat + DepthU * u;
            auto& pixel = reference.Pixels[f.Pixel];
            double& stored = depth[f.Pixel];
            if (std::abs(d - stored) < 1e-4) pixel.reset();
            if (d >= stored) return;
            stored = d;
            if (!pixel) return;
            *pixel = Shade{{std::clamp(1.5 * u - 0.25, 0.0, 1.0), 1 / (1 + v), std::exp2(-f.Flat), std::min(u, v)},
                           {0.5 * std::log2(1 + u), u > v ? u : v, u * v, 1.0},
                           d};
        },
        [&](uint32_t p) { reference.Pixels[p].reset(); });
    return reference;
}

// Two colour targets and a computed depth, with and without discarding: every pixel of both
// images and of the depth image matches the reference. Colours are within one step of 8 bits;
// depth, stored as a 32-bit float, within 1e-6: the device interpolates in single precision (a
// few roundings of values below 4, each at most 2.4e-7) and scales the result by 0.25 before
// adding a flat term below 0.5 (rounding at most 3e-8), while a wrong operation, operand or
// interpolation mode is off by more than 1e-3.
TEST(GraphicsDrawTest, TwoTargetsAndComputedDepthMatchTheShadingReference) {
    VulkanGraphics* graphics = VulkanGraphics::Instance();
    if (graphics == nullptr) GTEST_SKIP() << VulkanGraphics::UnavailableReason();
    TempDir dir;
    std::vector<Vertex> vertices = OverlappingTriangles();

    GraphicsDraw draw = VertexDraw(dir, vertices);

    constexpr double DepthBound = 1e-6;
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "with KIL" : "without KIL");
        draw.FragmentModule = Translate(dir, discard ? "shading_kil" : "shading", ShadingFragmentShader(discard));
        Ferrow::Tests::GraphicsImages images = graphics->Draw(draw);
        ASSERT_EQ(images.Colours.size(), 2u);
        ASSERT_EQ(images.Depth.size(), size_t{Size} * Size);
        ShadingReference reference = ShadeReference(vertices, discard);
        int mismatches = 0, unknown = 0, covered = 0;
        auto report = [&](uint32_t p, const std::string& what, double device, double expected) {
            if (mismatches++ < 10) {
                ADD_FAILURE() << "pixel " << p % Size << "," << p / Size << " " << what << ": device " << device
                              << ", reference " << expected;
            }
        };
        for (uint32_t p = 0; p < Size * Size; p++) {
            if (!reference.Pixels[p]) {
                unknown++;
                continue;
            }
            const std::optional<Shade>& shade = *reference.Pixels[p];
            covered += shade.has_value();
            for (int target = 0; target < 2; target++) {
                for (int c = 0; c < 4; c++) {
                    double expected = shade ? (target == 0 ? shade->Target0 : shade->Target1)[c] : 0.0;
                    int expectedByte = Unorm(static_cast<float>(expected));
                    int device = images.Colours[target][p * 4 + c];
                    if (std::abs(device - expectedByte) > 1) {
                        report(p, "target " + std::to_string(target) + " channel " + std::to_string(c), device,
                               expectedByte);
                    }
                }
            }
            double expectedDepth = shade ? shade->Depth : 1.0;
            if (std::abs(images.Depth[p] - expectedDepth) > DepthBound)
                report(p, "depth", images.Depth[p], expectedDepth);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_LE(unknown, 12);
        EXPECT_GT(covered, discard ? 300 : 600) << "the triangles cover a good part of the image";
    }
}

// Position from attribute 0 and clip distances 0 and 1 from attribute 1's x and y.
std::vector<uint64_t> ClipVertexShader() {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    a.Emit(InstForm::Ald, {{"Rd", 0}, {"Ra", RZ}, {"Vertex", RZ}, {"Imm11", 0x80}, {"Size", 3}});
    a.Emit(InstForm::Ald, {{"Rd", 4}, {"Ra", RZ}, {"Vertex", RZ}, {"Imm11", 0x90}, {"Size", 1}});
    a.Emit(InstForm::Ast, {{"Rb2", 0}, {"Ra", RZ}, {"Imm11", 0x70}, {"Size", 3}});
    a.Emit(InstForm::Ast, {{"Rb2", 4}, {"Ra", RZ}, {"Imm11", 0x2C0}, {"Size", 1}});
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

// Colour = (clip distance 0, clip distance 1, 0, 1), read with IPA.
std::vector<uint64_t> ClipFragmentShader() {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Fragment;
    header.OmapTargets = 0xF;
    MaxwellAssembler a;
    a.Emit(InstForm::Ipa, {{"Rd", 0}, {"Imm10", 0x2C0}});
    a.Emit(InstForm::Ipa, {{"Rd", 1}, {"Imm10", 0x2C4}});
    a.Emit(InstForm::Mov32i, {{"Rd", 2}, {"Imm32", Bits(0.0f)}});
    a.Emit(InstForm::Mov32i, {{"Rd", 3}, {"Imm32", Bits(1.0f)}});
    a.Emit(InstForm::Exit);
    return header.Prepend(a.Finish());
}

// The clip distances of a pixel are the perspective-correct interpolation of the vertices'
// (clipping is linear in clip space): pixels where either is negative stay clear, the others show
// both. Unknown where a distance is too close to 0 for the clipped edge to be certain.
TEST(GraphicsDrawTest, ClipDistancesClipAndReachTheFragmentShader) {
    VulkanGraphics* graphics = VulkanGraphics::Instance();
    if (graphics == nullptr) GTEST_SKIP() << VulkanGraphics::UnavailableReason();
    TempDir dir;
    std::vector<Vertex> vertices = Triangles();
    const std::array<float, 2> distances[] = {{-0.4f, 0.8f}, {0.9f, 0.6f},  {0.7f, -0.3f},
                                              {0.5f, 0.1f},  {0.2f, 0.95f}, {0.95f, -0.5f}};
    for (size_t v = 0; v < vertices.size(); v++) vertices[v].Colour = {distances[v][0], distances[v][1], 0, 1};

    GraphicsDraw draw = VertexDraw(dir, vertices, "clip_vertex", ClipVertexShader());
    draw.FragmentModule = Translate(dir, "clip_fragment", ClipFragmentShader());
    std::vector<uint8_t> pixels = graphics->Draw(draw).Colours.at(0);

    std::vector<std::optional<std::array<uint8_t, 4>>> reference(Size * Size, std::array<uint8_t, 4>{0, 0, 0, 0});
    int clipped = 0;
    Rasterise(
        vertices,
        [&](const Fragment& f) {
            std::optional<std::array<uint8_t, 4>>& pixel = reference[f.Pixel];
            if (!pixel) return;
            std::array<double, 2> d{0, 0};
            double inverseW = 0;
            for (size_t i = 0; i < 3; i++) {
                const Vertex& v = vertices[f.Triangle + i];
                inverseW += f.Weights[i] / v.Position[3];
                for (size_t k = 0; k < 2; k++) d[k] += f.Weights[i] * distances[f.Triangle + i][k] / v.Position[3];
            }
            for (double& distance : d) distance /= inverseW;
            if (std::abs(d[0]) < 2e-3 || std::abs(d[1]) < 2e-3) {
                pixel.reset();
            } else if (d[0] < 0 || d[1] < 0) {
                clipped++;
            } else {
                *pixel = {Unorm(static_cast<float>(d[0])), Unorm(static_cast<float>(d[1])), 0, 255};
            }
        },
        [&](uint32_t p) { reference[p].reset(); });

    PixelComparison comparison = ComparePixels(pixels, reference);
    EXPECT_EQ(comparison.Mismatches, 0);
    EXPECT_LE(comparison.Unknown, 40);
    EXPECT_GT(comparison.Covered, 300) << "the triangles keep a good part of the image";
    EXPECT_GT(clipped, 200) << "the clip distances cut a good part of the triangles away";
}

} // namespace
