/*
 * Cuts a flat operation list into basic blocks joined by next and branch edges, then numbers them
 * in depth-first post order. Cutter makes the blocks, the entry is freed of predecessors,
 * unreachable blocks are dropped, and the constructor walks what is left. A block's index is
 * shared by these steps: a block counts as part of the graph when the list holds it at that index,
 * so index and position must agree before the constructor runs.
 */
#include "Graphics.Shader/Translation/ControlFlowGraph.h"

#include <unordered_map>
#include <utility>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"

namespace Ferrow::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;

namespace {

Operand* LabelOf(const Operation* operation) {
    Operand* label = operation->Dest();
    if (label == nullptr) {
        throw Common::ArgumentException("Label operation without a label destination.", "operations");
    }
    return label;
}

// Makes blocks in one pass over the operations. A block opens at a label or after a branch, and a
// label that is branched to before it is marked gets its block early, without a place in the list.
class Cutter {
public:
    void Cut(std::span<Operation* const> operations) {
        for (Operation* operation : operations) {
            Instruction inst = operation->Inst();
            if (inst == Instruction::MarkLabel) {
                MarkLabel(LabelOf(operation));
            } else {
                // Opened only when an operation needs it, so a label right after a branch starts
                // its own block with no empty one before it.
                if (needsNewBlock_) NewNextBlock();
                current_->Operations().push_back(operation);
            }
            needsNewBlock_ = InstructionExtensions::IsBranch(inst);
            if (needsNewBlock_) {
                // The target may lie further on. BlockOf then makes its block now, and MarkLabel
                // places that same block later, which keeps this edge valid.
                current_->SetBranch(BlockOf(LabelOf(operation)));
            }
        }
        // Runs after the whole list, since a forward branch can only be judged once every label
        // has been seen.
        for (const auto& [label, block] : labels_) {
            if (!IsPlaced(block)) {
                throw Common::ArgumentException("Branch to a label that is never marked.", "operations");
            }
        }
    }

    std::vector<BasicBlock*>& Blocks() { return blocks_; }

private:
    void NextBlock(BasicBlock* block) {
        // After a conditional branch the block keeps both edges: Next for falling through and
        // Branch for the jump.
        if (current_ != nullptr && !ControlFlowGraph::EndsWithUnconditionalInst(current_->GetLastOp())) {
            current_->SetNext(block);
        }
        current_ = block;
    }

    void Place(BasicBlock* block) {
        block->SetIndex(static_cast<int32_t>(blocks_.size()));
        blocks_.push_back(block);
    }

    // A block is placed once it sits at its index; one only branched to so far has index 0,
    // where another block sits.
    bool IsPlaced(const BasicBlock* block) const {
        size_t index = static_cast<size_t>(block->Index());
        return index < blocks_.size() && blocks_[index] == block;
    }

    void NewNextBlock() {
        BasicBlock* block = Common::Arena::Current().New<BasicBlock>();
        Place(block);
        NextBlock(block);
    }

    // A label already branched to has a block waiting, which is placed here at the end of the
    // list. An unknown label gets a new block and is remembered, so that later backward branches
    // find it.
    void MarkLabel(Operand* label) {
        auto it = labels_.find(label);
        if (it != labels_.end()) {
            if (IsPlaced(it->second)) {
                throw Common::ArgumentException("Label marked twice.", "operations");
            }
            Place(it->second);
            NextBlock(it->second);
        } else {
            NewNextBlock();
            labels_.emplace(label, current_);
        }
    }

    BasicBlock* BlockOf(Operand* label) {
        // Inserting null first means one lookup serves both cases, and a block is allocated only
        // for a new label.
        auto [it, added] = labels_.try_emplace(label, nullptr);
        if (added) it->second = Common::Arena::Current().New<BasicBlock>();
        return it->second;
    }

