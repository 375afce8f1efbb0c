#pragma once
#include <bit>
#include <cstdint>
#include <span>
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
// visited waits for the next round, exactly as a full sweep would meet it again only then. Nodes
// nothing marked would change nothing, since a visit reads only:
// - the node's instruction and operands, and the readers of its destinations;
// - the defining operations of its sources (their sources only when both are xors), and whether
//   a source has exactly two readers.
// Branch tests, one per block and cheap, are all run in every round. So the loop reaches the
// fixed point of full sweeps, after the same rounds, revisiting only what a rewrite touched. The
// loop adds no nodes; it only rewrites and removes them.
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

    // Locals that several nodes write (the reconvergence selectors of the flow-control emitters)
    // are not in SSA form: propagating one of their copies would silently drop the others.
    bool IsMultiplyDefined(const IntermediateRepresentation::Operand* local) const;

    // The next marked item of this round, unmarking it; false when the round is over.
    bool Next(Item& item) {
        for (;;) {
            size_t word = cursor_ / 64;
            if (word >= current_.size()) return false;
            uint64_t bits = current_[word] & (~uint64_t{0} << (cursor_ % 64));
            while (bits == 0) {
                if (++word == current_.size()) {
                    cursor_ = static_cast<uint32_t>(entries_.size());
                    return false;
                }
                bits = current_[word];
            }
            uint32_t index = static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
            current_[word] &= ~(uint64_t{1} << (index % 64));
            cursor_ = index + 1;
            const Entry& entry = entries_[index];
            if (entry.What == Kind::Removed) continue;
            item = {blocks_[entry.Block], entry.Node, entry.At};
            return true;
        }
    }
    // Starts the next round, with every branch test marked.
    void NextRound();

    // The node's sources or instruction are about to change (the old sources lose a reader).
    void Changing(IntermediateRepresentation::INode* node);
    // The node's sources or instruction changed.
    void Changed(IntermediateRepresentation::INode* node);
    // Some sources of the node are about to become another operand, which is told of its new
    // readers (UseAdded); the node's other sources keep their readers.
    void SourceReplacing(IntermediateRepresentation::INode* node);
    // A reader was removed from (or added to) the operand's use set.
    void UsesChanged(const IntermediateRepresentation::Operand* operand);
    // A reader left the operand's use set with its node removed.
    void UseRemoved(const IntermediateRepresentation::Operand* operand);
    // A reader joined the operand's use set.
    void UseAdded(const IntermediateRepresentation::Operand* operand);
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
    void MarkEntry(uint32_t entry);
    void MarkReaders(const IntermediateRepresentation::Operand* operand);
    // The readers that could now see the operand with exactly two readers.
    void MarkCountingReaders(const IntermediateRepresentation::Operand* operand);
    void MarkDefiners(const IntermediateRepresentation::Operand* operand);
    void MarkSources(IntermediateRepresentation::INode* node);
    void MarkDestReaders(const IntermediateRepresentation::INode* node);
    void MarkBranchTests();

    std::span<IntermediateRepresentation::BasicBlock* const> blocks_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> branchEntry_;
    // Writers of a local other than its defining node (sorted by local): they too are dead once
    // it has no readers.
    std::vector<std::pair<const IntermediateRepresentation::Operand*, uint32_t>> otherWriters_;
    // Sorted by address: the list is only searched, never walked.
    std::vector<const IntermediateRepresentation::Operand*> multiplyDefined_;

    std::vector<uint64_t> current_, next_;
    // Just past the item being visited; marks before it go to the next round.
    uint32_t cursor_ = 0;
};

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
