#pragma once
// An operand of an instruction: another instruction (written as its id), a literal integer or a
// literal string.
#include <cstdint>
#include <string>

#include "Spv.Generator/BinaryWriter.h"
#include "Spv.Generator/OperandType.h"

namespace Spv::Generator {

class IOperand {
public:
    virtual ~IOperand() = default;

    // Stored, not virtual: writing and adding operands read them once per operand.
    OperandType Type() const { return type_; }
    uint16_t WordCount() const { return wordCount_; }
    virtual void WriteOperand(BinaryWriter& writer) const = 0;
    virtual bool Equals(const IOperand* other) const = 0;
    virtual int32_t GetHashCode() const = 0;
    virtual std::string ToString() const = 0;

protected:
    IOperand(OperandType type, uint16_t wordCount) : type_(type), wordCount_(wordCount) {}
    IOperand(const IOperand&) = default;
    IOperand& operator=(const IOperand&) = default;

    void SetWordCount(uint16_t wordCount) { wordCount_ = wordCount; }

private:
    OperandType type_;
    uint16_t wordCount_;
};

} // namespace Spv::Generator
