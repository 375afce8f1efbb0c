/*
 * Simplifies a function's tree by moving the value of an assignment into the places that read its
 * destination, then deleting assignments nobody reads. Optimize walks the assignments,
 * CanPropagate decides from the def-use sets and from what the expression reads, and
 * PropagateExpression rewires the users. The checks exist because moving an expression also moves
 * the moment it is evaluated, so memory reads, implicit derivatives and reassigned locals limit
 * how far it may go. Traits of expressions already moved are remembered in a map shared across the
 * walk. Empty if and else blocks are removed last, since dropping assignments can empty them.
 */
#include "Graphics.Shader/StructuredIr/AstOptimizer.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/IntermediateRepresentation/InstructionProperties.h"
#include "Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/StructuredIr/InstructionInfo.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::InstructionProperty;
namespace InstructionProperties = IntermediateRepresentation::InstructionProperties;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::TextureFlags;
namespace InstructionExtensions = IntermediateRepresentation::InstructionExtensions;

namespace {

bool HasSideEffects(IAstNode* node) {
    AstOperation* operation = AsOperation(node);
    if (operation == nullptr) return false;
    return InstructionExtensions::HasSideEffects(operation->Inst());
}

// Tests the root operation alone. CanPropagate refuses such an expression, so this pass does not
// bury one inside another.
bool ReadsActiveLanes(IAstNode* node) {
    AstOperation* operation = AsOperation(node);
    if (operation == nullptr) return false;
    return InstructionProperties::Has(operation->Inst(), InstructionProperty::ReadsActiveLanes);
}

// Tells whether an expression may be repeated at several uses. A negation of a plain operand
// qualifies, but a negation of a sum does not, as the sum would be evaluated again at each use. A
// bare operand gives false and so moves only when it has a single use.
bool IsWorthPropagating(IAstNode* node) {
    AstOperation* operation = AsOperation(node);
    if (operation == nullptr) return false;
    if (operation->Inst() == Instruction::Copy) return true;
    return InstructionInfo::IsUnary(operation->Inst()) && operation->SourcesCount() > 0 &&
           AsOperand(operation->GetSource(0)) != nullptr;
}

// Loads from kinds outside this list are treated as constant for the whole run and may cross
// writes and blocks. A storage kind that shaders can write has to be listed here.
bool IsMutableStorage(StorageKind kind) {
    switch (kind) {
    case StorageKind::Output:
    case StorageKind::OutputPerPatch:
    case StorageKind::StorageBuffer:
    case StorageKind::LocalMemory:
    case StorageKind::SharedMemory:
    case StorageKind::SharedMemory8:
    case StorageKind::SharedMemory16:
    case StorageKind::GlobalMemory:
    case StorageKind::GlobalMemoryS8:
    case StorageKind::GlobalMemoryS16:
    case StorageKind::GlobalMemoryU8:
    case StorageKind::GlobalMemoryU16: return true;
    default: return false;
    }
}

// What an expression reads that pins it to the place where it was written.
struct ExpressionTraits {
    bool readsMutableMemory = false;
    bool usesImplicitDerivatives = false;
    bool readsReassignedLocal = false;

