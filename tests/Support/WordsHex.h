#pragma once
// Words as a job's "c1" member holds them: their little-endian bytes as hex digits.
#include <cstdint>
#include <string>
#include <vector>

namespace Ferrow::Tests {

inline std::string WordsHex(const std::vector<uint32_t>& words) {
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            uint32_t byte = (word >> (8 * i)) & 0xFF;
            text += Digits[byte >> 4];
            text += Digits[byte & 15];
        }
    }
    return text;
}

} // namespace Ferrow::Tests
