#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::Translation {

// The basic blocks of one function, cut from the emitters' flat operation list, with a
// depth-first post order of the blocks (entry last).
class ControlFlowGraph {
public:
    // Blocks are made in the current arena. Blocks that the entry does not reach are unlinked and
    // dropped, and the entry never has predecessors: a function that starts at a branch target
    // gets an empty block ahead of it, so its inputs have a place to enter.
    static ControlFlowGraph Create(std::span<IntermediateRepresentation::Operation* const> operations);

    explicit ControlFlowGraph(std::vector<IntermediateRepresentation::BasicBlock*> blocks);

    const std::vector<IntermediateRepresentation::BasicBlock*>& Blocks() const { return blocks_; }
    const std::vector<IntermediateRepresentation::BasicBlock*>& PostOrder() const { return postOrder_; }
    // Indexed by block index; 0 for a block the walk does not reach.
    const std::vector<int32_t>& PostOrderIndex() const { return postOrderIndex_; }

    // Branch, Discard and Return (whole value) suppress the fall-through edge.
    static bool EndsWithUnconditionalInst(const IntermediateRepresentation::INode* node);

private:
    std::vector<IntermediateRepresentation::BasicBlock*> blocks_;
    std::vector<IntermediateRepresentation::BasicBlock*> postOrder_;
    std::vector<int32_t> postOrderIndex_;
};

} // namespace Ferrow::Graphics::Shader::Translation
