#pragma once
// Small integer helpers with defined behaviour for every input.
#include <cstdint>

namespace Ferrow::Common::BitUtils {

template <class T>
constexpr T DivRoundUp(T value, T divisor) {
    return (value + divisor - 1) / divisor;
}

// Bits [lsb, lsb + count) of value; count 0 gives 0 and count 64 the whole value.
constexpr uint64_t Extract(uint64_t value, int lsb, int count) {
    if (count <= 0) return 0;
    uint64_t shifted = value >> lsb;
    return count >= 64 ? shifted : shifted & ((uint64_t{1} << count) - 1);
}

// Sign-extends the low `bits` bits of value.
constexpr int64_t SignExtend(uint64_t value, int bits) {
    if (bits >= 64) return static_cast<int64_t>(value);
    uint64_t sign = uint64_t{1} << (bits - 1);
    uint64_t low = value & ((uint64_t{1} << bits) - 1);
    return static_cast<int64_t>((low ^ sign) - sign);
}

inline uint32_t ReadUInt32LittleEndian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

inline uint64_t ReadUInt64LittleEndian(const uint8_t* bytes) {
    return uint64_t{ReadUInt32LittleEndian(bytes)} | uint64_t{ReadUInt32LittleEndian(bytes + 4)} << 32;
}

} // namespace Ferrow::Common::BitUtils
