// Moves, selects, special registers and the transfers between registers and predicates.
#include <cstdint>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/InstEmitMoveHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using Decoders::BoolOp;
using Decoders::RegisterType;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

constexpr int32_t FloatOne = 0x3F800000;

int32_t Bits(uint64_t word, int lsb, int width) {
    return static_cast<int32_t>((word >> lsb) & ((uint64_t{1} << width) - 1));
}

Operand* Const(int32_t value) { return OperandHelper::Constant(value); }
Operand* Gpr(int32_t index) { return OperandHelper::Register(index, RegisterType::Gpr); }
Operand* Rd(EmitterContext& context) { return Gpr(Bits(context.CurrentOp.OpCode, 0, 8)); }
Operand* Ra(EmitterContext& context) { return Gpr(Bits(context.CurrentOp.OpCode, 8, 8)); }
Operand* Rb(EmitterContext& context) { return Gpr(Bits(context.CurrentOp.OpCode, 20, 8)); }
Operand* Cbuf(EmitterContext& context) {
    uint64_t word = context.CurrentOp.OpCode;
    return OperandHelper::ConstantBuffer(Bits(word, 34, 5), Bits(word, 20, 14));
}
int32_t Imm20Unextended(EmitterContext& context) {
    uint64_t word = context.CurrentOp.OpCode;
    return Bits(word, 20, 19) | (Bits(word, 56, 1) << 19);
}
int32_t ByteSel(EmitterContext& context) { return Bits(context.CurrentOp.OpCode, 41, 2); }
bool Ccpr(EmitterContext& context) { return Bits(context.CurrentOp.OpCode, 40, 1) != 0; }

IGpuAccessor& Accessor(EmitterContext& context) {
    if (context.TranslatorContext == nullptr) throw Common::InvalidOperationException("The emitter has no translator context.");
    return *context.TranslatorContext->GpuAccessor;
}

const Translation::ShaderDefinitions& Definitions(EmitterContext& context) {
    if (context.TranslatorContext == nullptr) throw Common::InvalidOperationException("The emitter has no translator context.");
    return context.TranslatorContext->Definitions;
}

Operand* LoadInput(EmitterContext& context, IoVariable io, int32_t component) {
    return Insts::Load(context, StorageKind::Input, io, Const(component));
}

// Bit i of the byte stands for condition flag i with Ccpr, else for predicate i.
Operand* PredicateBit(bool ccpr, int32_t i) {
    return OperandHelper::Register(i, ccpr ? RegisterType::Flag : RegisterType::Predicate);
}

void EmitSel(EmitterContext& context, Operand* b) {
    uint64_t word = context.CurrentOp.OpCode;
    Operand* p = InstEmitHelper::GetPredicate(context, Bits(word, 39, 3), Bits(word, 42, 1) != 0);
    Operand* a = Ra(context);
    Operand* selected = Insts::ConditionalSelect(context, p, a, b);
    Insts::Copy(context, Rd(context), selected);
}

Operand* SpecialRegister(EmitterContext& context, int32_t sreg) {
    switch (sreg) {
    case 0: return EmitLoadSubgroupLaneId(context);
    case 17: return Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
    case 18: return Const(FloatOne);
    case 19:
        if (Definitions(context).Stage != ShaderStage::Fragment) return Const(0);
        return Insts::Load(context, StorageKind::Input, IoVariable::ThreadKill);
    case 29:
        switch (Definitions(context).Stage) {
        case ShaderStage::TessellationControl:
        case ShaderStage::TessellationEvaluation: {
            Operand* vertices = Insts::Load(context, StorageKind::Input, IoVariable::PatchVertices);
            return Insts::ShiftLeft(context, vertices, Const(16));
        }
        case ShaderStage::Vertex:
        case ShaderStage::Geometry:
            return Const(InputTopologyExtensions::InputVertexCount(Definitions(context).InputTopology()) << 16);
        default: return Const(0);
        }
    case 32: {
        Operand* x = LoadInput(context, IoVariable::ThreadId, 0);
        Operand* y = LoadInput(context, IoVariable::ThreadId, 1);
        Operand* z = LoadInput(context, IoVariable::ThreadId, 2);
        Operand* ys = Insts::ShiftLeft(context, y, Const(16));
        Operand* zs = Insts::ShiftLeft(context, z, Const(26));
        Operand* yz = Insts::BitwiseOr(context, ys, zs);
        return Insts::BitwiseOr(context, x, yz);
    }
    case 33:
    case 34:
    case 35: return LoadInput(context, IoVariable::ThreadId, sreg - 33);
    case 37:
    case 38:
    case 39: return LoadInput(context, IoVariable::CtaId, sreg - 37);
    case 56: return EmitLoadSubgroupMask(context, IoVariable::SubgroupEqMask);
    case 57: return EmitLoadSubgroupMask(context, IoVariable::SubgroupLtMask);
    case 58: return EmitLoadSubgroupMask(context, IoVariable::SubgroupLeMask);
    case 59: return EmitLoadSubgroupMask(context, IoVariable::SubgroupGtMask);
    case 60: return EmitLoadSubgroupMask(context, IoVariable::SubgroupGeMask);
    default: return Const(0);
    }
}

