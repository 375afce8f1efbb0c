/*
 * Wraps a type-declaring instruction so that hash containers compare it by content, not address.
 * Equality and Hash read the same two things, the opcode and the operand content, as the two must
 * agree for lookups to work.
 */
#pragma once
// Finds an equal type declaration again: same opcode and pairwise equal operands.
#include <cstddef>
#include <cstdint>

#include "Spv.Generator/DeterministicHashCode.h"
#include "Spv.Generator/Instruction.h"

namespace Spv::Generator {

class TypeDeclarationKey {
public:
    explicit TypeDeclarationKey(const Instruction* typeDeclaration) : typeDeclaration_(typeDeclaration) {}

    bool operator==(const TypeDeclarationKey& other) const {
        return typeDeclaration_->Opcode == other.typeDeclaration_->Opcode &&
               typeDeclaration_->EqualsContent(*other.typeDeclaration_);
    }

    int32_t GetHashCode() const {
        return DeterministicHashCode::Combine(static_cast<uint32_t>(typeDeclaration_->Opcode),
                                              static_cast<uint32_t>(typeDeclaration_->GetHashCodeContent()));
    }

    struct Hash {
        size_t operator()(const TypeDeclarationKey& key) const { return static_cast<uint32_t>(key.GetHashCode()); }
    };

private:
    // Not owned: the instruction must outlive the key and keep its content while a container holds
    // it.
    const Instruction* typeDeclaration_;
};

} // namespace Spv::Generator
