/*
 * Makes numeric literals by turning each value into raw bits in Data, with a kind and a word
 * count, on an object from the thread's current pool. Put later writes the low word, and the high
 * one for two-word literals.
 */
#include "Spv.Generator/LiteralInteger.h"

#include <bit>

#include "Common/Exceptions.h"
#include "Spv.Generator/DeterministicHashCode.h"

namespace Spv::Generator {

thread_local GeneratorPool<LiteralInteger>* LiteralInteger::CurrentPool = nullptr;

void LiteralInteger::ThrowNoPool() {
    throw Ferrow::Common::InvalidOperationException(
        "No SPIR-V module is under construction on this thread, so there is no literal pool.");
}

LiteralInteger* LiteralInteger::Create(int32_t value) {
    // Sign extension fills all 64 bits: -1 gives Data 0xFFFFFFFFFFFFFFFF, of which the single word
    // written is 0xFFFFFFFF.
    return Make(static_cast<uint64_t>(static_cast<int64_t>(value)), IntegerType::Int32, 1);
}

LiteralInteger* LiteralInteger::Create(uint32_t value) { return Make(value, IntegerType::UInt32, 1); }

LiteralInteger* LiteralInteger::Create(float value) {
    return Make(std::bit_cast<uint32_t>(value), IntegerType::Float32, 1);
}

LiteralInteger* LiteralInteger::Create(double value) {
    return Make(std::bit_cast<uint64_t>(value), IntegerType::Float64, 2);
}

LiteralInteger* LiteralInteger::Create(bool value) { return Make(value ? 1 : 0, IntegerType::Int32, 1); }

bool LiteralInteger::Equals(const IOperand* other) const {
    if (other == nullptr || other->Type() != OperandType::Number) return false;
    const auto* literal = static_cast<const LiteralInteger*>(other);
    // Kind counts as well as the bits, so Create(1) and Create(1u) differ although both write the
    // word 1. Floats compare by bits: 0.0f and -0.0f differ.
    return literal->Kind == Kind && literal->Data == Data;
}

int32_t LiteralInteger::GetHashCode() const {
    return DeterministicHashCode::Combine(static_cast<uint32_t>(OperandType::Number),
                                          DeterministicHashCode::Fold(Data));
}

std::string LiteralInteger::ToString() const { return Ferrow::Common::ToString(Kind) + " " + std::to_string(Data); }

} // namespace Spv::Generator
