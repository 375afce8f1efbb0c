#pragma once
// An argument that may be an instruction or a literal, such as the extra operand of a decoration:
// Decorate(v, Decoration::Location, 3) makes an Int32 literal instead of reading 0 as a null
// instruction.
#include <cstdint>
#include <type_traits>

#include "Spv.Generator/IOperand.h"
#include "Spv.Generator/LiteralInteger.h"

namespace Spv::Generator {

class OperandArg {
public:
    OperandArg(IOperand* operand) : operand_(operand) {}
    OperandArg(int32_t value) : operand_(LiteralInteger::Create(value)) {}
    OperandArg(uint32_t value) : operand_(LiteralInteger::Create(value)) {}
    OperandArg(float value) : operand_(LiteralInteger::Create(value)) {}
    OperandArg(double value) : operand_(LiteralInteger::Create(value)) {}
    OperandArg(bool value) : operand_(LiteralInteger::Create(value)) {}
    template <class E>
    requires std::is_enum_v<E> OperandArg(E value) : operand_(LiteralInteger::Create(value)) {}

    IOperand* Get() const { return operand_; }

private:
    IOperand* operand_;
};

} // namespace Spv::Generator
