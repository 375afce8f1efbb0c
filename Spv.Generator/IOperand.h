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

    virtual OperandType Type() const = 0;
    virtual uint16_t WordCount() const = 0;
    virtual void WriteOperand(BinaryWriter& writer) const = 0;
    virtual bool Equals(const IOperand* other) const = 0;
    virtual int32_t GetHashCode() const = 0;
    virtual std::string ToString() const = 0;

protected:
    IOperand() = default;
    IOperand(const IOperand&) = default;
    IOperand& operator=(const IOperand&) = default;
};

} // namespace Spv::Generator
