#pragma once
// Operand helpers the instruction emitters share: the immediate and register-pair operand
// forms, half-precision pairs, source predicates and destination writes. Every helper that
// appends IR does so in the order documented here, so call each one in a statement of its own.
#include <array>
#include <cstdint>

#include "Graphics.Shader/Decoders/HalfSwizzle.h"
#include "Graphics.Shader/Decoders/OFmt.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmitHelper {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// The two lanes of a half-precision register as FP32 values: element 0 from bits 0..15,
// element 1 from bits 16..31.
using HalfPair = std::array<Operand*, 2>;

// The 20-bit immediate (bit 19 from word bit 56) as the top 20 bits of an FP32 value.
Operand* FloatImmediate(int32_t imm20);
// The 20-bit immediate sign-extended from bit 19.
Operand* IntImmediate(int32_t imm20);

// PackDouble2x32 of register r (low word) and register r | 1 (high word).
Operand* DoubleRegister(EmitterContext& context, int32_t reg);
// PackDouble2x32 of 0 and the float immediate: the immediate fills bits 44..63 of the double.
Operand* DoubleImmediate(EmitterContext& context, int32_t imm20);
// PackDouble2x32 of the constant-buffer words at the offset and the one after it.
Operand* DoubleConstantBuffer(EmitterContext& context, int32_t slot, int32_t wordOffset);

// Two FP32 constants from 10-bit immediates, each the top bits of a binary16 value.
HalfPair GetHalfSrc(EmitterContext& context, int32_t h0, int32_t h1);
// Two FP32 constants from the binary16 halves of a 32-bit immediate.
HalfPair GetHalfSrc(EmitterContext& context, int32_t value);

// Replaces each element by its absolute value, then by its negation, as the flags say; the
// pair passed in is changed and returned.
HalfPair& FPAbsNeg(EmitterContext& context, HalfPair& pair, bool absolute, bool negate);

// ArgumentException for a swizzle outside 0..3.
HalfPair GetHalfUnpacked(EmitterContext& context, Operand* source, Decoders::HalfSwizzle swizzle);

// The 32-bit value to copy into Rd; the merge formats read Rd's other half first. An
// ArgumentException for a format outside 0..3.
Operand* GetHalfPacked(EmitterContext& context, Decoders::OFmt format, const HalfPair& results, int32_t rd);

// Predicate 7 reads true without appending anything; an inverted one is a BitwiseNot.
Operand* GetPredicate(EmitterContext& context, int32_t index, bool invert);

// A 64-bit value goes to Rd (low word) and Rd | 1 (high word).
void SetDest(EmitterContext& context, Operand* value, int32_t rd, bool isFP64);

// Clears the bits at and above size; size 0 and 32 keep everything.
Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int32_t size);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmitHelper
