/*
 * Lets a hash table look up a constant instruction by its content instead of its address.
 */
#pragma once
// Finds an equal constant again: same opcode, pairwise equal operands and an equal result type.
#include <cstddef>
#include <cstdint>

#include "Spv.Generator/DeterministicHashCode.h"
#include "Spv.Generator/Instruction.h"

namespace Spv::Generator {

class ConstantKey {
public:
    explicit ConstantKey(const Instruction* constant) : constant_(constant) {}

    bool operator==(const ConstantKey& other) const {
        return constant_->Opcode == other.constant_->Opcode && constant_->EqualsContent(*other.constant_) &&
               constant_->EqualsResultType(*other.constant_);
    }

    // Built from the same three parts that equality compares, as equal keys must hash alike; the
    // fourth value is a fixed 0.
    int32_t GetHashCode() const {
        return DeterministicHashCode::Combine(static_cast<uint32_t>(constant_->Opcode),
                                              static_cast<uint32_t>(constant_->GetHashCodeContent()),
                                              static_cast<uint32_t>(constant_->GetHashCodeResultType()), 0);
    }

    struct Hash {
        size_t operator()(const ConstantKey& key) const { return static_cast<uint32_t>(key.GetHashCode()); }
    };

private:
    // Not owned: the constant must outlive the key, and changing its opcode, operands or result
    // type while the key is in a table would make its hash stale.
    const Instruction* constant_;
};

} // namespace Spv::Generator
