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

void EmitBfe(EmitterContext& context, Operand* value, Operand* descriptor, int32_t rd, bool bitReverse,
             bool isSigned) {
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
            Operand* whole = maxShift == MaxShift::S64 ? ShiftRightS32(context, high, n)
                                                       : ShiftRightU32(context, high, n);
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
void EmitBfeForm(EmitterContext& context, Operand* descriptor) {
    View op = context.GetOp<View>();
    EmitBfe(context, RegA(context), descriptor, Rd(context), op.Brev(), op.Signed());
}

template <class View>
void EmitFloForm(EmitterContext& context, Operand* source) {
    View op = context.GetOp<View>();
    EmitFlo(context, source, Rd(context), op.NegB(), op.Sh(), op.Signed());
}

template <class View>
void EmitShfForm(EmitterContext& context, Operand* amount, bool left) {
    View op = context.GetOp<View>();
    EmitShf(context, static_cast<MaxShift>(Bits(context, 37, 2)), RegA(context), amount, RegC(context), Rd(context),
            op.M(), left, op.WriteCC());
}

} // namespace

void BfeR(EmitterContext& context) { EmitBfeForm<InstBfeR>(context, RegB(context)); }
void BfeI(EmitterContext& context) { EmitBfeForm<InstBfeI>(context, IntImm(context)); }
void BfeC(EmitterContext& context) { EmitBfeForm<InstBfeC>(context, Cbuf(context)); }

void BfiR(EmitterContext& context) { EmitBfi(context, RegA(context), RegB(context), RegC(context), Rd(context)); }
void BfiI(EmitterContext& context) { EmitBfi(context, RegA(context), IntImm(context), RegC(context), Rd(context)); }
void BfiC(EmitterContext& context) { EmitBfi(context, RegA(context), Cbuf(context), RegC(context), Rd(context)); }
void BfiRc(EmitterContext& context) { EmitBfi(context, RegA(context), RegC(context), Cbuf(context), Rd(context)); }

void FloR(EmitterContext& context) { EmitFloForm<InstFloR>(context, RegB(context)); }
void FloI(EmitterContext& context) { EmitFloForm<InstFloI>(context, IntImm(context)); }
void FloC(EmitterContext& context) { EmitFloForm<InstFloC>(context, Cbuf(context)); }

void PopcR(EmitterContext& context) { EmitPopc(context, RegB(context), Rd(context), context.GetOp<InstPopcR>().NegB()); }
void PopcI(EmitterContext& context) {
    EmitPopc(context, IntImm(context), Rd(context), context.GetOp<InstPopcI>().NegB());
}
void PopcC(EmitterContext& context) { EmitPopc(context, Cbuf(context), Rd(context), context.GetOp<InstPopcC>().NegB()); }

void ShlR(EmitterContext& context) { EmitShl(context, RegA(context), RegB(context), Rd(context), Bit(context, 39)); }
void ShlI(EmitterContext& context) { EmitShl(context, RegA(context), IntImm(context), Rd(context), Bit(context, 39)); }
void ShlC(EmitterContext& context) { EmitShl(context, RegA(context), Cbuf(context), Rd(context), Bit(context, 39)); }

void ShrR(EmitterContext& context) {
    InstShrR op = context.GetOp<InstShrR>();
    EmitShr(context, RegA(context), RegB(context), Rd(context), op.M(), op.Brev(), op.Signed());
}
void ShrI(EmitterContext& context) {
    InstShrI op = context.GetOp<InstShrI>();
    EmitShr(context, RegA(context), IntImm(context), Rd(context), op.M(), op.Brev(), op.Signed());
}
void ShrC(EmitterContext& context) {
    InstShrC op = context.GetOp<InstShrC>();
    EmitShr(context, RegA(context), Cbuf(context), Rd(context), Bit(context, 39), op.Brev(), op.Signed());
}

void ShfLR(EmitterContext& context) { EmitShfForm<InstShfLR>(context, RegB(context), true); }
void ShfRR(EmitterContext& context) { EmitShfForm<InstShfRR>(context, RegB(context), false); }
void ShfLI(EmitterContext& context) { EmitShfForm<InstShfLI>(context, Const(Bits(context, 20, 6)), true); }
void ShfRI(EmitterContext& context) { EmitShfForm<InstShfRI>(context, Const(Bits(context, 20, 6)), false); }

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
