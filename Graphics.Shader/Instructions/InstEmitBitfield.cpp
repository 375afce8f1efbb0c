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

template <class View>
void EmitBfe(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* value = RegA(op);
    if (op.Brev()) value = BitfieldReverse(context, value);
    Field field = ReadField(context, IntSrc<View::SourceB>(op));
    Operand* res = op.Signed() ? BitfieldExtractS32(context, value, field.Position, field.Length)
                               : BitfieldExtractU32(context, value, field.Position, field.Length);
    Copy(context, Gpr(op.Rd()), res);
}

// A is inserted into C at the field B describes.
template <class View>
void EmitBfi(EmitterContext& context) {
    View op = context.GetOp<View>();
    Field field = ReadField(context, IntSrc<View::SourceB>(op));
    Operand* res = BitfieldInsert(context, IntSrc<View::SourceC>(op), RegA(op), field.Position, field.Length);
    Copy(context, Gpr(op.Rd()), res);
}

// NegB inverts the source; Sh asks for the shift amount that brings the bit to the top.
template <class View>
void EmitFlo(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* source = IntSrc<View::SourceB>(op);
    if (op.NegB()) source = BitwiseNot(context, source);
    Operand* res = nullptr;
    if (op.Sh()) {
        Operand* reversed = BitfieldReverse(context, source);
        res = FindLSB(context, reversed);
    } else {
        res = op.Signed() ? FindMSBS32(context, source) : FindMSBU32(context, source);
    }
    Copy(context, Gpr(op.Rd()), res);
}

template <class View>
void EmitPopc(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* source = IntSrc<View::SourceB>(op);
    if (op.NegB()) source = BitwiseNot(context, source);
    Operand* res = BitCount(context, source);
    Copy(context, Gpr(op.Rd()), res);
}

// With M clear an amount of 32 or more gives the fill; the shift itself uses the amount's low
// five bits so the IR never shifts by 32 or more.
template <class View>
void EmitShl(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* amount = IntSrc<View::SourceB>(op);
    Operand* masked = BitwiseAnd(context, amount, Const(31));
    Operand* res = ShiftLeft(context, RegA(op), masked);
    if (!op.M()) {
        Operand* inRange = ICompareLessUnsigned(context, amount, Const(32));
        res = ConditionalSelect(context, inRange, res, Const(0));
    }
    Copy(context, Gpr(op.Rd()), res);
}

template <class View>
void EmitShr(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* value = RegA(op);
    Operand* amount = IntSrc<View::SourceB>(op);
    bool isSigned = op.Signed();
    if (op.Brev()) value = BitfieldReverse(context, value);
    Operand* masked = BitwiseAnd(context, amount, Const(31));
    Operand* res = isSigned ? ShiftRightS32(context, value, masked) : ShiftRightU32(context, value, masked);
    if (!op.M()) {
        Operand* fill = isSigned ? ShiftRightS32(context, value, Const(31)) : Const(0);
        Operand* inRange = ICompareLessUnsigned(context, amount, Const(32));
        res = ConditionalSelect(context, inRange, res, fill);
    }
    Copy(context, Gpr(op.Rd()), res);
}

// The high word of c:a shifted left, or the low word of c:a shifted right. The bits crossing
// between the words move in two shifts (by 1, then by 31 - n) so that n = 0 brings in nothing
// and no shift reaches 32.
template <class View>
void EmitShf(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* amount = IntSrc<View::SourceB>(op);
    MaxShift maxShift = op.MaxShift();
    Operand* low = RegA(op);
    Operand* high = RegC(op);
    bool wide = maxShift == MaxShift::U64 || maxShift == MaxShift::S64;
    int32_t limit = wide ? 64 : 32;
    if (op.M()) amount = BitwiseAnd(context, amount, Const(limit - 1));

    Operand* n = BitwiseAnd(context, amount, Const(31));
    Operand* rest = ISubtract(context, Const(31), n);
    Operand* res = nullptr;
    if constexpr (View::Left) {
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

    if (!op.M()) {
        Operand* inRange = ICompareLessUnsigned(context, amount, Const(limit));
        res = ConditionalSelect(context, inRange, res, Const(0));
    }
    Copy(context, Gpr(op.Rd()), res);
    InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC());
}

} // namespace

#include "Graphics.Shader/Instructions/Forms/EmitBfe.inc"
#include "Graphics.Shader/Instructions/Forms/EmitBfi.inc"
#include "Graphics.Shader/Instructions/Forms/EmitFlo.inc"
#include "Graphics.Shader/Instructions/Forms/EmitPopc.inc"
#include "Graphics.Shader/Instructions/Forms/EmitShf.inc"
#include "Graphics.Shader/Instructions/Forms/EmitShl.inc"
#include "Graphics.Shader/Instructions/Forms/EmitShr.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
