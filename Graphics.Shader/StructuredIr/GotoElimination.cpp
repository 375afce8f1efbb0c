/*
 * Replaces gotos and labels with ifs, elses and do-while loops. For each goto, the goto node is
 * moved through the tree until it shares a block with its label: outward while neither block
 * contains the other, then further out or inward. Once they are together, a backward jump becomes
 * a do-while from label to goto, and a forward jump becomes an if with the inverse condition
 * around the skipped statements. The goto node marks the current position throughout and is
 * removed last. Each move guards the statements it passes, so they still do not run when the jump
 * is taken.
 */
#include "Graphics.Shader/StructuredIr/GotoElimination.h"

#include <span>
#include <unordered_set>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;

namespace {

AstBlock* ParentBlock(IAstNode* node) { return node->Parent(); }

// The outermost block has level 1, and each nesting step adds one.
int Level(AstBlock* block) {
    int level = 0;
    for (; block != nullptr; block = block->Parent()) level++;
    return level;
}

AstBlock* Ancestor(AstBlock* block, int steps) {
    for (; steps > 0; steps--) block = block->Parent();
    return block;
}

// True when one block strictly contains the other. A block is not related to itself, so callers
// compare for equality separately.
bool DirectlyRelated(AstBlock* a, AstBlock* b, int levelA, int levelB) {
    if (levelA == levelB) return false;
    if (levelA > levelB) return Ancestor(a, levelA - levelB) == b;
    return Ancestor(b, levelB - levelA) == a;
}

// The blocks from inner up to, not including, outer; innermost first.
std::vector<AstBlock*> BackwardsPath(AstBlock* outer, AstBlock* inner) {
    std::vector<AstBlock*> path;
    for (AstBlock* block = inner; block != outer; block = block->Parent()) {
        if (block == nullptr) throw Common::InvalidOperationException("The label is not inside the goto's block.");
        path.push_back(block);
    }
    return path;
}

bool IsLogicalNot(IAstNode* node) {
    AstOperation* operation = AsOperation(node);
    return operation != nullptr && operation->Inst() == Instruction::LogicalNot && operation->SourcesCount() == 1;
}

// Conditions are compared by node identity. Inverting a condition can make a new node each time,
// so two negations match when they negate the same node.
bool IsSameCond(IAstNode* a, IAstNode* b) {
    if (IsLogicalNot(a)) return IsLogicalNot(b) && AsOperation(a)->GetSource(0) == AsOperation(b)->GetSource(0);
    return a == b;
}

bool BlockMatches(IAstNode* node, AstBlockType type, IAstNode* cond) {
    AstBlock* block = AsBlock(node);
    return block != nullptr && block->Type() == type && IsSameCond(block->Condition(), cond);
}

// Follows the first sources down and compares the second source at each step: for c in ((x || c)
// || d), d fails and c then matches. The leftmost term is not compared.
bool ContainsCondComb(IAstNode* cond, Instruction op, IAstNode* c) {
    for (AstOperation* operation = AsOperation(cond); operation != nullptr && operation->SourcesCount() == 2;
         operation = AsOperation(operation->GetSource(0))) {
        if (operation->Inst() == op && IsSameCond(operation->GetSource(1), c)) return true;
    }
    return false;
}

// Drops a condition node that was made but not used, so it leaves no use behind.
void Discard(IAstNode* cond, IAstNode* c) {
    if (cond != c) AstHelper::RemoveUse(c, cond);
}

AstOperation* NewOperation(Instruction inst);

// The breaks and continues in a loop's body that belong to an enclosing loop.
void CollectEscapes(AstBlock* block, std::vector<AstOperation*>& escapes) {
    for (IAstNode* node : *block) {
        if (AstBlock* child = AsBlock(node)) {
            // Jumps inside a nested do-while belong to that loop and are unaffected.
            if (child->Type() != AstBlockType::DoWhile) CollectEscapes(child, escapes);
            continue;
        }
        AstOperation* operation = AsOperation(node);
        if (operation != nullptr &&
            (operation->Inst() == Instruction::LoopBreak || operation->Inst() == Instruction::LoopContinue)) {
            escapes.push_back(operation);
        }
    }
}

// A loop made around statements that already break out of (or continue) an enclosing loop would
// catch those jumps. Each such jump now leaves the new loop, and right after it the same guard
// repeats the jump; the guard is a goto temp, which stays set until its label.
void KeepEscapesOutside(AstBlock* loop) {
    // Collected before any change, because the loop below edits the blocks that were searched.
    std::vector<AstOperation*> escapes;
    CollectEscapes(loop, escapes);
    IAstNode* after = loop;
    for (AstOperation* escape : escapes) {
        AstBlock* guard = escape->Parent();
        if (guard->Type() != AstBlockType::If || guard->Condition() == nullptr) {
            throw Common::InvalidOperationException("A loop exit without its guard.");
        }
        // For example, "if (t) continue;" becomes "if (t) break;" inside the new loop, with "if
        // (t) continue;" right after it. A break stays as it is and is only repeated.
        if (escape->Inst() == Instruction::LoopContinue) {
            guard->AddBefore(escape, NewOperation(Instruction::LoopBreak));
            guard->Remove(escape);
        }
        AstBlock* repeat = Common::Arena::Current().New<AstBlock>(AstBlockType::If, guard->Condition());
        repeat->AddFirst(NewOperation(escape->Inst()));
        loop->Parent()->AddAfter(after, repeat);
        // Advancing the anchor keeps the repeated guards in the order of the original jumps.
        after = repeat;
    }
}

// Wraps the statements from first up to, not including, last; a null last means to the end of the
// block. An empty range makes no block and returns null. For an if the condition is inverted,
// since the statements are those a taken jump skips.
AstBlock* Enclose(AstBlock* block, AstBlockType type, IAstNode* cond, IAstNode* first, IAstNode* last) {
    if (first == last) return nullptr;
    for (IAstNode* node = first; node != last; node = AstHelper::Next(node)) {
        if (node == nullptr) throw Common::InvalidOperationException("The statements to enclose are out of order.");
    }
    IAstNode* condition = type == AstBlockType::If ? AstHelper::InverseCond(cond) : cond;
    // A range that is already one block of the same type and condition is reused instead of being
    // nested in another.
    if (first != nullptr && AstHelper::Next(first) == last && BlockMatches(first, type, condition)) {
        Discard(condition, cond);
        return AsBlock(first);
    }
    AstBlock* newBlock = Common::Arena::Current().New<AstBlock>(type, condition);
    block->AddBefore(first, newBlock);
    for (IAstNode* node = first; node != last;) {
        // The successor is read first because removing the node unlinks it from this block.
        IAstNode* next = AstHelper::Next(node);
        block->Remove(node);
        newBlock->AddLast(node);
        node = next;
    }
    if (type == AstBlockType::DoWhile) KeepEscapesOutside(newBlock);
    return newBlock;
}

AstOperation* NewOperation(Instruction inst) {
    return Common::Arena::Current().New<AstOperation>(inst, std::span<IAstNode* const>{});
}

void EncloseSingleInst(GotoStatement& gs, Instruction inst) {
    AstBlock* block = ParentBlock(gs.Goto);
    AstBlock* ifBlock = Common::Arena::Current().New<AstBlock>(AstBlockType::If, gs.Condition());
    block->AddAfter(gs.Goto, ifBlock);
    ifBlock->AddFirst(NewOperation(inst));
}

// When the label starts an existing loop, no second loop is made. The jump becomes "if (c)
// continue;", and since a continue in a do-while still tests the condition, c is added to it:
// "while (d)" turns into "while (d || c)". If the goto is the last statement and the loop already
// repeats on c, neither is needed.
AstBlock* EncloseDoWhile(GotoStatement& gs, AstBlock* block, IAstNode* node) {
    IAstNode* c = gs.Condition();
    if (block->Type() == AstBlockType::DoWhile && node == block->First()) {
        bool loopsOnC = IsSameCond(block->Condition(), c);
        if (!(gs.Goto == block->Last() && loopsOnC)) EncloseSingleInst(gs, Instruction::LoopContinue);
        if (!loopsOnC && !ContainsCondComb(block->Condition(), Instruction::LogicalOr, c)) block->OrCondition(c);
        return block;
    }
    return Enclose(block, AstBlockType::DoWhile, c, node, gs.Goto);
}

void MoveGoto(GotoStatement& gs, AstBlock* block, IAstNode* after) {
    ParentBlock(gs.Goto)->Remove(gs.Goto);
    block->AddAfter(after, gs.Goto);
}

AstBlock* IfBeforeElse(AstBlock* elseBlock) {
    AstBlock* ifBlock = AsBlock(AstHelper::Previous(elseBlock));
    if (ifBlock == nullptr || ifBlock->Type() != AstBlockType::If) {
        throw Common::InvalidOperationException("Found an else without a matching if.");
    }
    return ifBlock;
}

using LabelSet = std::unordered_set<IAstNode*>;

bool ContainsLabel(AstBlock* block, const LabelSet& labels) {
    for (IAstNode* node : *block) {
        if (labels.contains(node)) return true;
        AstBlock* child = AsBlock(node);
        if (child != nullptr && ContainsLabel(child, labels)) return true;
    }
    return false;
}

void MoveOutward(GotoStatement& gs, int fromLevel, int toLevel, const LabelSet& labels) {
    AstBlock* origin = ParentBlock(gs.Goto);
    IAstNode* c = gs.Condition();

    // Loops first: each one left is replaced inside by "if (c) break;".
    int reached = fromLevel;
    AstBlock* block = origin;
    for (int level = fromLevel; level > toLevel; level--) {
        if (block->Type() == AstBlockType::DoWhile) {
            // The break also leaves any ifs between the goto and the loop, so those levels need no
            // guards of their own. With a start at level 5 and a loop at level 4, the goto lands
            // at level 3.
            EncloseSingleInst(gs, Instruction::LoopBreak);
            MoveGoto(gs, block->Parent(), block);
            reached = level - 1;
        }
        block = block->Parent();
    }

    // An if that holds a label can be entered by a jump that skips this goto; what follows the
    // if must then still run, so it cannot become the if's else.
    bool unconditionalFromIf =
        gs.Goto->Inst() == Instruction::Branch && origin->Type() == AstBlockType::If && !ContainsLabel(origin, labels);

    for (; reached > toLevel; reached--) {
        AstBlock* q = ParentBlock(gs.Goto);
        Enclose(q, AstBlockType::If, c, AstHelper::Next(gs.Goto), nullptr);
        AstBlock* parent = q->Parent();
        AstBlock* following = AsBlock(AstHelper::Next(q));
        // The goto must go behind the else, because an else has to directly follow its if.
        IAstNode* anchor = following != nullptr && following->Type() == AstBlockType::Else ? following : q;
        MoveGoto(gs, parent, anchor);

        if (unconditionalFromIf && anchor == origin) {
            // The jump is always taken when the if runs, so what follows up to the label is its else.
            bool labelHere = ParentBlock(gs.Label) == parent && !gs.IsLoop;
            AstBlock* elseBlock =
                Enclose(parent, AstBlockType::Else, nullptr, AstHelper::Next(gs.Goto), labelHere ? gs.Label : nullptr);
            if (elseBlock != nullptr) MoveGoto(gs, parent, elseBlock);
        }
    }
}

void MoveInward(GotoStatement& gs) {
    IAstNode* c = gs.Condition();
    std::vector<AstBlock*> path = BackwardsPath(ParentBlock(gs.Goto), ParentBlock(gs.Label));
    // Goes from the outermost block to the innermost, entering one level per step.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        AstBlock* p = *it;
        AstBlock* target = p;
        if (p->Type() == AstBlockType::If) {
            // The block must also be entered when the jump is taken, so its condition is widened
            // with c unless it already has it. A do-while needs no such change, as its body is
            // entered anyway.
            if (!ContainsCondComb(p->Condition(), Instruction::LogicalOr, c)) p->OrCondition(c);
        } else if (p->Type() == AstBlockType::Else) {
            // An else is entered by making its if fail when c holds. The skipped range then ends
            // before that if, which keeps the pair together.
            target = IfBeforeElse(p);
            IAstNode* notC = AstHelper::InverseCond(c);
            if (ContainsCondComb(target->Condition(), Instruction::LogicalAnd, notC)) {
                Discard(notC, c);
            } else {
                target->AndCondition(notC);
            }
        }
        AstBlock* block = ParentBlock(gs.Goto);
        Enclose(block, AstBlockType::If, c, AstHelper::Next(gs.Goto), target);
        block->Remove(gs.Goto);
        p->AddFirst(gs.Goto);
    }
}

