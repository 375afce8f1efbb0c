// Vertex and geometry shaders translated to run as compute shaders, run on the Vulkan device over
// buffers a host would fill, against a C++ model of the records the compute stages write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AsComputeTranslation.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvResources.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Translation;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::ImageBinding;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::TestAccessor;
using Ferrow::Tests::VulkanCompute;
using namespace Ferrow::Tests::AsComputeTranslation;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;

constexpr uint32_t Untouched = 0xDEADBEEFu;
constexpr uint32_t Restart = 0xFFFFFFFFu;

// Where the host binds what the compute stages read and write, with no transform feedback.
constexpr uint32_t SupportBufferBinding = 0;
constexpr uint32_t VertexInfoBinding = 1;
constexpr uint32_t VertexOutputBinding = 0;         // set 1
constexpr uint32_t GeometryVertexOutputBinding = 1; // set 1
constexpr uint32_t GeometryIndexOutputBinding = 2;  // set 1
constexpr uint32_t IndexBufferTextureBinding = 0;   // set 2
constexpr uint32_t TopologyRemapTextureBinding = 1; // set 2
constexpr uint32_t VertexBufferTextureBase = 2;     // set 2, one per attribute location

constexpr uint32_t SupportBufferSize = 1440;
constexpr uint32_t PointSizeOffset = 1392;

// Words of a record: position x, y, z, w, point size, then four per user location.
constexpr int PositionWord = 0;
constexpr int PointSizeWord = 4;
constexpr int UserWord(int location) { return 5 + 4 * location; }
// A geometry shader takes every user location of the stage before it unless told what it writes.
constexpr int GeometryInputWords = UserWord(32);

// The "vb_info" block: uvec4 fields and arrays of uvec4, 1056 bytes.
struct VertexInfo {
    std::array<uint32_t, 4> VertexCounts{};
    std::array<uint32_t, 4> GeometryCounts{};
    std::array<std::array<uint32_t, 4>, 32> VertexStrides{};
    std::array<std::array<uint32_t, 4>, 32> VertexOffsets{};
};
static_assert(sizeof(VertexInfo) == 1056);

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// The shaders here log nothing: every input and output has its place.
Translated TranslateAsCompute(const ProgramHeaderBuilder& header, MaxwellAssembler& a, const GpuGraphicsState& state,
                              const IoUsage* previousStageOutput = nullptr) {
    Translated t = Translate(
        header, a, [&](TestAccessor& accessor) { accessor.GraphicsState = state; }, previousStageOutput);
    EXPECT_TRUE(t.Messages.empty()) << t.Messages.front();
    return t;
}

// A texel buffer of one or four 32-bit components a texel in set 2, as a float view: the modules
// fetch floats and take integer attributes and indices as the fetched bits.
ImageBinding TexelBuffer(uint32_t binding, const std::vector<uint32_t>& texels, uint32_t components = 1) {
    ImageBinding buffer;
    buffer.set = 2;
    buffer.binding = binding;
    buffer.texelBuffer = true;
    buffer.format = components == 4 ? VK_FORMAT_R32G32B32A32_SFLOAT : VK_FORMAT_R32_SFLOAT;
    buffer.width = static_cast<uint32_t>(texels.size() / components);
    buffer.Fill(texels);
    return buffer;
}

std::vector<uint32_t> SupportBufferWords(float pointSize) {
    std::vector<uint32_t> words(SupportBufferSize / 4, 0);
    words[PointSizeOffset / 4] = Bits(pointSize);
    return words;
}

