#include "Graphics.Shader/Instructions/AttributeMap.h"

#include <array>
#include <charconv>

#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"

namespace Ferrow::Graphics::Shader::Instructions {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::OperandHelper::Constant;
using Translation::AggregateType;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;

namespace {

constexpr StagesMask V = StagesMask::Vertex;
constexpr StagesMask TC = StagesMask::TessellationControl;
constexpr StagesMask TE = StagesMask::TessellationEvaluation;
constexpr StagesMask G = StagesMask::Geometry;
constexpr StagesMask F = StagesMask::Fragment;
constexpr StagesMask NoStage = StagesMask::None;
constexpr StagesMask VertexPipelineOut = V | TC | TE | G;
constexpr StagesMask AfterVertex = TC | TE | G | F;

constexpr int32_t AttributeSpaceEnd = 0x400;
constexpr int32_t PerPatchSpaceEnd = 0x200;

constexpr AggregateType Vec4F = AggregateType::Vector4 | AggregateType::FP32;

struct Row {
    int32_t Offset;
    AggregateType Type;
    IoVariable Variable;
    StagesMask Inputs;
    StagesMask Outputs;
    int32_t Count;
};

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

StagesMask StageBit(ShaderStage stage) {
    auto value = Common::ToUnderlying(stage);
    if (value >= Common::ToUnderlying(ShaderStage::Count)) return StagesMask::None;
    return static_cast<StagesMask>(1u << value);
}

// The index sources of one word: the vertex (when there is one), the location and the component,
// in the order the variable's declaration takes them.
struct IndexOperands {
    std::array<Operand*, 3> Items{};
    int32_t Count = 0;

