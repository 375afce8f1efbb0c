// Branches, calls, returns, exit, discard and the reconvergence stack. The decoder has already
// resolved which blocks each branch and pop reaches; these emitters only express it as IR.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Block.h"
#include "Graphics.Shader/Decoders/DecodedFunction.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitFlowHelper.h"
#include "Graphics.Shader/Instructions/InstEmitIntegerFlags.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using Decoders::Block;
using Decoders::RegisterType;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using IntermediateRepresentation::OperandListView;
using IntermediateRepresentation::Operation;
using Translation::EmitterContext;
namespace Insts = Translation::EmitterContextInsts;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

// For instructions without a result dest is null, and for a branch it carries the target label.
// The operation is allocated in the current arena, so it must not be used beyond that arena's
// lifetime.
void Append(EmitterContext& context, Instruction inst, Operand* dest, OperandListView sources = {}) {
    context.Append(Common::Arena::Current().New<Operation>(inst, dest, sources));
}

// Without a translator context the message is dropped, so an emitter cannot rely on a log entry to
// signal failure.
void Log(EmitterContext& context, const std::string& message) {
    if (context.TranslatorContext != nullptr) context.TranslatorContext->GpuAccessor->Log(message);
}

// Digits are taken from the low end and inserted at the front: 0x1F gives F, then 1F. The loop
// runs at least once so that 0 becomes "0" and not an empty text. Callers add the 0x prefix.
std::string Hex(uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

const Block& CurrentBlock(EmitterContext& context) {
    if (context.CurrentBlock == nullptr) throw Common::InvalidOperationException("The emitter has no current block.");
    return *context.CurrentBlock;
}

} // namespace

void EmitBranch(EmitterContext& context, uint64_t target) {
    const Decoders::InstOp& op = context.CurrentOp;
    // A target 8 bytes ahead is the next instruction, which control reaches anyway, so neither a
    // label nor a branch is made.
    if (target == op.Address + 8) return;

    Operand* label = context.EnsureBlockLabel(target).Label;
    // Every branching form shares the guard and condition-test layout.
    Decoders::InstLayout fields(op.OpCode);
    int32_t predIndex = fields.Pred();
    bool invert = fields.PredInv();
    Decoders::Ccc ccc = fields.Ccc();

    // Without a condition-code test the guard predicate alone decides, and the predicate can feed
    // the branch directly.
    if (ccc == Decoders::Ccc::T) {
        if (predIndex == Decoders::PT) {
            Append(context, Instruction::Branch, label);
            return;
        }
        Operand* pred = OperandHelper::Register(predIndex, RegisterType::Predicate);
        if (invert) {
            Insts::BranchIfFalse(context, label, pred);
        } else {
            Insts::BranchIfTrue(context, label, pred);
        }
        return;
    }

    Operand* condition = GetCondition(context, ccc, UnknownTestPasses);
    // The branch is taken when guard and condition test both hold. PT is left out because joining
    // with true changes nothing.
    if (predIndex != Decoders::PT) {
        Operand* pred = OperandHelper::Register(predIndex, RegisterType::Predicate);
        if (invert) pred = Insts::BitwiseNot(context, pred);
        condition = Insts::BitwiseAnd(context, pred, condition);
    }
    Insts::BranchIfTrue(context, label, condition);
}

// The push instruction holds the address that the matching pop jumps to, so a target without its
// record cannot be translated.
const Decoders::PushOpInfo& PushOf(const Decoders::SyncTarget& target, uint64_t pushAddress) {
    if (target.PushOpInfo == nullptr) {
        throw Common::InvalidOperationException("The sync target 0x" + Hex(pushAddress) + " has no push record.");
    }
    return *target.PushOpInfo;
}

// BRK, CONT and SYNC read nothing of their word: the block says where the push went.
template <class>
void EmitBrkContSync(EmitterContext& context) {
    const Block& block = CurrentBlock(context);
    // With a single possible push the destination is known now, so a direct branch is emitted,
    // with the guard and condition handling of EmitBranch.
    if (block.SyncTargets.size() == 1) {
        const auto& [pushAddress, target] = block.SyncTargets.EntryAt(0);
        EmitBranch(context, PushOf(target, pushAddress).Op.GetAbsoluteAddress());
        return;
    }
    // With several pushes the destination depends on which one ran. Each push stored its id in a
    // selector, and this chain compares that selector with every id: if two pushes have ids 0 and
    // 1, a stored 1 fails the first test and takes the second branch.
    for (const auto& [pushAddress, target] : block.SyncTargets) {
        const Decoders::PushOpInfo& push = PushOf(target, pushAddress);
        Operand* label = context.EnsureBlockLabel(push.Op.GetAbsoluteAddress()).Label;
        // The cast just matches the key type of the consumer map; the block is used as a key here.
        Operand* selector = push.Consumers.At(const_cast<Block*>(&block));
        Operand* matches = Insts::ICompareEqual(context, selector, OperandHelper::Constant(target.PushOpId));
        Insts::BranchIfTrue(context, label, matches);
    }
}

// This is the writing half of the pair with EmitBrkContSync: it records in each consumer's
// selector that this push was the one executed. A push without consumers emits nothing.
template <class>
void EmitPbkPcntSsy(EmitterContext& context) {
    const Block& block = CurrentBlock(context);
    uint64_t address = context.CurrentOp.Address;
    auto found = std::find_if(block.PushOpCodes.begin(), block.PushOpCodes.end(),
                              [address](const Decoders::PushOpInfo* info) { return info->Op.Address == address; });
    if (found == block.PushOpCodes.end()) {
        throw Common::InvalidOperationException("No push record for the instruction at 0x" + Hex(address) + ".");
    }
    for (const auto& [consumer, selector] : (*found)->Consumers) {
        // The id is looked up in the consumer, under this push's address, because ids belong to
        // the consumer's own list of targets. The pop compares against that same entry, so the two
        // must agree.
        const Decoders::SyncTarget& target = consumer->SyncTargets.At(address);
        Insts::Copy(context, selector, OperandHelper::Constant(target.PushOpId));
    }
}

// A path may reach a pop without passing a push, so selectors need a defined value before any
// block that reads them. This must therefore be emitted ahead of the function's blocks. Blocks
// without a selector are skipped.
void InitializeSyncSelectors(EmitterContext& context, const Decoders::DecodedFunction& function) {
    for (const Block* block : function.Blocks()) {
        if (block->SyncSelector == nullptr) continue;
        Insts::Copy(context, block->SyncSelector, OperandHelper::Constant(NoPushSelected));
    }
}

void Bra(EmitterContext& context) {
    const Block& block = CurrentBlock(context);
    if (block.Successors.empty()) throw Common::ArgumentOutOfRangeException("A branch block has no successor.");
    // The branch target is the last successor; when the block can also fall through, the next
    // block comes before it.
    EmitBranch(context, block.Successors.back()->Address);
}

#include "Graphics.Shader/Instructions/Forms/EmitBrkContSync.inc"
#include "Graphics.Shader/Instructions/Forms/EmitPbkPcntSsy.inc"