// Binds exactly what the module uses, from the buffers and texel buffers the test prepared, runs
// one workgroup of 32 x 32 per z in 0..groupsZ - 1 and returns the buffers as they came back.
std::vector<BufferBinding> Run(const std::vector<uint32_t>& words, std::vector<BufferBinding> prepared,
                               std::vector<ImageBinding> texels, uint32_t groupsZ) {
    VulkanCompute* compute = VulkanCompute::Instance();
    std::vector<BufferBinding> buffers;
    std::vector<ImageBinding> images;
    SpirvResources used = SpirvResources::Read(words);
    for (const SpirvResources::Resource& r : used.Resources()) {
        bool found = false;
        if (r.image) {
            for (const ImageBinding& t : texels) {
                if (t.set != r.set || t.binding != r.binding) continue;
                images.push_back(t);
                found = true;
            }
        } else {
            for (const BufferBinding& b : prepared) {
                if (b.set != r.set || b.binding != r.binding) continue;
                buffers.push_back(b);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "nothing prepared for set " << r.set << " binding " << r.binding;
    }
    compute->Run(words, buffers, images, {1, 1, groupsZ});
    return buffers;
}

const BufferBinding& Find(const std::vector<BufferBinding>& buffers, uint32_t set, uint32_t binding) {
    for (const BufferBinding& b : buffers) {
        if (b.set == set && b.binding == binding) return b;
    }
    throw std::runtime_error("the module does not use set " + std::to_string(set) + " binding " +
                             std::to_string(binding));
}

// Names the first few words that differ, in hex, and how many do.
void ExpectWords(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    size_t wrong = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        if (actual[i] == expected[i]) continue;
        if (wrong++ < 8) {
            ADD_FAILURE() << what << " word " << i << ": 0x" << std::hex << actual[i] << ", expected 0x" << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0u) << what << ": words that differ";
}

// ---- Vertex stage ----

// One attribute as the host binds it: a buffer of 32-bit texels, `components` a vertex, stride
// texels apart from texel `offset`, indexed by the vertex or by the instance. A packed attribute
// has all four components in one texel; a signed 10-10-10-2 one has its 32-bit word there, the
// host moving each field to the bottom of its own component (word >> 10c).
struct Attribute {
    AttributeType Type = AttributeType::Float;
    uint32_t Components = 4;
    uint32_t Stride = 4;
    uint32_t Offset = 0;
    bool PerInstance = false;
    std::vector<uint32_t> Texels;

    bool Packed() const { return (Type & AttributeType::AnyPacked) != AttributeType::Float; }
    bool SignedRgb10A2() const { return Ferrow::Common::HasFlag(Type, AttributeType::PackedRgb10A2Signed); }
    bool Integer() const {
        AttributeType kind = Type & ~AttributeType::AnyPacked;
        return kind == AttributeType::Sint || kind == AttributeType::Uint;
    }
};

struct VertexDraw {
    uint32_t Vertices = 0;
    uint32_t Instances = 0;
    uint32_t BaseVertex = 0;
    uint32_t BaseInstance = 0;
    uint32_t FirstIndex = 0;
    std::vector<uint32_t> Indices;
    std::array<Attribute, 7> Attributes;
    float PointSize = 1.0f;

    VertexInfo Info() const {
        VertexInfo info;
        info.VertexCounts = {Vertices, Instances, BaseVertex, BaseInstance};
        info.GeometryCounts = {0, 0, 0, FirstIndex};
        for (size_t l = 0; l < Attributes.size(); l++) {
            const Attribute& attribute = Attributes[l];
            info.VertexStrides[l] = {attribute.Stride, attribute.Components > 1 ? 1u : 0u,
                                     attribute.Components > 2 ? 1u : 0u, attribute.Components > 3 ? 1u : 0u};
            info.VertexOffsets[l] = {attribute.Offset, attribute.PerInstance ? 1u : 0u, 0, 0};
        }
        return info;
    }

    // Component c of attribute l for the vertex: a component the attribute lacks reads as 0, the
    // fourth as 1 (an integer 1 for integer attributes).
    uint32_t Read(size_t l, uint32_t c, uint32_t vertexIndex, uint32_t instanceIndex) const {
        const Attribute& attribute = Attributes[l];
        if (c >= attribute.Components) {
            if (c != 3) return 0;
            return attribute.Integer() ? 1u : Bits(1.0f);
        }
        uint32_t index = attribute.PerInstance ? instanceIndex : vertexIndex;
        uint32_t element = attribute.Offset + index * attribute.Stride;
        if (attribute.SignedRgb10A2()) return SignedRgb10A2Component(attribute, attribute.Texels.at(element * 4), c);
        if (attribute.Packed()) return attribute.Texels.at(element * 4 + c);
        return attribute.Texels.at(element + c);
    }

    // Fields of 10, 10, 10 and 2 bits from bit 0 up, signed; divided by 2^(bits - 1) unless the
    // attribute is an integer one.
    static uint32_t SignedRgb10A2Component(const Attribute& attribute, uint32_t word, uint32_t c) {
        int bits = c == 3 ? 2 : 10;
        uint32_t field = (word >> (10 * c)) & ((1u << bits) - 1);
        int32_t value = static_cast<int32_t>(field) - ((field >> (bits - 1)) != 0 ? (1 << bits) : 0);
        if (attribute.Integer()) return static_cast<uint32_t>(value);
        return Bits(static_cast<float>(value) / static_cast<float>(1 << (bits - 1)));
    }
};

// The vertex shader: position = attribute 0 with x scaled and y moved by attribute 3's x;
// output 0 = attribute 1, output 1 = attribute 2 (both integers, as their bits), output 2 =
// vertex id and instance id in x and y, z and w as initialised; outputs 3 to 5 = attributes 4
// to 6.
Translated VertexShader(const VertexDraw& draw) {
    ProgramHeaderBuilder h;
    h.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    Load(a, 0, 0x80, 4);
    Load(a, 4, 0x90, 4);
    Load(a, 8, 0xA0, 4);
    Load(a, 12, 0xB0, 1);
    Load(a, 13, 0x2FC, 1); // vertex id
    Load(a, 14, 0x2F8, 1); // instance id
    Load(a, 16, 0xC0, 4);
    Load(a, 20, 0xD0, 4);
    Load(a, 24, 0xE0, 4);
    a.Emit(InstForm::FmulR, {{"Rd", 0}, {"Ra", 0}, {"Rb", 12}});
    a.Emit(InstForm::FaddR, {{"Rd", 1}, {"Ra", 1}, {"Rb", 12}});
    Store(a, 0, 0x70, 4);
    Store(a, 4, 0x80, 4);
    Store(a, 8, 0x90, 4);
    Store(a, 13, 0xA0, 2);
    Store(a, 16, 0xB0, 4);
    Store(a, 20, 0xC0, 4);
    Store(a, 24, 0xD0, 4);
    GpuGraphicsState state;
    for (size_t l = 0; l < draw.Attributes.size(); l++) state.AttributeTypes[l] = draw.Attributes[l].Type;
    return TranslateAsCompute(h, a, state);
}

constexpr int VertexRecordWords = UserWord(6);

// Record (instance × vertices + vertex) of the output buffer, computed from the draw alone.
std::vector<uint32_t> ExpectedVertexOutput(const VertexDraw& draw, size_t records) {
    std::vector<uint32_t> out(records * VertexRecordWords, Untouched);
    for (uint32_t y = 0; y < draw.Instances; y++) {
        for (uint32_t x = 0; x < draw.Vertices; x++) {
            uint32_t vertex = draw.BaseVertex + draw.Indices.at(draw.FirstIndex + x);
            uint32_t instance = draw.BaseInstance + y;
            uint32_t* record = &out[(y * draw.Vertices + x) * VertexRecordWords];
            float scale = std::bit_cast<float>(draw.Read(3, 0, vertex, instance));
            record[PositionWord + 0] = Bits(std::bit_cast<float>(draw.Read(0, 0, vertex, instance)) * scale);
            record[PositionWord + 1] = Bits(std::bit_cast<float>(draw.Read(0, 1, vertex, instance)) + scale);
            record[PositionWord + 2] = draw.Read(0, 2, vertex, instance);
            record[PositionWord + 3] = draw.Read(0, 3, vertex, instance);
            record[PointSizeWord] = Bits(draw.PointSize);
            for (uint32_t c = 0; c < 4; c++) {
                record[UserWord(0) + c] = draw.Read(1, c, vertex, instance);
                record[UserWord(1) + c] = draw.Read(2, c, vertex, instance);
                for (int l = 4; l < 7; l++) record[UserWord(l - 1) + c] = draw.Read(l, c, vertex, instance);
            }
            record[UserWord(2) + 0] = vertex;
            record[UserWord(2) + 1] = y;
            record[UserWord(2) + 2] = Bits(0.0f);
            record[UserWord(2) + 3] = Bits(1.0f);
        }
    }
    return out;
}

std::vector<uint32_t> RunVertexDraw(const VertexDraw& draw, size_t records) {
    std::vector<uint32_t> words = VertexShader(draw).Words;
    std::vector<BufferBinding> buffers{
        BufferBinding::Of(0, SupportBufferBinding, DescriptorKind::UniformBuffer, SupportBufferWords(draw.PointSize)),
        BufferBinding::Of(0, VertexInfoBinding, DescriptorKind::UniformBuffer, std::vector<VertexInfo>{draw.Info()}),
        BufferBinding::Of(1, VertexOutputBinding, DescriptorKind::StorageBuffer,
                          std::vector<uint32_t>(records * VertexRecordWords, Untouched)),
    };
    std::vector<ImageBinding> texels{TexelBuffer(IndexBufferTextureBinding, draw.Indices)};
    for (size_t l = 0; l < draw.Attributes.size(); l++) {
        const Attribute& attribute = draw.Attributes[l];
        texels.push_back(TexelBuffer(VertexBufferTextureBase + static_cast<uint32_t>(l), attribute.Texels,
                                     attribute.Packed() ? 4 : 1));
    }
    std::vector<BufferBinding> back = Run(words, buffers, texels, 1);
    return Find(back, 1, VertexOutputBinding).As<uint32_t>();
}

std::vector<uint32_t> Sequence(size_t count, uint32_t first, uint32_t step) {
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; i++) values[i] = first + static_cast<uint32_t>(i) * step;
    return values;
}

std::vector<uint32_t> FloatSequence(size_t count, float first, float step) {
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; i++) values[i] = Bits(first + static_cast<float>(i) * step);
    return values;
}

