/*
 * Evaluates float arithmetic, comparisons, conversions and packings on raw bit patterns, so
 * results can be compared bit for bit. A caller asks Handles whether an instruction belongs here,
 * then passes its sources to Evaluate, which strips the width flags and picks the float, double or
 * width-free evaluator. Malformed sources and unknown operations throw IrEvaluationError, while
 * inputs whose result is unspecified throw IrUndefinedBehavior. The rounding, range-checked
 * integer and binary16 helpers at the end serve these evaluators and can also be called directly.
 * No state is kept between calls.
 */
#include "Support/IrFloat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "Common/EnumNames.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests::IrFloat {

using Graphics::Shader::IntermediateRepresentation::Instruction;

namespace {

// Booleans are 32-bit words, -1 or 0. The constant is 64 bits wide only to fit Word::Bits, so the
// upper half stays zero.
constexpr uint64_t True = 0xFFFFFFFFu;

// Ties each float type to the integer of the same size, which bit_cast requires, and to the Wide
// flag its words carry.
template <class T>
struct Bits;
template <>
struct Bits<float> {
    using Type = uint32_t;
    static constexpr bool Wide = false;
};
template <>
struct Bits<double> {
    using Type = uint64_t;
    static constexpr bool Wide = true;
};

// A width mismatch is reported rather than converted, because reinterpreting half a double or a
// zero-extended float would give a plausible but meaningless number.
template <class T>
T As(const Word& word, const char* what) {
    if (word.Wide != Bits<T>::Wide) {
        throw IrEvaluationError(std::string(what) + ": a " + (word.Wide ? "64" : "32") + "-bit source where a " +
                                (Bits<T>::Wide ? "64" : "32") + "-bit one belongs");
    }
    return std::bit_cast<T>(static_cast<typename Bits<T>::Type>(word.Bits));
}

template <class T>
Word Of(T value) {
    return {std::bit_cast<typename Bits<T>::Type>(value), Bits<T>::Wide};
}

Word Bool(bool value) { return {value ? True : 0, false}; }

int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

uint32_t Narrow(const Word& word, const char* what) {
    if (word.Wide) throw IrEvaluationError(std::string(what) + ": a 64-bit source where a 32-bit one belongs");
    return static_cast<uint32_t>(word.Bits);
}

[[noreturn]] void Undefined(const std::string& what) { throw IrUndefinedBehavior(what); }

// GLSL's FMin and FMax: which operand results is unspecified when just one is NaN.
template <class T>
T MinMax(T x, T y, bool maximum) {
    // Exactly one NaN is reported. With two NaNs the first is returned, and on a tie x is returned
    // too, so for -0 and +0 the operand order decides the sign.
    if (std::isnan(x) != std::isnan(y)) {
        Undefined(std::string(maximum ? "maximum" : "minimum") + " with one NaN operand");
    }
    if (std::isnan(x)) return x;
    if (maximum) return x < y ? y : x;
    return y < x ? y : x;
}

// Narrows a long double result to T in one final step. Where long double is wider than T, the
// function itself is computed with spare precision.
template <class T>
T Round(long double value) {
    return static_cast<T>(value);
}

// Expects op without its width flags. Sources are fetched only by the case that needs them, so a
// short source list throws just when a missing operand is read. An operation with no case gives
// nullopt, which Evaluate turns into an error.
template <class T>
std::optional<Word> EvaluateTyped(Instruction op, std::span<const Word> s) {
    const char* name = "float operation";
    auto f = [&](size_t i) {
        if (i >= s.size()) throw IrEvaluationError("missing float source");
        return As<T>(s[i], name);
    };
    switch (op) {
    case Instruction::Add: return Of<T>(f(0) + f(1));
    case Instruction::Subtract: return Of<T>(f(0) - f(1));
    case Instruction::Multiply: return Of<T>(f(0) * f(1));
    case Instruction::Divide: return Of<T>(f(0) / f(1));
    case Instruction::Negate: return Of<T>(-f(0));
    case Instruction::Absolute: return Of<T>(std::fabs(f(0)));
    // std::fma rounds once; writing x * y + z could round the product first and change the last
    // bit.
    case Instruction::FusedMultiplyAdd: return Of<T>(std::fma(f(0), f(1), f(2)));
    case Instruction::Minimum: return Of<T>(MinMax(f(0), f(1), false));
    case Instruction::Maximum: return Of<T>(MinMax(f(0), f(1), true));
    case Instruction::Clamp: {
        T x = f(0), low = f(1), high = f(2);
        if (std::isnan(x) || std::isnan(low) || std::isnan(high)) Undefined("clamp of NaN");
        if (low > high) Undefined("clamp with minimum above maximum");
        // Raise to low first, then cap at high: 5 clamped to [0, 1] stays 5, then becomes 1. NaN
        // was ruled out above, so MinMax cannot report here.
        return Of<T>(MinMax(MinMax(x, low, true), high, false));
    }
    case Instruction::Floor: return Of<T>(std::floor(f(0)));
    case Instruction::Ceiling: return Of<T>(std::ceil(f(0)));
    case Instruction::Truncate: return Of<T>(std::trunc(f(0)));
    // RoundIntegral works in double. Widening a float is exact, and the integral result fits back
    // into a float unchanged.
    case Instruction::Round: return Of<T>(RoundIntegral(f(0), Rounding::NearestEven));
    case Instruction::IsNan: return Bool(std::isnan(f(0)));
    // Comparisons are ordered, not-equal included: false when either side is NaN.
    case Instruction::CompareEqual: return Bool(f(0) == f(1));
    // C++ != is true when a side is NaN, so the ordered form is built from less and greater.
    case Instruction::CompareNotEqual: return Bool(f(0) < f(1) || f(0) > f(1));
    case Instruction::CompareLess: return Bool(f(0) < f(1));
    case Instruction::CompareLessOrEqual: return Bool(f(0) <= f(1));
    case Instruction::CompareGreater: return Bool(f(0) > f(1));
    case Instruction::CompareGreaterOrEqual: return Bool(f(0) >= f(1));
    case Instruction::SquareRoot: {
        T x = f(0);
        // NaN and -0 are not below zero, so both pass through to std::sqrt.
        if (x < 0) Undefined("square root below zero");
        return Of<T>(Round<T>(std::sqrt(static_cast<long double>(x))));
    }
    case Instruction::ReciprocalSquareRoot: {
        T x = f(0);
        // The negated test also catches NaN, for which x <= 0 would be false.
        if (!(x > 0)) Undefined("reciprocal square root at or below zero, or of NaN");
        return Of<T>(Round<T>(1.0L / std::sqrt(static_cast<long double>(x))));
    }
    case Instruction::Sine: return Of<T>(Round<T>(std::sin(static_cast<long double>(f(0)))));
    case Instruction::Cosine: return Of<T>(Round<T>(std::cos(static_cast<long double>(f(0)))));
    case Instruction::ExponentB2: return Of<T>(Round<T>(std::exp2(static_cast<long double>(f(0)))));
    case Instruction::LogarithmB2: {
        T x = f(0);
        if (!(x > 0)) Undefined("logarithm at or below zero, or of NaN");
        return Of<T>(Round<T>(std::log2(static_cast<long double>(x))));
    }
    default: return std::nullopt;
    }
}

// Both widths go through double, which holds each float exactly, so a single range check in ToS32
// covers them.
template <class T>
std::optional<int32_t> ToS32Checked(T value) {
    return ToS32(static_cast<double>(value), Rounding::Truncate);
}

template <class T>
std::optional<uint32_t> ToU32Checked(T value) {
    return ToU32(static_cast<double>(value), Rounding::Truncate);
}

std::optional<Word> EvaluateUntyped(Instruction op, int32_t index, std::span<const Word> s) {
    const char* name = "conversion";
    auto at = [&](size_t i) -> const Word& {
        if (i >= s.size()) throw IrEvaluationError("missing conversion source");
        return s[i];
    };
    // Accepts the signed and the unsigned optional alike. Going through uint32_t keeps a negative
    // result in the low 32 bits: -1 becomes 0xFFFFFFFF with a zero upper half.
    auto checked = [](auto converted) {
        if (!converted) Undefined("float to integer conversion of NaN or out of range");
        return Word{static_cast<uint32_t>(*converted), false};
    };
    switch (op) {
    case Instruction::ConvertFP32ToFP64: return Of<double>(As<float>(at(0), name));
    case Instruction::ConvertFP64ToFP32: return Of<float>(static_cast<float>(As<double>(at(0), name)));
    case Instruction::ConvertFP32ToS32: return checked(ToS32Checked(As<float>(at(0), name)));
    case Instruction::ConvertFP32ToU32: return checked(ToU32Checked(As<float>(at(0), name)));
    case Instruction::ConvertFP64ToS32: return checked(ToS32Checked(As<double>(at(0), name)));
    case Instruction::ConvertFP64ToU32: return checked(ToU32Checked(As<double>(at(0), name)));
    // Signed decides the value: 0xFFFFFFFF converts to -1 here, but to 4294967296 in the unsigned
    // case below, where a float cannot hold 4294967295.
    case Instruction::ConvertS32ToFP32: return Of<float>(static_cast<float>(Signed(Narrow(at(0), name))));
    case Instruction::ConvertU32ToFP32: return Of<float>(static_cast<float>(Narrow(at(0), name)));
    case Instruction::ConvertS32ToFP64: return Of<double>(static_cast<double>(Signed(Narrow(at(0), name))));
    case Instruction::ConvertU32ToFP64: return Of<double>(static_cast<double>(Narrow(at(0), name)));
    case Instruction::PackDouble2x32: {
        // The first source is the low half. Both are widened to 64 bits before the shift by 32:
        // low 0 and high 0x3FF00000 make 1.0.
        uint64_t low = Narrow(at(0), name), high = Narrow(at(1), name);
        return Word{high << 32 | low, true};
    }
    case Instruction::UnpackDouble2x32: {
        const Word& value = at(0);
        if (!value.Wide) throw IrEvaluationError("unpacking a double from a 32-bit value");
        // Checked before the shift below, since index 2 would shift a 64-bit value by 64, which
        // C++ leaves undefined.
        if (index != 0 && index != 1) throw IrEvaluationError("double component " + std::to_string(index));
        return Word{static_cast<uint32_t>(value.Bits >> (32 * index)), false};
    }
    // Source 0 lands in the low 16 bits: 1.0 and -2.0 pack to 0xC0003C00. A value that would need
    // rounding is reported instead of being rounded.
    case Instruction::PackHalf2x16: {
        uint32_t packed = 0;
        for (size_t i = 0; i < 2; i++) {
            float value = As<float>(at(i), name);
            std::optional<uint16_t> half = FloatToHalfExact(value);
            if (!half) Undefined("packing " + std::to_string(value) + ", which binary16 cannot hold exactly");
            packed |= uint32_t{*half} << (16 * i);
        }
        return Word{packed, false};
    }
    case Instruction::UnpackHalf2x16: {
        if (index != 0 && index != 1) throw IrEvaluationError("half component " + std::to_string(index));
        uint32_t value = Narrow(at(0), name);
        return Of<float>(HalfToFloat(static_cast<uint16_t>(value >> (16 * index))));
    }
    default: return std::nullopt;
    }
}

} // namespace

