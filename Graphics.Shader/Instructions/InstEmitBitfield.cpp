// Bit fields and shifts: BFE, BFI, FLO, POPC, SHL, SHR and the funnel shift SHF.
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/MaxShift.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace Decoders;

namespace {

struct Field {
    Operand* Position;
    Operand* Length;
};

// Position and length of a descriptor, clamped so the field never passes bit 31: the IR's
// bit-field operations are undefined beyond it.
Field ReadField(EmitterContext& context, Operand* descriptor) {
    Operand* rawPosition = BitwiseAnd(context, descriptor, Const(0xFF));
    Operand* position = IMinimumU32(context, rawPosition, Const(32));
    Operand* rawLength = BitfieldExtractU32(context, descriptor, Const(8), Const(8));
    Operand* room = ISubtract(context, Const(32), position);
    Operand* length = IMinimumU32(context, rawLength, room);
    return {position, length};
}

void EmitBfe(EmitterContext& context, Operand* value, Operand* descriptor, int32_t rd, bool bitReverse, bool isSigned) {
    if (bitReverse) value = BitfieldReverse(context, value);
    Field field = ReadField(context, descriptor);
    Operand* res = isSigned ? BitfieldExtractS32(context, value, field.Position, field.Length)
                            : BitfieldExtractU32(context, value, field.Position, field.Length);
    Copy(context, Gpr(rd), res);
}

void EmitBfi(EmitterContext& context, Operand* insert, Operand* descriptor, Operand* base, int32_t rd) {
    Field field = ReadField(context, descriptor);
    Operand* res = BitfieldInsert(context, base, insert, field.Position, field.Length);
    Copy(context, Gpr(rd), res);
}

void EmitFlo(EmitterContext& context, Operand* source, int32_t rd, bool invert, bool shiftAmount, bool isSigned) {
    if (invert) source = BitwiseNot(context, source);
    Operand* res = nullptr;
    if (shiftAmount) {
        Operand* reversed = BitfieldReverse(context, source);
        res = FindLSB(context, reversed);
    } else {
        res = isSigned ? FindMSBS32(context, source) : FindMSBU32(context, source);
    }
    Copy(context, Gpr(rd), res);
}

void EmitPopc(EmitterContext& context, Operand* source, int32_t rd, bool invert) {
    if (invert) source = BitwiseNot(context, source);
    Operand* res = BitCount(context, source);
    Copy(context, Gpr(rd), res);
}

// With M clear an amount of 32 or more gives the fill; the shift itself uses the amount's low
// five bits so the IR never shifts by 32 or more.
void EmitShl(EmitterContext& context, Operand* value, Operand* amount, int32_t rd, bool mask) {
    Operand* masked = BitwiseAnd(context, amount, Const(31));
    Operand* res = ShiftLeft(context, value, masked);
    if (!mask) {
        Operand* inRange = ICompareLessUnsigned(context, amount, Const(32));
        res = ConditionalSelect(context, inRange, res, Const(0));
    }
    Copy(context, Gpr(rd), res);
}

void EmitShr(EmitterContext& context, Operand* value, Operand* amount, int32_t rd, bool mask, bool bitReverse,
             bool isSigned) {
    if (bitReverse) value = BitfieldReverse(context, value);
    Operand* masked = BitwiseAnd(context, amount, Const(31));
    Operand* res = isSigned ? ShiftRightS32(context, value, masked) : ShiftRightU32(context, value, masked);
    if (!mask) {
        Operand* fill = isSigned ? ShiftRightS32(context, value, Const(31)) : Const(0);
        Operand* inRange = ICompareLessUnsigned(context, amount, Const(32));
        res = ConditionalSelect(context, inRange, res, fill);
    }
    Copy(context, Gpr(rd), res);
}

// The high word of c:a shifted left, or the low word of c:a shifted right. The bits crossing
// between the words move in two shifts (by 1, then by 31 - n) so that n = 0 brings in nothing
// and no shift reaches 32.
void EmitShf(EmitterContext& context, MaxShift maxShift, Operand* low, Operand* amount, Operand* high, int32_t rd,
             bool mask, bool left, bool writeFlags) {
    bool wide = maxShift == MaxShift::U64 || maxShift == MaxShift::S64;
    int32_t limit = wide ? 64 : 32;
    if (mask) amount = BitwiseAnd(context, amount, Const(limit - 1));

    Operand* n = BitwiseAnd(context, amount, Const(31));
    Operand* rest = ISubtract(context, Const(31), n);
    Operand* res = nullptr;
    if (left) {
        Operand* kept = ShiftLeft(context, high, n);
        Operand* halfIn = ShiftRightU32(context, low, Const(1));
        Operand* carried = ShiftRightU32(context, halfIn, rest);
        res = BitwiseOr(context, kept, carried);
        if (wide) {
            Operand* whole = ShiftLeft(context, low, n);
            Operand* crossed = ICompareGreaterOrEqualUnsigned(context, amount, Const(32));
            res = ConditionalSelect(context, crossed, whole, res);
        }
    } else {
        Operand* kept = ShiftRightU32(context, low, n);
        Operand* halfIn = ShiftLeft(context, high, Const(1));
        Operand* carried = ShiftLeft(context, halfIn, rest);
        res = BitwiseOr(context, kept, carried);
        if (wide) {
            Operand* whole =
                maxShift == MaxShift::S64 ? ShiftRightS32(context, high, n) : ShiftRightU32(context, high, n);
            Operand* crossed = ICompareGreaterOrEqualUnsigned(context, amount, Const(32));
            res = ConditionalSelect(context, crossed, whole, res);
        }
    }

    if (!mask) {
        Operand* inRange = ICompareLessUnsigned(context, amount, Const(limit));
        res = ConditionalSelect(context, inRange, res, Const(0));
    }
    Copy(context, Gpr(rd), res);
    InstEmitAluHelper::SetZnFlags(context, res, writeFlags);
}

template <class View>
void EmitBfeForm(EmitterContext& context, const View& op, Operand* descriptor) {
    EmitBfe(context, RegA(op), descriptor, op.Rd(), op.Brev(), op.Signed());
}

template <class View>
void EmitFloForm(EmitterContext& context, const View& op, Operand* source) {
    EmitFlo(context, source, op.Rd(), op.NegB(), op.Sh(), op.Signed());
}

template <class View>
void EmitShrForm(EmitterContext& context, const View& op, Operand* amount) {
    EmitShr(context, RegA(op), amount, op.Rd(), op.M(), op.Brev(), op.Signed());
}

enum class ShiftDirection { Left, Right };

template <class View>
void EmitShfForm(EmitterContext& context, const View& op, Operand* amount, ShiftDirection direction) {
    bool left = direction == ShiftDirection::Left;
    EmitShf(context, op.MaxShift(), RegA(op), amount, RegC(op), op.Rd(), op.M(), left, op.WriteCC());
}

} // namespace

