#pragma once
// The operands of one instruction. The first five live inside the object, so the common
// instruction needs no allocation; from the sixth on all of them move to an overflow array.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Spv.Generator/IOperand.h"

namespace Spv::Generator {

class InstructionOperands {
public:
    static constexpr int InternalCount = 5;

    void Add(IOperand* operand) {
        // A missing operand would only surface as a crash when the module is written.
        if (operand == nullptr) ThrowNullOperand();
        Words += operand->WordCount();
        if (Count < InternalCount) {
            inline_[static_cast<size_t>(Count)] = operand;
            Count++;
            return;
        }
        AddToOverflow(operand);
    }
    std::span<IOperand* const> AsSpan() const {
        if (Count > InternalCount) return {Overflow.data(), static_cast<size_t>(Count)};
        return {inline_.data(), static_cast<size_t>(Count)};
    }
    std::span<IOperand* const> AllOperands() const { return AsSpan(); }
    // Slots past Count are never read, so only the counts and the overflow are reset.
    void Clear() {
        Overflow.clear();
        Count = 0;
        Words = 0;
    }

    // "a, b, c"; an operand with a name at its place reads "Name: text".
    std::string ToString(std::span<const std::string_view> names) const;

    int Count = 0;
    // The words the operands take when written, summed as they are added so that writing an
    // instruction needs no second walk over them for its length.
    size_t Words = 0;
    // Empty stands for no overflow array; its storage is kept for the object's next use.
    std::vector<IOperand*> Overflow;

private:
    [[noreturn]] static void ThrowNullOperand();
    void AddToOverflow(IOperand* operand);

    std::array<IOperand*, InternalCount> inline_{};
};

} // namespace Spv::Generator