// The texels a host binds for signed 10-10-10-2 words: each field at the bottom of its component.
std::vector<uint32_t> HostRgb10A2Texels(const std::vector<uint32_t>& words) {
    std::vector<uint32_t> texels;
    for (uint32_t word : words) {
        for (int c = 0; c < 4; c++) texels.push_back(word >> (10 * c));
    }
    return texels;
}

VertexDraw IndexedInstancedDraw() {
    VertexDraw draw;
    draw.Vertices = 5;
    draw.Instances = 2;
    draw.BaseVertex = 2;
    draw.BaseInstance = 3;
    draw.FirstIndex = 1;
    draw.Indices = {99, 4, 0, 3, 1, 2, 99};
    draw.PointSize = 3.5f;
    // Vertex indices run from 2 to 6 and instance indices from 3 to 4.
    draw.Attributes[0] = {AttributeType::Float, 4, 5, 1, false, FloatSequence(40, 0.25f, 1.5f)};
    draw.Attributes[1] = {AttributeType::Uint, 3, 3, 0, false, Sequence(24, 0x80000001u, 0x01010101u)};
    draw.Attributes[2] = {AttributeType::Sint, 2, 2, 3, false, Sequence(20, static_cast<uint32_t>(-7), 3)};
    draw.Attributes[3] = {AttributeType::Float, 1, 1, 2, true, FloatSequence(8, -2.0f, 0.75f)};
    draw.Attributes[4] = {AttributeType::Float | AttributeType::Packed, 4, 1, 1, false, FloatSequence(32, 9.0f, -0.5f)};
    // The draw reads words 2 to 6: each field at its smallest, largest, zero and minus one.
    std::vector<uint32_t> words{0x00000000u, 0xFFFFFFFFu, 0x7FF801FFu, 0x8007FE00u,
                                0xE00003FFu, 0x1FFFFC00u, 0x5A5A5A5Au};
    draw.Attributes[5] = {
        AttributeType::Float | AttributeType::PackedRgb10A2Signed, 4, 1, 0, false, HostRgb10A2Texels(words)};
    std::rotate(words.begin(), words.begin() + 3, words.end());
    draw.Attributes[6] = {
        AttributeType::Sint | AttributeType::PackedRgb10A2Signed, 4, 1, 0, false, HostRgb10A2Texels(words)};
    return draw;
}

