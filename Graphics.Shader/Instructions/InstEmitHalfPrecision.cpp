// Paired half-precision arithmetic and comparisons (HADD2, HMUL2, HFMA2, HSET2, HSETP2): each
// lane is computed as an FP32 value and packed back to binary16 as the output format says.
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitFloatHelper.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace FloatForms;
using namespace Decoders;
using InstEmitHelper::HalfPair;

namespace {

// The lanes have been widened before the arithmetic starts, so the operations below carry the FP32
// type; narrowing to binary16 happens only when a result is packed.
constexpr Instruction FP32 = Instruction::FP32;

// A source as the half-precision forms read it; a form without a modifier leaves it unset. A
// constant-buffer word is one FP32 value for both lanes (swizzle F32).
struct HalfSource {
    // The word as it is stored: two packed binary16 halves, or a single FP32 value when Swizzle is
    // F32.
    Operand* Value;
    // F16 takes lane 0 from bits 0..15 and lane 1 from bits 16..31. Hfma232i relies on this
    // default for its addend.
    HalfSwizzle Swizzle = HalfSwizzle::F16;
    // Absolute applies before Negate, so with both set the source reads as -|x|.
    bool Absolute = false;
    bool Negate = false;
};

// Modifiers work on the widened lanes, not on the packed word, so unpacking has to come first.
// This appends IR, and C++ leaves the evaluation order of function arguments unspecified; the
// emitters therefore unpack each source in its own statement to keep the instruction order fixed.
HalfPair Unpacked(EmitterContext& context, const HalfSource& source) {
    HalfPair pair = InstEmitHelper::GetHalfUnpacked(context, source.Value, source.Swizzle);
    return InstEmitHelper::FPAbsNeg(context, pair, source.Absolute, source.Negate);
}

// The 32-bit immediate forms have no output format: they write F16 pairs.
template <class View>
OFmt OutputFormat(const View& op) {
    // Decided at compile time by whether the view has an OFmt accessor, so a view without the
    // field still compiles.
    if constexpr (requires { op.OFmt(); }) {
        return op.OFmt();
    } else {
        return OFmt::F16;
    }
}

template <class View>
void WriteHalf(EmitterContext& context, const View& op, const HalfPair& res) {
    // Rd is passed along with the results because the merge formats keep half of its old value.
    // With MrgH0, for instance, bits 16..31 of Rd survive and only lane 0 is stored. The packing
    // must come before the copy that overwrites Rd. With F32, lane 0 fills the register and lane 1
    // is dropped.
    Operand* value = InstEmitHelper::GetHalfPacked(context, OutputFormat(op), res, op.Rd());
    Copy(context, Gpr(op.Rd()), value);
}

// Chosen as a template argument, so the lane loop, saturation and packing are shared while each
// instantiation emits just one kind of arithmetic.
enum class HalfOp { Add, Multiply };

// Works lane by lane: lane 0 of the result depends only on lane 0 of the sources, and likewise
// lane 1. Swizzles and sign modifiers are already folded into srcA and srcB by the caller.
template <HalfOp halfOp, class View>
void EmitHadd2Hmul2(EmitterContext& context, const View& op, const HalfPair& srcA, const HalfPair& srcB) {
    bool saturate = SatOf(op);
    HalfPair res{};
    for (size_t i = 0; i < res.size(); i++) {
        if constexpr (halfOp == HalfOp::Add) {
            res[i] = FPAdd(context, srcA[i], srcB[i], FP32);
        } else {
            res[i] = FPMultiply(context, srcA[i], srcB[i], FP32);
        }
        // The clamp is applied to the FP32 value, before WriteHalf converts it to binary16 or
        // discards a lane.
        if (saturate) res[i] = Saturate(context, res[i], FP32);
    }
    WriteHalf(context, op, res);
}

// HFMA2_32I has neither an output format nor saturation: it writes F16 pairs as they come.
template <class View>
void EmitHfma2(EmitterContext& context, const View& op, const HalfPair& srcA, const HalfPair& srcB,
               const HalfPair& srcC) {
    bool saturate = SatOf(op);
    HalfPair res{};
    for (size_t i = 0; i < res.size(); i++) {
        // Product and addend go into one fused operation. Splitting it into FPMultiply and FPAdd
        // would round the product in between and could change the last bits of the result.
        res[i] = FPFusedMultiplyAdd(context, srcA[i], srcB[i], srcC[i], FP32);
        if (saturate) res[i] = Saturate(context, res[i], FP32);
    }
    WriteHalf(context, op, res);
}

// Compares each lane on its own, combines both outcomes with the same source predicate, and writes
// one register holding a result per half. It fills the whole register and has no output format, so
// it does not go through WriteHalf.
template <class View>
void EmitHset2(EmitterContext& context, const View& op, const HalfPair& srcA, const HalfPair& srcB) {
    Operand* low = GetFPComparison(context, op.FComp(), srcA[0], srcB[0], FP32);
    Operand* high = GetFPComparison(context, op.FComp(), srcA[1], srcB[1], FP32);
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    // The predicate operand is read once and shared, so both halves see the same value of it.
    low = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), low, pred);
    high = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), high, pred);

    Operand* value;
    if (op.Bval()) {
        // A true lane becomes a float one, a false lane zero, and both are then packed as
        // binary16. An FP32 1.0 packs to 0x3C00, so two true lanes give 0x3C003C00 and a true lane
        // 0 alone gives 0x00003C00.
        Operand* lowValue = ConditionalSelect(context, low, Const(FloatOne), Const(0));
        Operand* highValue = ConditionalSelect(context, high, Const(FloatOne), Const(0));
        value = PackHalf2x16(context, lowValue, highValue);
    } else {
        // Without Bval each half is an integer mask cut from the 32-bit comparison result. With
        // true as all ones, a true lane 1 and a false lane 0 give 0xFFFF0000. The mask here keeps
        // lane 0 from spilling into the upper half; the shift below drops the upper bits of lane
        // 1.
        Operand* lowHalf = BitwiseAnd(context, low, Const(0xFFFF));
        Operand* highHalf = ShiftLeft(context, high, Const(16));
        value = BitwiseOr(context, lowHalf, highHalf);
    }
    Copy(context, Gpr(op.Rd()), value);
}

