/*
 * Starts from the shuffle and looks through the readers of its result for a SwizzleAdd that
 * combines it with the unshuffled value. A match is rewritten in place to take the derivative of
 * that value directly. The shuffle itself is left standing, since other readers may still need it.
 */
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

// The lane-exchange idiom of screen-space derivatives (a ShuffleXor across the quad and a
// SwizzleAdd of its result) becomes Ddx or Ddy.
namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

constexpr int32_t ShuffleXorSwizzle = 0x1c03;
constexpr int32_t SwizzleAddDdy = 0xa5;
constexpr int32_t SwizzleAddDdx = 0x99;

} // namespace

bool Optimizer::MatchDdxOrDdy(Operation* operation) {
    if (operation->SourcesCount() < 3) return false;
    Operand* value = operation->GetSource(0);
    const Operand* laneMask = operation->GetSource(1);
    // The mask is xored with the lane number: 1 pairs horizontal neighbours in the quad and 2
    // pairs vertical ones, hence Ddx for 1 and Ddy for 2.
    if (laneMask->Type() != OperandType::Constant || (laneMask->Value() != 1 && laneMask->Value() != 2)) return false;
    if (!Utils::IsConstant(operation->GetSource(2), ShuffleXorSwizzle)) return false;

    Operand* dest = operation->Dest();
    bool changed = false;
    // Rewriting a reader drops its use of dest, so the loop walks a snapshot and not the live use
    // list.
    Utils::UseSnapshot uses;
    Utils::TakeUses(dest, uses);
    for (INode* use : uses) {
        Operation* swizzleAdd = AsOperation(use);
        if (swizzleAdd == nullptr || swizzleAdd->Inst() != Instruction::SwizzleAdd) continue;
        if (swizzleAdd->SourcesCount() < 3) continue;
        // Source order matters: the shuffled value must come first and the very operand that was
        // shuffled second.
        if (swizzleAdd->GetSource(0) != dest || swizzleAdd->GetSource(1) != value) continue;
        const Operand* swizzle = swizzleAdd->GetSource(2);
        if (swizzle->Type() != OperandType::Constant) continue;
        // Mask and swizzle must belong to the same axis; a mixed pair stays as it is.
        if (laneMask->Value() == 2 && swizzle->Value() == SwizzleAddDdy) {
            swizzleAdd->TurnInto(Instruction::Ddy, value);
            changed = true;
        } else if (laneMask->Value() == 1 && swizzle->Value() == SwizzleAddDdx) {
            swizzleAdd->TurnInto(Instruction::Ddx, value);
            changed = true;
        }
    }
    return changed;
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
