/*
 * Builds a string operand once, in the constructor, and keeps two forms of it: the value for
 * comparing, hashing and printing, and the ASCII bytes for writing. The word count set there has
 * to match what Put stores.
 */
#include "Spv.Generator/LiteralString.h"

#include <algorithm>

#include "Common/Exceptions.h"
#include "Spv.Generator/DeterministicHashCode.h"
#include "Spv.Generator/Utf16.h"

namespace Spv::Generator {

namespace {

// The largest string whose words still fit the 16-bit word count of an instruction.
constexpr size_t MaxWords = 0xFFFF;

} // namespace

LiteralString::LiteralString(std::string_view value) : IOperand(OperandType::String, 1), value_(value) {
    Utf16::ForEachUnit(value_, [&](uint16_t unit) { ascii_.push_back(unit < 0x80 ? static_cast<char>(unit) : '?'); });
    // Checked before the cast to 16 bits below, which would otherwise wrap. The longest string
    // accepted has 65534 * 4 + 3 = 262139 bytes.
    if (ascii_.size() / 4 + 1 > MaxWords) {
        throw Ferrow::Common::ArgumentException(
            "A string literal of " + std::to_string(ascii_.size()) + " characters does not fit in one instruction.",
            "value");
    }
    SetWordCount(static_cast<uint16_t>(ascii_.size() / 4 + 1));
}

void LiteralString::WriteOperand(BinaryWriter& writer) const { Put(writer.Grow(size_t{WordCount()} * 4)); }

uint8_t* LiteralString::Put(uint8_t* at) const {
    std::copy(ascii_.begin(), ascii_.end(), at);
    // A full four zeros follow when the length is a multiple of 4, so a terminator is present in
    // every case: "abc" takes one word, "abcd" two.
    size_t padding = 4 - ascii_.size() % 4;
    std::fill_n(at + ascii_.size(), padding, uint8_t{0});
    return at + ascii_.size() + padding;
}

bool LiteralString::Equals(const IOperand* other) const {
    if (other == nullptr || other->Type() != OperandType::String) return false;
    return static_cast<const LiteralString*>(other)->value_ == value_;
}

int32_t LiteralString::GetHashCode() const {
    return DeterministicHashCode::Combine(static_cast<uint32_t>(OperandType::String),
                                          static_cast<uint32_t>(DeterministicHashCode::GetHashCode(value_)));
}

} // namespace Spv::Generator
