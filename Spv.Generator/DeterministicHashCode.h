#pragma once
// Hashes that are the same in every run, so the module's lookup tables behave identically from
// process to process.
#include <cstdint>
#include <span>
#include <string_view>

namespace Spv::Generator {

class IOperand;

class DeterministicHashCode {
public:
    static int32_t GetHashCode(std::string_view text);
    static int32_t Combine(uint32_t value1, uint32_t value2);
    static int32_t Combine(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4);
    // Missing operands hash as 0.
    static int32_t Combine(std::span<IOperand* const> operands);

    // A 64-bit value enters a combination as its two halves XORed.
    static uint32_t Fold(uint64_t value) { return static_cast<uint32_t>(value) ^ static_cast<uint32_t>(value >> 32); }
};

} // namespace Spv::Generator