    // Keyed by identity; only looked up, never walked, so the order of the map does not matter.
    std::unordered_map<Operand*, BasicBlock*> labels_;
    std::vector<BasicBlock*> blocks_;
    BasicBlock* current_ = nullptr;
    // Starts as true so that the first operation opens a block even without a label ahead of it.
    bool needsNewBlock_ = true;
};

// A loop head at the start would be the entry and have predecessors, leaving no block where the
// function's incoming values live; an empty block ahead of it becomes the entry.
void GiveEntryNoPredecessors(std::vector<BasicBlock*>& blocks) {
    if (blocks.empty() || blocks[0]->Predecessors().empty()) return;
    BasicBlock* entry = Common::Arena::Current().New<BasicBlock>();
    entry->SetNext(blocks[0]);
    blocks.insert(blocks.begin(), entry);
}

// Blocks the entry does not reach, cycles among them included, are unlinked so that no
// reachable block keeps one as predecessor, and dropped.
void RemoveUnreachable(std::vector<BasicBlock*>& blocks) {
    if (blocks.empty()) return;
    // Numbered by position first: an entry put ahead of the others shifted them by one.
    for (size_t i = 0; i < blocks.size(); i++) blocks[i]->SetIndex(static_cast<int32_t>(i));
    std::vector<bool> reached(blocks.size(), false);
    reached[0] = true;
    std::vector<BasicBlock*> stack{blocks[0]};
    while (!stack.empty()) {
        BasicBlock* block = stack.back();
        stack.pop_back();
        for (BasicBlock* successor : {block->Next(), block->Branch()}) {
            if (successor == nullptr) continue;
            size_t index = static_cast<size_t>(successor->Index());
            if (index >= blocks.size() || blocks[index] != successor) {
                throw Common::InvalidOperationException("Block successor outside the graph.");
            }
            if (reached[index]) continue;
            // Marked when pushed, not when popped, so a block enters the stack once and cycles
            // come to an end.
            reached[index] = true;
            stack.push_back(successor);
        }
    }
    // Kept blocks move down in place. Since kept is never above i, a write only hits a slot
    // already read: if blocks 0 and 2 of three are reached, block 2 moves to slot 1 and gets index
    // 1.
    size_t kept = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        BasicBlock* block = blocks[i];
        if (reached[i]) {
            block->SetIndex(static_cast<int32_t>(kept));
            blocks[kept++] = block;
        } else {
            block->SetNext(nullptr);
            block->SetBranch(nullptr);
        }
    }
    blocks.resize(kept);
}

} // namespace

bool ControlFlowGraph::EndsWithUnconditionalInst(const INode* node) {
    // The const_cast is there for AsOperation; the node is only read. A node that is not an
    // operation does not stop the fall-through.
    const Operation* operation = AsOperation(const_cast<INode*>(node));
    if (operation == nullptr) return false;
    Instruction inst = operation->Inst();
    return inst == Instruction::Branch || inst == Instruction::Discard || inst == Instruction::Return;
}

ControlFlowGraph ControlFlowGraph::Create(std::span<Operation* const> operations) {
    Cutter cutter;
    cutter.Cut(operations);
    std::vector<BasicBlock*>& blocks = cutter.Blocks();
    // Must come before the pruning, which takes blocks[0] as the entry and renumbers the list.
    GiveEntryNoPredecessors(blocks);
    RemoveUnreachable(blocks);
    return ControlFlowGraph(std::move(blocks));
}

// The index list is sized from the member blocks_, which is declared first and so already holds
// the moved vector; the list and its indices then stay in step.
ControlFlowGraph::ControlFlowGraph(std::vector<BasicBlock*> blocks)
    : blocks_(std::move(blocks)), postOrderIndex_(blocks_.size(), 0) {
    if (blocks_.empty()) return;
    postOrder_.reserve(blocks_.size());
    std::vector<bool> visited(blocks_.size(), false);
    // A successor outside the graph fails before it is marked or walked.
    auto firstVisit = [&](BasicBlock* block) {
        if (block == nullptr) return false;
        size_t index = static_cast<size_t>(block->Index());
        if (index >= blocks_.size() || blocks_[index] != block) {
            throw Common::InvalidOperationException("Block successor outside the graph.");
        }
        if (visited[index]) return false;
        visited[index] = true;
        return true;
    };
    // Marks the entry before the walk, so an edge back to it does not push it a second time.
    firstVisit(blocks_[0]);
    std::vector<BasicBlock*> stack{blocks_[0]};
    while (!stack.empty()) {
        BasicBlock* block = stack.back();
        stack.pop_back();
        // A block goes back under its successor and is looked at again once that one is done; it
        // is emitted when neither edge leads to a new block. The test also marks, so Branch is
        // left untouched until Next is finished. If 0 has Next 1 and Branch 2, and both lead to 3,
        // the order is 3, 1, 2, 0.
        if (firstVisit(block->Next())) {
            stack.push_back(block);
            stack.push_back(block->Next());
        } else if (firstVisit(block->Branch())) {
            stack.push_back(block);
            stack.push_back(block->Branch());
        } else {
            size_t index = static_cast<size_t>(block->Index());
            postOrderIndex_[index] = static_cast<int32_t>(postOrder_.size());
            postOrder_.push_back(block);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::Translation
