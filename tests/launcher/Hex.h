#pragma once
// Bytes as lower-case hex, so the tests and their child programs compare arguments exactly.
#include <string>

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