TEST(StagesAsComputeDevice, AVertexShaderWritesTheRecordsOfAnIndexedInstancedDraw) {
    FERROW_REQUIRE_VULKAN(compute);
    VertexDraw draw = IndexedInstancedDraw();
    // Two records more than the draw has: invocations past the counts write nothing.
    size_t records = draw.Vertices * draw.Instances + 2;
    std::vector<uint32_t> out = RunVertexDraw(draw, records);
    ExpectWords(out, ExpectedVertexOutput(draw, records), "vertex_output");
}

// ---- Geometry stage ----

// Triangles in, `Invocations` invocations each, from records of the vertex stage laid out
// `RowVertices` to an instance; primitive p takes the row's vertices Remap[3p .. 3p + 2].
struct GeometryDraw {
    uint32_t Primitives = 0;
    uint32_t Instances = 0;
    uint32_t RowVertices = 0;
    uint32_t Invocations = 1;
    uint32_t MaxVertices = 0;
    std::vector<uint32_t> Remap;
    std::vector<uint32_t> InputRecords;
    int InputWords = GeometryInputWords;
    // What the stage before writes, when the shader is told.
    std::optional<IoUsage> PreviousStageOutput;

    // Index-list entries an invocation has for a triangle strip: a restart per three vertices.
    uint32_t IndexStride() const { return MaxVertices + MaxVertices / 3; }
    // Primitive ids run to (instances - 1) × row + primitives - 1.
    uint32_t PrimitiveSlots() const { return Instances * RowVertices; }

