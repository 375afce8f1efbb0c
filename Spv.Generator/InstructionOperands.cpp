#include "Spv.Generator/InstructionOperands.h"

#include <algorithm>

#include "Common/Exceptions.h"

namespace Spv::Generator {

void InstructionOperands::Add(IOperand* operand) {
    // A missing operand would only surface as a crash when the module is written.
    if (operand == nullptr) throw Ferrow::Common::ArgumentNullException("Value cannot be null.", "operand");
    Words += operand->WordCount();
    if (Count < InternalCount) {
        inline_[static_cast<size_t>(Count)] = operand;
        Count++;
        return;
    }
    if (Overflow.empty()) {
        Overflow.resize(10);
        std::copy(inline_.begin(), inline_.end(), Overflow.begin());
    } else if (static_cast<size_t>(Count) == Overflow.size()) {
        Overflow.resize(Overflow.size() * 2);
    }
    Overflow[static_cast<size_t>(Count)] = operand;
    Count++;
}

std::span<IOperand* const> InstructionOperands::AsSpan() const {
    if (Count > InternalCount) return {Overflow.data(), static_cast<size_t>(Count)};
    return {inline_.data(), static_cast<size_t>(Count)};
}

void InstructionOperands::Clear() {
    inline_.fill(nullptr);
    Overflow.clear();
    Count = 0;
    Words = 0;
}

std::string InstructionOperands::ToString(std::span<const std::string_view> names) const {
    std::string text;
    size_t index = 0;
    for (const IOperand* operand : AsSpan()) {
        if (index != 0) text += ", ";
        if (index < names.size()) {
            text += names[index];
            text += ": ";
        }
        text += operand == nullptr ? std::string() : operand->ToString();
        index++;
    }
    return text;
}

} // namespace Spv::Generator
