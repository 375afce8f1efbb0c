/*
 * Keeps the links between blocks consistent and places nodes relative to a block's final branch.
 * SetNext and SetBranch both go through AddSuccessor, which edits the predecessor lists of the old
 * and the new target.
 */
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"

#include <algorithm>
#include <iterator>

#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

BasicBlock* BasicBlock::AddSuccessor(BasicBlock* oldBlock, BasicBlock* newBlock) {
    if (oldBlock != nullptr) {
        auto& predecessors = oldBlock->predecessors_;
        auto it = std::find(predecessors.begin(), predecessors.end(), this);
        // Erases one entry only: when next and branch lead to the same block, it lists this block
        // twice, and the other edge must survive.
        if (it != predecessors.end()) predecessors.erase(it);
    }
    if (newBlock != nullptr) newBlock->predecessors_.push_back(this);
    return newBlock;
}

INode* BasicBlock::GetLastOp() const { return operations_.empty() ? nullptr : operations_.back(); }

void BasicBlock::Append(INode* node) {
    Operation* last = AsOperation(GetLastOp());
    if (last != nullptr && IsControlFlowInst(last->Inst())) {
        // Inserting before the branch keeps it last, where GetLastOp finds it.
        operations_.insert(std::prev(operations_.end()), node);
    } else {
        operations_.push_back(node);
    }
}

bool BasicBlock::IsControlFlowInst(Instruction inst) {
    return InstructionProperties::HasUnflagged(inst, InstructionProperty::ControlFlow);
}

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