// Takes the instruction with its width flags still on. A flag alone is enough for true, even for
// an operation EvaluateTyped lacks; Evaluate then throws. The cases listed must match those of
// EvaluateUntyped.
bool Handles(Instruction inst) {
    if ((inst & (Instruction::FP32 | Instruction::FP64)) != Instruction{}) return true;
    switch (inst) {
    case Instruction::ConvertFP32ToFP64:
    case Instruction::ConvertFP64ToFP32:
    case Instruction::ConvertFP32ToS32:
    case Instruction::ConvertFP32ToU32:
    case Instruction::ConvertFP64ToS32:
    case Instruction::ConvertFP64ToU32:
    case Instruction::ConvertS32ToFP32:
    case Instruction::ConvertU32ToFP32:
    case Instruction::ConvertS32ToFP64:
    case Instruction::ConvertU32ToFP64:
    case Instruction::PackDouble2x32:
    case Instruction::UnpackDouble2x32:
    case Instruction::PackHalf2x16:
    case Instruction::UnpackHalf2x16: return true;
    default: return false;
    }
}

Word Evaluate(Instruction inst, int32_t index, std::span<const Word> sources) {
    Instruction op = inst & Instruction::Mask;
    bool fp32 = (inst & Instruction::FP32) == Instruction::FP32;
    bool fp64 = (inst & Instruction::FP64) == Instruction::FP64;
    if (fp32 && fp64) throw IrEvaluationError("both float widths on " + Common::ToString(op));
    std::optional<Word> result = fp64   ? EvaluateTyped<double>(op, sources)
                                 : fp32 ? EvaluateTyped<float>(op, sources)
                                        : EvaluateUntyped(op, index, sources);
    if (!result) throw IrEvaluationError("float operation not evaluated: " + Common::ToString(op));
    return *result;
}

