/*
 * Holds the less common paths of the operand list: refusing null, moving to the overflow array and
 * growing it, and building the text.
 */
#include "Spv.Generator/InstructionOperands.h"

#include <algorithm>

#include "Common/Exceptions.h"

namespace Spv::Generator {

void InstructionOperands::ThrowNullOperand() {
    throw Ferrow::Common::ArgumentNullException("Value cannot be null.", "operand");
}

void InstructionOperands::AddToOverflow(IOperand* operand) {
    if (Overflow.empty()) {
        // Reached with Count at 5. The inline pointers are copied so that AsSpan can return one
        // contiguous run; the vector's size is 10, then 20, and Count marks the used part.
        Overflow.resize(10);
        std::copy(inline_.begin(), inline_.end(), Overflow.begin());
    } else if (static_cast<size_t>(Count) == Overflow.size()) {
        Overflow.resize(Overflow.size() * 2);
    }
    Overflow[static_cast<size_t>(Count)] = operand;
    Count++;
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
