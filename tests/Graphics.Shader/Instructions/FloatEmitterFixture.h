#pragma once
// Float helpers for running emitted float code: bit patterns of floats, doubles split into the
// register pairs the console keeps them in, and the edge values every table starts from.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "IntegerEmitterFixture.h"

namespace Ferrow::Tests {

class FloatEmitterFixture : public IntegerEmitterFixture {
protected:
    static constexpr int32_t RZ = 255;
    static constexpr int32_t PT = 7;
    static constexpr uint32_t True = 0xFFFFFFFFu;

    static uint32_t FBits(float value) { return std::bit_cast<uint32_t>(value); }
    static float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
    static uint32_t Low(double value) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(value)); }
    static uint32_t High(double value) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(value) >> 32); }
    static double AsDouble(uint32_t low, uint32_t high) { return std::bit_cast<double>(uint64_t{high} << 32 | low); }

    // Equal as floats, NaN matching NaN whatever its payload, zeros told apart by sign.
    static bool Same(float a, float b) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return a == b && std::signbit(a) == std::signbit(b);
    }
    static bool Same(double a, double b) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return a == b && std::signbit(a) == std::signbit(b);
    }

    // -1, -0, 0, 1, +inf, -inf, NaN: the comparison corners.
    static std::vector<float> Corners() {
        return {-1.0f, -0.0f, 0.0f, 1.0f, INFINITY, -INFINITY, std::numeric_limits<float>::quiet_NaN()};
    }

    // Corners, then ordinary, large and small values of both signs.
    static std::vector<float> Values() {
        std::vector<float> values = Corners();
        for (float v : {0.5f, 1.5f, -2.75f, 3.0e38f, -3.0e38f, 1.0e-30f, 123456.789f, -0.1f, 7.0f, 2.5f}) {
            values.push_back(v);
        }
        return values;
    }
};

} // namespace Ferrow::Tests
