/*
 * Turns a float multiply of the form (input * W) * (1 / W) into a plain copy of the input by
 * matching the operations that define its two sources. The block overload offers each operation to
 * the other one, which returns at the first mismatch and leaves the code as it was. Sources are
 * matched in this order alone.
 */
#include <bit>

#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

bool IsWrittenByInputLoad(const Operand* operand) { return Utils::IsInputLoad(operand->DefiningNode()); }

bool IsFragmentCoordW(const Operand* operand) {
    return Utils::IsInputLoad(operand->DefiningNode(), IoVariable::FragmentCoord, 3);
}

} // namespace

void Optimizer::EliminateMultiplyByFragmentCoordW(BasicBlock* block) {
    for (INode* node : block->Operations()) {
        if (Operation* operation = AsOperation(node)) EliminateMultiplyByFragmentCoordW(operation);
    }
}

void Optimizer::EliminateMultiplyByFragmentCoordW(Operation* operation) {
    // An interpolated input multiplied by W and then by 1/W is the input itself.
    constexpr Instruction MultiplyF = Instruction::Multiply | Instruction::FP32;
    constexpr Instruction DivideF = Instruction::Divide | Instruction::FP32;
    if (operation->Inst() != MultiplyF || operation->SourcesCount() < 2) return;

    Operation* timesW = Utils::DefiningOperation(operation->GetSource(0));
    if (timesW == nullptr || timesW->Inst() != MultiplyF || timesW->SourcesCount() < 2) return;
    if (!IsWrittenByInputLoad(timesW->GetSource(0)) || !IsFragmentCoordW(timesW->GetSource(1))) return;

    Operation* reciprocalW = Utils::DefiningOperation(operation->GetSource(1));
    if (reciprocalW == nullptr || reciprocalW->Inst() != DivideF || reciprocalW->SourcesCount() < 2) return;
    const Operand* one = reciprocalW->GetSource(0);
    // The constant is held as raw bits, so it is reinterpreted, not converted: the integer 1 does
    // not match.
    if (one->Type() != OperandType::Constant || std::bit_cast<float>(one->Value()) != 1.0f) return;
    if (!IsFragmentCoordW(reciprocalW->GetSource(1))) return;

    // Only this operation changes. The two that fed it stay, as other operations may still read
    // their results.
    operation->TurnInto(Instruction::Copy, timesW->GetSource(0));
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
