#pragma once
// What the IR's floating-point operations, conversions and packings compute, written from the
// IEEE 754 and SPIR-V rules alone (nothing here reads the translator's code). Cases the target
// leaves undefined throw IrUndefinedBehavior instead of choosing a value:
// - a conversion to an integer of NaN or of a value outside the integer's range after truncation;
// - minimum or maximum with exactly one NaN operand (which operand results is unspecified);
// - clamp with a NaN anywhere or with the minimum above the maximum;
// - square root below zero, reciprocal square root and logarithm at or below zero;
// - packing to binary16 a value binary16 cannot hold exactly (the host may round either way).
// Error bound: square root, reciprocal square root, sine, cosine and the base-2 exponent and
// logarithm are computed in long double and rounded once, so they are within 0.5 ULP plus
// 2^-60 relative of the true value; the host is allowed more (the tests say how much).
#include <cstdint>
#include <optional>
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"

namespace Ferrow::Tests::IrFloat {

// A value of the evaluator: 32 bits, or 64 bits for a double (Wide).
struct Word {
    uint64_t Bits = 0;
    bool Wide = false;
};

// Whether inst is a float operation (FP32 or FP64 flagged), a conversion or a packing.
bool Handles(Graphics::Shader::IntermediateRepresentation::Instruction inst);

// The result of such an operation on the sources (index: the component of an unpacking).
// Throws IrEvaluationError when a source has the wrong width or inst is not handled.
Word Evaluate(Graphics::Shader::IntermediateRepresentation::Instruction inst, int32_t index,
              std::span<const Word> sources);

// Reference conversions with an explicit rounding, for tests: nothing when the rounded value is
// NaN or outside the range.
enum class Rounding { NearestEven, Floor, Ceiling, Truncate };
double RoundIntegral(double value, Rounding rounding);
std::optional<int32_t> ToS32(double value, Rounding rounding);
std::optional<uint32_t> ToU32(double value, Rounding rounding);

// The binary16 value as binary32 (exact) and back (nothing unless exact; NaN gives 0x7E00 with
// the sign).
float HalfToFloat(uint16_t half);
std::optional<uint16_t> FloatToHalfExact(float value);

// Distance in units in the last place between two finite floats of the same sign (or zeros).
uint32_t UlpDistance(float a, float b);

} // namespace Ferrow::Tests::IrFloat
