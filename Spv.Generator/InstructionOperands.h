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

    void Add(IOperand* operand);
    std::span<IOperand* const> AsSpan() const;
    std::span<IOperand* const> AllOperands() const { return AsSpan(); }
    void Clear();

    // "a, b, c"; an operand with a name at its place reads "Name: text".
    std::string ToString(std::span<const std::string_view> names) const;

    int Count = 0;
    // The words the operands take when written, summed as they are added so that writing an
    // instruction needs no second walk over them for its length.
    size_t Words = 0;
    // Empty stands for no overflow array; its storage is kept for the object's next use.
    std::vector<IOperand*> Overflow;

private:
    std::array<IOperand*, InternalCount> inline_{};
};

} // namespace Spv::Generator