    void Push(Operand* operand) { Items[static_cast<size_t>(Count++)] = operand; }
};

IndexOperands GetIndexOperands(Operand* vertex, int32_t word, int32_t elements, bool isArray, bool perLocation) {
    IndexOperands operands;
    if (perLocation) {
        bool vertexAfterLocation = vertex != nullptr && !isArray;
        if (!vertexAfterLocation && vertex != nullptr) operands.Push(vertex);
        operands.Push(Constant(elements > 1 ? word / elements : word));
        if (vertexAfterLocation) operands.Push(vertex);
        if (elements > 1) operands.Push(Constant(word % elements));
        return operands;
    }
    if (vertex != nullptr) operands.Push(vertex);
    if (elements > 1) operands.Push(Constant(word));
    return operands;
}

// What a load or store of one word addresses, once the offset has passed the checks.
struct Access {
    IoVariable Variable = IoVariable::Invalid;
    IndexOperands Operands;
};

// Looks the word up and checks that the stage may access it in that direction; logs and gives
// null otherwise.
const AttributeMap::AttributeEntry* CheckedEntry(EmitterContext& context, int32_t offset, bool isOutput,
                                                 bool isPerPatch) {
    const AttributeMap::AttributeEntry* entry = AttributeMap::FindEntry(offset, isPerPatch);
    if (entry == nullptr) {
        OperandForms::Log(context, "Attribute offset 0x" + AttributeMap::Hex(offset) + " is not valid.");
        return nullptr;
    }
    ShaderStage stage = context.TranslatorContext->Definitions.Stage;
    StagesMask mask = isOutput ? entry->OutputMask : entry->InputMask;
    std::string prefix =
        "Attribute offset 0x" + AttributeMap::Hex(offset) + " (" + Common::ToString(entry->IoVariable) + ") is ";
    if ((mask & StageBit(stage)) == StagesMask::None) {
        OperandForms::Log(context, prefix + "not valid for stage " + Common::ToString(stage) + ".");
        return nullptr;
    }
    if (!AttributeMap::IsSupportedByHost(*context.TranslatorContext->GpuAccessor, stage, entry->IoVariable)) {
        OperandForms::Log(context, prefix + "not supported by the host for stage " + Common::ToString(stage) + ".");
        return nullptr;
    }
    return entry;
}

Access GetAccess(const Translation::ShaderDefinitions& definitions, const AttributeMap::AttributeEntry& entry,
                 Operand* vertex, int32_t offset, bool isOutput) {
    Access access;
    access.Variable = entry.IoVariable;
    if (access.Variable == IoVariable::Position && definitions.Stage == ShaderStage::Fragment) {
        access.Variable = IoVariable::FragmentCoord;
    }
    AggregateType type = entry.Type;
    if (entry.IoVariable == IoVariable::UserDefined) {
        type = definitions.GetUserDefinedType((offset - entry.BaseOffset) / 16, isOutput);
    }
    int32_t elements = AttributeMap::GetElementCount(type);
    bool isArray = (type & AggregateType::Array) != AggregateType::Invalid;
    bool perLocation = isArray || definitions.HasPerLocationInputOrOutput(entry.IoVariable, isOutput);
    access.Operands = GetIndexOperands(vertex, (offset - entry.BaseOffset) / 4, elements, isArray, perLocation);
    return access;
}

} // namespace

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

Operand* AttributeMap::GenerateAttributeLoad(EmitterContext& context, Operand* vertex, int32_t offset, bool isOutput,
                                             bool isPerPatch) {
    const AttributeEntry* entry = CheckedEntry(context, offset, isOutput, isPerPatch);
    if (entry == nullptr) return Constant(0);
    const Translation::ShaderDefinitions& definitions = context.TranslatorContext->Definitions;
    if (isOutput && !isPerPatch && definitions.Stage == ShaderStage::TessellationControl) {
        vertex = Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
    }
    Access access = GetAccess(definitions, *entry, vertex, offset, isOutput);
    StorageKind kind = isPerPatch ? (isOutput ? StorageKind::OutputPerPatch : StorageKind::InputPerPatch)
                                  : (isOutput ? StorageKind::Output : StorageKind::Input);
    const auto& ops = access.Operands.Items;
    switch (access.Operands.Count) {
    case 0: return Insts::Load(context, kind, access.Variable);
    case 1: return Insts::Load(context, kind, access.Variable, ops[0]);
    case 2: return Insts::Load(context, kind, access.Variable, ops[0], ops[1]);
    default: return Insts::Load(context, kind, access.Variable, ops[0], ops[1], ops[2]);
    }
}

void AttributeMap::GenerateAttributeStore(EmitterContext& context, int32_t offset, bool isPerPatch, Operand* value) {
    const AttributeEntry* entry = CheckedEntry(context, offset, true, isPerPatch);
    if (entry == nullptr) return;
    const Translation::ShaderDefinitions& definitions = context.TranslatorContext->Definitions;
    Operand* vertex = nullptr;
    if (!isPerPatch && definitions.Stage == ShaderStage::TessellationControl) {
        vertex = Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
    }
    Access access = GetAccess(definitions, *entry, vertex, offset, true);
    StorageKind kind = isPerPatch ? StorageKind::OutputPerPatch : StorageKind::Output;
    const auto& ops = access.Operands.Items;
    switch (access.Operands.Count) {
    case 0: Insts::Store(context, kind, access.Variable, nullptr, value); break;
    case 1: Insts::Store(context, kind, access.Variable, ops[0], value); break;
    case 2: Insts::Store(context, kind, access.Variable, ops[0], ops[1], value); break;
    default: Insts::Store(context, kind, access.Variable, ops[0], ops[1], ops[2], value); break;
    }
}

void AttributeMap::Add(EntryMap& map, int32_t offset, AggregateType type, IoVariable ioVariable, StagesMask inputMask,
                       StagesMask outputMask, int32_t count, int32_t upperBound) {
    AttributeEntry entry{offset, type, ioVariable, inputMask, outputMask};
    int32_t words = GetElementCount(type);
    int32_t key = offset;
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
    for (const Row& row : PerVertexRows) {
        Add(map, row.Offset, row.Type, row.Variable, row.Inputs, row.Outputs, row.Count, AttributeSpaceEnd);
    }
    return map;
}

AttributeMap::EntryMap AttributeMap::CreatePerPatchMap() {
    EntryMap map;
    for (const Row& row : PerPatchRows) {
        Add(map, row.Offset, row.Type, row.Variable, row.Inputs, row.Outputs, row.Count, PerPatchSpaceEnd);
    }
    return map;
}

const AttributeMap::AttributeEntry* AttributeMap::FindEntry(int32_t offset, bool perPatch) {
    static const EntryMap perVertexMap = CreateMap();
    static const EntryMap perPatchMap = CreatePerPatchMap();
    return (perPatch ? perPatchMap : perVertexMap).Find(offset);
}

bool AttributeMap::IsSupportedByHost(IGpuAccessor& gpuAccessor, ShaderStage stage, IoVariable ioVariable) {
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
    location = 0;
    const AttributeEntry* entry = FindEntry(offset, false);
    if (entry == nullptr || (entry->OutputMask & StageBit(definitions.Stage)) == StagesMask::None) {
        return IoVariable::Invalid;
    }
    if (definitions.HasPerLocationInputOrOutput(entry->IoVariable, true)) {
        location = (offset - entry->BaseOffset) / 16;
    }
    if (entry->IoVariable == IoVariable::Position && definitions.Stage == ShaderStage::Fragment) {
        return IoVariable::FragmentCoord;
    }
    return entry->IoVariable;
}

bool AttributeMap::HasPrimitiveVertex(ShaderStage stage, bool isOutput) {
    if (isOutput) return false;
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

int32_t AttributeMap::GetElementCount(AggregateType type) {
    switch (type & AggregateType::ElementCountMask) {
    case AggregateType::Vector2: return 2;
    case AggregateType::Vector3: return 3;
    case AggregateType::Vector4: return 4;
    default: return 1;
    }
}

} // namespace Ferrow::Graphics::Shader::Instructions
