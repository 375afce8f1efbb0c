/*
 * Holds the layout of the per-vertex and per-patch attribute spaces as tables and answers lookups
 * by byte offset. The rows are expanded once into two maps with a key per 32-bit word, and the
 * words of a variable share one description that keeps its base offset. Callers subtract that base
 * to get the location or component, and test the stage masks before they use the variable.
 * Questions about a whole direction go to the rows directly, and host support is asked of the
 * accessor.
 */
#include "Graphics.Shader/Instructions/AttributeMap.h"

#include <array>
#include <charconv>

#include "Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Ferrow::Graphics::Shader::Instructions {

using IntermediateRepresentation::IoVariable;
using Translation::AggregateType;

namespace {

using namespace StageLetters;

// The stages that can write the per-vertex outputs; a fragment shader's colour outputs are not
// part of this space.
constexpr StagesMask VertexPipelineOut = V | TC | TE | G;
constexpr StagesMask AfterVertex = TC | TE | G | F;

// Both ends are exclusive: the last per-vertex word is 0x3FC and the last per-patch word 0x1FC.
constexpr int32_t AttributeSpaceEnd = 0x400;
constexpr int32_t PerPatchSpaceEnd = 0x200;

constexpr AggregateType Vec4F = AggregateType::Vector4 | AggregateType::FP32;

// Count repeats Type from Offset on, as locations or array elements. The 32 user attributes of
// four words cover 0x080 to 0x27F, right up to the next row.
struct Row {
    int32_t Offset;
    AggregateType Type;
    IoVariable Variable;
    StagesMask Inputs;
    StagesMask Outputs;
    int32_t Count;
};

// Rows must not overlap, since each word belongs to one variable. Offsets between rows, such as
// 0x2EC, stay without an entry and are reported as not valid.
constexpr Row PerVertexRows[] = {
    {0x060, AggregateType::S32, IoVariable::PrimitiveId, AfterVertex, G, 1},
    {0x064, AggregateType::S32, IoVariable::Layer, F, VertexPipelineOut, 1},
    {0x068, AggregateType::S32, IoVariable::ViewportIndex, F, VertexPipelineOut, 1},
    {0x06C, AggregateType::FP32, IoVariable::PointSize, NoStage, VertexPipelineOut, 1},
    {0x070, Vec4F, IoVariable::Position, AfterVertex, VertexPipelineOut, 1},
    {0x080, Vec4F, IoVariable::UserDefined, V | AfterVertex, VertexPipelineOut, 32},
    {0x280, Vec4F, IoVariable::FrontColorDiffuse, AfterVertex, VertexPipelineOut, 1},
    {0x290, Vec4F, IoVariable::FrontColorSpecular, AfterVertex, VertexPipelineOut, 1},
    {0x2A0, Vec4F, IoVariable::BackColorDiffuse, AfterVertex, VertexPipelineOut, 1},
    {0x2B0, Vec4F, IoVariable::BackColorSpecular, AfterVertex, VertexPipelineOut, 1},
    {0x2C0, AggregateType::Array | AggregateType::FP32, IoVariable::ClipDistance, AfterVertex, VertexPipelineOut, 8},
    {0x2E0, AggregateType::Vector2 | AggregateType::FP32, IoVariable::PointCoord, F, NoStage, 1},
    {0x2E8, AggregateType::FP32, IoVariable::FogCoord, AfterVertex, VertexPipelineOut, 1},
    {0x2F0, AggregateType::Vector2 | AggregateType::FP32, IoVariable::TessellationCoord, TE, NoStage, 1},
    {0x2F8, AggregateType::S32, IoVariable::InstanceId, V, NoStage, 1},
    {0x2FC, AggregateType::S32, IoVariable::VertexId, V, NoStage, 1},
    {0x300, Vec4F, IoVariable::TextureCoord, AfterVertex, VertexPipelineOut, 1},
    {0x3A0, AggregateType::Array | AggregateType::S32, IoVariable::ViewportMask, F, VertexPipelineOut, 1},
    {0x3FC, AggregateType::Bool, IoVariable::FrontFacing, F, NoStage, 1},
};

constexpr Row PerPatchRows[] = {
    {0x000, Vec4F, IoVariable::TessellationLevelOuter, TE, TC, 1},
    {0x010, AggregateType::Vector2 | AggregateType::FP32, IoVariable::TessellationLevelInner, TE, TC, 1},
    // 31 locations would run past the per-patch space; the last one keeps only two words.
    {0x018, Vec4F, IoVariable::UserDefined, TE, TC, 31},
};

AttributeMap::AttributeEntry EntryOf(const Row& row) {
    return {.BaseOffset = row.Offset,
            .Type = row.Type,
            .IoVariable = row.Variable,
            .InputMask = row.Inputs,
            .OutputMask = row.Outputs};
}

} // namespace

