#pragma once
// What the integer, logic, comparison, conversion, video and float emitters share: integer
// format ranges, predicate combination, byte and half-word selection, the zero and negative
// flags, and the 32-bit pieces of 64-bit arithmetic. Helpers that append IR do so in the
// order documented here; call each in a statement of its own.
#include <cstdint>
#include <utility>

#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/IDstFmt.h"
#include "Graphics.Shader/Decoders/ISrcDstFmt.h"
#include "Graphics.Shader/Decoders/VectorSelect.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmitAluHelper {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// The smallest and largest value of a format; an ArgumentException for the 64-bit formats and
// values without a member.
int64_t GetIntMin(Decoders::IDstFmt type);
int64_t GetIntMax(Decoders::IDstFmt type);
int64_t GetIntMin(Decoders::ISrcDstFmt type);
int64_t GetIntMax(Decoders::ISrcDstFmt type);

// a combined with b; any op without a member returns a and appends nothing.
Operand* GetPredLogicalOp(EmitterContext& context, Decoders::BoolOp logicOp, Operand* a, Operand* b);

// The selected byte or half word, zero- or sign-extended; the whole selections return the
// source itself.
Operand* Extend(EmitterContext& context, Operand* src, Decoders::VectorSelect type);

// Zero flag (flag 0) and negative flag (flag 1) of an integer result. Extended, the zero flag
// stays set only when it was already set.
void SetZnFlags(EmitterContext& context, Operand* dest, bool setCC, bool extended = false);

// The same for a float result of type fpType (FP32 or FP64); a NaN sets both, which the
// condition tests read as unordered.
void SetFPZnFlags(EmitterContext& context, Operand* dest, bool setCC,
                  IntermediateRepresentation::Instruction fpType = IntermediateRepresentation::Instruction::FP32);

// Two's complement of high:low; the pair is (low, high).
std::pair<Operand*, Operand*> NegateLong(EmitterContext& context, Operand* low, Operand* high);

// a + b; carry receives the carry out as 0 or 1.
Operand* AddWithCarry(EmitterContext& context, Operand* a, Operand* b, Operand*& carry);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmitAluHelper
