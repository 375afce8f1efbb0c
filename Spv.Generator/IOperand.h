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

    // Stored, not virtual: writing and adding operands dispatch on it once per operand.
    OperandType Type() const { return type_; }
    virtual uint16_t WordCount() const = 0;
    virtual void WriteOperand(BinaryWriter& writer) const = 0;
    virtual bool Equals(const IOperand* other) const = 0;
    virtual int32_t GetHashCode() const = 0;
    virtual std::string ToString() const = 0;

protected:
    explicit IOperand(OperandType type) : type_(type) {}
    IOperand(const IOperand&) = default;
    IOperand& operator=(const IOperand&) = default;

private:
    OperandType type_;
};

} // namespace Spv::Generator