// Writes two predicates: Pd from the first condition and Pdn from the second, each combined with
// the same source predicate. HAnd decides what those two conditions are.
template <class View>
void EmitHsetp2(EmitterContext& context, const View& op, const HalfPair& srcA, const HalfPair& srcB) {
    Operand* low = GetFPComparison(context, op.FComp(), srcA[0], srcB[0], FP32);
    Operand* high = GetFPComparison(context, op.FComp(), srcA[1], srcB[1], FP32);
    // With HAnd the pair becomes "both lanes pass" and its complement instead of one outcome per
    // lane. If lane 0 passes and lane 1 fails, low turns false and high true. The order matters:
    // high is the inverse of the combined value, so low has to be updated first.
    if (op.HAnd()) {
        low = BitwiseAnd(context, low, high);
        high = BitwiseNot(context, low);
    }
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), low, pred);
    // Both combinations are computed before either destination is written. The source predicate
    // may be the same register as Pd, and copying first would let the second combination read the
    // new value.
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), high, pred);
    Copy(context, Predicate(op.Pd()), first);
    Copy(context, Predicate(op.Pdn()), second);
}

} // namespace

// Both sources are registers here, each with its own swizzle, absolute value and negation.
void Hadd2R(EmitterContext& context) {
    InstHadd2R op = context.GetOp<InstHadd2R>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    HalfPair srcB =
        Unpacked(context, {.Value = RegB(op), .Swizzle = op.BSwizzle(), .Absolute = op.AbsB(), .Negate = op.NegB()});
    EmitHadd2Hmul2<HalfOp::Add>(context, op, srcA, srcB);
}
void Hadd2I(EmitterContext& context) {
    InstHadd2I op = context.GetOp<InstHadd2I>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    // The two lanes of B are separate constants taken from the encoding. They need no swizzle or
    // modifier: the sign of each is the top bit of its own 10-bit field.
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHadd2Hmul2<HalfOp::Add>(context, op, srcA, srcB);
}
void Hadd2C(EmitterContext& context) {
    InstHadd2C op = context.GetOp<InstHadd2C>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    // Under the F32 swizzle both lanes get the same operand and nothing is unpacked, so one
    // constant is added to both halves of A.
    HalfPair srcB =
        Unpacked(context, {.Value = Cbuf(op), .Swizzle = HalfSwizzle::F32, .Absolute = op.AbsB(), .Negate = op.NegB()});
    EmitHadd2Hmul2<HalfOp::Add>(context, op, srcA, srcB);
}
void Hadd232i(EmitterContext& context) {
    InstHadd232i op = context.GetOp<InstHadd232i>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Negate = op.NegA()});
    // The low half of the immediate goes to lane 0 and the high half to lane 1. This form passes a
    // negation for A but no absolute value, and its result is packed as F16.
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.Imm32());
    EmitHadd2Hmul2<HalfOp::Add>(context, op, srcA, srcB);
}