void BfeR(EmitterContext& context) {
    InstBfeR op = context.GetOp<InstBfeR>();
    EmitBfeForm(context, op, RegB(op));
}
void BfeI(EmitterContext& context) {
    InstBfeI op = context.GetOp<InstBfeI>();
    EmitBfeForm(context, op, IntImm(op));
}
void BfeC(EmitterContext& context) {
    InstBfeC op = context.GetOp<InstBfeC>();
    EmitBfeForm(context, op, Cbuf(op));
}

void BfiR(EmitterContext& context) {
    InstBfiR op = context.GetOp<InstBfiR>();
    EmitBfi(context, RegA(op), RegB(op), RegC(op), op.Rd());
}
void BfiI(EmitterContext& context) {
    InstBfiI op = context.GetOp<InstBfiI>();
    EmitBfi(context, RegA(op), IntImm(op), RegC(op), op.Rd());
}
void BfiC(EmitterContext& context) {
    InstBfiC op = context.GetOp<InstBfiC>();
    EmitBfi(context, RegA(op), Cbuf(op), RegC(op), op.Rd());
}
void BfiRc(EmitterContext& context) {
    InstBfiRc op = context.GetOp<InstBfiRc>();
    EmitBfi(context, RegA(op), RegC(op), Cbuf(op), op.Rd());
}

void FloR(EmitterContext& context) {
    InstFloR op = context.GetOp<InstFloR>();
    EmitFloForm(context, op, RegB(op));
}
void FloI(EmitterContext& context) {
    InstFloI op = context.GetOp<InstFloI>();
    EmitFloForm(context, op, IntImm(op));
}
void FloC(EmitterContext& context) {
    InstFloC op = context.GetOp<InstFloC>();
    EmitFloForm(context, op, Cbuf(op));
}

void PopcR(EmitterContext& context) {
    InstPopcR op = context.GetOp<InstPopcR>();
    EmitPopc(context, RegB(op), op.Rd(), op.NegB());
}
void PopcI(EmitterContext& context) {
    InstPopcI op = context.GetOp<InstPopcI>();
    EmitPopc(context, IntImm(op), op.Rd(), op.NegB());
}
void PopcC(EmitterContext& context) {
    InstPopcC op = context.GetOp<InstPopcC>();
    EmitPopc(context, Cbuf(op), op.Rd(), op.NegB());
}

void ShlR(EmitterContext& context) {
    InstShlR op = context.GetOp<InstShlR>();
    EmitShl(context, RegA(op), RegB(op), op.Rd(), op.M());
}
void ShlI(EmitterContext& context) {
    InstShlI op = context.GetOp<InstShlI>();
    EmitShl(context, RegA(op), IntImm(op), op.Rd(), op.M());
}
void ShlC(EmitterContext& context) {
    InstShlC op = context.GetOp<InstShlC>();
    EmitShl(context, RegA(op), Cbuf(op), op.Rd(), op.M());
}

void ShrR(EmitterContext& context) {
    InstShrR op = context.GetOp<InstShrR>();
    EmitShrForm(context, op, RegB(op));
}
void ShrI(EmitterContext& context) {
    InstShrI op = context.GetOp<InstShrI>();
    EmitShrForm(context, op, IntImm(op));
}
void ShrC(EmitterContext& context) {
    InstShrC op = context.GetOp<InstShrC>();
    EmitShrForm(context, op, Cbuf(op));
}

void ShfLR(EmitterContext& context) {
    InstShfLR op = context.GetOp<InstShfLR>();
    EmitShfForm(context, op, RegB(op), ShiftDirection::Left);
}
void ShfRR(EmitterContext& context) {
    InstShfRR op = context.GetOp<InstShfRR>();
    EmitShfForm(context, op, RegB(op), ShiftDirection::Right);
}
void ShfLI(EmitterContext& context) {
    InstShfLI op = context.GetOp<InstShfLI>();
    EmitShfForm(context, op, Const(op.Shift()), ShiftDirection::Left);
}
void ShfRI(EmitterContext& context) {
    InstShfRI op = context.GetOp<InstShfRI>();
    EmitShfForm(context, op, Const(op.Shift()), ShiftDirection::Right);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
