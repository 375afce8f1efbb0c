/*
 * Shared queries and edits on the graph of operands and nodes. The comparisons build on each
 * other: equal operands make equal source lists, those make equal conditions, and those let
 * FindLastOperation see through a phi. They are cautious, so false means only that equality was
 * not established. DeleteNode and ReplaceUses are the ones that change the graph, and they do so
 * through the source setters to keep use links in step.
 */
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

Operation* Utils::DefiningOperation(const Operand* operand) {
    // A null operand gives null, and so does a value defined by a phi, so callers need just one
    // test.
    return operand != nullptr ? AsOperation(operand->DefiningNode()) : nullptr;
}

bool Utils::IsInputLoad(const INode* node) {
    const Operation* operation = AsOperation(const_cast<INode*>(node));
    return operation != nullptr && operation->Inst() == Instruction::Load &&
           operation->StorageKind() == StorageKind::Input;
}

bool Utils::IsInputLoad(const INode* node, IoVariable variable, int component) {
    if (!IsInputLoad(node)) return false;
    const Operation* operation = static_cast<const Operation*>(node);
    // Only the plain form of variable and component matches; a load with any further source is
    // rejected.
    if (operation->SourcesCount() != 2) return false;
    const Operand* var = operation->GetSource(0);
    const Operand* comp = operation->GetSource(1);
    return var->Type() == OperandType::Constant && var->Value() == Common::ToUnderlying(variable) &&
           comp->Type() == OperandType::Constant && comp->Value() == component;
}

bool Utils::IsSameOperand(const Operand* a, const Operand* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    if (a->Type() != b->Type() || a->Value() != b->Value()) return false;
    // Constants and constant-buffer words are the same when their values are. Local variables are
    // the same only as the same object, which the first line has settled.
    return a->Type() == OperandType::Constant || a->Type() == OperandType::ConstantBuffer;
}

bool Utils::AreAllSourcesEqual(const Operation* x, const Operation* y) {
    if (x->SourcesCount() != y->SourcesCount()) return false;
    for (int i = 0; i < x->SourcesCount(); i++) {
        // Sources are compared by position, so a + b and b + a count as different.
        if (!IsSameOperand(x->GetSource(i), y->GetSource(i))) return false;
    }
    return true;
}

bool Utils::AreAllSourcesTheSameOperand(const INode* node) {
    int count = node->SourcesCount();
    // True for a node with no sources as well, so a caller that goes on to read source 0 must
    // check the count itself.
    if (count < 2) return true;
    const Operand* first = node->GetSource(0);
    for (int i = 1; i < count; i++) {
        if (!IsSameOperand(first, node->GetSource(i))) return false;
    }
    return true;
}

Operation* Utils::FindBranchSource(BasicBlock* block) {
    for (BasicBlock* predecessor : block->Predecessors()) {
        Operation* last = AsOperation(predecessor->GetLastOp());
        // Requiring Next() to be this block ties the branch to one of its two outcomes. Without
        // it, blocks on opposite sides of one branch would seem to share a condition.
        if (last == nullptr || predecessor->Next() != block) continue;
        if (last->Inst() == Instruction::BranchIfFalse || last->Inst() == Instruction::BranchIfTrue) return last;
    }
    return nullptr;
}

bool Utils::IsSameCondition(const Operand* a, const Operand* b) {
    if (a == b) return true;
    const Operation* x = DefiningOperation(a);
    const Operation* y = DefiningOperation(b);
    // Looks one level deep: two comparisons match when they read the same operands, not when their
    // operands were computed separately by equal operations.
    return x != nullptr && y != nullptr && x->Inst() == y->Inst() && AreAllSourcesEqual(x, y);
}