double RoundIntegral(double value, Rounding rounding) {
    switch (rounding) {
    case Rounding::Floor: return std::floor(value);
    case Rounding::Ceiling: return std::ceil(value);
    case Rounding::Truncate: return std::trunc(value);
    case Rounding::NearestEven: {
        // Halfway cases go to the even neighbour, whatever the current rounding mode; the sign
        // stays, so -0.25 rounds to -0.
        double down = std::floor(value);
        // For 2.5 this is 0.5 and down is 2, which is even, so 2 is kept; 3.5 has the odd 3 below
        // it and goes to 4. With NaN or infinity diff is NaN, and the last branch returns the
        // value unchanged.
        double diff = value - down;
        double r = diff < 0.5 ? down : diff > 0.5 ? down + 1 : std::fmod(down, 2.0) == 0 ? down : down + 1;
        return std::copysign(r, value);
    }
    }
    return value;
}

std::optional<int32_t> ToS32(double value, Rounding rounding) {
    double r = RoundIntegral(value, rounding);
    // The range is tested after rounding, so 2147483647.9 truncated is accepted. NaN fails both
    // comparisons and gives nullopt; casting it, or a value out of range, would be undefined in
    // C++.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(r);
}

std::optional<uint32_t> ToU32(double value, Rounding rounding) {
    double r = RoundIntegral(value, rounding);
    // Truncating -0.5 gives -0, which passes r >= 0.0 and converts to 0, while -1 is refused.
    if (!(r >= 0.0 && r <= 4294967295.0)) return std::nullopt;
    return static_cast<uint32_t>(r);
}

