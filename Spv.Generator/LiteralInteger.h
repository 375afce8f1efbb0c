#pragma once
// A numeric literal operand of one or two words. Literals come from the literal pool of the module
// under construction on the calling thread, so making one needs no allocation of its own.
#include <cstdint>
#include <string>
#include <type_traits>

#include "Common/EnumNames.h"
#include "Spv.Generator/GeneratorPool.h"
#include "Spv.Generator/IOperand.h"

namespace Spv::Generator {

#define SPV_INTEGER_TYPE_MEMBERS(X) X(UInt32, 0) X(Int32, 1) X(UInt64, 2) X(Int64, 3) X(Float32, 4) X(Float64, 5)
FERROW_ENUM(IntegerType, int32_t, SPV_INTEGER_TYPE_MEMBERS)
#undef SPV_INTEGER_TYPE_MEMBERS

class LiteralInteger final : public IOperand {
public:
    using IntegerType = Spv::Generator::IntegerType;

    // The literal pool of the module under construction on this thread; set by the module's
    // constructor and cleared when it is written or dropped.
    static thread_local GeneratorPool<LiteralInteger>* CurrentPool;

    LiteralInteger() : IOperand(OperandType::Number, 1) {}

    static LiteralInteger* Create(int32_t value);
    static LiteralInteger* Create(uint32_t value);
    static LiteralInteger* Create(float value);
    static LiteralInteger* Create(double value);
    static LiteralInteger* Create(bool value);
    template <class E>
    requires std::is_enum_v<E>
    static LiteralInteger* Create(E value) {
        return Create(static_cast<int32_t>(static_cast<std::underlying_type_t<E>>(value)));
    }

    uint64_t Data = 0;
    IntegerType Kind = IntegerType::UInt32;

    void WriteOperand(BinaryWriter& writer) const override { Put(writer.Grow(size_t{WordCount()} * 4)); }
    // Stores the literal's words at the place and returns the place after them.
    uint8_t* Put(uint8_t* at) const {
        at = BinaryWriter::Put(at, static_cast<uint32_t>(Data));
        if (WordCount() == 2) at = BinaryWriter::Put(at, static_cast<uint32_t>(Data >> 32));
        return at;
    }
    bool Equals(const IOperand* other) const override;
    int32_t GetHashCode() const override;
    std::string ToString() const override;

private:
    static LiteralInteger* Make(uint64_t data, IntegerType kind, uint16_t wordCount) {
        if (CurrentPool == nullptr) ThrowNoPool();
        LiteralInteger* literal = CurrentPool->Allocate();
        literal->Data = data;
        literal->Kind = kind;
        literal->SetWordCount(wordCount);
        return literal;
    }
    [[noreturn]] static void ThrowNoPool();
};

// Any value a literal integer is made from, so callers write TypeInt(32, true) for literal
// arguments. The literal is taken from the current pool when the argument is formed.
class LiteralArg {
public:
    LiteralArg(LiteralInteger* literal) : literal_(literal) {}
    LiteralArg(int32_t value) : literal_(LiteralInteger::Create(value)) {}
    LiteralArg(uint32_t value) : literal_(LiteralInteger::Create(value)) {}
    LiteralArg(float value) : literal_(LiteralInteger::Create(value)) {}
    LiteralArg(double value) : literal_(LiteralInteger::Create(value)) {}
    LiteralArg(bool value) : literal_(LiteralInteger::Create(value)) {}
    template <class E>
    requires std::is_enum_v<E> LiteralArg(E value) : literal_(LiteralInteger::Create(value)) {}

    LiteralInteger* Get() const { return literal_; }
    operator LiteralInteger*() const { return literal_; }

private:
    LiteralInteger* literal_;
};

} // namespace Spv::Generator