void Hmul2R(EmitterContext& context) {
    InstHmul2R op = context.GetOp<InstHmul2R>();
    // A takes no negation in this form: negating B already flips the sign of the product.
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA()});
    HalfPair srcB =
        Unpacked(context, {.Value = RegB(op), .Swizzle = op.BSwizzle(), .Absolute = op.AbsB(), .Negate = op.NegB()});
    EmitHadd2Hmul2<HalfOp::Multiply>(context, op, srcA, srcB);
}
void Hmul2I(EmitterContext& context) {
    InstHmul2I op = context.GetOp<InstHmul2I>();
    // With an immediate B, the negation sits on A, which has the same effect on the product.
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHadd2Hmul2<HalfOp::Multiply>(context, op, srcA, srcB);
}
// NegA (bit 43) negates the constant, not A.
void Hmul2C(EmitterContext& context) {
    InstHmul2C op = context.GetOp<InstHmul2C>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA()});
    HalfPair srcB =
        Unpacked(context, {.Value = Cbuf(op), .Swizzle = HalfSwizzle::F32, .Absolute = op.AbsB(), .Negate = op.NegA()});
    EmitHadd2Hmul2<HalfOp::Multiply>(context, op, srcA, srcB);
}
void Hmul232i(EmitterContext& context) {
    InstHmul232i op = context.GetOp<InstHmul232i>();
    // Neither source has a sign modifier; a negative factor is expressed through the sign bits of
    // the immediate halves.
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle()});
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.Imm32());
    EmitHadd2Hmul2<HalfOp::Multiply>(context, op, srcA, srcB);
}