// P1 (bits 12..14, inverted by bit 15) combined with P2 (bits 29..31, inverted by bit 32).
Operand* FirstCombination(EmitterContext& context) {
    uint64_t word = context.CurrentOp.OpCode;
    Operand* p1 = InstEmitHelper::GetPredicate(context, Bits(word, 12, 3), Bits(word, 15, 1) != 0);
    Operand* p2 = InstEmitHelper::GetPredicate(context, Bits(word, 29, 3), Bits(word, 32, 1) != 0);
    return InstEmitAluHelper::GetPredLogicalOp(context, static_cast<BoolOp>(Bits(word, 24, 2)), p1, p2);
}

} // namespace

Operand* EmitLoadSubgroupLaneId(EmitterContext& context) {
    int32_t hostSize = Accessor(context).QueryHostSubgroupSize();
    Operand* lane = Insts::Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    if (hostSize <= 32) return lane;
    return Insts::BitwiseAnd(context, lane, Const(31));
}

Operand* EmitLoadSubgroupMask(EmitterContext& context, IoVariable mask) {
    int32_t hostSize = Accessor(context).QueryHostSubgroupSize();
    if (hostSize <= 32) return LoadInput(context, mask, 0);
    if (hostSize == 64) {
        Operand* lane = Insts::Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
        Operand* low = LoadInput(context, mask, 0);
        Operand* high = LoadInput(context, mask, 1);
        Operand* upperHalf = Insts::BitwiseAnd(context, lane, Const(32));
        return Insts::ConditionalSelect(context, upperHalf, high, low);
    }
    Operand* lane = Insts::Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    Operand* group = Insts::ShiftRightU32(context, lane, Const(5));
    Operand* value = LoadInput(context, mask, 0);
    for (int32_t k = 1; k <= 3; k++) {
        Operand* isGroup = Insts::ICompareEqual(context, group, Const(k));
        Operand* word = LoadInput(context, mask, k);
        value = Insts::ConditionalSelect(context, isGroup, word, value);
    }
    return value;
}

void EmitR2p(EmitterContext& context, Operand* value, Operand* mask, int32_t byteSel, bool ccpr) {
    int32_t count = ccpr ? 4 : 7;
    for (int32_t i = 0; i < count; i++) {
        Operand* target = PredicateBit(ccpr, i);
        Operand* maskBit = Insts::BitwiseAnd(context, mask, Const(1 << i));
        Operand* selected = Insts::ICompareNotEqual(context, maskBit, Const(0));
        Operand* valueBit = Insts::BitwiseAnd(context, value, Const(1 << (8 * byteSel + i)));
        Operand* bit = Insts::ICompareNotEqual(context, valueBit, Const(0));
        Operand* result = Insts::ConditionalSelect(context, selected, bit, target);
        Insts::Copy(context, target, result);
    }
}

