/*
 * Turns a byte offset in an attribute space into one IR load or store of the IO variable behind
 * it. A request first goes through CheckedEntry, which finds the table entry and tests stage,
 * direction and host support. GetAccess then picks the variable and its index operands, and the
 * caller passes them to the overload that takes that many indices. A null entry ends the request
 * early: a load gives the constant 0 and a store writes nothing.
 */
#include "Graphics.Shader/Instructions/AttributeMap.h"

#include <array>
#include <string>

#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

// The IR loads and stores of attribute words, built from the maps of AttributeMap.cpp. They need
// the IR builder, so they live with the emitters, a layer above the maps.
namespace Ferrow::Graphics::Shader::Instructions {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::OperandHelper::Constant;
using Translation::AggregateType;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;

namespace {

// The index sources of one word: the vertex (when there is one), the location and the component,
// in the order the variable's declaration takes them.
struct IndexOperands {
    // Three is the most one word needs: location, vertex and component. Push does not check the
    // bound, so a further index source needs a larger array.
    std::array<Operand*, 3> Items{};
    int32_t Count = 0;

    void Push(Operand* operand) { Items[static_cast<size_t>(Count++)] = operand; }
};

// Array variables take the vertex before the element index, while other per-location variables
// take the location first. With four elements, word 6 becomes location 1, component 2, so the
// operands are {1, vertex, 2}. An array has one element per word, so word 2 gives {vertex, 2}. A
// variable without locations gets the vertex, if there is one, and the word as component; a scalar
// without a vertex gets no operands.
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
// null otherwise. A stage without any attribute in that direction cannot hold the access at all.
const AttributeMap::AttributeEntry* CheckedEntry(EmitterContext& context, int32_t offset, bool isOutput,
                                                 bool isPerPatch) {
    // This test covers the whole direction and comes before the lookup, so a stage with no such
    // attributes is refused whatever the offset is.
    ShaderStage stage = context.TranslatorContext->Definitions.Stage;
    if ((AttributeMap::StagesWithAttributes(isOutput, isPerPatch) & StageBit(stage)) == StagesMask::None) {
        context.RefuseInStage(std::string(isPerPatch ? "per-patch " : "") + (isOutput ? "output" : "input") +
                              " attributes");
    }
    // The map has one key per 4-byte word, so an offset inside a word, such as 0x072, finds
    // nothing, just like a gap between variables.
    const AttributeMap::AttributeEntry* entry = AttributeMap::FindEntry(offset, isPerPatch);
    if (entry == nullptr) {
        OperandForms::Log(context, "Attribute offset 0x" + AttributeMap::Hex(offset) + " is not valid.");
        return nullptr;
    }
    // Reading back an output also tests OutputMask: what counts is which side the word is on, not
    // whether it is loaded or stored.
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
    // The table has one Position row for all stages; in a fragment shader the same words are the
    // fragment coordinate. The lookups below keep using entry.IoVariable, the variable of the
    // table.
    if (access.Variable == IoVariable::Position && definitions.Stage == ShaderStage::Fragment) {
        access.Variable = IoVariable::FragmentCoord;
    }
    AggregateType type = entry.Type;
    // The table's vector type is a placeholder for user attributes; the definitions hold the real
    // type of each location. A location is 16 bytes, so per-vertex offset 0x098 is (0x098 - 0x080)
    // / 16 = location 1.
    if (entry.IoVariable == IoVariable::UserDefined) {
        type = definitions.GetUserDefinedType((offset - entry.BaseOffset) / 16, isOutput);
    }
    int32_t elements = AttributeMap::GetElementCount(type);
    bool isArray = (type & AggregateType::Array) != AggregateType::Invalid;
    bool perLocation = isArray || definitions.HasPerLocationInputOrOutput(entry.IoVariable, isOutput);
    // The index is counted in words from the variable's own base: offset 0x078 in Position, which
    // starts at 0x070, is word 2, the third component.
    access.Operands = GetIndexOperands(vertex, (offset - entry.BaseOffset) / 4, elements, isArray, perLocation);
    return access;
}

} // namespace

Operand* AttributeMap::GenerateAttributeLoad(EmitterContext& context, Operand* vertex, int32_t offset, bool isOutput,
                                             bool isPerPatch) {
    const AttributeEntry* entry = CheckedEntry(context, offset, isOutput, isPerPatch);
    // A refused load still needs a value for its users, so it yields 0 and translation can go on.
    if (entry == nullptr) return Constant(0);
    // A fragment lies in one viewport; the host has no mask input, but has that viewport's index.
    if (entry->IoVariable == IoVariable::ViewportMask && !isOutput) {
        // The mask has one bit per viewport, so viewport 2 reads as 1 << 2 = 4. This returns
        // before GetAccess, which would address the mask variable itself.
        Operand* index = Insts::Load(context, StorageKind::Input, IoVariable::ViewportIndex);
        return Insts::ShiftLeft(context, Constant(1), index);
    }
    const Translation::ShaderDefinitions& definitions = context.TranslatorContext->Definitions;
    // Per-vertex outputs of this stage are indexed by the invocation that owns them, so a vertex
    // passed by the caller is replaced. Per-patch outputs have no vertex index and are left alone.
    if (isOutput && !isPerPatch && definitions.Stage == ShaderStage::TessellationControl) {
        vertex = Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
    }
    Access access = GetAccess(definitions, *entry, vertex, offset, isOutput);
    StorageKind kind = isPerPatch ? (isOutput ? StorageKind::OutputPerPatch : StorageKind::InputPerPatch)
                                  : (isOutput ? StorageKind::Output : StorageKind::Input);
    const auto& ops = access.Operands.Items;
    // The number of indices is known only at run time, but the builder has a separate overload for
    // each count; default is the case of three.
    switch (access.Operands.Count) {
    case 0: return Insts::Load(context, kind, access.Variable);
    case 1: return Insts::Load(context, kind, access.Variable, ops[0]);
    case 2: return Insts::Load(context, kind, access.Variable, ops[0], ops[1]);
    default: return Insts::Load(context, kind, access.Variable, ops[0], ops[1], ops[2]);
    }
}

void AttributeMap::GenerateAttributeStore(EmitterContext& context, int32_t offset, bool isPerPatch, Operand* value) {
    const AttributeEntry* entry = CheckedEntry(context, offset, Output, isPerPatch);
    if (entry == nullptr) return;
    const Translation::ShaderDefinitions& definitions = context.TranslatorContext->Definitions;
    Operand* vertex = nullptr;
    // A store has no vertex parameter because an invocation writes its own output vertex. The load
    // above chooses the same index, so reading an output back reaches the word stored here.
    if (!isPerPatch && definitions.Stage == ShaderStage::TessellationControl) {
        vertex = Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
    }
    Access access = GetAccess(definitions, *entry, vertex, offset, Output);
    StorageKind kind = isPerPatch ? StorageKind::OutputPerPatch : StorageKind::Output;
    const auto& ops = access.Operands.Items;
    switch (access.Operands.Count) {
    // Without an index, null fills the index position, which keeps value in its own place.
    case 0: Insts::Store(context, kind, access.Variable, nullptr, value); break;
    case 1: Insts::Store(context, kind, access.Variable, ops[0], value); break;
    case 2: Insts::Store(context, kind, access.Variable, ops[0], ops[1], value); break;
    default: Insts::Store(context, kind, access.Variable, ops[0], ops[1], ops[2], value); break;
    }
}

} // namespace Ferrow::Graphics::Shader::Instructions
