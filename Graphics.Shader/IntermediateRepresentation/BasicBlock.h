#pragma once
#include <cstdint>
#include <list>
#include <vector>

#include "Common/ArenaAllocator.h"
#include "Common/OrderedSet.h"
#include "Graphics.Shader/IntermediateRepresentation/INode.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// A block's nodes. Passes insert and remove nodes while walking; list iterators stay valid
// through that.
using NodeList = std::list<INode*, Common::ArenaAllocator<INode*>>;

// A list of IR nodes with its successors, predecessors and dominance data. Setting a successor
// updates the successor's predecessor list, so the two always mirror each other.
class BasicBlock {
public:
    BasicBlock() = default;
    explicit BasicBlock(int32_t index) : index_(index) {}
    BasicBlock(const BasicBlock&) = delete;
    BasicBlock& operator=(const BasicBlock&) = delete;

    NodeList& Operations() { return operations_; }
    const NodeList& Operations() const { return operations_; }

    // The fall-through successor.
    BasicBlock* Next() const { return next_; }
    void SetNext(BasicBlock* block) { next_ = AddSuccessor(next_, block); }
    // The successor reached by the block's final branch.
    BasicBlock* Branch() const { return branch_; }
    void SetBranch(BasicBlock* block) { branch_ = AddSuccessor(branch_, block); }

    std::vector<BasicBlock*>& Predecessors() { return predecessors_; }
    const std::vector<BasicBlock*>& Predecessors() const { return predecessors_; }
    Common::OrderedSet<BasicBlock*>& DominanceFrontiers() { return dominanceFrontiers_; }
    const Common::OrderedSet<BasicBlock*>& DominanceFrontiers() const { return dominanceFrontiers_; }

    // The entry block is its own immediate dominator.
    BasicBlock* ImmediateDominator() const { return immediateDominator_; }
    void SetImmediateDominator(BasicBlock* block) { immediateDominator_ = block; }

    // The block's position in its function's block array.
    int32_t Index() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }

    // Moves this block from old's predecessors to new's; returns new.
    BasicBlock* AddSuccessor(BasicBlock* oldBlock, BasicBlock* newBlock);

    // The last node, or null for an empty block.
    INode* GetLastOp() const;
    // Adds the node at the end, or just before a trailing control-flow operation.
    void Append(INode* node);

    // Compared on the whole value: a flagged instruction is never control flow.
    static bool IsControlFlowInst(Instruction inst);

private:
    NodeList operations_;
    BasicBlock* next_ = nullptr;
    BasicBlock* branch_ = nullptr;
    std::vector<BasicBlock*> predecessors_;
    Common::OrderedSet<BasicBlock*> dominanceFrontiers_;
    BasicBlock* immediateDominator_ = nullptr;
    int32_t index_ = 0;
};

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