    VertexInfo Info() const {
        VertexInfo info;
        info.VertexCounts = {RowVertices, Instances, 0, 0};
        info.GeometryCounts = {Primitives, 0, 0, 0};
        return info;
    }
};

// Emitted vertex e repeats input vertex e % 3 with x moved by e; the strip is cut after the third.
constexpr int GeometryEmits = 5;
constexpr int GeometryCutAfter = 2;
constexpr int GeometryRecordWords = UserWord(1);

// Each emitted vertex: position of the input vertex with x + e, point size = its y, output 0 =
// its user location 0 x and y, the primitive id and the invocation id.
std::vector<uint32_t> GeometryShader(const GeometryDraw& draw) {
    ProgramHeaderBuilder h;
    h.Stage = ShaderStage::Geometry;
    h.OutputTopology = OutputTopology::TriangleStrip;
    h.MaxOutputVertexCount = draw.MaxVertices;
    h.ThreadsPerInputPrimitive = draw.Invocations;
    MaxwellAssembler a;
    for (int e = 0; e < GeometryEmits; e++) {
        a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", e % 3}});
        a.Emit(InstForm::Isberd, {{"Rd", 9}, {"Ra", 8}});
        Load(a, 0, 0x70, 4, 9);
        Load(a, 4, 0x80, 2, 9);
        Load(a, 6, 0x060, 1);                             // primitive id
        a.Emit(InstForm::S2r, {{"Rd", 7}, {"SReg", 17}}); // invocation id
        a.Emit(InstForm::Fadd32i, {{"Rd", 0}, {"Ra", 0}, {"Imm32", Bits(static_cast<float>(e))}});
        Store(a, 0, 0x70, 4);
        Store(a, 1, 0x6C, 1); // point size
        Store(a, 4, 0x80, 4);
        a.Emit(InstForm::OutR, {{"Rd", 10}, {"Ra", 10}, {"Rb", RZ}, {"Emit", 1}, {"Cut", e == GeometryCutAfter}});
    }
    GpuGraphicsState state;
    state.Topology = InputTopology::Triangles;
    const IoUsage* previous = draw.PreviousStageOutput ? &*draw.PreviousStageOutput : nullptr;
    return TranslateAsCompute(h, a, state, previous).Words;
}

