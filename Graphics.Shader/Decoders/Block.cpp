/*
 * Finds instructions in a basic block by address and cuts a block in two. A split hands the tail,
 * the outgoing edges and the sync bookkeeping to the right block, and also rewrites the links that
 * other blocks and pushes hold to this one, so the graph stays consistent in both directions.
 */
#include "Graphics.Shader/Decoders/Block.h"

#include <algorithm>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Decoder.h"

namespace Ferrow::Graphics::Shader::Decoders {

InstOp Block::GetLastOp() const { return OpCodes.empty() ? InstOp{} : OpCodes.back(); }

bool Block::HasNext() const { return !OpCodes.empty() && !Decoder::IsUnconditionalBranch(OpCodes.back()); }

size_t Block::BinarySearch(const std::vector<InstOp>& opCodes, uint64_t address) {
    // Needs the instructions in ascending address order.
    auto it = std::lower_bound(opCodes.begin(), opCodes.end(), address,
                               [](const InstOp& op, uint64_t value) { return op.Address < value; });
    return static_cast<size_t>(it - opCodes.begin());
}

void Block::Split(Block* right) {
    size_t splitIndex = BinarySearch(OpCodes, right->Address);
    // Past the last instruction only the scheduling word a block that ran to its limit ends with
    // can be a target: the right block is then empty and runs on into what followed.
    if (splitIndex == OpCodes.size() && !OpCodes.empty() && Common::HasFlag(OpCodes.back().Props, InstProps::Bra)) {
        throw Common::ArgumentException("Can't split at right block address.");
    }

    right->EndAddress = EndAddress;
    for (Block* successor : Successors) {
        right->Successors.push_back(successor);
        // Replaces one entry per edge, so a successor listed twice has both entries redirected.
        // For a block that loops to itself, its own predecessor becomes right.
        auto it = std::find(successor->Predecessors.begin(), successor->Predecessors.end(), this);
        if (it != successor->Predecessors.end()) *it = right;
    }
    right->Predecessors.push_back(this);

    EndAddress = right->Address;
    Successors.assign(1, right);

    right->OpCodes.insert(right->OpCodes.end(), OpCodes.begin() + static_cast<std::ptrdiff_t>(splitIndex),
                          OpCodes.end());
    OpCodes.resize(splitIndex);

    for (auto& [pushAddress, target] : SyncTargets) {
        // The push records its consumers by block, so the pop's new owner must replace this one
        // there, with the same selector.
        Common::OrderedMap<Block*, IntermediateRepresentation::Operand*>& consumers = target.PushOpInfo->Consumers;
        IntermediateRepresentation::Operand* selector = consumers.At(this);
        consumers.Remove(this);
        consumers.Set(right, selector);
        right->SyncTargets.Set(pushAddress, target);
    }
    SyncTargets.Clear();
    if (SyncSelector != nullptr) {
        right->SyncSelector = SyncSelector;
        SyncSelector = nullptr;
    }

    // With pushes at 8, 24 and 40 and right at 24, the first stays and two move.
    auto firstMoved = std::find_if(PushOpCodes.begin(), PushOpCodes.end(),
                                   [&](const PushOpInfo* push) { return push->Op.Address >= right->Address; });
    right->PushOpCodes.insert(right->PushOpCodes.end(), firstMoved, PushOpCodes.end());
    PushOpCodes.erase(firstMoved, PushOpCodes.end());
}

} // namespace Ferrow::Graphics::Shader::Decoders