// Exact for each finite half, since a float has more precision and range. Normal values get their
// hidden bit back: 0x3C00 has exponent 15 and fraction 0, so 1024 * 2^-10 = 1. Exponent 0 counts
// steps of 2^-24 with no hidden bit. A NaN becomes quiet and keeps its fraction bits.
float HalfToFloat(uint16_t half) {
    uint32_t sign = (half >> 15) & 1, exponent = (half >> 10) & 31, fraction = half & 1023;
    float magnitude;
    if (exponent == 31) {
        magnitude = fraction == 0 ? INFINITY : std::bit_cast<float>(0x7FC00000u | fraction << 13);
    } else if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(fraction), -24);
    } else {
        magnitude = std::ldexp(static_cast<float>(fraction | 1024), static_cast<int>(exponent) - 25);
    }
    return sign ? -magnitude : magnitude;
}

// Gives nullopt when the value would need rounding or is too large. NaN is the exception: its sign
// is kept but its payload is replaced by one fixed quiet pattern.
std::optional<uint16_t> FloatToHalfExact(float value) {
    uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isnan(value)) return static_cast<uint16_t>(sign | 0x7E00);
    float magnitude = std::fabs(value);
    if (std::isinf(magnitude)) return static_cast<uint16_t>(sign | 0x7C00);
    if (magnitude == 0) return sign;
    int exponent = 0;
    std::frexp(magnitude, &exponent); // magnitude = m * 2^exponent, m in [0.5, 1)
    // Binary16 keeps 11 significant bits, and nothing below 2^-24.
    int quantum = std::max(exponent - 11, -24);
    float steps = std::ldexp(magnitude, -quantum);
    // steps must be whole for the value to fit: 1.5 gives 1536, while 0.1f leaves a remainder. The
    // size test is separate because 65536 also gives whole steps, yet would be encoded as
    // infinity.
    if (magnitude > 65504.0f || steps != std::trunc(steps)) return std::nullopt;
    uint32_t bits;
    if (exponent <= -14) {
        bits = static_cast<uint32_t>(steps); // subnormal: steps of 2^-24
    } else {
        // Subtracting 1024 drops the hidden bit. For 1.5 the exponent is 1, so the fraction is 512
        // and the field 15, giving 0x3E00.
        uint32_t fraction = static_cast<uint32_t>(std::ldexp(magnitude, 11 - exponent)) - 1024;
        bits = static_cast<uint32_t>(exponent + 14) << 10 | fraction;
    }
    return static_cast<uint16_t>(sign | bits);
}

// Both zeros map to 0, so they are 0 apart, and the smallest positive and negative floats are 2
// apart. NaN gets no special treatment; its pattern is simply counted.
uint32_t UlpDistance(float a, float b) {
    int32_t x = std::bit_cast<int32_t>(a), y = std::bit_cast<int32_t>(b);
    // Order the patterns so that adjacent floats differ by one across zero as well.
    if (x < 0) x = INT32_MIN - x;
    if (y < 0) y = INT32_MIN - y;
    // Widened because patterns of opposite sign can differ by more than an int32_t holds; the
    // magnitude still fits in uint32_t.
    int64_t d = int64_t{x} - int64_t{y};
    return static_cast<uint32_t>(d < 0 ? -d : d);
}

} // namespace Ferrow::Tests::IrFloat
