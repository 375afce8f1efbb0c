#pragma once
// Strings are held as UTF-8, but hashing and string literals count UTF-16 code units, as the
// module's names would in a UTF-16 string.
#include <cstdint>
#include <string_view>

namespace Spv::Generator::Utf16 {

// Calls visit(unit) for each UTF-16 code unit of the UTF-8 text; a malformed byte counts as
// one unit U+FFFD.
template <class Visit>
void ForEachUnit(std::string_view text, Visit&& visit) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<uint8_t>(text[i]);
        uint32_t codePoint = 0xFFFD;
        size_t length = 1;
        if (byte < 0x80) {
            codePoint = byte;
        } else {
            size_t extra = byte >= 0xF0 && byte < 0xF8 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
            bool valid = extra != 0 && i + extra < text.size();
            uint32_t value = byte & (0x3F >> extra);
            for (size_t k = 1; valid && k <= extra; k++) {
                auto next = static_cast<uint8_t>(text[i + k]);
                if ((next & 0xC0) != 0x80) valid = false;
                value = (value << 6) | (next & 0x3F);
            }
            if (valid) {
                codePoint = value;
                length = extra + 1;
            }
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            visit(static_cast<uint16_t>(0xD800 + (codePoint >> 10)));
            visit(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            visit(static_cast<uint16_t>(codePoint));
        }
        i += length;
    }
}

} // namespace Spv::Generator::Utf16
