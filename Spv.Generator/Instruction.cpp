/*
 * Writes, compares, hashes and prints one instruction. Put stores the words that GetTotalWordCount
 * adds up (the first word, the result type's id and the own id where present, then the operands),
 * so the two have to change together. Operand ids are read through BoundId while writing, which
 * lets an instruction refer to one that is numbered later. The content and result type forms of
 * comparing and hashing leave this instruction's own id out, while Equals and GetHashCode include
 * it and recurse through the result type and operands.
 */
#include "Spv.Generator/Instruction.h"

#include <array>
#include <string_view>

#include "Common/Exceptions.h"
#include "Spv.Generator/DeterministicHashCode.h"
#include "Spv.Generator/LiteralInteger.h"
#include "Spv.Generator/LiteralString.h"

namespace Spv::Generator {

// Each pointer goes through Operands.Add, which refuses null and sums the words; operands before a
// null one stay added. The overloads exist because a span of derived pointers does not convert to
// a span of IOperand pointers.
void Instruction::AddOperand(std::span<IOperand* const> operands) {
    for (IOperand* operand : operands) Operands.Add(operand);
}

void Instruction::AddOperand(std::span<LiteralInteger* const> operands) {
    for (LiteralInteger* operand : operands) Operands.Add(operand);
}

void Instruction::AddOperand(std::span<Instruction* const> operands) {
    for (Instruction* operand : operands) Operands.Add(operand);
}

void Instruction::ThrowTooLong(size_t count) const {
    throw Ferrow::Common::InvalidOperationException(OpcodeName(Opcode) + " would take " + std::to_string(count) +
                                                    " words; an instruction holds at most 65535.");
}

// The caller provides GetTotalWordCount() * 4 bytes at the place. An OpTypeInt with an id and two
// one-word operands takes 1 + 1 + 2 = 4 words, so its first word is 4 << 16 | 21 = 0x00040015.
uint8_t* Instruction::Put(uint8_t* at) const {
    const uint16_t wordCount = GetTotalWordCount();
    // The first word: the word count in the high half, the opcode in the low one.
    at = BinaryWriter::Put(at, static_cast<uint32_t>(wordCount) << 16 | static_cast<uint16_t>(Opcode));
    if (ResultType != nullptr) at = BinaryWriter::Put(at, ResultType->BoundId());
    if (Id != InvalidId) at = BinaryWriter::Put(at, Id);
    // The operand classes are final, so a switch on the stored type writes each without a
    // virtual call.
    for (const IOperand* operand : Operands.AsSpan()) {
        switch (operand->Type()) {
        case OperandType::Instruction:
            at = BinaryWriter::Put(at, static_cast<const Instruction*>(operand)->BoundId());
            break;
        case OperandType::Number: at = static_cast<const LiteralInteger*>(operand)->Put(at); break;
        case OperandType::String: at = static_cast<const LiteralString*>(operand)->Put(at); break;
        default: throw Ferrow::Common::InvalidOperationException("Internal error");
        }
    }
    return at;
}

void Instruction::WriteOperand(BinaryWriter& writer) const { writer.Write(BoundId()); }

void Instruction::ThrowUnbound() const {
    std::string message = "Id wasn't bound to the module, please make sure to call ";
    if (Opcode == Op::OpVariable) {
        message += "AddLocalVariable or AddGlobalVariable";
    } else if (Opcode == Op::OpLabel) {
        message += "AddLabel";
    } else {
        // Assigned, not appended: for other opcodes the hint about which call to make would
        // mislead, so it is dropped.
        message = "Internal error";
    }
    throw Ferrow::Common::InvalidOperationException(message);
}

// Order matters, and each operand decides by its own Equals, so operands that are instructions
// must also agree in id.
bool Instruction::EqualsContent(const Instruction& other) const {
    std::span<IOperand* const> mine = Operands.AsSpan();
    std::span<IOperand* const> theirs = other.Operands.AsSpan();
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); i++) {
        if (mine[i] == nullptr || !mine[i]->Equals(theirs[i])) return false;
    }
    return true;
}

// Two absent result types match; one absent does not. The result type's own id is ignored, and
// GetHashCodeResultType hashes the same opcode and operands, so matches hash alike.
bool Instruction::EqualsResultType(const Instruction& other) const {
    if (ResultType == nullptr || other.ResultType == nullptr) return ResultType == other.ResultType;
    return ResultType->Opcode == other.ResultType->Opcode && ResultType->EqualsContent(*other.ResultType);
}

int32_t Instruction::GetHashCodeContent() const { return DeterministicHashCode::Combine(Operands.AsSpan()); }

int32_t Instruction::GetHashCodeResultType() const {
    if (ResultType == nullptr) return 0;
    return DeterministicHashCode::Combine(static_cast<uint32_t>(ResultType->Opcode),
                                          static_cast<uint32_t>(ResultType->GetHashCodeContent()));
}

bool Instruction::Equals(const IOperand* other) const {
    if (other == nullptr || other->Type() != OperandType::Instruction) return false;
    const auto* instruction = static_cast<const Instruction*>(other);
    if (instruction->Id != Id) return false;
    if ((ResultType == nullptr) != (instruction->ResultType == nullptr)) return false;
    if (ResultType != nullptr && !ResultType->Equals(instruction->ResultType)) return false;
    return EqualsContent(*instruction);
}

// The id is hashed too, so the value changes once the module numbers the instruction.
int32_t Instruction::GetHashCode() const {
    uint32_t resultTypeHash = ResultType == nullptr ? 0u : static_cast<uint32_t>(ResultType->GetHashCode());
    return DeterministicHashCode::Combine(static_cast<uint32_t>(Opcode), Id, resultTypeHash,
                                          static_cast<uint32_t>(GetHashCodeContent()));
}

std::string Instruction::ToString() const {
    static constexpr std::array<std::string_view, 1> ConstantNames{"Value"};
    static constexpr std::array<std::string_view, 2> TypeIntNames{"Width", "Signed"};
    static constexpr std::array<std::string_view, 1> TypeFloatNames{"Width"};
    std::span<const std::string_view> names;
    if (Opcode == Op::OpConstant) names = ConstantNames;
    if (Opcode == Op::OpTypeInt) names = TypeIntNames;
    if (Opcode == Op::OpTypeFloat) names = TypeFloatNames;

    std::string text;
    if (ResultType != nullptr) text = ResultType->ToString() + " ";
    return text + OpcodeName(Opcode) + "(" + Operands.ToString(names) + ")";
}

std::string OpcodeName(Op opcode) {
    // A case in the included list has to return: nothing follows the switch, so leaving it would
    // end the function without a value.
    switch (opcode) {
#include "Spv.Generator/OpcodeNames.inc"
    default: return std::to_string(static_cast<uint32_t>(opcode));
    }
}

} // namespace Spv::Generator