void Brx(EmitterContext& context) {
    const Block& block = CurrentBlock(context);
    const Decoders::InstOp& op = context.CurrentOp;
    // If the block has a next block, it is the first successor and not one of the indirect
    // targets, so it is skipped.
    size_t skip = block.HasNext() ? 1 : 0;
    if (block.Successors.size() <= skip) {
        Log(context, "Failed to find targets for BRX instruction at 0x" + Hex(op.Address) + ".");
        return;
    }

    Operand* ra = OperandHelper::Register(Decoders::InstBrx(op.OpCode).Ra(), RegisterType::Gpr);
    Operand* tableBase = OperandHelper::Constant(static_cast<int32_t>(static_cast<uint32_t>(op.GetAbsoluteAddress())));
    // The selector is the run-time target address in 32 bits: with a base of 0x100 and 0x20 in Ra
    // it is 0x120, which matches the block at 0x120. Block addresses are cut to 32 bits for the
    // same comparison.
    Operand* selector = Insts::IAdd(context, ra, tableBase);

    std::vector<const Block*> targets(block.Successors.begin() + static_cast<std::ptrdiff_t>(skip),
                                      block.Successors.end());
    // Sorting works on a copy, so the block's successor order stays intact. It puts equal
    // addresses side by side, which the duplicate checks below depend on.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Block* a, const Block* b) { return a->Address < b->Address; });

    // Chaining stores the test on the target's own label, which works if this branch is the only
    // way into it and it lies ahead. A label shared with another predecessor would apply the test
    // to that path too. The last target stores no test and is exempt.
    bool chained = true;
    for (size_t i = 0; i + 1 < targets.size(); i++) {
        if (targets[i]->Predecessors.size() > 1 || targets[i]->Address <= block.Address) {
            chained = false;
            break;
        }
    }

    auto low32 = [](uint64_t address) { return static_cast<int32_t>(static_cast<uint32_t>(address)); };

    if (chained) {
        for (size_t i = 1; i < targets.size(); i++) {
            // A repeated address would otherwise make a label its own next candidate.
            if (targets[i]->Address == targets[i - 1]->Address) continue;
            EmitterContext::BlockLabel& previous = context.EnsureBlockLabel(targets[i - 1]->Address);
            // Each label gets the selector, its own address and the next address to try. For
            // targets 0x100, 0x140 and 0x180, the first points to the second and the second to the
            // third, which has no successor in the chain. Control enters at the lowest address.
            previous.IndirectTarget = selector;
            previous.NextCandidate = targets[i]->Address;
            previous.IndirectTargetValue = low32(targets[i - 1]->Address);
        }
        Append(context, Instruction::Branch, context.EnsureBlockLabel(targets.front()->Address).Label);
        return;
    }

    // When chaining is not possible the tests are made here, from the highest address down to the
    // second. The lowest target has no test of its own and takes whatever matched nothing before
    // it.
    const Block* handled = nullptr;
    for (size_t i = targets.size(); i-- > 1;) {
        const Block* target = targets[i];
        // Equal addresses are neighbours after sorting, so remembering the last target handled is
        // enough to test each address once.
        if (handled == nullptr || handled->Address != target->Address) {
            Operand* label = context.EnsureBlockLabel(target->Address).Label;
            Operand* matches = Insts::ICompareEqual(context, selector, OperandHelper::Constant(low32(target->Address)));
            Insts::BranchIfTrue(context, label, matches);
        }
        handled = target;
    }
    Append(context, Instruction::Branch, context.EnsureBlockLabel(targets.front()->Address).Label);
}

void Cal(EmitterContext& context) {
    if (context.DecodedProgram == nullptr) throw Common::InvalidOperationException("A call needs the decoded program.");
    const Decoders::DecodedFunction* callee =
        context.DecodedProgram->GetFunctionByAddress(context.CurrentOp.GetAbsoluteAddress());
    if (callee == nullptr) {
        throw Common::KeyNotFoundException("No function at 0x" + Hex(context.CurrentOp.GetAbsoluteAddress()) + ".");
    }
    // A call to one of the two FSI functions is replaced by the matching instruction and its body
    // is not called. Any kind not listed emits nothing.
    switch (callee->Kind) {
    case Decoders::FunctionKind::Regular:
        Append(context, Instruction::Call, nullptr, {OperandHelper::Constant(callee->Id)});
        break;
    case Decoders::FunctionKind::FsiBegin: Append(context, Instruction::FSIBegin, nullptr); break;
    case Decoders::FunctionKind::FsiEnd: Append(context, Instruction::FSIEnd, nullptr); break;
    default: break;
    }
}

void Ret(EmitterContext& context) {
    // The entry function has no caller to return to, so the instruction is logged and dropped, and
    // emission continues.
    if (!context.IsSubroutine) {
        Log(context, "Invalid return instruction in the entry function.");
        return;
    }
    Append(context, Instruction::Return, nullptr);
}

void Exit(EmitterContext& context) {
    if (context.IsSubroutine) {
        Log(context, "Invalid exit instruction in a called function.");
        return;
    }
    Decoders::Ccc ccc = context.GetOp<Decoders::InstExit>().Ccc();
    if (ccc == Decoders::Ccc::T) {
        Insts::Return(context);
        return;
    }
    Operand* condition = GetCondition(context, ccc, UnknownTestFails);
    // A condition already known to be false can never exit, so no label or branch is produced.
    if (condition->Type() == IntermediateRepresentation::OperandType::Constant && condition->Value() == 0) return;
    // The return is made conditional by jumping over it: a false condition goes to the label, a
    // true one falls into the return. The label must be marked after the return so that the rest
    // of the block stays reachable.
    Operand* skip = OperandHelper::Label();
    Insts::BranchIfFalse(context, skip, condition);
    Insts::Return(context);
    Append(context, Instruction::MarkLabel, skip);
}

void Kil(EmitterContext& context) { Append(context, Instruction::Discard, nullptr); }

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
