/*
 * Decides whether a block's closing branch can go because falling through leads to the same place.
 * RunPass finds the next non-empty block, checks that it opens with an unconditional branch to the
 * same label, and then asks whether the target's phis receive equal values from both predecessors.
 * It only unlinks the target and reports the result; the branch operation itself stays in the
 * block.
 */
#include "Graphics.Shader/Translation/Optimizations/BranchElimination.h"

#include <unordered_set>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// Null means the phi has no entry for this predecessor. SameValue treats two nulls as equal, so a
// phi that knows neither block does not keep the branch.
const Operand* PhiSourceFor(const PhiNode* phi, const BasicBlock* predecessor) {
    for (const PhiNode::PhiSource& source : phi->Sources()) {
        if (source.Block == predecessor) return source.Operand;
    }
    return nullptr;
}

} // namespace

bool BranchElimination::RunPass(BasicBlock* block) {
    if (block->Branch() == nullptr) return false;
    if (AsOperation(block->GetLastOp()) == nullptr) return false;
    if (!IsRedundantBranch(block, Next(block))) return false;
    // Cleared only after the test, since IsRedundantBranch reads block->Branch() as the target
    // whose phis are compared.
    block->SetBranch(nullptr);
    return true;
}

bool BranchElimination::IsRedundantBranch(BasicBlock* block, BasicBlock* next) {
    if (next == nullptr) return false;
    // The block must not be empty here, which Next ensures. The branch has to be its first
    // operation: anything before it would start to run on the path that used to jump over it.
    const Operation* nextBranch = AsOperation(next->Operations().front());
    if (nextBranch == nullptr || nextBranch->Inst() != Instruction::Branch) return false;
    const Operation* branch = AsOperation(block->GetLastOp());
    if (branch == nullptr || branch->Dest() == nullptr || nextBranch->Dest() != branch->Dest()) return false;
    return PhisAgree(block->Branch(), block, next);
}

bool BranchElimination::PhisAgree(BasicBlock* target, BasicBlock* block, BasicBlock* next) {
    if (target == nullptr) return false;
    for (INode* node : target->Operations()) {
        const PhiNode* phi = AsPhi(node);
        if (phi == nullptr) continue;
        if (!SameValue(PhiSourceFor(phi, block), PhiSourceFor(phi, next))) return false;
    }
    return true;
}

bool BranchElimination::SameValue(const Operand* a, const Operand* b) {
    // Locals match by identity, while constants also match by value: two separate operands that
    // both hold 5 agree.
    if (a == b) return true;
    return a != nullptr && b != nullptr && a->Type() == OperandType::Constant && b->Type() == OperandType::Constant &&
           a->Value() == b->Value();
}

BasicBlock* BranchElimination::Next(BasicBlock* block) {
    std::unordered_set<BasicBlock*> seen;
    BasicBlock* next = block->Next();
    while (next != nullptr && next->Operations().empty()) {
        if (next->Branch() != nullptr) {
            throw Common::InvalidOperationException("Found a bogus empty block that \"ends with a branch\".");
        }
        // Empty blocks falling through in a circle lead nowhere.
        if (!seen.insert(next).second) return nullptr;
        next = next->Next();
    }
    return next;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
