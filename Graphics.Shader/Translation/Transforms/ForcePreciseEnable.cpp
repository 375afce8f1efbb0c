/*
 * Looks for an FP32 divide of a constant 1.0 and goes from the divisor to the operation that
 * defines it. If that is an FP32 add with a constant second source, the add is flagged precise in
 * place. Nothing is inserted or removed, so the walk carries on from the node it passed in.
 */
#include "Graphics.Shader/Translation/Transforms/ForcePreciseEnable.h"

#include <bit>

namespace Ferrow::Graphics::Shader::Translation::Transforms {

using namespace IntermediateRepresentation;
using Optimizations::Utils::NodeIterator;

bool ForcePreciseEnable::IsEnabled(IGpuAccessor& accessor, ShaderStage stage, TargetLanguage, FeatureFlags) {
    return stage == ShaderStage::Fragment && accessor.QueryHostReducedPrecision();
}

NodeIterator ForcePreciseEnable::RunPass(TransformContext&, BasicBlock*, NodeIterator node) {
    const Operation* operation = AsOperation(*node);
    if (operation->Inst() != (Instruction::Divide | Instruction::FP32)) return node;
    const Operand* dividend = operation->GetSource(0);
    // A float comparison: a NaN pattern never counts as 1.0.
    if (dividend->Type() != OperandType::Constant || std::bit_cast<float>(dividend->Value()) != 1.0f) return node;

    Operation* sum = Optimizations::Utils::DefiningOperation(operation->GetSource(1));
    if (sum == nullptr || sum->Inst() != (Instruction::Add | Instruction::FP32)) return node;
    // With the constant as first source and a run-time second one, the sum is left alone.
    if (sum->GetSource(1)->Type() != OperandType::Constant) return node;
    sum->SetForcePrecise(true);
    return node;
}

} // namespace Ferrow::Graphics::Shader::Translation::Transforms
