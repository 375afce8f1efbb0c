#pragma once
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

// What the optimizer's fixed-point loop still has to look at. The items are the nodes of the
// blocks and, after each block's nodes, the test of its final branch, in the order a full sweep
// visits them. A round visits the marked items in that order; an item marked behind the one being
// visited waits for the next round, exactly as a full sweep would meet it again only then. Items
// nothing marked would change nothing, since a visit reads only:
// - the node's instruction and operands, and the readers of its destinations;
// - the defining operations of its sources, and whether a source has exactly two readers;
// - for a branch, its own block, the blocks it falls through to and the phis of its target.
// So the loop reaches the fixed point of full sweeps, after the same rounds, revisiting only what
// a rewrite touched. The loop adds no nodes; it only rewrites and removes them.
class Worklist {
public:
    // Every item starts marked. Gives each node its number as its tag.
    explicit Worklist(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

    struct Item {
        IntermediateRepresentation::BasicBlock* Block;
        // The node, or null for the test of the block's final branch.
        IntermediateRepresentation::INode* Node;
        Utils::NodeIterator At;
    };

    // The next marked item of this round, unmarking it; false when the round is over.
    bool Next(Item& item);
    // Starts the next round; false when nothing is marked for it.
    bool NextRound();

    // The node's sources or instruction are about to change (the old sources lose a reader).
    void Changing(IntermediateRepresentation::INode* node);
    // The node's sources or instruction changed.
    void Changed(IntermediateRepresentation::INode* node);
    // A reader was removed from (or added to) the operand's use set.
    void UsesChanged(const IntermediateRepresentation::Operand* operand);
    // The node is about to leave its block.
    void Removing(IntermediateRepresentation::INode* node);

    void Mark(const IntermediateRepresentation::INode* node);
    // A change too wide to follow: every item is visited again, as a full sweep would.
    void MarkAll();

private:
    enum class Kind : uint8_t { Node, Branch, Removed };

    struct Entry {
        IntermediateRepresentation::INode* Node;
        Utils::NodeIterator At;
        uint32_t Block;
        Kind What;
    };

    static constexpr uint32_t NoEntry = UINT32_MAX;

    uint32_t EntryOf(const IntermediateRepresentation::INode* node) const;
    uint32_t PositionOf(const IntermediateRepresentation::BasicBlock* block) const;
    void MarkEntry(uint32_t entry);
    void MarkReaders(const IntermediateRepresentation::Operand* operand);
    void MarkDefiners(const IntermediateRepresentation::Operand* operand);
    void MarkSources(IntermediateRepresentation::INode* node);
    // The branch tests that read the block: its own, its branching predecessors' and those of the
    // blocks falling through to it (through empty ones).
    void MarkBranchTests(uint32_t block);

    std::span<IntermediateRepresentation::BasicBlock* const> blocks_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> branchEntry_;
    // Predecessors by fall-through and by branch, per block: the ranges [first[b], first[b + 1]).
    std::vector<uint32_t> fallFirst_, fallFrom_, branchFirst_, branchFrom_;
    // Writers of a local other than its defining node (sorted by local): they too are dead once
    // it has no readers.
    std::vector<std::pair<const IntermediateRepresentation::Operand*, uint32_t>> otherWriters_;
    // Block positions when the blocks' own indices do not give them.
    std::unordered_map<const IntermediateRepresentation::BasicBlock*, uint32_t> positions_;
    std::vector<uint32_t> visitedStamp_;
    std::vector<uint32_t> pending_;
    uint32_t stamp_ = 0;

    std::vector<uint64_t> current_, next_;
    // Just past the item being visited; marks before it go to the next round.
    uint32_t cursor_ = 0;
};

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
