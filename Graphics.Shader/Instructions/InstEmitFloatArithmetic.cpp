// Single and double precision addition, multiplication and fused multiply-add (FADD, FMUL,
// FFMA and their 32-bit immediate forms, DADD, DMUL, DFMA).
#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/MultiplyScale.h"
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

namespace {

constexpr Instruction FP32 = Instruction::FP32;
constexpr Instruction FP64 = Instruction::FP64;

// Saturation comes first so that the register and the flags see the same clamped result. The type
// also tells SetDest whether to write a single register or a double.
void Finish(EmitterContext& context, Operand* res, int32_t rd, bool sat, bool writeCC, Instruction type) {
    if (sat) res = Saturate(context, res, type);
    InstEmitHelper::SetDest(context, res, rd, type == FP64);
    InstEmitAluHelper::SetFPZnFlags(context, res, writeCC, type);
}

template <class View>
void EmitFadd(EmitterContext& context) {
    constexpr Instruction type = FpType<View>;
    View op = context.GetOp<View>();
    // Subtraction needs no emitter of its own: 5 - 3 is encoded as 5 plus B with its negate flag
    // set.
    auto [srcA, srcB] = GetAbsNegSources(context, op, type);
    Operand* res = FPAdd(context, srcA, srcB, type);
    Finish(context, res, op.Rd(), SatOf(op), op.WriteCC(), type);
}

// NegA negates the product through B; there is no absolute value. FFMA32I adds Rd, its
// destination.
template <class View>
void EmitFfma(EmitterContext& context) {
    constexpr Instruction type = FpType<View>;
    View op = context.GetOp<View>();
    Operand* srcA = GetSrcA(context, op, type);
    Operand* srcB = GetSrc<View::SourceB>(context, op, type);
    // When the form's C is Rd, the old value is fetched here, before Finish overwrites that
    // register.
    Operand* srcC = GetSrc<View::SourceC>(context, op, type);
    // Negating either factor gives the same product, since (-a) * b equals a * (-b), so one
    // negation of B is enough.
    if (op.NegA()) srcB = FPNegate(context, srcB, type);
    if (op.NegC()) srcC = FPNegate(context, srcC, type);
    Operand* res = FPFusedMultiplyAdd(context, srcA, srcB, srcC, type);
    Finish(context, res, op.Rd(), SatOf(op), op.WriteCC(), type);
}

// Bits is a single-precision pattern even for the double forms. Known is false when the scale has
// no entry, and the factor is then 1.0, which leaves the product as it was.
struct ScaleFactor {
    int32_t Bits;
    bool Known;
};

// The D entries divide and the M entries multiply: D2 is the pattern of 0.5 and D8 of 0.125, while
// M2 is 2.0 and M8 is 8.0.
ScaleFactor FactorOf(MultiplyScale scale) {
    switch (scale) {
    case MultiplyScale::D2: return {0x3F000000, true};
    case MultiplyScale::D4: return {0x3E800000, true};
    case MultiplyScale::D8: return {0x3E000000, true};
    case MultiplyScale::M8: return {0x41000000, true};
    case MultiplyScale::M4: return {0x40800000, true};
    case MultiplyScale::M2: return {0x40000000, true};
    default: return {FloatOne, false};
    }
}

// Fmul32i has neither scale nor negation, the double-precision forms no saturation.
template <class View>
void EmitFmul(EmitterContext& context) {
    constexpr Instruction type = FpType<View>;
    View op = context.GetOp<View>();
    Operand* srcA = GetSrcA(context, op, type);
    Operand* srcB = GetSrc<View::SourceB>(context, op, type);
    // The requires test drops this step for views without the accessor, so one template serves
    // every multiply form.
    if constexpr (requires { op.NegA(); }) {
        if (op.NegA()) srcB = FPNegate(context, srcB, type);
    }
    MultiplyScale scale = MultiplyScale::NoScale;
    if constexpr (requires { op.Scale(); }) scale = op.Scale();
    if (scale != MultiplyScale::NoScale) {
        ScaleFactor factor = FactorOf(scale);
        // An unknown scale is reported but not fatal; the multiplication goes on with 1.0.
        if (!factor.Known) {
            Log(context, "Invalid FP multiply scale \"" + std::to_string(Common::ToUnderlying(scale)) + "\".");
        }
        Operand* multiplier = Const(factor.Bits);
        // The factors are powers of two, so widening the single-precision pattern is exact.
        if (type == FP64) multiplier = FP32ConvertToFP64(context, multiplier);
        // A is scaled before the main product, so the result is rounded and saturated after
        // scaling: 3 times 5 with D2 is computed as 1.5 times 5, giving 7.5.
        srcA = FPMultiply(context, srcA, multiplier, type);
    }
    Operand* res = FPMultiply(context, srcA, srcB, type);
    Finish(context, res, op.Rd(), SatOf(op), op.WriteCC(), type);
}

} // namespace

#include "Graphics.Shader/Instructions/Forms/EmitFadd.inc"
#include "Graphics.Shader/Instructions/Forms/EmitFfma.inc"
#include "Graphics.Shader/Instructions/Forms/EmitFmul.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