// Handles a label that lies before the goto but in a deeper block. The statements from the block
// holding the label up to the goto become a do-while on c, and the goto moves to the start of that
// loop. The jump now points forward, so IsLoop is cleared and MoveInward can finish it. The path
// must not be empty, which the caller ensures by calling only when the label is deeper.
void Lift(GotoStatement& gs) {
    std::vector<AstBlock*> path = BackwardsPath(ParentBlock(gs.Goto), ParentBlock(gs.Label));
    AstBlock* outermost = path.back();
    if (outermost->Type() == AstBlockType::Else) outermost = IfBeforeElse(outermost);
    AstBlock* loop = EncloseDoWhile(gs, ParentBlock(gs.Goto), outermost);
    ParentBlock(gs.Goto)->Remove(gs.Goto);
    loop->AddFirst(gs.Goto);
    gs.IsLoop = false;
}

void EliminateOne(GotoStatement& gs, const LabelSet& labels) {
    AstBlock* gBlock = ParentBlock(gs.Goto);
    AstBlock* lBlock = ParentBlock(gs.Label);
    int gLevel = Level(gBlock);
    int lLevel = Level(lBlock);

    if (gBlock != lBlock && !DirectlyRelated(gBlock, lBlock, gLevel, lLevel)) {
        AstBlock* related = gBlock;
        int relatedLevel = gLevel;
        // Climbs until the block contains the label's block. For two sibling blocks at level 3,
        // one step reaches their parent at level 2. The outermost block contains them all, so the
        // search ends there at the latest.
        do {
            related = related->Parent();
            relatedLevel--;
        } while (!DirectlyRelated(related, lBlock, relatedLevel, lLevel));

        MoveOutward(gs, gLevel, relatedLevel, labels);
        gBlock = related;
        gLevel = relatedLevel;

        // The label may have ended up in an else made while moving out; it then lies behind.
        AstBlock* elseBlock = AsBlock(AstHelper::Previous(gs.Goto));
        if (elseBlock != nullptr && elseBlock->Type() == AstBlockType::Else) {
            lBlock = ParentBlock(gs.Label);
            lLevel = Level(lBlock);
            if (elseBlock == lBlock || DirectlyRelated(elseBlock, lBlock, gLevel + 1, lLevel)) gs.IsLoop = true;
        }
    }

    // Looked up again because moving outward can wrap the label in a new block, which changes both
    // its parent and its level.
    lBlock = ParentBlock(gs.Label);
    lLevel = Level(lBlock);
    if (gBlock != lBlock && DirectlyRelated(gBlock, lBlock, gLevel, lLevel)) {
        if (lLevel < gLevel) {
            MoveOutward(gs, gLevel, lLevel, labels);
        } else {
            if (gs.IsLoop) Lift(gs);
            MoveInward(gs);
        }
    }

    AstBlock* block = ParentBlock(gs.Goto);
    if (gs.IsLoop) {
        EncloseDoWhile(gs, block, gs.Label);
    } else {
        Enclose(block, AstBlockType::If, gs.Condition(), AstHelper::Next(gs.Goto), gs.Label);
    }
    // The goto goes last, since it was the boundary of the range just enclosed.
    block->Remove(gs.Goto);
}

} // namespace

void GotoElimination::Eliminate(std::span<GotoStatement> gotos) {
    // Holds the labels of all gotos, not just the current one, because a jump into an if from any
    // of them matters when choosing an else.
    LabelSet labels;
    for (const GotoStatement& gs : gotos) labels.insert(gs.Label);
    // Works from the last goto to the first and updates the caller's entries in place.
    for (auto it = gotos.rbegin(); it != gotos.rend(); ++it) {
        EliminateOne(*it, labels);
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