struct GeometryOutput {
    std::vector<uint32_t> Vertices;
    std::vector<uint32_t> Indices;
};

// What every invocation appends: its vertices at its own vertex slots, their numbers and the
// restarts in its own index slots; nothing once either region is full; the rest of the index
// region is restarts.
GeometryOutput ExpectedGeometryOutput(const GeometryDraw& draw) {
    uint32_t m = draw.MaxVertices;
    uint32_t s = draw.IndexStride();
    uint32_t t = draw.Invocations;
    GeometryOutput out{std::vector<uint32_t>(draw.PrimitiveSlots() * m * t * GeometryRecordWords, Untouched),
                       std::vector<uint32_t>(draw.PrimitiveSlots() * s * t, Untouched)};
    for (uint32_t y = 0; y < draw.Instances; y++) {
        for (uint32_t x = 0; x < draw.Primitives; x++) {
            uint32_t primitive = y * draw.RowVertices + x;
            for (uint32_t z = 0; z < t; z++) {
                uint32_t vertexBase = primitive * m * t + z * m;
                uint32_t indexBase = primitive * s * t + z * s;
                uint32_t vertices = 0;
                uint32_t indices = 0;
                for (int e = 0; e < GeometryEmits; e++) {
                    if (vertices < m && indices < s) {
                        uint32_t input = y * draw.RowVertices + draw.Remap.at(x * 3 + e % 3);
                        const uint32_t* in = &draw.InputRecords.at(input * draw.InputWords);
                        uint32_t slot = vertexBase + vertices;
                        uint32_t* record = &out.Vertices[slot * GeometryRecordWords];
                        record[PositionWord + 0] = Bits(std::bit_cast<float>(in[0]) + static_cast<float>(e));
                        for (int c = 1; c < 4; c++) record[PositionWord + c] = in[c];
                        record[PointSizeWord] = in[1];
                        record[UserWord(0) + 0] = in[UserWord(0) + 0];
                        record[UserWord(0) + 1] = in[UserWord(0) + 1];
                        record[UserWord(0) + 2] = primitive;
                        record[UserWord(0) + 3] = z;
                        out.Indices[indexBase + indices] = slot;
                        vertices++;
                        indices++;
                    }
                    if (e == GeometryCutAfter && indices < s) out.Indices[indexBase + indices++] = Restart;
                }
                while (indices < s) out.Indices[indexBase + indices++] = Restart;
            }
        }
    }
    return out;
}

GeometryOutput RunGeometryDraw(const GeometryDraw& draw) {
    std::vector<uint32_t> words = GeometryShader(draw);
    size_t vertexWords = draw.PrimitiveSlots() * draw.MaxVertices * draw.Invocations * GeometryRecordWords;
    size_t indexWords = draw.PrimitiveSlots() * draw.IndexStride() * draw.Invocations;
    std::vector<BufferBinding> buffers{
        BufferBinding::Of(0, SupportBufferBinding, DescriptorKind::UniformBuffer, SupportBufferWords(1.0f)),
        BufferBinding::Of(0, VertexInfoBinding, DescriptorKind::UniformBuffer, std::vector<VertexInfo>{draw.Info()}),
        BufferBinding::Of(1, VertexOutputBinding, DescriptorKind::StorageBuffer, draw.InputRecords),
        BufferBinding::Of(1, GeometryVertexOutputBinding, DescriptorKind::StorageBuffer,
                          std::vector<uint32_t>(vertexWords, Untouched)),
        BufferBinding::Of(1, GeometryIndexOutputBinding, DescriptorKind::StorageBuffer,
                          std::vector<uint32_t>(indexWords, Untouched)),
    };
    std::vector<ImageBinding> texels{TexelBuffer(TopologyRemapTextureBinding, draw.Remap)};
    std::vector<BufferBinding> back = Run(words, buffers, texels, draw.Invocations);
    return {Find(back, 1, GeometryVertexOutputBinding).As<uint32_t>(),
            Find(back, 1, GeometryIndexOutputBinding).As<uint32_t>()};
}

