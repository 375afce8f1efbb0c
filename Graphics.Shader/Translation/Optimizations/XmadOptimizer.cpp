/*
 * Rebuilds a 32-bit product from the chain of 16-bit partial products that computes it. RunPass
 * walks one block and tries its operations as the final Add of a chain, following defining
 * operations backwards from there. The low-times-low step is matched first because it yields the
 * factors a and b; the later steps only check that they use those same operands. On a match the
 * final Add gives way to a Multiply, followed by an Add if the chain carried an addend. Matching
 * goes by source position, so a chain with swapped sources is left alone.
 */
#include "Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"

#include <iterator>

#include "Common/Arena.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

bool IsConstant(const Operand* operand, int32_t value) {
    return operand != nullptr && operand->Type() == OperandType::Constant && operand->Value() == value;
}

// The binary operation inst that writes value, or null.
Operation* BinaryWriter(const Operand* value, Instruction inst) {
    // The count check here lets callers read sources 0 and 1 without testing again.
    Operation* operation = Utils::DefiningOperation(value);
    if (operation == nullptr || operation->Inst() != inst || operation->SourcesCount() < 2) return nullptr;
    return operation;
}

// Low16 and High16 return the whole operand that was cut, not the half, so two halves of one
// factor lead back to the same pointer and can be compared with ==.
Operand* Low16(const Operand* value) { return XmadOptimizer::GetMasked16Source(value); }

Operand* High16(const Operand* value) { return XmadOptimizer::GetShifted16Source(value, Instruction::ShiftRightU32); }

Operand* ShiftedLeft16(const Operand* value) {
    return XmadOptimizer::GetShifted16Source(value, Instruction::ShiftLeft);
}

// The Multiply behind a product shifted left by 16.
Operation* ShiftedProduct(Operation* operation) {
    if (operation == nullptr || operation->Inst() != Instruction::ShiftLeft || operation->SourcesCount() < 2) {
        return nullptr;
    }
    if (!IsConstant(operation->GetSource(1), 16)) return nullptr;
    return BinaryWriter(operation->GetSource(0), Instruction::Multiply);
}

} // namespace

// An Add of 0 counts as a copy only when the 0 is the second source, the place where a
// multiply-add keeps its addend.
bool XmadOptimizer::IsCopy(const Operation* operation) {
    if (operation->Inst() == Instruction::Copy) return operation->SourcesCount() >= 1;
    return operation->Inst() == Instruction::Add && operation->SourcesCount() >= 2 &&
           IsConstant(operation->GetSource(1), 0);
}

// Returns value itself when it is no copy. Null stays null, so a caller can pass in the result of
// a failed match and test once afterwards.
Operand* XmadOptimizer::GetCopySource(Operand* value) {
    // SSA values cannot copy themselves in a circle; the bound only keeps a broken graph finite.
    for (int step = 0; value != nullptr && step < 4096; step++) {
        Operation* operation = Utils::DefiningOperation(value);
        if (operation == nullptr || !IsCopy(operation)) break;
        value = operation->GetSource(0);
    }
    return value;
}

Operand* XmadOptimizer::GetMasked16Source(const Operand* value) {
    Operation* operation = BinaryWriter(value, Instruction::BitwiseAnd);
    return operation != nullptr && IsConstant(operation->GetSource(1), 0xffff) ? operation->GetSource(0) : nullptr;
}

Operand* XmadOptimizer::GetShifted16Source(const Operand* value, Instruction inst) {
    Operation* operation = BinaryWriter(value, inst);
    return operation != nullptr && IsConstant(operation->GetSource(1), 16) ? operation->GetSource(0) : nullptr;
}

// An Add on top of the product supplies the addend, and the product must be its first source. Both
// callers strip copies first, so a product plus 0 arrives here as the bare Multiply and leaves
// addend null. After a false return the outputs may hold leftovers and must not be used.
bool XmadOptimizer::TryMatchLowTimesLow(Operation* operation, Operand*& a, Operand*& b, Operand*& addend) {
    addend = nullptr;
    if (operation != nullptr && operation->Inst() == Instruction::Add) {
        if (operation->SourcesCount() < 2) return false;
        addend = operation->GetSource(1);
        operation = Utils::DefiningOperation(operation->GetSource(0));
    }
    if (operation == nullptr || operation->Inst() != Instruction::Multiply || operation->SourcesCount() < 2) {
        return false;
    }
    a = Low16(operation->GetSource(0));
    b = Low16(operation->GetSource(1));
    return a != nullptr && b != nullptr;
}

// Matches ((aLow * bHigh) & 0xffff) | (b << 16), one word holding the middle product below and the
// low half of b above. With a = 0x00020003 and b = 0x00040005 that is 3 * 4 = 12 and 5, packed as
// 0x0005000C. Both a and b must be non-null, or a failed inner match, which is null too, would
// compare equal.
bool XmadOptimizer::TryMatchLowTimesHigh(Operation* operation, const Operand* a, const Operand* b) {
    if (operation == nullptr || operation->Inst() != Instruction::BitwiseOr || operation->SourcesCount() < 2) {
        return false;
    }
    Operand* masked = Low16(operation->GetSource(0));
    if (masked == nullptr) return false;
    Operation* product = BinaryWriter(GetCopySource(masked), Instruction::Multiply);
    if (product == nullptr) return false;
    if (Low16(product->GetSource(0)) != a || High16(product->GetSource(1)) != b) return false;
    return ShiftedLeft16(operation->GetSource(1)) == b;
}

