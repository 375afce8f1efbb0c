/*
 * Builds and edits operations while keeping two links in step: the defining node of a destination
 * and the set of nodes that read a LocalVariable source. The constructors chain down to the one
 * that takes only sources, which registers the uses; the others then fill in the instruction and
 * destinations. Later edits of the sources unregister what they take out and register what they
 * put in, so sources_ must not be changed by another route.
 */
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

#include <utility>

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

namespace {

bool IsLocal(const Operand* operand) { return operand != nullptr && operand->Type() == OperandType::LocalVariable; }

void AddUse(Operand* operand, INode* node) {
    if (IsLocal(operand)) operand->Uses().Add(node);
}

void RemoveUse(Operand* operand, INode* node) {
    if (IsLocal(operand)) operand->Uses().Remove(node);
}

void RequireNotNull(const Operand* operand, const char* name) {
    if (operand == nullptr) throw Common::ArgumentNullException("Value cannot be null.", name);
}

void CheckIndex(int index, size_t count) {
    if (index < 0 || static_cast<size_t>(index) >= count) {
        throw Common::IndexOutOfRangeException();
    }
}

} // namespace

Operation::Operation(OperandListView sources) : INode(NodeKind::Operation) {
    // All sources are checked before the first use is registered, so a throw here leaves no
    // operand pointing at a node that was never finished.
    for (Operand* source : sources.Span()) {
        RequireNotNull(source, "source");
    }
    sources_.assign(sources.Span());
    for (Operand* source : sources_) {
        AddUse(source, this);
    }
}

Operation::Operation(Instruction inst, int32_t index, OperandListView dests, OperandListView sources)
    : Operation(sources) {
    inst_ = inst;
    index_ = index;
    InitDests(dests.Span());
}

Operation::Operation(Instruction inst, Operand* dest, OperandListView sources) : Operation(sources) {
    inst_ = inst;
    if (dest != nullptr) {
        dests_.push_back(dest);
        dest->SetDefiningNode(this);
    }
}

Operation::Operation(Instruction inst, IntermediateRepresentation::StorageKind storageKind, Operand* dest,
                     OperandListView sources)
    : Operation(inst, dest, sources) {
    storageKind_ = storageKind;
}

void Operation::InitDests(std::span<Operand* const> dests) {
    dests_.assign(dests);
    for (Operand* dest : dests_) {
        if (IsLocal(dest)) dest->SetDefiningNode(this);
    }
}

Operand* Operation::GetDest(int index) const {
    CheckIndex(index, dests_.size());
    return dests_[static_cast<size_t>(index)];
}

Operand* Operation::GetSource(int index) const {
    CheckIndex(index, sources_.size());
    return sources_[static_cast<size_t>(index)];
}

void Operation::SetSource(int index, Operand* source) {
    CheckIndex(index, sources_.size());
    Operand*& slot = sources_[static_cast<size_t>(index)];
    // The operand is already registered, so it needs no removal and no second entry.
    if (slot == source) {
        // Renaming passes set most sources to what they already are; only the use order moves.
        if (IsLocal(source)) source->Uses().MoveToBack(this);
        return;
    }
    // A null source is accepted: RemoveSource passes one to unregister the old operand before its
    // slot disappears.
    RemoveUse(slot, this);
    AddUse(source, this);
    slot = source;
}

void Operation::SetDest(Operand* dest) {
    dests_.clear();
    if (dest != nullptr) {
        dests_.push_back(dest);
        if (IsLocal(dest)) dest->SetDefiningNode(this);
    }
}

void Operation::SetDest(int index, Operand* dest) {
    CheckIndex(index, dests_.size());
    Operand*& slot = dests_[static_cast<size_t>(index)];
    // The order matters when dest is already in this slot: clearing last would leave it without a
    // defining node.
    if (IsLocal(slot)) slot->SetDefiningNode(nullptr);
    if (IsLocal(dest)) dest->SetDefiningNode(this);
    slot = dest;
}

void Operation::AppendDests(std::span<Operand* const> dests) {
    for (Operand* dest : dests) {
        dests_.push_back(dest);
        if (IsLocal(dest)) dest->SetDefiningNode(this);
    }
}

void Operation::AppendSources(std::span<Operand* const> sources) {
    // A separate pass, so that a null entry throws before any source has been appended.
    for (Operand* source : sources) {
        RequireNotNull(source, "source");
    }
    for (Operand* source : sources) {
        sources_.push_back(source);
        AddUse(source, this);
    }
}

void Operation::InsertSource(int index, Operand* source) {
    // An index equal to the count is allowed and appends.
    if (index < 0 || static_cast<size_t>(index) > sources_.size()) {
        throw Common::IndexOutOfRangeException();
    }
    sources_.insert(static_cast<size_t>(index), source);
    AddUse(source, this);
}

void Operation::RemoveSource(int index) {
    // This also checks the index, so the erase below can rely on it.
    SetSource(index, nullptr);
    sources_.erase(static_cast<size_t>(index));
}

// Only the instruction and the sources change; the index, storage kind and precise flag keep their
// values.
void Operation::TurnInto(Instruction inst, Operand* source) {
    RequireNotNull(source, "source");
    inst_ = inst;
    // The old uses go before the new one is added: if source is among the old sources, removing
    // afterwards would drop the use just registered.
    for (Operand* old : sources_) {
        RemoveUse(old, this);
    }
    AddUse(source, this);
    sources_.clear();
    sources_.push_back(source);
}

void Operation::TurnDoubleIntoFloat() {
    constexpr int32_t TypeFlagsMask = ~0xffff;
    // Everything above the low 16 bits is compared as a whole, so an instruction with further bits
    // set there besides FP64 is not retagged and goes on to the switch.
    int32_t flags = Common::ToUnderlying(inst_) & TypeFlagsMask;
    if (flags == Common::ToUnderlying(Instruction::FP64)) {
        inst_ = (inst_ & Instruction::Mask) | Instruction::FP32;
        return;
    }
    switch (inst_) {
    case Instruction::ConvertFP32ToFP64:
    // Both sides of these conversions are FP32 once doubles are gone, so nothing is left to
    // convert.
    case Instruction::ConvertFP64ToFP32: inst_ = Instruction::Copy; break;
    case Instruction::ConvertFP64ToS32: inst_ = Instruction::ConvertFP32ToS32; break;
    case Instruction::ConvertFP64ToU32: inst_ = Instruction::ConvertFP32ToU32; break;
    case Instruction::ConvertS32ToFP64: inst_ = Instruction::ConvertS32ToFP32; break;
    case Instruction::ConvertU32ToFP64: inst_ = Instruction::ConvertU32ToFP32; break;
    default: break;
    }
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