// The unsigned cast prints a negative offset as its 32-bit pattern, so -4 becomes FFFFFFFC. That
// is at most 8 digits, so the buffer is large enough and the error result can be ignored.
std::string AttributeMap::Hex(int32_t offset) {
    std::array<char, 16> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<uint32_t>(offset), 16);
    (void)error;
    std::string text(buffer.data(), end);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// key runs on across elements while the stored entry stays the same, so a word deep inside an
// array still leads back to the start of its variable. The bound is tested per word, which lets
// the last element be cut in the middle.
void AttributeMap::Add(EntryMap& map, const AttributeEntry& entry, int32_t count, int32_t upperBound) {
    int32_t words = GetElementCount(entry.Type);
    int32_t key = entry.BaseOffset;
    for (int32_t element = 0; element < count; element++) {
        for (int32_t word = 0; word < words; word++) {
            if (key >= upperBound) return;
            map.Add(key, entry);
            key += 4;
        }
    }
}

AttributeMap::EntryMap AttributeMap::CreateMap() {
    EntryMap map;
    for (const Row& row : PerVertexRows) Add(map, EntryOf(row), row.Count, AttributeSpaceEnd);
    return map;
}

AttributeMap::EntryMap AttributeMap::CreatePerPatchMap() {
    EntryMap map;
    for (const Row& row : PerPatchRows) Add(map, EntryOf(row), row.Count, PerPatchSpaceEnd);
    return map;
}

const AttributeMap::AttributeEntry* AttributeMap::FindEntry(int32_t offset, bool perPatch) {
    // The maps are built on the first call and not changed afterwards, so returned pointers stay
    // valid while the program runs.
    static const EntryMap perVertexMap = CreateMap();
    static const EntryMap perPatchMap = CreatePerPatchMap();
    return (perPatch ? perPatchMap : perVertexMap).Find(offset);
}

// Joins the masks of all rows of one space. Per-patch words, for example, give
// TessellationEvaluation for inputs and TessellationControl for outputs, and compute appears in
// neither space.
StagesMask AttributeMap::StagesWithAttributes(bool isOutput, bool perPatch) {
    StagesMask stages = StagesMask::None;
    auto add = [&](const auto& rows) {
        for (const Row& row : rows) stages |= isOutput ? row.Outputs : row.Inputs;
    };
    if (perPatch) {
        add(PerPatchRows);
    } else {
        add(PerVertexRows);
    }
    return stages;
}

bool AttributeMap::IsSupportedByHost(IGpuAccessor& gpuAccessor, ShaderStage stage, IoVariable ioVariable) {
    // Geometry and fragment shaders have the viewport index without asking; for the stages before
    // them it depends on the host.
    if (ioVariable == IoVariable::ViewportIndex && stage != ShaderStage::Geometry && stage != ShaderStage::Fragment) {
        return gpuAccessor.QueryHostSupportsViewportIndexInVertexStages();
    }
    if (ioVariable == IoVariable::ViewportMask) {
        return gpuAccessor.QueryHostSupportsViewportMask();
    }
    return true;
}

IoVariable AttributeMap::GetIoVariable(const Translation::ShaderDefinitions& definitions, int32_t offset,
                                       int32_t& location) {
    // Set first, so the caller gets location 0 on the Invalid paths and for variables without
    // locations.
    location = 0;
    const AttributeEntry* entry = FindEntry(offset, NotPerPatch);
    if (entry == nullptr || (entry->OutputMask & StageBit(definitions.Stage)) == StagesMask::None) {
        return IoVariable::Invalid;
    }
    if (definitions.HasPerLocationInputOrOutput(entry->IoVariable, Output)) {
        // Four words of 4 bytes share a location, so 0x098 and 0x09C both give location 1 of the
        // user attributes at 0x080.
        location = (offset - entry->BaseOffset) / 16;
    }
    if (entry->IoVariable == IoVariable::Position && definitions.Stage == ShaderStage::Fragment) {
        return IoVariable::FragmentCoord;
    }
    return entry->IoVariable;
}

// Inputs of these stages come from several vertices, so a load must name one. Outputs give false
// even for tessellation control, where the load and store code adds the invocation index itself.
bool AttributeMap::HasPrimitiveVertex(ShaderStage stage, bool isOutput) {
    if (isOutput) return false;
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

int32_t AttributeMap::GetElementCount(AggregateType type) {
    // The mask drops the scalar type and the Array flag, so an array counts as 1 here and its
    // length has to come from the row's Count.
    switch (type & AggregateType::ElementCountMask) {
    case AggregateType::Vector2: return 2;
    case AggregateType::Vector3: return 3;
    case AggregateType::Vector4: return 4;
    default: return 1;
    }
}

} // namespace Ferrow::Graphics::Shader::Instructions
