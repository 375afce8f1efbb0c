#pragma once
// IEEE binary16 values, as the shader instructions and the constant folder read them.
#include <bit>
#include <cstdint>

namespace Ferrow::Common::HalfFloat {

// The binary32 bit pattern of a binary16 value; exact for every input. A NaN keeps its sign and
// payload and comes out quiet, as an IEEE conversion quiets a signalling NaN (0x7C01 gives
// 0x7FC02000), so constant folding and the generated code agree.
constexpr uint32_t ToFloatBits(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;

    if (exponent == 0x1F) {
        if (mantissa == 0) return sign | 0x7F800000u;
        return sign | 0x7FC00000u | mantissa << 13;
    }
    if (exponent == 0) {
        if (mantissa == 0) return sign;
        // A subnormal half is a normal float: shift the leading one up to the hidden bit.
        int shift = std::countl_zero(mantissa) - 21;
        mantissa = (mantissa << shift) & 0x3FFu;
        return sign | static_cast<uint32_t>(127 - 15 + 1 - shift) << 23 | mantissa << 13;
    }
    return sign | (exponent + 127 - 15) << 23 | mantissa << 13;
}

} // namespace Ferrow::Common::HalfFloat
