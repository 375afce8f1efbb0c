// Moves, selects, special registers and the transfers between registers and predicates.
#include <cstdint>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/InputTopology.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/InstEmitMoveHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using Decoders::RegisterType;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;
using namespace OperandForms;

namespace {

// Turns one decoded instruction at a time into intermediate operations. Each emitter takes its
// view from the context with GetOp, builds operands for its sources, combines them and ends by
// copying the result to a register, predicate or flag. S2r takes its value from SpecialRegister,
// which gives a constant, a shader input or one of the two subgroup helpers. Those helpers ask the
// GPU accessor for the host subgroup size at translation time, so the operations they emit differ
// from host to host. The predicate emitters work out their results before the first copy, because
// a destination may also be a source.
constexpr int32_t FloatOne = 0x3F800000;

// Throws when the emitter has no translator context, instead of dereferencing null. GpuAccessor
// itself must already be set, as it is dereferenced without a test.
IGpuAccessor& Accessor(EmitterContext& context) {
    if (context.TranslatorContext == nullptr)
        throw Common::InvalidOperationException("The emitter has no translator context.");
    return *context.TranslatorContext->GpuAccessor;
}

const Translation::ShaderDefinitions& Definitions(EmitterContext& context) {
    if (context.TranslatorContext == nullptr)
        throw Common::InvalidOperationException("The emitter has no translator context.");
    return context.TranslatorContext->Definitions;
}

// The component index is passed as a constant operand, so callers pick the component while
// translating, not while the shader runs.
Operand* LoadInput(EmitterContext& context, IoVariable io, int32_t component) {
    return Insts::Load(context, StorageKind::Input, io, Const(component));
}

// Bit i of the byte stands for condition flag i with Ccpr, else for predicate i.
Operand* PredicateBit(bool ccpr, int32_t i) {
    return OperandHelper::Register(i, ccpr ? RegisterType::Flag : RegisterType::Predicate);
}

template <class View>
void EmitSel(EmitterContext& context) {
    auto op = context.GetOp<View>();
    Operand* p = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    // Register A is chosen when the predicate holds after its optional inversion, and source B
    // otherwise.
    Operand* selected = Insts::ConditionalSelect(context, p, RegA(op), IntSrc<View::SourceB>(op));
    Insts::Copy(context, Gpr(op.Rd()), selected);
}

// Maps a special register number to an operand. A number without a case gives the constant 0 and
// no diagnostic, so S2r still writes its destination.
Operand* SpecialRegister(EmitterContext& context, int32_t sreg) {
    switch (sreg) {
    case 0: return EmitLoadSubgroupLaneId(context);
    case 17: return Insts::Load(context, StorageKind::Input, IoVariable::InvocationId);
    case 18: return Const(FloatOne);
    case 19:
        // The input is loaded in fragment shaders only; the other stages get 0.
        if (Definitions(context).Stage != ShaderStage::Fragment) return Const(0);
        return Insts::Load(context, StorageKind::Input, IoVariable::ThreadKill);
    case 29:
        switch (Definitions(context).Stage) {
        case ShaderStage::TessellationControl:
        case ShaderStage::TessellationEvaluation: {
            Operand* vertices = Insts::Load(context, StorageKind::Input, IoVariable::PatchVertices);
            // The count goes into the bits from 16 up, the same layout as the constant below: 3
            // vertices give 0x30000.
            return Insts::ShiftLeft(context, vertices, Const(16));
        }
        case ShaderStage::Vertex:
        case ShaderStage::Geometry:
            // Here the count follows from the input topology known during translation, so no input
            // is loaded and the shift is done at once.
            return Const(InputTopologyExtensions::InputVertexCount(Definitions(context).InputTopology()) << 16);
        default: return Const(0);
        }
    case 32: {
        Operand* x = LoadInput(context, IoVariable::ThreadId, 0);
        Operand* y = LoadInput(context, IoVariable::ThreadId, 1);
        Operand* z = LoadInput(context, IoVariable::ThreadId, 2);
        // Packs the three ids into one word, with x from bit 0, y from bit 16 and z from bit 26.
        // For x = 5, y = 2 and z = 1 the result is 0x04020005. Nothing is masked, so the fields
        // stay apart only while x is below 65536 and y below 1024.
        Operand* ys = Insts::ShiftLeft(context, y, Const(16));
        Operand* zs = Insts::ShiftLeft(context, z, Const(26));
        Operand* yz = Insts::BitwiseOr(context, ys, zs);
        return Insts::BitwiseOr(context, x, yz);
    }
    case 33:
    case 34:
    // The three registers follow one another, so the distance from 33 is the component: 34 reads
    // component 1.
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

// The first two source predicates combined, then the result combined with the third.
template <class View>
Operand* CombinePredicates(EmitterContext& context, const View& op) {
    // Covers only the first pair. Pset and Psetp fetch the third predicate themselves and join it
    // with a second operator, BoolOp, which can differ from BoolOpAB.
    Operand* p1 = InstEmitHelper::GetPredicate(context, op.Src0Pred(), op.Src0PredInv());
    Operand* p2 = InstEmitHelper::GetPredicate(context, op.Src1Pred(), op.Src1PredInv());
    return InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOpAB(), p1, p2);
}

} // namespace

// Folds a host lane id into the range 0..31. On a host with 64 lanes, lane 45 becomes 45 & 31 =
// 13. Hosts with 32 lanes or fewer are in range already and need no extra operation.
Operand* EmitLoadSubgroupLaneId(EmitterContext& context) {
    int32_t hostSize = Accessor(context).QueryHostSubgroupSize();
    Operand* lane = Insts::Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    if (hostSize <= 32) return lane;
    return Insts::BitwiseAnd(context, lane, Const(31));
}

// The word chosen here has to match the folding in EmitLoadSubgroupLaneId: lane L reads word L /
// 32 of the host mask, in which its own bit is L % 32. The host size picks one of three sequences,
// so narrow hosts load no more words than they have.
Operand* EmitLoadSubgroupMask(EmitterContext& context, IoVariable mask) {
    int32_t hostSize = Accessor(context).QueryHostSubgroupSize();
    if (hostSize <= 32) return LoadInput(context, mask, 0);
    if (hostSize == 64) {
        Operand* lane = Insts::Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
        Operand* low = LoadInput(context, mask, 0);
        Operand* high = LoadInput(context, mask, 1);
        // Bit 5 of the lane id is clear for lanes 0..31 and set for 32..63, so the untouched AND
        // result can serve as the condition. Lane 40 gives 32, which is nonzero, and selects the
        // high word.
        Operand* upperHalf = Insts::BitwiseAnd(context, lane, Const(32));
        return Insts::ConditionalSelect(context, upperHalf, high, low);
    }
    Operand* lane = Insts::Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    Operand* group = Insts::ShiftRightU32(context, lane, Const(5));
    // Word 0 is the starting value and stays when no comparison below matches. The loop then adds
    // one select for each of the words 1 to 3; lane 70 has group 70 >> 5 = 2, so only the pass
    // with k = 2 replaces it.
    Operand* value = LoadInput(context, mask, 0);
    for (int32_t k = 1; k <= 3; k++) {
        Operand* isGroup = Insts::ICompareEqual(context, group, Const(k));
        Operand* word = LoadInput(context, mask, k);
        value = Insts::ConditionalSelect(context, isGroup, word, value);
    }
    return value;
}

// Predicates 0..6 (condition flags 0..3 with Ccpr) from byte ByteSel of A, where B's mask allows.
template <class View>
void EmitR2p(EmitterContext& context) {
    auto op = context.GetOp<View>();
    Operand* value = RegA(op);
    Operand* mask = IntSrc<View::SourceB>(op);
    int32_t byteSel = op.ByteSel();
    bool ccpr = op.Ccpr();
    int32_t count = ccpr ? 4 : 7;
    for (int32_t i = 0; i < count; i++) {
        Operand* target = PredicateBit(ccpr, i);
        Operand* maskBit = Insts::BitwiseAnd(context, mask, Const(1 << i));
        Operand* selected = Insts::ICompareNotEqual(context, maskBit, Const(0));
        // The byte selector moves the tested bit in A but not in the mask, which is read from bit
        // 0 up. With ByteSel 2, predicate 3 comes from bit 19 of A and is gated by bit 3 of the
        // mask.
        Operand* valueBit = Insts::BitwiseAnd(context, value, Const(1 << (8 * byteSel + i)));
        Operand* bit = Insts::ICompareNotEqual(context, valueBit, Const(0));
        // An unselected predicate or flag is copied onto itself and so keeps its value. That is
        // why the target is also an input of the select.
        Operand* result = Insts::ConditionalSelect(context, selected, bit, target);
        Insts::Copy(context, target, result);
    }
}

// Rd = A with the bits of byte ByteSel that B's mask selects replaced by the predicates (or, with
// Ccpr, the flags).
template <class View>
void EmitP2r(EmitterContext& context) {
    auto op = context.GetOp<View>();
    Operand* kept = RegA(op);
    Operand* rd = Gpr(op.Rd());
    Operand* mask = IntSrc<View::SourceB>(op);
    int32_t byteSel = op.ByteSel();
    bool ccpr = op.Ccpr();
    // Without this cut, mask bits above 7 would be shifted into the neighbouring bytes and clear
    // bits there that must be kept.
    Operand* byteMask = Insts::BitwiseAnd(context, mask, Const(0xFF));
    Operand* inserted = Const(0);
    // Positions past the count stay 0 in the inserted word. If the mask selects one of them, such
    // as bit 7 for predicates, that bit of the result becomes 0.
    int32_t count = ccpr ? 4 : 7;
    for (int32_t i = 0; i < count; i++) {
        Operand* bit =
            Insts::ConditionalSelect(context, PredicateBit(ccpr, i), Const(1 << (8 * byteSel + i)), Const(0));
        inserted = Insts::BitwiseOr(context, inserted, bit);
    }
    Operand* shiftedMask = Insts::ShiftLeft(context, byteMask, Const(8 * byteSel));
    Operand* notMask = Insts::BitwiseNot(context, shiftedMask);
    // With A = 0x12345678, ByteSel 1, mask 0x0F and only predicates 0 and 2 true, the inserted
    // word is 0x0500 and the shifted mask 0x0F00. The kept part is 0x12345078 and the result
    // 0x12345578.
    Operand* keptBits = Insts::BitwiseAnd(context, kept, notMask);
    Operand* newBits = Insts::BitwiseAnd(context, inserted, shiftedMask);
    Operand* result = Insts::BitwiseOr(context, keptBits, newBits);
    Insts::Copy(context, rd, result);
}

template <class View>
void EmitMov(EmitterContext& context) {
    auto op = context.GetOp<View>();
    Insts::Copy(context, Gpr(op.Rd()), IntSrc<View::SourceB>(op));
}

#include "Graphics.Shader/Instructions/Forms/EmitMov.inc"
#include "Graphics.Shader/Instructions/Forms/EmitSel.inc"

void S2r(EmitterContext& context) {
    Decoders::InstS2r op = context.GetOp<Decoders::InstS2r>();
    Operand* value = SpecialRegister(context, op.SReg());
    Insts::Copy(context, Gpr(op.Rd()), value);
}

#include "Graphics.Shader/Instructions/Forms/EmitR2p.inc"

#include "Graphics.Shader/Instructions/Forms/EmitP2r.inc"

void Pset(EmitterContext& context) {
    Decoders::InstPset op = context.GetOp<Decoders::InstPset>();
    Operand* first = CombinePredicates(context, op);
    Operand* p3 = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* result = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), first, p3);
    // With BVal the register receives 1.0 or 0 as a float. Without it the logical result is copied
    // as it is.
    if (op.BVal()) result = Insts::ConditionalSelect(context, result, Const(FloatOne), Const(0));
    Insts::Copy(context, Gpr(op.Rd()), result);
}

void Psetp(EmitterContext& context) {
    Decoders::InstPsetp op = context.GetOp<Decoders::InstPsetp>();
    Operand* first = CombinePredicates(context, op);
    // Inverting with a bitwise NOT relies on true having all bits set; a true value of 1 would
    // become another nonzero value.
    Operand* inverted = Insts::BitwiseNot(context, first);
    Operand* p3 = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* r0 = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), first, p3);
    // Only the combined first pair is inverted, not the final result. With an AND and a true third
    // predicate, r0 and r1 are opposites; with a false one, both are false.
    Operand* r1 = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), inverted, p3);
    // Both results exist before either write, so Pd may also name one of the source predicates.
    Insts::Copy(context, Predicate(op.Pd()), r0);
    Insts::Copy(context, Predicate(op.Pdn()), r1);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