bool Utils::BlockConditionsMatch(BasicBlock* current, BasicBlock* query) {
    const Operation* currentBranch = FindBranchSource(current);
    const Operation* queryBranch = FindBranchSource(query);
    if (currentBranch == nullptr || queryBranch == nullptr) return false;
    // BranchIfTrue and BranchIfFalse on one value guard opposite cases, so they must not match.
    if (currentBranch->Inst() != queryBranch->Inst()) return false;
    if (currentBranch->SourcesCount() < 1 || queryBranch->SourcesCount() < 1) return false;
    return IsSameCondition(currentBranch->GetSource(0), queryBranch->GetSource(0));
}

namespace {

// Whether every source of the phi but the one at `skip` is undefined or `value` itself.
bool OthersUndefinedOr(const PhiNode* phi, int skip, const Operand* value) {
    for (int i = 0; i < phi->SourcesCount(); i++) {
        const Operand* operand = phi->GetSource(i);
        if (i != skip && operand != value && operand->Type() != OperandType::Undefined) return false;
    }
    return true;
}

} // namespace

// Returns the value a phi is known to deliver in this block, or source itself when it is no phi or
// nothing can be decided.
Operand* Utils::FindLastOperation(Operand* source, BasicBlock* block, bool recurse) {
    PhiNode* phi = AsPhi(source->DefiningNode());
    if (phi == nullptr) return source;

    int count = phi->SourcesCount();
    int undefinedCount = 0;
    // Sources are tried from last to first, so the later one wins when several match.
    for (int i = count - 1; i >= 0; i--) {
        BasicBlock* predecessor = phi->GetBlock(i);
        Operand* operand = phi->GetSource(i);
        // This predecessor is guarded by the same condition as the block, so its value is the one
        // that arrives when the block runs.
        if (BlockConditionsMatch(block, predecessor)) return operand;
        if (recurse && AsPhi(operand->DefiningNode()) != nullptr) {
            // The inner phi's value is the one that arrives only when no other source of this
            // phi can bring a value of its own (a predicated write chained to the next one).
            Operand* found = FindLastOperation(operand, block, false);
            if (found != operand && OthersUndefinedOr(phi, i, found)) return found;
        } else if (operand->Type() == OperandType::Undefined) {
            undefinedCount++;
        }
    }

    // Exactly one defined source remains: for {undefined, a, undefined} the count is 2 of 3, and a
    // is returned. An empty phi never gets here, as 0 is not -1.
    if (undefinedCount == count - 1) {
        for (int i = count - 1; i >= 0; i--) {
            Operand* operand = phi->GetSource(i);
            if (operand->Type() != OperandType::Undefined) return operand;
        }
    }
    return source;
}

Utils::NodeIterator Utils::DeleteNode(BasicBlock* block, NodeIterator node) {
    // Read before the erase, which invalidates the iterator.
    Operation* operation = AsOperation(*node);
    NodeIterator next = block->Operations().erase(node);
    if (operation != nullptr) {
        for (int i = 0; i < operation->SourcesCount(); i++) {
            // Clearing the sources removes this operation from their use sets, so a value read
            // only here can be recognised as dead.
            operation->SetSource(i, nullptr);
        }
        operation->SetDest(nullptr);
    }
    return next;
}

bool Utils::IsConstant(const Operand* operand, int32_t value) {
    return operand->Type() == OperandType::Constant && operand->Value() == value;
}

void Utils::TakeUses(const Operand* operand, UseSnapshot& snapshot) {
    // Clearing first lets a caller reuse one snapshot.
    snapshot.clear();
    for (INode* use : operand->Uses()) snapshot.push_back(use);
}

void Utils::ReplaceUses(Operand* from, Operand* to) {
    UseSnapshot uses;
    TakeUses(from, uses);
    // Every reader leaves from: emptying its set at once spares finding and removing each.
    if (from != to) from->Uses().Clear();
    for (INode* use : uses) {
        // A reader can hold the operand in several places, as in from + from, so every source is
        // checked.
        ForEachSource(use, [&](int i, Operand* source) {
            if (source == from) use->SetSource(i, to);
        });
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