void EmitP2r(EmitterContext& context, Operand* kept, Operand* rd, Operand* mask, int32_t byteSel, bool ccpr) {
    Operand* byteMask = Insts::BitwiseAnd(context, mask, Const(0xFF));
    Operand* inserted = Const(0);
    int32_t count = ccpr ? 4 : 7;
    for (int32_t i = 0; i < count; i++) {
        Operand* bit = Insts::ConditionalSelect(context, PredicateBit(ccpr, i), Const(1 << (8 * byteSel + i)), Const(0));
        inserted = Insts::BitwiseOr(context, inserted, bit);
    }
    Operand* shiftedMask = Insts::ShiftLeft(context, byteMask, Const(8 * byteSel));
    Operand* notMask = Insts::BitwiseNot(context, shiftedMask);
    Operand* keptBits = Insts::BitwiseAnd(context, kept, notMask);
    Operand* newBits = Insts::BitwiseAnd(context, inserted, shiftedMask);
    Operand* result = Insts::BitwiseOr(context, keptBits, newBits);
    Insts::Copy(context, rd, result);
}

void MovR(EmitterContext& context) { Insts::Copy(context, Rd(context), Rb(context)); }
void MovI(EmitterContext& context) { Insts::Copy(context, Rd(context), Const(Imm20Unextended(context))); }
void MovC(EmitterContext& context) { Insts::Copy(context, Rd(context), Cbuf(context)); }
void Mov32i(EmitterContext& context) {
    Insts::Copy(context, Rd(context), Const(Bits(context.CurrentOp.OpCode, 20, 32)));
}

void SelR(EmitterContext& context) { EmitSel(context, Rb(context)); }
void SelI(EmitterContext& context) {
    EmitSel(context, InstEmitHelper::IntImmediate(Decoders::InstSelI(context.CurrentOp.OpCode).Imm20()));
}
void SelC(EmitterContext& context) { EmitSel(context, Cbuf(context)); }

void S2r(EmitterContext& context) {
    Operand* value = SpecialRegister(context, Bits(context.CurrentOp.OpCode, 20, 8));
    Insts::Copy(context, Rd(context), value);
}

void R2pR(EmitterContext& context) { EmitR2p(context, Ra(context), Rb(context), ByteSel(context), Ccpr(context)); }
void R2pI(EmitterContext& context) {
    Operand* mask = InstEmitHelper::IntImmediate(Decoders::InstR2pI(context.CurrentOp.OpCode).Imm20());
    EmitR2p(context, Ra(context), mask, ByteSel(context), Ccpr(context));
}
void R2pC(EmitterContext& context) { EmitR2p(context, Ra(context), Cbuf(context), ByteSel(context), Ccpr(context)); }

void P2rR(EmitterContext& context) {
    EmitP2r(context, Ra(context), Rd(context), Rb(context), ByteSel(context), Ccpr(context));
}
void P2rI(EmitterContext& context) {
    EmitP2r(context, Ra(context), Rd(context), Const(Imm20Unextended(context)), ByteSel(context), Ccpr(context));
}
void P2rC(EmitterContext& context) {
    EmitP2r(context, Ra(context), Rd(context), Cbuf(context), ByteSel(context), Ccpr(context));
}

void Pset(EmitterContext& context) {
    uint64_t word = context.CurrentOp.OpCode;
    Operand* first = FirstCombination(context);
    Operand* p3 = InstEmitHelper::GetPredicate(context, Bits(word, 39, 3), Bits(word, 42, 1) != 0);
    Operand* result = InstEmitAluHelper::GetPredLogicalOp(context, static_cast<BoolOp>(Bits(word, 45, 2)), first, p3);
    if (Decoders::InstPset(word).BVal()) result = Insts::ConditionalSelect(context, result, Const(FloatOne), Const(0));
    Insts::Copy(context, Rd(context), result);
}

void Psetp(EmitterContext& context) {
    uint64_t word = context.CurrentOp.OpCode;
    Operand* first = FirstCombination(context);
    Operand* inverted = Insts::BitwiseNot(context, first);
    Operand* p3 = InstEmitHelper::GetPredicate(context, Bits(word, 39, 3), Bits(word, 42, 1) != 0);
    auto op = static_cast<BoolOp>(Bits(word, 45, 2));
    Operand* r0 = InstEmitAluHelper::GetPredLogicalOp(context, op, first, p3);
    Operand* r1 = InstEmitAluHelper::GetPredLogicalOp(context, op, inverted, p3);
    Insts::Copy(context, OperandHelper::Register(Bits(word, 3, 3), RegisterType::Predicate), r0);
    Insts::Copy(context, OperandHelper::Register(Bits(word, 0, 3), RegisterType::Predicate), r1);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
