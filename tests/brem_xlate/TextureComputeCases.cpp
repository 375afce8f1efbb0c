// Texture and surface compute shaders for the end-to-end runs: texel fetches with levels and
// offsets, explicit-level and depth-compare samples, gathers, size queries, and formatted, raw and
// atomic surface accesses, each against a C++ model of the texels the case puts in.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ComputeCase.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Graphics.Shader/Decoders/TexQuery.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace BremXlateTests {

namespace {

using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::TexDim;
using Ferrow::Graphics::Shader::Decoders::TexQuery;
using Ferrow::Tests::ImageBinding;
using Maxwell::Assembler::MaxwellAssembler;
using namespace Code;

constexpr int RZ = 255;
constexpr uint32_t Local = 16;
constexpr uint32_t Sentinel = 0xDEADBEEF;
constexpr int LodZero = 1;
constexpr int LodBias = 2;
constexpr int LodLevel = 3;
constexpr int SurfaceBuffer = 1;
constexpr int Surface2d = 3;
constexpr int SizeB32 = 4;
constexpr int AtomAdd = 0;
constexpr int AtomU32 = 0;

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Every thread reads `inputs` words from its slice of the input buffer into R4 on, runs `body`,
// and stores `outputs` registers from R40 on to its slice of the output buffer.
std::vector<uint8_t> Program(int inputs, int outputs, const std::function<void(MaxwellAssembler&)>& body) {
    MaxwellAssembler a;
    GlobalIndex(a);
    a.Emit(InstForm::ImulI, {{"Rd", 34}, {"Ra", 2}, {"Imm20", inputs * 4}});
    Address(a, 30, 34, InWord);
    for (int i = 0; i < inputs; i++) Ldg(a, 4 + i, 30, i * 4);
    body(a);
    a.Emit(InstForm::ImulI, {{"Rd", 34}, {"Ra", 2}, {"Imm20", outputs * 4}});
    Address(a, 30, 34, OutWord);
    for (int i = 0; i < outputs; i++) Stg(a, 40 + i, 30, i * 4);
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// A sampled texture of 32-bit float texels, every level of every layer given by `texel`.
template <class Texel>
CaseImage FloatTexture(int32_t slot, const char* type, VkImageViewType view, VkFormat format, uint32_t size,
                       uint32_t layers, uint32_t levels, Texel texel) {
    CaseImage t{TextureHandle(slot), type, "", {}};
    ImageBinding& image = t.Image;
    image.viewType = view;
    image.format = format;
    image.width = size;
    image.height = size;
    image.layers = layers;
    image.levels = levels;
    uint32_t components = ImageBinding::TexelSize(format) / 4;
    std::vector<float> values;
    for (uint32_t level = 0; level < levels; level++) {
        uint32_t s = std::max(size >> level, 1u);
        for (uint32_t layer = 0; layer < layers; layer++) {
            for (uint32_t y = 0; y < s; y++) {
                for (uint32_t x = 0; x < s; x++) {
                    for (uint32_t c = 0; c < components; c++) values.push_back(texel(level, layer, x, y, c));
                }
            }
        }
    }
    image.Fill(values);
    return t;
}

// Distinct, exactly representable texel values.
float ColorTexel(uint32_t level, uint32_t layer, uint32_t x, uint32_t y, uint32_t c) {
    return static_cast<float>(level * 1000 + layer * 100 + y * 10 + x) + static_cast<float>(c) * 0.25f;
}

// A 4-bit signed offset pair as TLD takes it.
uint32_t PackOffsets(int32_t x, int32_t y) {
    return static_cast<uint32_t>(x & 15) | static_cast<uint32_t>(y & 15) << 4;
}

// TLD with a level and a register offset, and TLDS at level 0, from a 2D array texture.
ComputeCase Fetch() {
    constexpr int Inputs = 8, Outputs = 8;
    constexpr uint32_t Groups = 2, Threads = Local * Groups, Size = 4, Layers = 3;
    ComputeCase c;
    c.Key = "texfetch";
    c.Local = Local;
    c.Groups = Groups;
    c.Code = Program(Inputs, Outputs, [](MaxwellAssembler& a) {
        // A = layer, x, y (R4..R6); B = level, offsets (R7, R8).
        a.Emit(InstForm::Tld, {{"Rd", 40},
                               {"Ra", 4},
                               {"Rb", 7},
                               {"Dim", TexDim::Array2d},
                               {"WMask", 0xF},
                               {"Lod", true},
                               {"Toff", true},
                               {"Handle", TextureHandle(0)}});
        // Target 8: A = layer, B = x, y (R9, R10); four components to R44, R45 and R46, R47.
        a.Emit(
            InstForm::Tlds,
            {{"Rd", 44}, {"Rd2", 46}, {"Ra", 4}, {"Rb", 9}, {"Target", 8}, {"WMask", 4}, {"Handle", TextureHandle(0)}});
    });
    c.Images = {FloatTexture(0, "2darray", VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R32G32B32A32_SFLOAT, Size, Layers, 2,
                             ColorTexel)};

    std::vector<uint32_t> in;
    for (uint32_t gid = 0; gid < Threads; gid++) {
        uint32_t level = gid % 2, size = Size >> level, layer = gid % Layers;
        int32_t ox = static_cast<int32_t>(gid * 5 % 4) - 2, oy = static_cast<int32_t>(gid * 3 % 3) - 1;
        int32_t tx = static_cast<int32_t>(gid % size), ty = static_cast<int32_t>(gid / 3 % size);
        in.insert(in.end(), {layer, static_cast<uint32_t>(tx - ox), static_cast<uint32_t>(ty - oy), level,
                             PackOffsets(ox, oy), gid * 7 % Size, gid / 4 % Size, 0});
    }
    c.Buffers = {Buffer(InWord, in), Buffer(OutWord, std::vector<uint32_t>(Threads * Outputs, Sentinel))};
    c.Reference = [](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& in = b[0].Words;
        for (uint32_t gid = 0; gid < Threads; gid++) {
            const uint32_t* i = &in[gid * Inputs];
            uint32_t* out = &b[1].Words[gid * Outputs];
            auto offset = [](uint32_t packed, int shift) { return static_cast<int32_t>(packed << (28 - shift)) >> 28; };
            uint32_t x = i[1] + static_cast<uint32_t>(offset(i[4], 0)),
                     y = i[2] + static_cast<uint32_t>(offset(i[4], 4));
            for (uint32_t comp = 0; comp < 4; comp++) {
                out[comp] = Bits(ColorTexel(i[3], i[0], x, y, comp));
                out[4 + comp] = Bits(ColorTexel(0, i[0], i[5], i[6], comp));
            }
        }
    };
    return c;
}

// Component c of gather offset k of a thread, in -2..1, and two offsets packed as six-bit fields.
int32_t GatherOffset(uint32_t gid, uint32_t k, uint32_t c) {
    return static_cast<int32_t>((gid * 7 + k * 3 + c * 5) % 4) - 2;
}
uint32_t PackGatherOffsets(uint32_t gid, uint32_t first) {
    uint32_t packed = 0;
    for (uint32_t i = 0; i < 4; i++)
        packed |= (static_cast<uint32_t>(GatherOffset(gid, first + i / 2, i % 2)) & 63) << (8 * i);
    return packed;
}

// Texture 0: 8x8 with 4 levels; texture 1: a 4x4 depth texture compared with less-or-equal.
float DepthTexel(uint32_t, uint32_t, uint32_t x, uint32_t y, uint32_t) {
    return static_cast<float>(x + 4 * y) / 16.0f + 1.0f / 32.0f;
}

// TEX with an explicit level, with a bias (the level outside fragment shaders) and with a depth
// compare; TLD4 gathering green, and red with four offsets from registers; TXQ for width, height
// and levels.
ComputeCase Sample() {
    constexpr int Inputs = 11, Outputs = 17;
    constexpr uint32_t Groups = 2, Threads = Local * Groups, Size = 8, Levels = 4, DepthSize = 4;
    ComputeCase c;
    c.Key = "texsample";
    c.Local = Local;
    c.Groups = Groups;
    c.Code = Program(Inputs, Outputs, [](MaxwellAssembler& a) {
        // Inputs: R4, R5 u, v; R6 level; R7, R8 depth u, v; R9 reference; R10, R11 gather u, v; R12 level;
        // R13, R14 four gather offsets.
        a.Emit(InstForm::Tex, {{"Rd", 40},
                               {"Ra", 4},
                               {"Rb", 6},
                               {"Dim", TexDim::_2d},
                               {"WMask", 0xF},
                               {"Lod", LodLevel},
                               {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Tex, {{"Rd", 44},
                               {"Ra", 4},
                               {"Rb", 6},
                               {"Dim", TexDim::_2d},
                               {"WMask", 0x2},
                               {"Lod", LodBias},
                               {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Tex, {{"Rd", 45},
                               {"Ra", 7},
                               {"Rb", 9},
                               {"Dim", TexDim::_2d},
                               {"WMask", 0x1},
                               {"Lod", LodZero},
                               {"Dc", true},
                               {"Handle", TextureHandle(1)}});
        a.Emit(InstForm::Tld4, {{"Rd", 46},
                                {"Ra", 10},
                                {"Rb", RZ},
                                {"Dim", TexDim::_2d},
                                {"WMask", 0xF},
                                {"TexComp", 1},
                                {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Tld4, {{"Rd", 53},
                                {"Ra", 10},
                                {"Rb", 13},
                                {"Dim", TexDim::_2d},
                                {"WMask", 0xF},
                                {"TexComp", 0},
                                {"TexOffset", 2},
                                {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Txq, {{"Rd", 50},
                               {"Ra", 12},
                               {"WMask", 0xB},
                               {"Query", TexQuery::TexHeaderDimension},
                               {"Handle", TextureHandle(0)}});
    });
    c.Images = {
        FloatTexture(0, "2d", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, Size, 1, Levels, ColorTexel),
        FloatTexture(1, "2d_depth", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT, DepthSize, 1, 1, DepthTexel)};
    c.Images[1].Image.sampler.compare = true;
    c.Images[1].Image.sampler.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

    std::vector<uint32_t> in;
    for (uint32_t gid = 0; gid < Threads; gid++) {
        // The level is the same across 8 threads: the device answers a size query with one lane's.
        uint32_t level = gid / 8 % Levels, size = Size >> level;
        uint32_t x = gid % size, y = gid * 3 / 2 % size;
        uint32_t dx = gid % DepthSize, dy = gid / DepthSize % DepthSize;
        float reference = DepthTexel(0, 0, dx, dy, 0) + (gid % 2 == 0 ? 1.0f : -1.0f) / 64.0f;
        uint32_t gx = gid % (Size - 1), gy = gid * 5 % (Size - 1);
        in.insert(in.end(),
                  {Bits((static_cast<float>(x) + 0.5f) / static_cast<float>(size)),
                   Bits((static_cast<float>(y) + 0.5f) / static_cast<float>(size)), Bits(static_cast<float>(level)),
                   Bits((static_cast<float>(dx) + 0.5f) / DepthSize), Bits((static_cast<float>(dy) + 0.5f) / DepthSize),
                   Bits(reference), Bits(static_cast<float>(gx + 1) / Size), Bits(static_cast<float>(gy + 1) / Size),
                   level, PackGatherOffsets(gid, 0), PackGatherOffsets(gid, 2)});
    }
    c.Buffers = {Buffer(InWord, in), Buffer(OutWord, std::vector<uint32_t>(Threads * Outputs, Sentinel))};
    c.Reference = [](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& in = b[0].Words;
        for (uint32_t gid = 0; gid < Threads; gid++) {
            const uint32_t* i = &in[gid * Inputs];
            uint32_t* out = &b[1].Words[gid * Outputs];
            uint32_t level = i[8], size = Size >> level;
            auto texel = [](float coordinate, uint32_t s) {
                return static_cast<uint32_t>(std::bit_cast<float>(coordinate) * static_cast<float>(s));
            };
            uint32_t x = texel(std::bit_cast<float>(i[0]), size), y = texel(std::bit_cast<float>(i[1]), size);
            for (uint32_t comp = 0; comp < 4; comp++) out[comp] = Bits(ColorTexel(level, 0, x, y, comp));
            out[4] = Bits(ColorTexel(level, 0, x, y, 1));
            uint32_t dx = texel(std::bit_cast<float>(i[3]), DepthSize),
                     dy = texel(std::bit_cast<float>(i[4]), DepthSize);
            out[5] = Bits(std::bit_cast<float>(i[5]) <= DepthTexel(0, 0, dx, dy, 0) ? 1.0f : 0.0f);
            // The gather point lies on the corner of texels gx..gx+1 and gy..gy+1; Vulkan orders
            // the four as (x0, y1), (x1, y1), (x1, y0), (x0, y0).
            uint32_t gx = texel(std::bit_cast<float>(i[6]), Size) - 1, gy = texel(std::bit_cast<float>(i[7]), Size) - 1;
            const uint32_t corners[4][2] = {{gx, gy + 1}, {gx + 1, gy + 1}, {gx + 1, gy}, {gx, gy}};
            for (int k = 0; k < 4; k++) out[6 + k] = Bits(ColorTexel(0, 0, corners[k][0], corners[k][1], 1));
            out[10] = size;
            out[11] = size;
            out[12] = Levels;
            // Texel k is the (i0, j0) texel of the footprint moved by offset k, the edges clamped.
            auto clamp = [](int32_t v) { return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, Size - 1)); };
            for (uint32_t k = 0; k < 4; k++) {
                int32_t ox = GatherOffset(gid, k, 0), oy = GatherOffset(gid, k, 1);
                uint32_t x = clamp(static_cast<int32_t>(gx) + ox), y = clamp(static_cast<int32_t>(gy) + oy);
                out[13 + k] = Bits(ColorTexel(0, 0, x, y, 0));
            }
        }
    };
    return c;
}

// A storage image, or with height 0 a storage texel buffer, of 32-bit unsigned texels counting up
// from first by step.
CaseImage UintImage(int32_t slot, uint32_t width, uint32_t height, uint32_t first, uint32_t step) {
    bool buffer = height == 0;
    height = std::max(height, 1u);
    CaseImage t{ImageHandle(slot), buffer ? "buffer" : "2d", "R32Uint", {}};
    t.Image.storage = true;
    t.Image.texelBuffer = buffer;
    t.Image.format = VK_FORMAT_R32_UINT;
    t.Image.width = width;
    t.Image.height = height;
    std::vector<uint32_t> texels(width * height);
    for (uint32_t i = 0; i < texels.size(); i++) texels[i] = first + i * step;
    t.Image.Fill(texels);
    return t;
}

// Formatted SULD, SUST, SULD on image 0; raw byte-addressed SUST then SULD on image 1; SUATOM
// adding 1 (the old values kept) and adding a value (the old values dropped) on image 2. Buffer
// images hold the rows one after the other: x is the texel's index and y, which the instructions
// do not read, is 0.
ComputeCase Surface(bool buffer) {
    constexpr int Inputs = 12, Outputs = 4;
    constexpr uint32_t Threads = Local, Width = 4, Height = 4, Counters = 4;
    ComputeCase c;
    c.Key = buffer ? "surfbuffer" : "surface";
    c.Local = Local;
    int dim = buffer ? SurfaceBuffer : Surface2d;
    c.Code = Program(Inputs, Outputs, [dim](MaxwellAssembler& a) {
        // Inputs: R4, R5 x, y; R6 value; R7 raw value; R8, R9 byte x, y; R10, R11 counter x, y;
        // R12 one; R13, R14 sum x, y; R15 addend.
        a.Emit(InstForm::Suld, {{"Rd", 40}, {"Ra", 4}, {"Rgba", 1}, {"Dim", dim}, {"Handle", ImageHandle(0)}});
        a.Emit(InstForm::Sust, {{"Rd", 6}, {"Ra", 4}, {"Rgba", 1}, {"Dim", dim}, {"Handle", ImageHandle(0)}});
        a.Emit(InstForm::Suld, {{"Rd", 41}, {"Ra", 4}, {"Rgba", 1}, {"Dim", dim}, {"Handle", ImageHandle(0)}});
        a.Emit(InstForm::SustD,
               {{"Rd", 7}, {"Ra", 8}, {"Size", SizeB32}, {"Ba", true}, {"Dim", dim}, {"Handle", ImageHandle(1)}});
        a.Emit(InstForm::SuldD,
               {{"Rd", 42}, {"Ra", 8}, {"Size", SizeB32}, {"Ba", true}, {"Dim", dim}, {"Handle", ImageHandle(1)}});
        a.Emit(InstForm::Suatom, {{"Rd", 43},
                                  {"Ra", 10},
                                  {"Rb", 12},
                                  {"Op", AtomAdd},
                                  {"Size", AtomU32},
                                  {"Dim", dim},
                                  {"Handle", ImageHandle(2)}});
        a.Emit(InstForm::Suatom, {{"Rd", 20},
                                  {"Ra", 13},
                                  {"Rb", 15},
                                  {"Op", AtomAdd},
                                  {"Size", AtomU32},
                                  {"Dim", dim},
                                  {"Handle", ImageHandle(2)}});
    });
    if (buffer) {
        c.Images = {UintImage(0, Width * Height, 0, 0x1000, 1), UintImage(1, Width * Height, 0, 0x2000, 1),
                    UintImage(2, Counters * 2, 0, 100, 100)};
    } else {
        c.Images = {UintImage(0, Width, Height, 0x1000, 1), UintImage(1, Width, Height, 0x2000, 1),
                    UintImage(2, Counters, 2, 100, 100)};
    }

    std::vector<uint32_t> in;
    for (uint32_t gid = 0; gid < Threads; gid++) {
        uint32_t x = gid % Width, y = gid / Width, counter = gid % Counters;
        if (buffer) {
            in.insert(in.end(), {gid, 0, 0xA5000000u + gid * 0x10101u, 0x5A00u + gid, gid * 4, 0, counter, 0, 1,
                                 Counters + counter, 0, gid * gid + 3});
        } else {
            in.insert(in.end(), {x, y, 0xA5000000u + gid * 0x10101u, 0x5A00u + gid, x * 4, y, counter, 0, 1, counter, 1,
                                 gid * gid + 3});
        }
    }
    c.Buffers = {Buffer(InWord, in), Buffer(OutWord, std::vector<uint32_t>(Threads * Outputs, Sentinel))};
    std::vector<CaseImage> before = c.Images;
    c.Reference = [before](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& in = b[0].Words;
        std::vector<uint32_t> image0 = before[0].Image.As<uint32_t>(), counters = before[2].Image.As<uint32_t>();
        for (uint32_t gid = 0; gid < Threads; gid++) {
            const uint32_t* i = &in[gid * Inputs];
            uint32_t* out = &b[1].Words[gid * Outputs];
            out[0] = image0[i[1] * Width + i[0]];
            out[1] = i[2];
            out[2] = i[3];
            // In thread order; the device's order is made the same by Canonical.
            out[3] = counters[i[7] * Counters + i[6]]++;
        }
    };
    c.Canonical = [](std::vector<GlobalBuffer>& b) {
        for (uint32_t counter = 0; counter < Counters; counter++) {
            std::vector<uint32_t> olds;
            for (uint32_t gid = counter; gid < Threads; gid += Counters) olds.push_back(b[1].Words[gid * Outputs + 3]);
            std::sort(olds.begin(), olds.end());
            for (uint32_t gid = counter, k = 0; gid < Threads; gid += Counters)
                b[1].Words[gid * Outputs + 3] = olds[k++];
        }
    };
    c.ImageReference = [in](std::vector<CaseImage>& images) {
        std::vector<uint32_t> stored = images[0].Image.As<uint32_t>(), raw = images[1].Image.As<uint32_t>(),
                              counters = images[2].Image.As<uint32_t>();
        for (uint32_t gid = 0; gid < Threads; gid++) {
            const uint32_t* i = &in[gid * Inputs];
            stored[i[1] * Width + i[0]] = i[2];
            raw[i[5] * Width + i[4] / 4] = i[3];
            counters[i[7] * Counters + i[6]] += i[8];
            counters[i[10] * Counters + i[9]] += i[11];
        }
        images[0].Image.Fill(stored);
        images[1].Image.Fill(raw);
        images[2].Image.Fill(counters);
    };
    return c;
}

// Texel x of the buffer texture: distinct, exactly representable values.
float BufferTexel(uint32_t x, uint32_t c) { return static_cast<float>(x * 10 + 1000) + static_cast<float>(c) * 0.25f; }

// TLD (with and without a level register) and TLDS from a buffer texture, and TXQ of its size and
// levels, which a buffer answers without a level.
ComputeCase BufferFetch() {
    constexpr int Inputs = 4, Outputs = 15;
    constexpr uint32_t Groups = 2, Threads = Local * Groups, Texels = 37;
    ComputeCase c;
    c.Key = "texbuffer";
    c.Local = Local;
    c.Groups = Groups;
    c.Code = Program(Inputs, Outputs, [](MaxwellAssembler& a) {
        // Inputs: R4, R5, R6 three texel indices; R7 a level, which a buffer ignores.
        a.Emit(InstForm::Tld,
               {{"Rd", 40}, {"Ra", 4}, {"Rb", RZ}, {"Dim", TexDim::_1d}, {"WMask", 0xF}, {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Tld, {{"Rd", 44},
                               {"Ra", 5},
                               {"Rb", 7},
                               {"Dim", TexDim::_1d},
                               {"WMask", 0xB},
                               {"Lod", true},
                               {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Txq, {{"Rd", 47},
                               {"Ra", 7},
                               {"WMask", 0xF},
                               {"Query", TexQuery::TexHeaderDimension},
                               {"Handle", TextureHandle(0)}});
        a.Emit(InstForm::Tlds, {{"Rd", 51},
                                {"Rd2", 53},
                                {"Ra", 6},
                                {"Rb", RZ},
                                {"Target", 0},
                                {"WMask", 4},
                                {"Handle", TextureHandle(0)}});
    });
    CaseImage t{TextureHandle(0), "buffer", "", {}};
    t.Image.texelBuffer = true;
    t.Image.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    t.Image.width = Texels;
    std::vector<float> texels;
    for (uint32_t x = 0; x < Texels; x++) {
        for (uint32_t comp = 0; comp < 4; comp++) texels.push_back(BufferTexel(x, comp));
    }
    t.Image.Fill(texels);
    c.Images = {t};

    std::vector<uint32_t> in;
    for (uint32_t gid = 0; gid < Threads; gid++) {
        in.insert(in.end(), {gid, Texels - 1 - gid, gid * 7 % Texels, gid % 3});
    }
    c.Buffers = {Buffer(InWord, in), Buffer(OutWord, std::vector<uint32_t>(Threads * Outputs, Sentinel))};
    c.Reference = [](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& in = b[0].Words;
        for (uint32_t gid = 0; gid < Threads; gid++) {
            const uint32_t* i = &in[gid * Inputs];
            uint32_t* out = &b[1].Words[gid * Outputs];
            for (uint32_t comp = 0; comp < 4; comp++) {
                out[comp] = Bits(BufferTexel(i[0], comp));
                out[11 + comp] = Bits(BufferTexel(i[2], comp));
            }
            // Mask 0xB: red, green and alpha.
            out[4] = Bits(BufferTexel(i[1], 0));
            out[5] = Bits(BufferTexel(i[1], 1));
            out[6] = Bits(BufferTexel(i[1], 3));
            // The width, the height and depth a buffer lacks, and its one level.
            out[7] = Texels;
            out[8] = 1;
            out[9] = 1;
            out[10] = 1;
        }
    };
    return c;
}

// The soft-shadow filter of a depth compare of a 2D array texture at an explicit level, as the
// translator builds it, on a nearest-filtered less-or-equal sampler with edges clamped.
struct SoftShadowModel {
    static constexpr uint32_t Size = 8, Layers = 2;
    std::vector<float> Depths;        // layer, row, column
    float X = 0, Y = 0, Z = 0, W = 0; // the support buffer's pcss

    float Depth(uint32_t layer, int32_t x, int32_t y) const {
        auto clamp = [](int32_t v) { return static_cast<uint32_t>(std::clamp<int32_t>(v, 0, Size - 1)); };
        return Depths[(layer * Size + clamp(y)) * Size + clamp(x)];
    }
    // The reference at 16-bit unsigned-normalised precision.
    static float Rounded(float reference) {
        return std::floor(std::clamp(reference, 0.0f, 1.0f) * 65535.0f + 0.5f) * std::bit_cast<float>(0x37800080u);
    }
    static int32_t NearestTexel(float coordinate) { return static_cast<int32_t>(std::floor(coordinate * Size)); }
    float Compare(uint32_t layer, float u, float v, float reference) const {
        return reference <= Depth(layer, NearestTexel(u), NearestTexel(v)) ? 1.0f : 0.0f;
    }
    // The result, and whether every texel position it reads lies clear of a texel's edge (so
    // that the device's rounding cannot pick another texel).
    float Sample(uint32_t layer, float u, float v, float reference, bool& clear) const {
        float ref = Rounded(reference);
        auto clearOf = [&clear](float scaled) {
            float fraction = scaled - std::floor(scaled);
            clear = clear && fraction > 1e-3f && fraction < 1 - 1e-3f;
        };
        clear = true;
        clearOf(u * Size);
        clearOf(v * Size);
        if (!(X > 0)) return Compare(layer, u, v, ref);
        float sum = 0, count = 0;
        for (size_t i = 0; i < 16; i += 2) {
            float tx = (u + BlockerOffsets[i] * W) * Size, ty = (v + BlockerOffsets[i + 1] * W) * Size;
            clearOf(tx);
            clearOf(ty);
            float depth = Depth(layer, static_cast<int32_t>(tx), static_cast<int32_t>(ty));
            if (depth < ref) {
                sum += depth;
                count += 1;
            }
        }
        float average = sum / std::max(count, 1.0f);
        float penumbra = count > 0 ? (ref - average) * X : 0.0f;
        float radius = std::min(std::max(penumbra, Y), Z);
        float result = 0;
        for (size_t i = 0; i < 16; i += 2) {
            float tu = u + Disk[i] * radius, tv = v + Disk[i + 1] * radius;
            clearOf(tu * Size);
            clearOf(tv * Size);
            result += Compare(layer, tu, tv, ref);
        }
        return result * 0.125f;
    }
    static constexpr float BlockerOffsets[16] = {-0.7f, -0.7f, 0.7f, -0.7f, -0.7f, 0.7f, 0.7f, 0.7f,
                                                 0.0f,  -1.0f, 0.0f, 1.0f,  -1.0f, 0.0f, 1.0f, 0.0f};
    static constexpr float Disk[16] = {-0.942f,  -0.3991f, 0.9456f,  -0.7689f, -0.0942f, -0.9294f, 0.345f,  0.2939f,
                                       -0.9159f, 0.4577f,  -0.8154f, -0.8791f, -0.3828f, 0.2768f,  0.9748f, 0.7565f};
};

// TEX.DC at an explicit level on a 2D array depth texture: with pcss.x 0 the plain comparison,
// with it positive the soft-shadow filter.
ComputeCase SoftShadow(bool enabled) {
    constexpr int Inputs = 5, Outputs = 1;
    constexpr uint32_t Groups = 4, Threads = Local * Groups, Size = SoftShadowModel::Size;
    ComputeCase c;
    c.Key = enabled ? "pcss" : "pcssoff";
    c.Local = Local;
    c.Groups = Groups;
    c.Code = Program(Inputs, Outputs, [](MaxwellAssembler& a) {
        // A = layer, u, v (R4..R6); B = level, reference (R7, R8).
        a.Emit(InstForm::Tex, {{"Rd", 40},
                               {"Ra", 4},
                               {"Rb", 7},
                               {"Dim", TexDim::Array2d},
                               {"WMask", 1},
                               {"Lod", LodLevel},
                               {"Dc", true},
                               {"Handle", TextureHandle(0)}});
    });
    SoftShadowModel model;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (uint32_t i = 0; i < Size * Size * SoftShadowModel::Layers; i++) {
        model.Depths.push_back(static_cast<float>(16 + next() % 32) / 64.0f);
    }
    if (enabled) {
        model.X = 4.0f;
        model.Y = 0.02f;
        model.Z = 0.3f;
        model.W = 0.15f;
    }
    c.Support = DefaultSupportBuffer();
    uint32_t pcssWord = (Ferrow::Graphics::Shader::SupportBuffer::TfeVertexCountOffset + 2 * 16) / 4;
    const float pcss[] = {model.X, model.Y, model.Z, model.W};
    for (uint32_t k = 0; k < 4; k++) c.Support[pcssWord + k] = Bits(pcss[k]);
    c.Images = {FloatTexture(0, "2darray_depth", VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D32_SFLOAT, Size,
                             SoftShadowModel::Layers, 1,
                             [&model](uint32_t, uint32_t layer, uint32_t x, uint32_t y, uint32_t) {
                                 return model.Depths[(layer * Size + y) * Size + x];
                             })};
    c.Images[0].Image.sampler.compare = true;
    c.Images[0].Image.sampler.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

    std::vector<uint32_t> in;
    std::vector<uint32_t> expected;
    for (uint32_t gid = 0; gid < Threads; gid++) {
        // Points whose every read lies clear of a texel edge; references between the depths.
        for (;;) {
            uint32_t layer = next() % SoftShadowModel::Layers;
            float u = static_cast<float>(next() % 4096) / 4096.0f, v = static_cast<float>(next() % 4096) / 4096.0f;
            float reference = static_cast<float>(next() % 1024) / 1024.0f * 0.6f + 0.2f + 1.0f / 2048.0f;
            bool clear = false;
            float result = model.Sample(layer, u, v, reference, clear);
            if (!clear) continue;
            in.insert(in.end(), {layer, Bits(u), Bits(v), Bits(0.0f), Bits(reference)});
            expected.push_back(Bits(result));
            break;
        }
    }
    // The filter must give partial shadow somewhere, or the case could not tell it from the plain
    // comparison.
    bool partial =
        std::any_of(expected.begin(), expected.end(), [](uint32_t r) { return r != Bits(0.0f) && r != Bits(1.0f); });
    if (enabled != partial) throw std::logic_error("the soft-shadow case has no partial results");
    c.Buffers = {Buffer(InWord, in), Buffer(OutWord, std::vector<uint32_t>(Threads * Outputs, Sentinel))};
    c.Reference = [expected](std::vector<GlobalBuffer>& b) { b[1].Words = expected; };
    return c;
}

// The half-precision bits of a value that has them exactly (the texels of the cases below do).
uint16_t ExactHalf(float value) {
    if (value == 0.0f) return 0;
    uint32_t bits = Bits(value);
    int32_t exponent = static_cast<int32_t>(bits >> 23 & 0xFF) - 127 + 15;
    if (exponent < 1 || exponent > 30 || (bits & 0x1FFF) != 0) throw std::logic_error("not a half-precision value");
    return static_cast<uint16_t>((bits >> 31) << 15 | static_cast<uint32_t>(exponent) << 10 | (bits & 0x7FFFFF) >> 13);
}

uint32_t PackHalves(float low, float high) { return ExactHalf(low) | uint32_t{ExactHalf(high)} << 16; }

// Writes that go nowhere. Short-form reads whose first destination is the zero register (or
// whose first pair runs into it from R254) still put their last two components in the second
// destination; a formatted surface load without components leaves its destination as it was.
ComputeCase DiscardedWrites() {
    constexpr int Inputs = 7, Outputs = 12;
    constexpr uint32_t Groups = 2, Threads = Local * Groups, Size = 8;
    ComputeCase c;
    c.Key = "texdiscard";
    c.Local = Local;
    c.Groups = Groups;
    c.Code = Program(Inputs, Outputs, [](MaxwellAssembler& a) {
        // Inputs: R4, R5 u, v; R6, R7 texel x, y; R8, R9 gather u, v; R10 what R48 holds before
        // the surface load. Target 2: x = A, y = B at level 0; write mask 4 with a second
        // destination: all four components.
        auto shortForm = [&a](InstForm form, int rd, int rd2, int ra, int rb) {
            a.Emit(form, {{"Rd", rd},
                          {"Rd2", rd2},
                          {"Ra", ra},
                          {"Rb", rb},
                          {"Target", 2},
                          {"WMask", 4},
                          {"Handle", TextureHandle(0)}});
        };
        shortForm(InstForm::Texs, RZ, 40, 4, 5);
        shortForm(InstForm::Tlds, RZ, 42, 6, 7);
        a.Emit(InstForm::Tld4s,
               {{"Rd", RZ}, {"Rd2", 44}, {"Ra", 8}, {"Rb", 9}, {"TexComp", 1}, {"Handle", TextureHandle(0)}});
        shortForm(InstForm::TexsF16, RZ, 46, 4, 5);
        shortForm(InstForm::TldsF16, RZ, 47, 6, 7);
        a.Emit(InstForm::MovR, {{"Rd", 48}, {"Rb", 10}, {"Mask", 0xF}});
        a.Emit(InstForm::Suld, {{"Rd", 48}, {"Ra", 6}, {"Rgba", 0}, {"Dim", Surface2d}, {"Handle", ImageHandle(0)}});
        // R at R254, G to the zero register, B and A at R50, R51.
        shortForm(InstForm::Texs, 254, 50, 4, 5);
        a.Emit(InstForm::MovR, {{"Rd", 49}, {"Rb", 254}, {"Mask", 0xF}});
    });
    c.Images = {FloatTexture(0, "2d", VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, Size, 1, 1, ColorTexel)};

    std::vector<uint32_t> in;
    for (uint32_t gid = 0; gid < Threads; gid++) {
        uint32_t x = gid % Size, y = gid * 3 / 2 % Size, gx = gid * 5 % (Size - 1), gy = gid / 3 % (Size - 1);
        in.insert(in.end(), {Bits((static_cast<float>(x) + 0.5f) / Size), Bits((static_cast<float>(y) + 0.5f) / Size),
                             gid * 3 % Size, gid / 5 % Size, Bits(static_cast<float>(gx + 1) / Size),
                             Bits(static_cast<float>(gy + 1) / Size), 0xC0DE0000u + gid});
    }
    c.Buffers = {Buffer(InWord, in), Buffer(OutWord, std::vector<uint32_t>(Threads * Outputs, Sentinel))};
    c.Reference = [](std::vector<GlobalBuffer>& b) {
        const std::vector<uint32_t>& in = b[0].Words;
        for (uint32_t gid = 0; gid < Threads; gid++) {
            const uint32_t* i = &in[gid * Inputs];
            uint32_t* out = &b[1].Words[gid * Outputs];
            auto texel = [](uint32_t coordinate) {
                return static_cast<uint32_t>(std::bit_cast<float>(coordinate) * static_cast<float>(Size));
            };
            uint32_t x = texel(i[0]), y = texel(i[1]), fx = i[2], fy = i[3];
            out[0] = Bits(ColorTexel(0, 0, x, y, 2));
            out[1] = Bits(ColorTexel(0, 0, x, y, 3));
            out[2] = Bits(ColorTexel(0, 0, fx, fy, 2));
            out[3] = Bits(ColorTexel(0, 0, fx, fy, 3));
            // Gathered green at the corner of texels gx..gx+1, gy..gy+1: components 2 and 3 are
            // (x1, y0) and (x0, y0).
            uint32_t gx = texel(i[4]) - 1, gy = texel(i[5]) - 1;
            out[4] = Bits(ColorTexel(0, 0, gx + 1, gy, 1));
            out[5] = Bits(ColorTexel(0, 0, gx, gy, 1));
            out[6] = PackHalves(ColorTexel(0, 0, x, y, 2), ColorTexel(0, 0, x, y, 3));
            out[7] = PackHalves(ColorTexel(0, 0, fx, fy, 2), ColorTexel(0, 0, fx, fy, 3));
            out[8] = i[6];
            out[9] = Bits(ColorTexel(0, 0, x, y, 0));
            out[10] = Bits(ColorTexel(0, 0, x, y, 2));
            out[11] = Bits(ColorTexel(0, 0, x, y, 3));
        }
    };
    return c;
}

} // namespace

std::vector<ComputeCase> TextureComputeCases() {
    return {Fetch(),       Sample(),          Surface(false),   Surface(true),
            BufferFetch(), SoftShadow(false), SoftShadow(true), DiscardedWrites()};
}

} // namespace BremXlateTests
