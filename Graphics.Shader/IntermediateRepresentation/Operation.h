#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/IntermediateRepresentation/SmallArenaVector.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

using OperandList = std::vector<Operand*>;

// The operands handed to a node's constructor: a braced list or an OperandList, read in place.
class OperandListView {
public:
    OperandListView() = default;
    OperandListView(std::initializer_list<Operand*> operands) : operands_(operands.begin(), operands.size()) {}
    OperandListView(const OperandList& operands) : operands_(operands) {}
    explicit OperandListView(std::span<Operand* const> operands) : operands_(operands) {}

    std::span<Operand* const> Span() const { return operands_; }

private:
    std::span<Operand* const> operands_;
};

// An IR operation. Every change of its operands keeps the defining node and the uses of
// LocalVariable operands up to date; SSA construction and the passes rely on both.
class Operation : public INode {
public:
    // No instruction and no destinations yet. Sources must not be null.
    explicit Operation(OperandListView sources);
    // Null entries of dests are kept but not bookkept.
    Operation(Instruction inst, int32_t index, OperandListView dests, OperandListView sources);
    // A null dest gives no destinations. The operation defines dest whatever its type.
    Operation(Instruction inst, Operand* dest, OperandListView sources);
    Operation(Instruction inst, IntermediateRepresentation::StorageKind storageKind, Operand* dest,
              OperandListView sources);

    Instruction Inst() const { return inst_; }
    IntermediateRepresentation::StorageKind StorageKind() const { return storageKind_; }
    // A component index, or for TextureSample and ImageLoad the mask of the components produced.
    int32_t Index() const { return index_; }
    bool ForcePrecise() const { return forcePrecise_; }
    void SetForcePrecise(bool value) { forcePrecise_ = value; }

    std::span<Operand* const> Dests() const { return dests_; }
    std::span<Operand* const> Sources() const { return sources_; }

    Operand* Dest() const override { return dests_.empty() ? nullptr : dests_[0]; }
    int DestsCount() const override { return static_cast<int>(dests_.size()); }
    int SourcesCount() const override { return static_cast<int>(sources_.size()); }
    Operand* GetDest(int index) const override;
    Operand* GetSource(int index) const override;
    void SetSource(int index, Operand* source) override;

    // Replaces every destination by dest (none for null). The replaced destinations keep
    // their defining node.
    void SetDest(Operand* dest);
    void SetDest(int index, Operand* dest);
    void AppendDests(std::span<Operand* const> dests);
    void AppendSources(std::span<Operand* const> sources);
    void InsertSource(int index, Operand* source);
    void RemoveSource(int index);
    // Becomes inst with source as its only source; destinations stay.
    void TurnInto(Instruction inst, Operand* source);
    // FP64-flagged operations become FP32-flagged, double conversions their float forms.
    void TurnDoubleIntoFloat();

private:
    void InitDests(std::span<Operand* const> dests);

    Instruction inst_{};
    IntermediateRepresentation::StorageKind storageKind_ = IntermediateRepresentation::StorageKind::None;
    int32_t index_ = 0;
    bool forcePrecise_ = false;
    // Most operations have one destination and at most three sources; those need no storage of
    // their own.
    SmallArenaVector<Operand*, 1> dests_;
    SmallArenaVector<Operand*, 3> sources_;
};

// The node as an operation (any of its kinds), or null for a phi node.
inline Operation* AsOperation(INode* node) {
    return node != nullptr && node->IsOperation() ? static_cast<Operation*>(node) : nullptr;
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