// Negating B negates the product and negating C negates the addend, so both flags together give
// -(a * b) - c. A itself takes only a swizzle.
void Hfma2R(EmitterContext& context) {
    InstHfma2R op = context.GetOp<InstHfma2R>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle()});
    HalfPair srcB = Unpacked(context, {.Value = RegB(op), .Swizzle = op.BSwizzle(), .Negate = op.NegB()});
    HalfPair srcC = Unpacked(context, {.Value = RegC(op), .Swizzle = op.CSwizzle(), .Negate = op.NegC()});
    EmitHfma2(context, op, srcA, srcB, srcC);
}
void Hfma2I(EmitterContext& context) {
    InstHfma2I op = context.GetOp<InstHfma2I>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle()});
    // Constant factors carry their own sign, which leaves NegC as the only modifier this form
    // reads.
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    HalfPair srcC = Unpacked(context, {.Value = RegC(op), .Swizzle = op.CSwizzle(), .Negate = op.NegC()});
    EmitHfma2(context, op, srcA, srcB, srcC);
}
// NegA (bit 56) negates B.
void Hfma2C(EmitterContext& context) {
    InstHfma2C op = context.GetOp<InstHfma2C>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle()});
    HalfPair srcB = Unpacked(context, {.Value = Cbuf(op), .Swizzle = HalfSwizzle::F32, .Negate = op.NegA()});
    HalfPair srcC = Unpacked(context, {.Value = RegC(op), .Swizzle = op.CSwizzle(), .Negate = op.NegC()});
    EmitHfma2(context, op, srcA, srcB, srcC);
}
void Hfma2Rc(EmitterContext& context) {
    InstHfma2Rc op = context.GetOp<InstHfma2Rc>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle()});
    // The register and constant operands trade places compared with Hfma2C: the factor B comes
    // from the register RegC selects, yet still uses the B swizzle, and the constant buffer
    // supplies the addend. NegA negates B here too.
    HalfPair srcB = Unpacked(context, {.Value = RegC(op), .Swizzle = op.BSwizzle(), .Negate = op.NegA()});
    HalfPair srcC = Unpacked(context, {.Value = Cbuf(op), .Swizzle = HalfSwizzle::F32, .Negate = op.NegC()});
    EmitHfma2(context, op, srcA, srcB, srcC);
}
// Rd is the addend and the destination. The A swizzle and NegC lie inside the immediate's bits,
// so an immediate whose high half has those bits set also swizzles A and negates C.
void Hfma232i(EmitterContext& context) {
    InstHfma232i op = context.GetOp<InstHfma232i>();
    HalfPair srcA = Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle()});
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.Imm32());
    // No swizzle is given, so Rd is read as an F16 pair. These unpacks are appended ahead of the
    // final copy and so see the old Rd.
    HalfPair srcC = Unpacked(context, {.Value = Gpr(op.Rd()), .Negate = op.NegC()});
    EmitHfma2(context, op, srcA, srcB, srcC);
}

// Modifiers are applied before the comparison, so a test such as |a| < -b needs no extra handling
// in EmitHset2.
void Hset2R(EmitterContext& context) {
    InstHset2R op = context.GetOp<InstHset2R>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    HalfPair srcB =
        Unpacked(context, {.Value = RegB(op), .Swizzle = op.BSwizzle(), .Absolute = op.AbsB(), .Negate = op.NegB()});
    EmitHset2(context, op, srcA, srcB);
}
void Hset2I(EmitterContext& context) {
    InstHset2I op = context.GetOp<InstHset2I>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    // Each lane of A is compared with its own constant, so the two halves can have different
    // thresholds.
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHset2(context, op, srcA, srcB);
}
void Hset2C(EmitterContext& context) {
    InstHset2C op = context.GetOp<InstHset2C>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    // Both lanes are compared with the same FP32 constant. It takes a negation but no absolute
    // value here, whereas Hsetp2C passes both.
    HalfPair srcB = Unpacked(context, {.Value = Cbuf(op), .Swizzle = HalfSwizzle::F32, .Negate = op.NegB()});
    EmitHset2(context, op, srcA, srcB);
}

// Sources are prepared as in Hset2R; only the destination differs, two predicates instead of a
// register.
void Hsetp2R(EmitterContext& context) {
    InstHsetp2R op = context.GetOp<InstHsetp2R>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    HalfPair srcB =
        Unpacked(context, {.Value = RegB(op), .Swizzle = op.BSwizzle(), .Absolute = op.AbsB(), .Negate = op.NegB()});
    EmitHsetp2(context, op, srcA, srcB);
}
void Hsetp2I(EmitterContext& context) {
    InstHsetp2I op = context.GetOp<InstHsetp2I>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    // With HAnd set, the two constants allow one predicate to test both halves against separate
    // bounds.
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHsetp2(context, op, srcA, srcB);
}
void Hsetp2C(EmitterContext& context) {
    InstHsetp2C op = context.GetOp<InstHsetp2C>();
    HalfPair srcA =
        Unpacked(context, {.Value = RegA(op), .Swizzle = op.ASwizzle(), .Absolute = op.AbsA(), .Negate = op.NegA()});
    // The constant is shared by both lanes, and its modifiers are applied once per lane on the
    // FP32 value.
    HalfPair srcB =
        Unpacked(context, {.Value = Cbuf(op), .Swizzle = HalfSwizzle::F32, .Absolute = op.AbsB(), .Negate = op.NegB()});
    EmitHsetp2(context, op, srcA, srcB);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