    bool PinsToBlock() const { return readsMutableMemory || usesImplicitDerivatives; }
    void Merge(const ExpressionTraits& other) {
        readsMutableMemory |= other.readsMutableMemory;
        usesImplicitDerivatives |= other.usesImplicitDerivatives;
        readsReassignedLocal |= other.readsReassignedLocal;
    }
};

// The traits of expressions already propagated into later statements, so that a chain of
// single-use values is walked once rather than once per link. The locals such an expression
// reads only lose definitions from here on; it can gain a trait only when an expression that
// pins to its block is propagated into it, and that clears the record.
using KnownTraits = std::unordered_map<IAstNode*, ExpressionTraits>;

// The mask strips modifier flags from the instruction before comparing. A plain sample derives its
// level of detail from neighbouring invocations, so it depends on the control flow around it; one
// with an explicit level, integer coordinates or given derivatives does not.
bool UsesImplicitDerivatives(AstOperation* operation) {
    Instruction op = operation->Inst() & Instruction::Mask;
    if (op == Instruction::Lod || op == Instruction::Ddx || op == Instruction::Ddy) return true;
    AstTextureOperation* texOp = AsTextureOperation(operation);
    if (texOp == nullptr || op != Instruction::TextureSample) return false;
    TextureFlags explicitLod = TextureFlags::LodLevel | TextureFlags::IntCoords | TextureFlags::Derivatives;
    return (texOp->Flags() & explicitLod) == TextureFlags::None;
}

void CollectTraits(IAstNode* node, ExpressionTraits& traits, const KnownTraits& known) {
    if (AstOperand* operand = AsOperand(node)) {
        // One definition, or none, means the value cannot differ between the old place and the new
        // one.
        if (operand->IsLocal() && operand->Defs().size() > 1) traits.readsReassignedLocal = true;
        return;
    }
    AstOperation* operation = AsOperation(node);
    if (operation == nullptr) return;
    if (!known.empty()) {
        auto found = known.find(operation);
        if (found != known.end()) {
            traits.Merge(found->second);
            return;
        }
    }
    if ((operation->Inst() == Instruction::Load && IsMutableStorage(operation->StorageKind())) ||
        operation->Inst() == Instruction::ImageLoad) {
        traits.readsMutableMemory = true;
    }
    if (UsesImplicitDerivatives(operation)) traits.usesImplicitDerivatives = true;
    for (IAstNode* source : operation->Sources()) CollectTraits(source, traits, known);
}

bool WritesMemoryOrSynchronizes(Instruction inst) {
    if (InstructionExtensions::IsAtomic(inst)) return true;
    return InstructionProperties::HasUnflagged(
        inst, InstructionProperty::MemoryWrite | InstructionProperty::Synchronizes | InstructionProperty::SideEffects);
}

// Searches whole subtrees, nested blocks and their conditions included, because a write anywhere
// inside a statement happens before the statement that follows it.
bool ContainsMemoryWrite(IAstNode* node) {
    if (AstBlock* block = AsBlock(node)) {
        if (block->Condition() != nullptr && ContainsMemoryWrite(block->Condition())) return true;
        for (IAstNode* child : *block) {
            if (ContainsMemoryWrite(child)) return true;
        }
        return false;
    }
    if (AstAssignment* assignment = AsAssignment(node)) return ContainsMemoryWrite(assignment->Source());
    AstOperation* operation = AsOperation(node);
    if (operation == nullptr) return false;
    if (WritesMemoryOrSynchronizes(operation->Inst())) return true;
    for (IAstNode* source : operation->Sources()) {
        if (ContainsMemoryWrite(source)) return true;
    }
    return false;
}

// The nodes of an expression that read v directly.
void CollectUsers(IAstNode* expression, AstOperand* v, std::unordered_set<IAstNode*>& users) {
    AstOperation* operation = AsOperation(expression);
    if (operation == nullptr) return;
    for (IAstNode* source : operation->Sources()) {
        if (source == v) {
            users.insert(operation);
        } else {
            CollectUsers(source, v, users);
        }
    }
}

// Only the source of an assignment is searched. A use found nowhere leaves the caller's count
// short, which keeps the expression where it is.
void CollectStatementUsers(IAstNode* statement, AstOperand* v, std::unordered_set<IAstNode*>& users) {
    if (AstAssignment* assignment = AsAssignment(statement)) {
        if (assignment->Source() == v) {
            users.insert(assignment);
        } else {
            CollectUsers(assignment->Source(), v, users);
        }
    } else {
        CollectUsers(statement, v, users);
    }
}

// An expression that reads mutable memory or uses implicit derivatives stays in its block: every
// use must be a later statement of the same block (or the condition of an if there), and a read
// of memory must not pass a statement that writes memory or synchronizes.
bool UsesStayInBlock(AstAssignment* assignment, AstOperand* v, bool stopAtWrites) {
    // Users are counted as distinct nodes, so an operation reading v twice adds one here, just as
    // it is one entry in v's uses. Bodies of nested blocks and loop conditions are not searched; a
    // use there keeps the count below expected and the answer is false.
    std::unordered_set<IAstNode*> users;
    size_t expected = v->Uses().size();
    for (IAstNode* node = AstHelper::Next(assignment); node != nullptr; node = AstHelper::Next(node)) {
        if (AstBlock* block = AsBlock(node)) {
            if (block->Type() == AstBlockType::If) {
                if (block->Condition() == v) {
                    users.insert(block);
                } else {
                    CollectUsers(block->Condition(), v, users);
                }
            }
        } else {
            CollectStatementUsers(node, v, users);
        }
        // This test comes before the write test because a statement evaluates its operands before
        // it writes: a store of v itself may take the load. With two uses, one before a store and
        // one after it, the count is still 1 at the store and the next line refuses.
        if (users.size() == expected) return true;
        if (stopAtWrites && ContainsMemoryWrite(node)) return false;
    }
    return users.size() == expected;
}

bool CanPropagate(AstAssignment* assignment, AstOperand* v, IAstNode* e, const KnownTraits& known,
                  ExpressionTraits& traits) {
    // Needing exactly one definition also rules out destinations that are not locals, as they keep
    // no definitions. With two definitions, a use could see either value.
    if (ReadsActiveLanes(e) || v->Defs().size() != 1) return false;
    for (IAstNode* user : v->Uses()) {
        AstOperation* operation = AsOperation(user);
        if (operation != nullptr && operation->Inst() == Instruction::Call) return false;
    }
    if (v->Uses().size() != 1 && !IsWorthPropagating(e)) return false;

    CollectTraits(e, traits, known);
    // A local written more than once (a phi or goto temp) may change between here and the use.
    if (traits.readsReassignedLocal) return false;
    if (traits.PinsToBlock()) {
        // An expression pinned by derivatives alone may pass memory writes, but still may not
        // leave the block.
        return UsesStayInBlock(assignment, v, traits.readsMutableMemory);
    }
    return true;
}

void ReplaceUse(IAstNode* user, AstOperand* v, IAstNode* e) {
    if (AstBlock* block = AsBlock(user)) {
        if (block->Condition() == v) block->SetCondition(e);
    } else if (AstOperation* operation = AsOperation(user)) {
        // Goes through all positions because v can be read more than once, as in v * v; the first
        // replacement already drops the use, so the use set could not lead to the second.
        for (int32_t i = 0; i < operation->SourcesCount(); i++) {
            if (operation->GetSource(i) == v) operation->SetSource(i, e);
        }
    } else if (AstAssignment* assignment = AsAssignment(user)) {
        if (assignment->Source() == v) assignment->SetSource(e);
    }
}

// Only operations can be part of a recorded expression; a block condition or the direct source of
// an assignment cannot.
bool HasOperationUser(AstOperand* v) {
    for (IAstNode* user : v->Uses()) {
        if (AsOperation(user) != nullptr) return true;
    }
    return false;
}

} // namespace

