/*
 * Hashes text and lists of 32-bit values with fixed constants and wrapping unsigned arithmetic,
 * with no seed that differs between runs. The Combine overloads begin with Start, feed the values
 * in order through Add and end with Mix; text has its own loop but shares Mix.
 */
#include "Spv.Generator/DeterministicHashCode.h"

#include <bit>

#include "Spv.Generator/IOperand.h"
#include "Spv.Generator/Utf16.h"

namespace Spv::Generator {

namespace {

constexpr uint32_t Prime1 = 0x85EBCA77;
constexpr uint32_t Prime2 = 0xC2B2AE3D;
constexpr uint32_t Prime3 = 0x27D4EB2F;

int32_t Mix(uint32_t h) {
    h ^= h >> 15;
    h *= Prime1;
    h ^= h >> 13;
    h *= Prime2;
    h ^= h >> 16;
    return static_cast<int32_t>(h);
}

// The count is part of the start value, so one zero and two zeros begin from different states.
uint32_t Start(size_t count) { return Prime1 + 4u * static_cast<uint32_t>(count); }

uint32_t Add(uint32_t h, uint32_t value) { return std::rotl(h + value * Prime2, 17) * Prime3; }

} // namespace

int32_t DeterministicHashCode::GetHashCode(std::string_view text) {
    uint32_t length = 0;
    // A pass of its own, since the length in UTF-16 units, not bytes, has to seed the hash before
    // the first unit.
    Utf16::ForEachUnit(text, [&](uint16_t) { length++; });
    uint32_t h = length + 0x9E3779B1;
    Utf16::ForEachUnit(text, [&](uint16_t unit) { h = h + ((h << 7) ^ unit); });
    return Mix(h);
}

int32_t DeterministicHashCode::Combine(uint32_t value1, uint32_t value2) {
    uint32_t h = Start(2);
    h = Add(h, value1);
    h = Add(h, value2);
    return Mix(h);
}

int32_t DeterministicHashCode::Combine(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4) {
    uint32_t h = Start(4);
    h = Add(h, value1);
    h = Add(h, value2);
    h = Add(h, value3);
    h = Add(h, value4);
    return Mix(h);
}

int32_t DeterministicHashCode::Combine(std::span<IOperand* const> operands) {
    uint32_t h = Start(operands.size());
    for (const IOperand* operand : operands) {
        // Two operands give the same result as the two-value overload given their hash codes.
        h = Add(h, operand == nullptr ? 0u : static_cast<uint32_t>(operand->GetHashCode()));
    }
    return Mix(h);
}

} // namespace Spv::Generator
