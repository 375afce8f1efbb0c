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

template <class View>
bool SatOf(const View& op) {
    if constexpr (requires { op.Sat(); }) {
        return op.Sat();
    } else {
        return false;
    }
}

void Finish(EmitterContext& context, Operand* res, int32_t rd, bool sat, bool writeCC, Instruction type) {
    if (sat) res = Saturate(context, res, type);
    InstEmitHelper::SetDest(context, res, rd, type == FP64);
    InstEmitAluHelper::SetFPZnFlags(context, res, writeCC, type);
}

template <class View>
void EmitFadd(EmitterContext& context, Source sourceB, Instruction type) {
    View op = context.GetOp<View>();
    auto [srcA, srcB] = GetAbsNegSources(context, op, sourceB, type);
    Operand* res = FPAdd(context, srcA, srcB, type);
    Finish(context, res, op.Rd(), SatOf(op), op.WriteCC(), type);
}

// NegA negates the product through B; there is no absolute value.
template <class View>
void EmitFfma(EmitterContext& context, Source sourceB, Source sourceC, Instruction type) {
    View op = context.GetOp<View>();
    Operand* srcA = GetSrcA(context, op, type);
    Operand* srcB = GetSrc(context, op, sourceB, type);
    Operand* srcC = GetSrc(context, op, sourceC, type);
    if (op.NegA()) srcB = FPNegate(context, srcB, type);
    if (op.NegC()) srcC = FPNegate(context, srcC, type);
    Operand* res = FPFusedMultiplyAdd(context, srcA, srcB, srcC, type);
    Finish(context, res, op.Rd(), SatOf(op), op.WriteCC(), type);
}

struct ScaleFactor {
    int32_t Bits;
    bool Known;
};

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

void EmitFmul(EmitterContext& context, Instruction type, MultiplyScale scale, Operand* srcA, Operand* srcB, int32_t rd,
              bool negateB, bool sat, bool writeCC) {
    if (negateB) srcB = FPNegate(context, srcB, type);
    if (scale != MultiplyScale::NoScale) {
        ScaleFactor factor = FactorOf(scale);
        if (!factor.Known) {
            Log(context, "Invalid FP multiply scale \"" + std::to_string(Common::ToUnderlying(scale)) + "\".");
        }
        Operand* multiplier = Const(factor.Bits);
        if (type == FP64) multiplier = FP32ConvertToFP64(context, multiplier);
        srcA = FPMultiply(context, srcA, multiplier, type);
    }
    Operand* res = FPMultiply(context, srcA, srcB, type);
    Finish(context, res, rd, sat, writeCC, type);
}

template <class View>
void EmitFmulForm(EmitterContext& context, Source sourceB, Instruction type) {
    View op = context.GetOp<View>();
    Operand* srcA = GetSrcA(context, op, type);
    Operand* srcB = GetSrc(context, op, sourceB, type);
    MultiplyScale scale = MultiplyScale::NoScale;
    if constexpr (requires { op.Scale(); }) scale = op.Scale();
    bool negate = false;
    if constexpr (requires { op.NegA(); }) negate = op.NegA();
    EmitFmul(context, type, scale, srcA, srcB, op.Rd(), negate, SatOf(op), op.WriteCC());
}

} // namespace

void FaddR(EmitterContext& context) { EmitFadd<InstFaddR>(context, Source::RegB, FP32); }
void FaddI(EmitterContext& context) { EmitFadd<InstFaddI>(context, Source::Imm, FP32); }
void FaddC(EmitterContext& context) { EmitFadd<InstFaddC>(context, Source::Cbuf, FP32); }
void Fadd32i(EmitterContext& context) { EmitFadd<InstFadd32i>(context, Source::Imm32, FP32); }
void DaddR(EmitterContext& context) { EmitFadd<InstDaddR>(context, Source::RegB, FP64); }
void DaddI(EmitterContext& context) { EmitFadd<InstDaddI>(context, Source::Imm, FP64); }
void DaddC(EmitterContext& context) { EmitFadd<InstDaddC>(context, Source::Cbuf, FP64); }

void FfmaR(EmitterContext& context) { EmitFfma<InstFfmaR>(context, Source::RegB, Source::RegC, FP32); }
void FfmaI(EmitterContext& context) { EmitFfma<InstFfmaI>(context, Source::Imm, Source::RegC, FP32); }
void FfmaC(EmitterContext& context) { EmitFfma<InstFfmaC>(context, Source::Cbuf, Source::RegC, FP32); }
void FfmaRc(EmitterContext& context) { EmitFfma<InstFfmaRc>(context, Source::RegC, Source::Cbuf, FP32); }
void DfmaR(EmitterContext& context) { EmitFfma<InstDfmaR>(context, Source::RegB, Source::RegC, FP64); }
void DfmaI(EmitterContext& context) { EmitFfma<InstDfmaI>(context, Source::Imm, Source::RegC, FP64); }
void DfmaC(EmitterContext& context) { EmitFfma<InstDfmaC>(context, Source::Cbuf, Source::RegC, FP64); }
void DfmaRc(EmitterContext& context) { EmitFfma<InstDfmaRc>(context, Source::RegC, Source::Cbuf, FP64); }

// Rd is both the addend and the destination.
void Ffma32i(EmitterContext& context) {
    InstFfma32i op = context.GetOp<InstFfma32i>();
    Operand* srcA = Gpr(op.Ra());
    Operand* srcB = Const(op.Imm32());
    Operand* srcC = Gpr(op.Rd());
    if (op.NegA()) srcB = FPNegate(context, srcB, FP32);
    if (op.NegC()) srcC = FPNegate(context, srcC, FP32);
    Operand* res = FPFusedMultiplyAdd(context, srcA, srcB, srcC, FP32);
    Finish(context, res, op.Rd(), op.Sat(), op.WriteCC(), FP32);
}

void FmulR(EmitterContext& context) { EmitFmulForm<InstFmulR>(context, Source::RegB, FP32); }
void FmulI(EmitterContext& context) { EmitFmulForm<InstFmulI>(context, Source::Imm, FP32); }
void FmulC(EmitterContext& context) { EmitFmulForm<InstFmulC>(context, Source::Cbuf, FP32); }
void Fmul32i(EmitterContext& context) { EmitFmulForm<InstFmul32i>(context, Source::Imm32, FP32); }
void DmulR(EmitterContext& context) { EmitFmulForm<InstDmulR>(context, Source::RegB, FP64); }
void DmulI(EmitterContext& context) { EmitFmulForm<InstDmulI>(context, Source::Imm, FP64); }
void DmulC(EmitterContext& context) { EmitFmulForm<InstDmulC>(context, Source::Cbuf, FP64); }

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