void AstOptimizer::Optimize(StructuredProgramContext& context) {
    StructuredFunction* function = context.CurrentFunction;
    AstBlock* mainBlock = function->MainBlock();
    if (!context.DebugMode) {
        AstBlockVisitor visitor(mainBlock);
        KnownTraits known;
        for (IAstNode* node : visitor.Visit()) {
            AstAssignment* assignment = AsAssignment(node);
            if (assignment == nullptr) continue;
            AstOperand* v = AsOperand(assignment->Destination());
            if (v == nullptr) continue;
            IAstNode* e = assignment->Source();
            bool sideEffects = HasSideEffects(e);
            ExpressionTraits traits;
            if (!sideEffects && CanPropagate(assignment, v, e, known, traits)) {
                // Must run before the propagation, which empties the uses that HasOperationUser
                // inspects. The record is cleared because the user may lie inside a recorded
                // expression that now gains a pinning trait.
                if (traits.PinsToBlock() && HasOperationUser(v)) known.clear();
                PropagateExpression(v, e);
                if (AsOperation(e) != nullptr) known.insert_or_assign(e, traits);
            }
            // Tested after propagation, which is what usually empties the uses. A destination that
            // is not a local keeps no uses, so its empty set proves nothing and the assignment
            // stays. An expression with side effects stays too, even when its result is unread.
            if (v->IsLocal() && !sideEffects && v->Uses().empty()) {
                assignment->Parent()->Remove(assignment);
                v->Defs().Remove(assignment);
                // A local with two assignments survives the loss of one and leaves the function's
                // locals with the last.
                if (v->Defs().empty()) function->Locals().Remove(v);
            }
        }
    }
    RemoveEmptyBlocks(mainBlock);
}

// Makes no legality checks; those belong to the caller. The same e node is placed under each user
// rather than a copy, so with several uses the expression becomes shared. The assignment to v also
// stays until the caller removes it.
void AstOptimizer::PropagateExpression(AstOperand* v, IAstNode* e) {
    // Each replacement drops the user from v's uses, so the walk needs its own copy of them;
    // most values have a single use, which needs none.
    if (v->Uses().size() == 1) {
        ReplaceUse(v->Uses().At(0), v, e);
        return;
    }
    std::vector<IAstNode*> users = v->Uses().Items();
    for (IAstNode* user : users) ReplaceUse(user, v, e);
}

void AstOptimizer::RemoveEmptyBlocks(AstBlock* mainBlock) {
    std::deque<AstBlock*> pending{mainBlock};
    while (!pending.empty()) {
        AstBlock* block = pending.front();
        pending.pop_front();
        for (IAstNode* child : *block) {
            if (AstBlock* childBlock = AsBlock(child)) pending.push_back(childBlock);
        }
        AstBlock* parent = block->Parent();
        // The main block has no parent and is kept even when empty.
        if (parent == nullptr || !block->Empty()) continue;
        if (block->Type() == AstBlockType::If) {
            // An else cannot stand without its if, so it takes over with the opposite condition:
            // "if (a) {} else { x }" becomes "if (!a) { x }". This must happen while the if is
            // still linked and still has its condition. If the else is empty as well, it is
            // removed as an if when its turn comes.
            AstBlock* next = AsBlock(AstHelper::Next(block));
            if (next != nullptr && next->Type() == AstBlockType::Else) {
                next->SetType(AstBlockType::If);
                next->SetCondition(AstHelper::InverseCond(block->Condition()));
            }
            // Releases the block's use of the condition, so that a removed block does not count as
            // a reader.
            block->SetCondition(nullptr);
            parent->Remove(block);
        } else if (block->Type() == AstBlockType::Else) {
            parent->Remove(block);
        }
    }
}

} // namespace Ferrow::Graphics::Shader::StructuredIr
