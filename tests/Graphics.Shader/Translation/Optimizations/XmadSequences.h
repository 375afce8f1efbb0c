#pragma once
// The integer products compiled console code spells with XMAD, written out the way the emitters
// expand each XMAD: 16-bit masks and shifts, 16 x 16-bit products, the merge form and the
// product shift.
#include "OptimizerFixture.h"

namespace Ferrow::Tests::XmadSequences {

using Graphics::Shader::IntermediateRepresentation::BasicBlock;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::Operand;

// XMAD t0 = lo(a) * lo(b) + addend; XMAD.MRG c = lo(a) * hi(b) merged with b << 16;
// XMAD.PSL.CBCC r = (hi(a) * hi(c) << 16) + t0 + (c << 16).
template <class Fixture>
Operand* Product32x32(Fixture& f, BasicBlock* block, Operand* a, Operand* b, Operand* addend) {
    Operand* la = f.Value(block, Instruction::BitwiseAnd, {a, f.Const(0xffff)});
    Operand* lb = f.Value(block, Instruction::BitwiseAnd, {b, f.Const(0xffff)});
    Operand* ll = f.Value(block, Instruction::Multiply, {la, lb});
    Operand* t0 = f.Value(block, Instruction::Add, {ll, addend != nullptr ? addend : f.Const(0)});

    Operand* la2 = f.Value(block, Instruction::BitwiseAnd, {a, f.Const(0xffff)});
    Operand* hb = f.Value(block, Instruction::ShiftRightU32, {b, f.Const(16)});
    Operand* lh = f.Value(block, Instruction::Multiply, {la2, hb});
    Operand* lhCopy = f.Value(block, Instruction::Add, {lh, f.Const(0)});
    Operand* masked = f.Value(block, Instruction::BitwiseAnd, {lhCopy, f.Const(0xffff)});
    Operand* bHigh = f.Value(block, Instruction::ShiftLeft, {b, f.Const(16)});
    Operand* c = f.Value(block, Instruction::BitwiseOr, {masked, bHigh});

    Operand* ha = f.Value(block, Instruction::ShiftRightU32, {a, f.Const(16)});
    Operand* hc = f.Value(block, Instruction::ShiftRightU32, {c, f.Const(16)});
    Operand* hh = f.Value(block, Instruction::Multiply, {ha, hc});
    Operand* hhShifted = f.Value(block, Instruction::ShiftLeft, {hh, f.Const(16)});
    Operand* cShifted = f.Value(block, Instruction::ShiftLeft, {c, f.Const(16)});
    Operand* x = f.Value(block, Instruction::Add, {t0, cShifted});
    return f.Value(block, Instruction::Add, {hhShifted, x});
}

// XMAD t0 = lo(a) * b + addend; XMAD.PSL r = (hi(a) * b << 16) + t0, for a 16-bit constant b.
template <class Fixture>
Operand* Product32x16(Fixture& f, BasicBlock* block, Operand* a, int32_t b, Operand* addend) {
    Operand* la = f.Value(block, Instruction::BitwiseAnd, {a, f.Const(0xffff)});
    Operand* lb = f.Value(block, Instruction::BitwiseAnd, {f.Const(b), f.Const(0xffff)});
    Operand* ll = f.Value(block, Instruction::Multiply, {la, lb});
    Operand* t0 = addend != nullptr ? f.Value(block, Instruction::Add, {ll, addend}) : ll;

    Operand* ha = f.Value(block, Instruction::ShiftRightU32, {a, f.Const(16)});
    Operand* lb2 = f.Value(block, Instruction::BitwiseAnd, {f.Const(b), f.Const(0xffff)});
    Operand* hl = f.Value(block, Instruction::Multiply, {ha, lb2});
    Operand* hlShifted = f.Value(block, Instruction::ShiftLeft, {hl, f.Const(16)});
    return f.Value(block, Instruction::Add, {hlShifted, t0});
}

} // namespace Ferrow::Tests::XmadSequences