// Two instances of a row of four vertices, two triangles; each input record has its position and
// user location 0 set, the other words left as a host would not care.
GeometryDraw TwoTrianglesTwice(uint32_t maxVertices) {
    GeometryDraw draw;
    draw.Primitives = 2;
    draw.Instances = 2;
    draw.RowVertices = 4;
    draw.Invocations = 2;
    draw.MaxVertices = maxVertices;
    draw.Remap = {0, 1, 2, 3, 1, 2};
    draw.InputRecords.assign(draw.Instances * draw.RowVertices * GeometryInputWords, Untouched);
    for (uint32_t v = 0; v < draw.Instances * draw.RowVertices; v++) {
        uint32_t* record = &draw.InputRecords[v * GeometryInputWords];
        for (uint32_t c = 0; c < 4; c++) record[PositionWord + c] = Bits(static_cast<float>(v * 10 + c) + 0.5f);
        record[UserWord(0) + 0] = Bits(static_cast<float>(v) * -3.0f);
        record[UserWord(0) + 1] = 1000 + v;
    }
    return draw;
}

TEST(StagesAsComputeDevice, AGeometryShaderAppendsItsStripsUpToTheMaximumCounts) {
    FERROW_REQUIRE_VULKAN(compute);
    // Five vertices and one restart emitted: 8 leaves room for all and restarts after; 4 and 3
    // run out of vertex slots (3 after the cut); 2 keeps two vertices and drops the cut.
    for (uint32_t maxVertices : {8u, 4u, 3u, 2u}) {
        SCOPED_TRACE(maxVertices);
        GeometryDraw draw = TwoTrianglesTwice(maxVertices);
        GeometryOutput out = RunGeometryDraw(draw);
        GeometryOutput expected = ExpectedGeometryOutput(draw);
        ExpectWords(out.Vertices, expected.Vertices, "geometry_vb_output");
        ExpectWords(out.Indices, expected.Indices, "geometry_ib_output");
    }
}

// The records a vertex shader writes, as they came back from the device, feed a geometry shader
// told what that shader writes: both stages' models, one after the other, give what it appends.
TEST(StagesAsComputeDevice, AGeometryShaderReadsTheRecordsOfTheVertexShaderBeforeIt) {
    FERROW_REQUIRE_VULKAN(compute);
    VertexDraw vertices = IndexedInstancedDraw();
    size_t records = vertices.Vertices * vertices.Instances;
    std::vector<uint32_t> vertexOutput = RunVertexDraw(vertices, records);
    std::vector<uint32_t> expectedVertexOutput = ExpectedVertexOutput(vertices, records);
    ExpectWords(vertexOutput, expectedVertexOutput, "vertex_output");

    GeometryDraw draw;
    draw.Primitives = 3;
    draw.Instances = vertices.Instances;
    draw.RowVertices = vertices.Vertices;
    draw.Invocations = 2;
    draw.MaxVertices = 4;
    draw.Remap = {0, 1, 2, 2, 1, 3, 4, 3, 0};
    draw.InputWords = VertexRecordWords;
    draw.PreviousStageOutput = VertexShader(vertices).Outputs;
    draw.InputRecords = vertexOutput;
    GeometryOutput out = RunGeometryDraw(draw);
    draw.InputRecords = expectedVertexOutput;
    GeometryOutput expected = ExpectedGeometryOutput(draw);
    ExpectWords(out.Vertices, expected.Vertices, "geometry_vb_output");
    ExpectWords(out.Indices, expected.Indices, "geometry_ib_output");
}

} // namespace