// Compares a by identity but b by type and value, so two separate operands for the same constant
// still match. TryMatchXmad32x16Pattern then admits constants only, for which type and value
// settle equality.
bool XmadOptimizer::TryMatchHighTimesLow(Operation* operation, const Operand* a, const Operand* b) {
    Operation* product = ShiftedProduct(operation);
    if (product == nullptr || High16(product->GetSource(0)) != a) return false;
    const Operand* low = Low16(product->GetSource(1));
    return low != nullptr && low->Type() == b->Type() && low->Value() == b->Value();
}

// The upper half of c, the word TryMatchLowTimesHigh accepted, is the low half of b, so this
// product is aHigh * bLow although b never appears. The caller passes c with its copies stripped,
// hence the same stripping on this side.
bool XmadOptimizer::TryMatchHighTimesHigh(Operation* operation, const Operand* a, const Operand* c) {
    Operation* product = ShiftedProduct(operation);
    if (product == nullptr || High16(product->GetSource(0)) != a) return false;
    Operand* high = High16(product->GetSource(1));
    return high != nullptr && GetCopySource(high) == c;
}

// Modulo 2^32, a * b is aLow * bLow + ((aLow * bHigh + aHigh * bLow) << 16), as aHigh * bHigh
// lands wholly above bit 31. For 0x00020003 and 0x00040005 the chain adds 15, 0x000C0000 and
// 0x000A0000, giving 0x0016000F, the low word of the full product.
bool XmadOptimizer::TryMatchXmad32x32Pattern(Operation* operation, Operand*& a, Operand*& b, Operand*& addend) {
    if (operation->Inst() != Instruction::Add || operation->SourcesCount() < 2) return false;
    Operation* sum = BinaryWriter(operation->GetSource(1), Instruction::Add);
    if (sum == nullptr) return false;
    Operation* lowTimesLow = Utils::DefiningOperation(GetCopySource(sum->GetSource(0)));
    if (!TryMatchLowTimesLow(lowTimesLow, a, b, addend)) return false;
    // Shifting the merged word left by 16 pushes out its b half and leaves aLow * bHigh in place.
    Operand* merged = GetCopySource(ShiftedLeft16(sum->GetSource(1)));
    if (merged == nullptr) return false;
    return TryMatchLowTimesHigh(Utils::DefiningOperation(merged), a, b) &&
           TryMatchHighTimesHigh(Utils::DefiningOperation(operation->GetSource(0)), a, merged);
}

bool XmadOptimizer::TryMatchXmad32x16Pattern(Operation* operation, Operand*& a, Operand*& b, Operand*& addend) {
    if (operation->Inst() != Instruction::Add || operation->SourcesCount() < 2) return false;
    Operation* lowTimesLow = Utils::DefiningOperation(GetCopySource(operation->GetSource(1)));
    if (!TryMatchLowTimesLow(lowTimesLow, a, b, addend)) return false;
    if (!TryMatchHighTimesLow(Utils::DefiningOperation(operation->GetSource(0)), a, b)) return false;
    // The chain reads only the low 16 bits of b, so it equals a * b only if b has nothing above
    // them. With a = 0x00020003, b = 5 gives 15 + (10 << 16) = 0x000A000F; 0x10005 would give the
    // same sum but has another product, so it is refused.
    return b->Type() == OperandType::Constant && (b->Value() & 0xffff) == b->Value();
}

void XmadOptimizer::RunPass(BasicBlock* block) {
    auto& operations = block->Operations();
    for (auto node = operations.begin(); node != operations.end();) {
        Operation* operation = AsOperation(*node);
        Operand* a = nullptr;
        Operand* b = nullptr;
        Operand* addend = nullptr;
        // A failed 32x32 attempt can leave values in a, b and addend; the second matcher sets all
        // three again before it can succeed.
        if (operation == nullptr || operation->Dest() == nullptr ||
            !(TryMatchXmad32x32Pattern(operation, a, b, addend) || TryMatchXmad32x16Pattern(operation, a, b, addend))) {
            ++node;
            continue;
        }

        Common::Arena& arena = Common::Arena::Current();
        // The replacement writes the same destination, so the readers of the old Add need no
        // rewriting.
        Operand* dest = operation->Dest();
        auto last = std::next(node);
        if (addend != nullptr) {
            Operand* product = OperandHelper::Local();
            last = operations.insert(last, arena.New<Operation>(Instruction::Multiply, product, OperandList{a, b}));
            last = operations.insert(std::next(last),
                                     arena.New<Operation>(Instruction::Add, dest, OperandList{product, addend}));
        } else {
            last = operations.insert(last, arena.New<Operation>(Instruction::Multiply, dest, OperandList{a, b}));
        }
        Optimizer::RemoveNode(block, node);
        // Resumes behind the inserted operations; the old iterator has been given to RemoveNode
        // and must not be advanced.
        node = std::next(last);
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
