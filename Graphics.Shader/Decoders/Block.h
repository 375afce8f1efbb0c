#pragma once
#include <cstdint>
#include <vector>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/Decoders/InstOp.h"
#include "Graphics.Shader/Decoders/PushOpInfo.h"
#include "Graphics.Shader/Decoders/SyncTarget.h"

namespace Ferrow::Graphics::Shader::Decoders {

// One basic block of a decoded function. Blocks live in the translation's arena and link to
// each other with plain pointers.
class Block {
public:
    explicit Block(uint64_t address) : Address(address) {}

    uint64_t Address;
    uint64_t EndAddress = 0;
    std::vector<InstOp> OpCodes;
    // The pushes of the block in address order (objects in the arena).
    std::vector<PushOpInfo*> PushOpCodes;
    // Only for a block ending in a pop: the pushes it consumes, by push instruction address.
    Common::OrderedMap<uint64_t, SyncTarget> SyncTargets;
    // The selector local of a pop block with sync targets, shared by all its consumer entries.
    IntermediateRepresentation::Operand* SyncSelector = nullptr;
    std::vector<Block*> Predecessors;
    // The fall-through block first when there is one, then branch, table and pop targets.
    std::vector<Block*> Successors;

    // The last instruction, or the all-zero one when the block is empty.
    InstOp GetLastOp() const;

    // Whether control can run off the end of the block.
    bool HasNext() const;

    // Moves everything from right's address on into right, which becomes this block's only
    // successor and takes over its successors, sync targets and pushes.
    void Split(Block* right);

    // The index of the first instruction at or above the address (the count when none is).
    static size_t BinarySearch(const std::vector<InstOp>& opCodes, uint64_t address);
};

} // namespace Ferrow::Graphics::Shader::Decoders
