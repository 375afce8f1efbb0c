/*
 * Formats an instruction's address and opcode as padded hexadecimal text followed by its name.
 */
#include "Graphics.Shader/Translation/InstructionComment.h"

#include <algorithm>
#include <charconv>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

std::string InstructionComment::Comment() const {
    return "0x" + Hex(address_, 6) + ": 0x" + Hex(opCode_, 16) + " " + (name_ ? Common::ToString(*name_) : "???");
}

std::string InstructionComment::Hex(uint64_t value, size_t digits) {
    // Sixteen characters hold any 64-bit value in base 16, so to_chars cannot run out of room. It
    // writes no terminator, hence result.ptr as the end.
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, 16);
    std::string text(buffer, result.ptr);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
    // Pads but never cuts: 0x1A with 6 digits gives 00001A, while a longer value keeps its extra
    // digits.
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

} // namespace Ferrow::Graphics::Shader::Translation
