// The multi-function unit (MUFU) and range reduction (RRO).
#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/MufuOp.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitFloatHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace FloatForms;
using namespace Decoders;

namespace {

// Applies a unary function to a float register. Mufu adjusts the sign of its operand, lets
// Function choose the operation, saturates the result on request and copies it to the destination.
// The two double-precision cases take a detour through HighWordOf, since the instruction carries
// only half of the double.
constexpr Instruction FP32 = Instruction::FP32;
constexpr Instruction FP64 = Instruction::FP64;

// The high word of an FP64 function of the double whose high word is A and low word zero.
Operand* HighWordOf(EmitterContext& context, Operand* srcA, MufuOp op) {
    // The missing low word counts as zero. For Rcp64h, A = 0x40000000 stands for 2.0; the quotient
    // is 0.5, and its high word 0x3FE00000 is returned.
    Operand* wide = PackDouble2x32(context, Const(0), srcA);
    Operand* res;
    if (op == MufuOp::Rcp64h) {
        Operand* one = PackDouble2x32(context, 1.0);
        res = FPDivide(context, one, wide, FP64);
    } else {
        // Reached for Rsq64h, the only other operation that Function sends here.
        res = FPReciprocalSquareRoot(context, wide, FP64);
    }
    return UnpackDouble2x32(context, res, 1);
}

// Each case returns by itself, so the log after the switch is reached only by a value without a
// case. Such an operation passes its operand through, and Mufu still writes the destination.
Operand* Function(EmitterContext& context, Operand* srcA, MufuOp op) {
    switch (op) {
    case MufuOp::Cos: return FPCosine(context, srcA);
    case MufuOp::Sin: return FPSine(context, srcA);
    case MufuOp::Ex2: return FPExponentB2(context, srcA);
    case MufuOp::Lg2: return FPLogarithmB2(context, srcA);
    case MufuOp::Rcp: return FPDivide(context, Const(FloatOne), srcA, FP32);
    case MufuOp::Rsq: return FPReciprocalSquareRoot(context, srcA, FP32);
    case MufuOp::Rcp64h:
    case MufuOp::Rsq64h: return HighWordOf(context, srcA, op);
    case MufuOp::Sqrt: return FPSquareRoot(context, srcA);
    }
    Log(context, "Invalid MUFU operation \"" + std::to_string(Common::ToUnderlying(op)) + "\".");
    return srcA;
}

// The range reduction is the identity: MUFU computes its function of the value itself.
template <class View>
void EmitRro(EmitterContext& context) {
    View op = context.GetOp<View>();
    // The operand goes through the usual FP32 fetch and sign modifiers. They have to be applied
    // here, because the instruction that later reads Rd sees only the finished value.
    Operand* srcB = GetSrc<View::SourceB>(context, op, FP32);
    srcB = AbsNeg(context, srcB, op.AbsB(), op.NegB(), FP32);
    Copy(context, Gpr(op.Rd()), srcB);
}

} // namespace

void Mufu(EmitterContext& context) {
    InstMufu op = context.GetOp<InstMufu>();
    // Absolute value and negation come before the function, so they change its argument and not
    // its result.
    Operand* srcA = AbsNeg(context, Gpr(op.Ra()), op.AbsA(), op.NegA(), FP32);
    Operand* res = Function(context, srcA, op.MufuOp());
    if (op.Sat()) res = Saturate(context, res, FP32);
    Copy(context, Gpr(op.Rd()), res);
}

#include "Graphics.Shader/Instructions/Forms/EmitRro.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
