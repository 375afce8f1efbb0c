#pragma once
// One SPIR-V instruction of the module builder. It serves as a value, a type and a label handle:
// other instructions refer to it, and its id is read only when the module is written.
#include <cstdint>
#include <span>
#include <string>

#include "Spv.Generator/Enumerations.h"
#include "Spv.Generator/IOperand.h"
#include "Spv.Generator/InstructionOperands.h"

namespace Spv::Generator {

class LiteralInteger;

class Instruction final : public IOperand {
public:
    static constexpr uint32_t InvalidId = 0xFFFFFFFF;

    Instruction() : IOperand(OperandType::Instruction, 1) {}

    // Readies a pooled object for a new use; the operand list is emptied.
    void Set(Op opcode, uint32_t id = InvalidId, Instruction* resultType = nullptr) {
        Opcode = opcode;
        Id = id;
        ResultType = resultType;
        Operands.Clear();
    }

    void AddOperand(std::span<IOperand* const> operands);
    void AddOperand(std::span<LiteralInteger* const> operands);
    void AddOperand(std::span<Instruction* const> operands);

    // Throws InvalidOperationException above 65535 words, which the 16-bit field cannot hold.
    uint16_t GetTotalWordCount() const {
        size_t count = 1 + Operands.Words + (ResultType != nullptr ? 1 : 0) + (Id != InvalidId ? 1 : 0);
        if (count > 0xFFFF) ThrowTooLong(count);
        return static_cast<uint16_t>(count);
    }
    void Write(BinaryWriter& writer) const { Put(writer.Grow(size_t{GetTotalWordCount()} * 4)); }
    // Stores the instruction's words at the place and returns the place after them.
    uint8_t* Put(uint8_t* at) const;
    // The id as an operand; InvalidOperationException while the instruction has none.
    uint32_t BoundId() const {
        if (Id == InvalidId) ThrowUnbound();
        return Id;
    }

    bool EqualsContent(const Instruction& other) const;
    bool EqualsResultType(const Instruction& other) const;
    int32_t GetHashCodeContent() const;
    int32_t GetHashCodeResultType() const;

    void WriteOperand(BinaryWriter& writer) const override;
    bool Equals(const IOperand* other) const override;
    int32_t GetHashCode() const override;
    std::string ToString() const override;

    Instruction* ResultType = nullptr;
    Op Opcode = Op::OpNop;
    uint32_t Id = InvalidId;
    InstructionOperands Operands;

private:
    [[noreturn]] void ThrowTooLong(size_t count) const;
    [[noreturn]] void ThrowUnbound() const;
};

// The opcode's name ("OpTypeInt"), or its number for an opcode the builders never make.
std::string OpcodeName(Op opcode);

} // namespace Spv::Generator
