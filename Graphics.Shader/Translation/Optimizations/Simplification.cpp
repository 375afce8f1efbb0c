/*
 * Dispatches on the instruction and turns operations whose result is already at hand into a Copy,
 * in place, so that destinations and their readers stay valid. The helpers leave an operation
 * alone when it has too few sources or does not match. None of them adds or deletes a node; the
 * copies are left for copy propagation. The xor swap is the exception in reach: it also rewrites
 * the two operations that define its sources.
 */
#include "Graphics.Shader/Translation/Optimizations/Simplification.h"

#include <utility>

#include "Graphics.Shader/IntermediateRepresentation/InstructionExtensions.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

// Source 1 is the identity of the operation: x op identity is x.
void TryEliminateBinaryOpRight(Operation* operation, int32_t identity) {
    if (operation->SourcesCount() < 2) return;
    // Only the right side is tested because these operations do not commute: x - 0 is x, but 0 - x
    // is not.
    if (Simplification::IsConstEqual(operation->GetSource(1), identity)) {
        operation->TurnInto(Instruction::Copy, operation->GetSource(0));
    }
}

} // namespace

void Simplification::RunPass(Operation* operation) {
    switch (operation->Inst()) {
    case Instruction::Add: TryEliminateBinaryOpCommutative(operation, 0); break;
    case Instruction::BitwiseAnd: TryEliminateBitwiseAnd(operation); break;
    case Instruction::BitwiseExclusiveOr:
        // The swap is tried first; the test for a zero operand runs only if it did not match.
        if (!TryEliminateXorSwap(operation)) TryEliminateBinaryOpCommutative(operation, 0);
        break;
    case Instruction::BitwiseOr: TryEliminateBitwiseOr(operation); break;
    case Instruction::CompareNotEqual: TryEliminateCompareNotEqual(operation); break;
    case Instruction::ConditionalSelect: TryEliminateConditionalSelect(operation); break;
    case Instruction::Divide: TryEliminateBinaryOpRight(operation, 1); break;
    case Instruction::Multiply: TryEliminateBinaryOpCommutative(operation, 1); break;
    case Instruction::ShiftLeft:
    case Instruction::ShiftRightS32:
    case Instruction::ShiftRightU32:
    case Instruction::Subtract: TryEliminateBinaryOpRight(operation, 0); break;
    default: break;
    }
}

void Simplification::TryEliminateBitwiseAnd(Operation* operation) {
    if (operation->SourcesCount() < 2) return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    // -1 has all bits set, so it is the identity of AND, and 0 absorbs. For -1 & 0 this first
    // branch copies y, which is 0, the same result the last branch would give.
    if (IsConstEqual(x, -1)) {
        operation->TurnInto(Instruction::Copy, y);
    } else if (IsConstEqual(y, -1)) {
        operation->TurnInto(Instruction::Copy, x);
    } else if (IsConstEqual(x, 0) || IsConstEqual(y, 0)) {
        operation->TurnInto(Instruction::Copy, OperandHelper::Constant(0));
    }
}

bool Simplification::TryEliminateXorSwap(Operation* xorOp) {
    if (xorOp->SourcesCount() < 2) return false;
    Operand* x = xorOp->GetSource(0);
    Operand* y = xorOp->GetSource(1);
    // x is about to change from p ^ q to q, so it may have no readers beyond the two being
    // rewritten with it. The Contains tests below confirm that it is those two.
    if (x->Uses().size() != 2) return false;

    Operation* first = Utils::DefiningOperation(x);
    Operation* second = Utils::DefiningOperation(y);
    if (first == nullptr || second == nullptr || first == second) return false;
    if (first->Inst() != Instruction::BitwiseExclusiveOr || second->Inst() != Instruction::BitwiseExclusiveOr) {
        return false;
    }
    if (first->SourcesCount() < 2 || second->SourcesCount() < 2) return false;
    // The match depends on source order: the second xor must read x first and q second. An equal
    // swap written the other way round is left alone.
    if (second->GetSource(0) != x || !Utils::IsSameOperand(second->GetSource(1), first->GetSource(1))) return false;
    if (!x->Uses().Contains(second) || !x->Uses().Contains(xorOp)) return false;

    // x = p ^ q, y = x ^ q = p, and x ^ y = q.
    Operand* p = first->GetSource(0);
    Operand* q = first->GetSource(1);
    // p and q were read out beforehand because this call replaces the sources of first. With p = 5
    // and q = 3, x was 6, y was 6 ^ 3 = 5 and the result 6 ^ 5 = 3; now x is 3, y is 5 and the
    // result copies x. As y keeps its value, its other readers do not matter.
    first->TurnInto(Instruction::Copy, q);
    second->TurnInto(Instruction::Copy, p);
    xorOp->TurnInto(Instruction::Copy, x);
    return true;
}

void Simplification::TryEliminateBitwiseOr(Operation* operation) {
    if (operation->SourcesCount() < 2) return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, 0)) {
        operation->TurnInto(Instruction::Copy, y);
    } else if (IsConstEqual(y, 0)) {
        // Zero is the identity of OR, while -1 absorbs: x | -1 is -1 for every x.
        operation->TurnInto(Instruction::Copy, x);
    } else if (IsConstEqual(x, -1) || IsConstEqual(y, -1)) {
        operation->TurnInto(Instruction::Copy, OperandHelper::Constant(-1));
    }
}

// The comparand is the identity of the operation: 0 for Add and xor, 1 for Multiply. It may stand
// on either side.
void Simplification::TryEliminateBinaryOpCommutative(Operation* operation, int32_t comparand) {
    if (operation->SourcesCount() < 2) return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    if (IsConstEqual(x, comparand)) {
        operation->TurnInto(Instruction::Copy, y);
    } else if (IsConstEqual(y, comparand)) {
        operation->TurnInto(Instruction::Copy, x);
    }
}

void Simplification::TryEliminateCompareNotEqual(Operation* operation) {
    if (operation->SourcesCount() < 2) return;
    Operand* x = operation->GetSource(0);
    Operand* y = operation->GetSource(1);
    // Moves a constant to y so that one test covers both orders. Only the local pointers are
    // swapped, not the operation's sources.
    if (x->Type() == OperandType::Constant) std::swap(x, y);
    if (!IsConstEqual(y, 0)) return;
    // A comparison already yields -1 or 0, so comparing it with 0 changes nothing.
    const Operation* comparison = Utils::DefiningOperation(x);
    if (comparison != nullptr && InstructionExtensions::IsComparison(comparison->Inst())) {
        operation->TurnInto(Instruction::Copy, x);
    }
}

void Simplification::TryEliminateConditionalSelect(Operation* operation) {
    if (operation->SourcesCount() < 3) return;
    const Operand* condition = operation->GetSource(0);
    if (condition->Type() != OperandType::Constant) return;
    // Any nonzero condition picks source 1, so both -1 and 5 do; 0 picks source 2.
    operation->TurnInto(Instruction::Copy, operation->GetSource(condition->Value() != 0 ? 1 : 2));
}

bool Simplification::IsConstEqual(const Operand* operand, int32_t comparand) {
    // The type must be tested too, since operands other than constants also carry a Value.
    return operand->Type() == OperandType::Constant && operand->Value() == comparand;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
