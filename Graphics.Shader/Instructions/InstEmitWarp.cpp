// Warp instructions: SHFL, VOTE, FSWZADD and the vertex-stage vote VOTEVTG.
#include "Graphics.Shader/Instructions/InstEmitWarp.h"

#include <string>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace Decoders;
using IntermediateRepresentation::Instruction;

namespace {

constexpr int32_t ZeroFlag = 0;
constexpr int32_t NegativeFlag = 1;
constexpr int32_t ConsoleWarpSize = 32;

// Asked at each use: the accessor is the one source of the answer. A bare context has no
// accessor and gets the interface's default, the console's own warp size.
int32_t HostSubgroupSize(const EmitterContext& context) {
    if (context.TranslatorContext == nullptr || context.TranslatorContext->GpuAccessor == nullptr) {
        return ConsoleWarpSize;
    }
    return context.TranslatorContext->GpuAccessor->QueryHostSubgroupSize();
}

} // namespace

Operand* EmitBallot(EmitterContext& context, Operand* predicate) {
    int32_t subgroupSize = HostSubgroupSize(context);
    if (subgroupSize <= ConsoleWarpSize) return Ballot(context, predicate, 0);

    Operand* lane = Load(context, StorageKind::Input, IoVariable::SubgroupLaneId);
    if (subgroupSize == 2 * ConsoleWarpSize) {
        Operand* upperHalf = BitwiseAnd(context, lane, Const(32));
        Operand* high = Ballot(context, predicate, 1);
        Operand* low = Ballot(context, predicate, 0);
        return ConditionalSelect(context, upperHalf, high, low);
    }

    // Subgroups of up to 128 threads: the thread's warp is word lane / 32 of the host ballot.
    Operand* word = ShiftRightU32(context, lane, Const(5));
    Operand* result = Ballot(context, predicate, 0);
    for (int32_t i = 1; i < 4; i++) {
        Operand* isWord = ICompareEqual(context, word, Const(i));
        Operand* ballot = Ballot(context, predicate, i);
        result = ConditionalSelect(context, isWord, ballot, result);
    }
    return result;
}

Operand* EmitVote(EmitterContext& context, VoteMode mode, Operand* predicate) {
    if (mode != VoteMode::All && mode != VoteMode::Any && mode != VoteMode::Eq) return nullptr;

    if (HostSubgroupSize(context) <= ConsoleWarpSize) {
        switch (mode) {
        case VoteMode::All: return VoteAll(context, predicate);
        case VoteMode::Any: return VoteAny(context, predicate);
        default: return VoteAllEqual(context, predicate);
        }
    }

    // A wider subgroup holds other warps too: vote over this warp's word of the ballot. Every
    // active thread holds the predicate when its ballot equals the ballot of true.
    Operand* ballot = EmitBallot(context, predicate);
    if (mode == VoteMode::Any) return ICompareNotEqual(context, ballot, Const(0));
    Operand* active = EmitBallot(context, Const(-1));
    Operand* allTrue = ICompareEqual(context, ballot, active);
    if (mode == VoteMode::All) return allTrue;
    Operand* allFalse = ICompareEqual(context, ballot, Const(0));
    return BitwiseOr(context, allTrue, allFalse);
}

void Shfl(EmitterContext& context) {
    InstShfl op = context.GetOp<InstShfl>();
    Operand* value = Gpr(op.Ra());
    Operand* lane = op.LaneIsImm() ? Const(op.LaneImm()) : Gpr(op.Rb());
    Operand* mask = op.MaskIsImm() ? Const(op.MaskImm()) : Gpr(op.Rc());

    EmitterContext::OperandPair shuffled;
    switch (op.Mode()) {
    case ShflMode::Idx: shuffled = Shuffle(context, value, lane, mask); break;
    case ShflMode::Up: shuffled = ShuffleUp(context, value, lane, mask); break;
    case ShflMode::Down: shuffled = ShuffleDown(context, value, lane, mask); break;
    default: shuffled = ShuffleXor(context, value, lane, mask); break;
    }
    Copy(context, Gpr(op.Rd()), shuffled.first);
    Copy(context, Predicate(op.LPd()), shuffled.second);
}

void Vote(EmitterContext& context) {
    InstVote op = context.GetOp<InstVote>();
    Operand* predicate = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());

    Operand* vote = EmitVote(context, op.VoteMode(), predicate);
    if (vote != nullptr) {
        Copy(context, Predicate(op.VPd()), vote);
    } else {
        Log(context, "Invalid vote operation: " + Common::ToString(op.VoteMode()) + ".");
    }

    if (op.Rd() != 255) {
        Operand* ballot = EmitBallot(context, predicate);
        Copy(context, Gpr(op.Rd()), ballot);
    }
}

void Fswzadd(EmitterContext& context) {
    InstFswzadd op = context.GetOp<InstFswzadd>();
    Operand* result = FPSwizzleAdd(context, Gpr(op.Ra()), Gpr(op.Rb()), op.SwizzleMask());
    Operand* destination = Gpr(op.Rd());
    Copy(context, destination, result);
    if (op.WriteCC()) {
        Operand* isZero = FPCompareEqual(context, destination, Const(0), Instruction::FP32);
        Copy(context, Flag(ZeroFlag), isZero);
        Operand* isNegative = FPCompareLess(context, destination, Const(0), Instruction::FP32);
        Copy(context, Flag(NegativeFlag), isNegative);
    }
}

// The vertex-stage vote has no effect the host could observe.
void Votevtg(EmitterContext&) {}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
