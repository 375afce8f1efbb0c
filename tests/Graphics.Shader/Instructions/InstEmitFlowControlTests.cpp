/*
 * Assembles small programs, decodes them and checks the operations emitted for branches, exits,
 * kills, sync pushes and pops, indirect branches, calls and returns. Most tests go through
 * EmitProgram, which emits whole blocks in order and returns the dump; RunR0 can then execute the
 * operations still held by the context and report r0. The tests for indirect branches and calls
 * instead set the current block and operation by hand and call one emitter directly. Expected
 * labels and locals are numbered in the order in which the dump first mentions them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "EmitterFixture.h"
#include "Graphics.Shader/Decoders/Block.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/DecodedFunction.h"
#include "Graphics.Shader/Decoders/FunctionKind.h"
#include "Graphics.Shader/Instructions/InstEmitFlowHelper.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {

using Maxwell::Assembler::MaxwellAssembler;
namespace {

using namespace Graphics::Shader;
using Decoders::Block;
using Decoders::Ccc;
using Decoders::InstForm;
using Decoders::Register;
using Decoders::RegisterType;

class InstEmitFlowControlTests : public EmitterFixture {
protected:
    // Decodes the program and emits the entry function block by block, as the emission loop
    // does, without guard predicates (the programs here use none outside branches).
    std::string EmitProgram(const MaxwellAssembler& a, ShaderStage stage = ShaderStage::Compute) {
        // The code has to be in the accessor before Make, since the program is decoded from it
        // there and the translator's main function is read straight afterwards.
        accessor.SetCode(a.Finish());
        Make(stage, true);
        const Decoders::DecodedFunction& function = *translator->Program.MainFunction;
        // Runs ahead of the first block so that the selectors get their starting value,
        // 0xFFFFFFFF, before L0. That is why some expected dumps begin with copies above the first
        // label.
        Instructions::InstEmit::InitializeSyncSelectors(*context, function);
        for (const Block* block : function.Blocks()) {
            context->CurrentBlock = block;
            // Places the label of the block, and for a block in an indirect branch chain also its
            // comparison, so it has to come before the operations of the block.
            context->EnterBlock(block->Address);
            for (const Decoders::InstOp& op : block->OpCodes) {
                context->CurrentOp = op;
                if (Instructions::InstEmitterTable::IsBound(op.Emitter)) {
                    Instructions::InstEmitterTable::Get(op.Emitter)(*context);
                }
            }
        }
        return Dump();
    }

    // Executes whatever the last EmitProgram left in the context, with the given predicate values
    // set beforehand, and returns the final r0. Predicates are full words here: 0 for false and
    // 0xFFFFFFFF for true.
    uint32_t RunR0(std::vector<std::pair<int32_t, uint32_t>> predicates) {
        IrEvaluator evaluator;
        for (auto [index, value] : predicates) evaluator.Registers[Register(index, RegisterType::Predicate)] = value;
        evaluator.AddFunction(context->Operations());
        evaluator.Run();
        return evaluator.Registers.at(Register(0, RegisterType::Gpr));
    }
};

// Covers how the guard predicate and the condition test combine into one branch. Predicate 7 and
// test 15 both mean "true" and add no operand. A lone guard is used directly, with inversion
// turned into BranchIfFalse, while a guard together with a test is joined by a BitwiseAnd. For {2,
// true, 5} both sides are inverted first, giving three operations before the branch.
TEST_F(InstEmitFlowControlTests, BranchGuardsAndConditionTests) {
    struct Case {
        int32_t Pred;
        bool Inv;
        int32_t Ccc;
        std::string Expected;
    };
    const Case cases[] = {
        {7, false, 15, "  Branch L1\n"},
        {2, true, 15, "  BranchIfFalse L1, p2\n"},
        {2, false, 15, "  BranchIfTrue L1, p2\n"},
        // Z itself, with and without a guard.
        {7, false, 10, "  BranchIfTrue L1, f0\n"},
        {2, false, 10, "  %0 = BitwiseAnd p2, f0\n  BranchIfTrue L1, %0\n"},
        {2, true, 5, "  %0 = BitwiseNot f0\n  %1 = BitwiseNot p2\n  %2 = BitwiseAnd %1, %0\n  BranchIfTrue L1, %2\n"},
        // A test without a meaning passes.
        {7, false, 24, "  BranchIfTrue L1, c0xFFFFFFFF\n"},
    };
    for (const Case& c : cases) {
        MaxwellAssembler a;
        // The target lies beyond the first Exit, so it is not the next instruction and a branch
        // really has to be emitted.
        a.Emit(InstForm::Bra, {{"Pred", c.Pred}, {"PredInv", c.Inv}, {"Ccc", c.Ccc}, {"Imm24", a.Label("t")}});
        a.Emit(InstForm::Exit);
        a.Bind("t");
        a.Emit(InstForm::Exit);
        std::string dump = EmitProgram(a);
        std::string prefix = "L0:\n";
        // Checked with ASSERT because the next comparison cuts the dump at this prefix length.
        // Only the text just after the label is compared; the two exits that follow are left out.
        ASSERT_EQ(dump.substr(0, prefix.size()), prefix);
        EXPECT_EQ(dump.substr(prefix.size(), c.Expected.size()), c.Expected) << c.Pred << " " << c.Ccc;
    }
}

// Both ways out of the first block lead to the same place, so L0 stays empty and control falls
// through into L1.
TEST_F(InstEmitFlowControlTests, BranchToTheNextInstructionEmitsNothing) {
    MaxwellAssembler a;
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("next")}});
    a.Bind("next");
    a.Emit(InstForm::Exit);
    EXPECT_EQ(EmitProgram(a), "L0:\nL1:\n  Return\n");
}

// A conditional exit becomes a jump around the return: with f1 false control goes to L2, otherwise
// the Return runs. L2 belongs to that jump, while L3 is the label of the block holding Kil, so two
// labels stand side by side. The exit with the unknown test leaves L0 empty.
TEST_F(InstEmitFlowControlTests, ConditionalExitAndKill) {
    MaxwellAssembler a;
    a.Emit(InstForm::Exit, {{"Ccc", Ccc::CsmTa}}); // unknown test: never exits
    a.Emit(InstForm::Exit, {{"Ccc", Ccc::Sft}});
    a.Emit(InstForm::Kil);
    // Only a fragment has a discard.
    EXPECT_EQ(EmitProgram(a, ShaderStage::Fragment),
              "L0:\n"
              "L1:\n"
              "  BranchIfFalse L2, f1\n"
              "  Return\n"
              "L2:\n"
              "L3:\n"
              "  Discard\n");
}

// The push records its index, 0, in the selector %0. As just one push reaches this pop, the pop
// has a single possible target and branches there without comparing the selector; its own
// condition f1 still decides whether it branches. When f1 is false, the Mov32i runs and control
// reaches the join by falling through.
TEST_F(InstEmitFlowControlTests, PopWithOneSyncTarget) {
    MaxwellAssembler a;
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("join")}});
    a.Emit(InstForm::Sync, {{"Ccc", Ccc::Sft}});
    a.Emit(InstForm::Mov32i, {{"Rd", 0}, {"Imm32", 1}});
    a.Bind("join");
    a.Emit(InstForm::Exit);
    EXPECT_EQ(EmitProgram(a),
              "  %0 = Copy c0xFFFFFFFF\n"
              "L0:\n"
              "  %0 = Copy c0x00000000\n"
              "  BranchIfTrue L1, f1\n"
              "L2:\n"
              "  r0 = Copy c0x00000001\n"
              "L1:\n"
              "  Return\n");
}

// Sibling pushes (one per path) and nested pushes (the inner one on one path only) reaching one
// pop: the pop must follow the latest push on the path taken.
TEST_F(InstEmitFlowControlTests, PopWithTwoSyncTargetsFollowsTheLatestPush) {
    // Each path has its own push: the fall-through path stores 0 in the selector and the path
    // through "other" stores 1. The shared pop then compares the selector with each index and
    // branches to t1 or t2, which put 1 or 2 in r0 so that the path taken can be seen.
    MaxwellAssembler sibling;
    sibling.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", sibling.Label("other")}});
    sibling.Emit(InstForm::Ssy, {{"Imm24", sibling.Label("t1")}});
    sibling.Emit(InstForm::Bra, {{"Imm24", sibling.Label("pop")}});
    sibling.Bind("other");
    sibling.Emit(InstForm::Ssy, {{"Imm24", sibling.Label("t2")}});
    sibling.Bind("pop");
    sibling.Emit(InstForm::Sync);
    sibling.Bind("t1");
    sibling.Emit(InstForm::Mov32i, {{"Rd", 0}, {"Imm32", 1}});
    sibling.Emit(InstForm::Exit);
    sibling.Bind("t2");
    sibling.Emit(InstForm::Mov32i, {{"Rd", 0}, {"Imm32", 2}});
    sibling.Emit(InstForm::Exit);
    EXPECT_EQ(EmitProgram(sibling),
              "  %0 = Copy c0xFFFFFFFF\n"
              "L0:\n"
              "  BranchIfTrue L1, p0\n"
              "L2:\n"
              "  %0 = Copy c0x00000000\n"
              "  Branch L3\n"
              "L1:\n"
              "  %0 = Copy c0x00000001\n"
              "L3:\n"
              "  %1 = CompareEqual %0, c0x00000000\n"
              "  BranchIfTrue L4, %1\n"
              "  %2 = CompareEqual %0, c0x00000001\n"
              "  BranchIfTrue L5, %2\n"
              "L4:\n"
              "  r0 = Copy c0x00000001\n"
              "  Return\n"
              "L5:\n"
              "  r0 = Copy c0x00000002\n"
              "  Return\n");
    // With p0 false the selector is 0, so the pop goes to t1 and r0 is 1; with p0 true it is 1, so
    // the pop goes to t2 and r0 is 2.
    EXPECT_EQ(RunR0({{0, 0}}), 1u);
    EXPECT_EQ(RunR0({{0, 0xFFFFFFFFu}}), 2u);

    MaxwellAssembler nested;
    // Here the outer push runs on both paths, and the branch on p0 skips the inner one.
    nested.Emit(InstForm::Ssy, {{"Imm24", nested.Label("outer")}});
    nested.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", nested.Label("pop")}});
    nested.Emit(InstForm::Ssy, {{"Imm24", nested.Label("inner")}});
    nested.Bind("pop");
    nested.Emit(InstForm::Sync);
    nested.Bind("inner");
    nested.Emit(InstForm::Mov32i, {{"Rd", 0}, {"Imm32", 2}});
    nested.Emit(InstForm::Exit);
    nested.Bind("outer");
    nested.Emit(InstForm::Mov32i, {{"Rd", 0}, {"Imm32", 1}});
    nested.Emit(InstForm::Exit);
    // The dump is not compared; the call is needed because it fills the context that RunR0
    // executes.
    EmitProgram(nested);
    // With p0 false the inner push runs last and overwrites the outer choice, so r0 is 2. With p0
    // true just the outer push has run, so r0 is 1.
    EXPECT_EQ(RunR0({{0, 0}}), 2u);
    EXPECT_EQ(RunR0({{0, 0xFFFFFFFFu}}), 1u);
}

// A selector belongs to a pop block, not to a push. The one push reaches two pops, so it has to
// write its index to both %0 and %1. The second pop emits no branch because its target is the
// block right after it, which leaves L1 empty.
TEST_F(InstEmitFlowControlTests, PushReachingTwoPopBlocksWritesEachSelector) {
    MaxwellAssembler a;
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("join")}});
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("other")}});
    a.Emit(InstForm::Sync);
    a.Bind("other");
    a.Emit(InstForm::Sync);
    a.Bind("join");
    a.Emit(InstForm::Exit);
    EXPECT_EQ(EmitProgram(a),
              "  %0 = Copy c0xFFFFFFFF\n"
              "  %1 = Copy c0xFFFFFFFF\n"
              "L0:\n"
              "  %1 = Copy c0x00000000\n"
              "  %0 = Copy c0x00000000\n"
              "  BranchIfTrue L1, p0\n"
              "L2:\n"
              "  Branch L3\n"
              "L1:\n"
              "L3:\n"
              "  Return\n");
}

TEST_F(InstEmitFlowControlTests, BrxChainedAndCompareForms) {
    // The same program is emitted twice: once where the targets can be tested one after another at
    // their own labels, and once where the comparisons must stay at the branch.
    for (bool shared : {false, true}) {
        MaxwellAssembler a;
        // The usual jump table sequence: r0 is limited to 3, shifted left by 2 into a byte offset,
        // and used to load r3 from constant buffer slot 1. The limit of 3 gives a table of four
        // words.
        a.Emit(InstForm::ImnmxI, {{"Rd", 1}, {"Ra", 0}, {"Imm20", 3}, {"SrcPred", 7}});
        a.Emit(InstForm::ShlI, {{"Rd", 2}, {"Ra", 1}, {"Imm20", 2}});
        a.Emit(InstForm::Ldc, {{"Rd", 3}, {"Ra", 2}, {"Slot", 1}, {"Offset", 0}});
        a.Emit(InstForm::Brx, {{"Ra", 3}, {"Imm24", a.Label("base")}});
        a.Bind("base");
        a.Bind("t0");
        a.Emit(InstForm::Exit);
        a.Bind("t1");
        a.Emit(InstForm::Exit);
        a.Bind("t2");
        a.Emit(InstForm::Exit);
        uint32_t base = static_cast<uint32_t>(a.LabelAddress("base"));
        // Table entries are distances from the base. With the base at 0x30 they are 0x18, 0, 8 and
        // 8; the repeated entry counts once, which is why three successors are expected below.
        accessor.SetConstantBuffer1Words(std::vector<uint32_t>{
            static_cast<uint32_t>(a.LabelAddress("t2")) - base, static_cast<uint32_t>(a.LabelAddress("t0")) - base,
            static_cast<uint32_t>(a.LabelAddress("t1")) - base, static_cast<uint32_t>(a.LabelAddress("t1")) - base});
        accessor.SetCode(a.Finish());
        Make(ShaderStage::Compute, true);
        Block* brxBlock = translator->Program.MainFunction->Blocks()[0];
        ASSERT_EQ(brxBlock->Successors.size(), 3u);
        // A second way into the lowest target rules out the chain.
        if (shared) brxBlock->Successors[1]->Predecessors.push_back(brxBlock);
        // The emitter is called directly, so the current block and operation it works on have to
        // be set first. No block is entered yet, which lets the chain state on the labels be
        // checked before it is used.
        context->CurrentBlock = brxBlock;
        context->CurrentOp = brxBlock->GetLastOp();
        Instructions::InstEmitterTable::Get(InstForm::Brx)(*context);
        // t0 = 0x30, t1 = 0x38, t2 = 0x48 (past a scheduling word); the table base is t0.
        if (!shared) {
            // The branch goes straight to the lowest target and leaves the comparisons to the
            // blocks themselves. %0 is the absolute target address, r3 plus the table base: an r3
            // of 8 gives 0x38.
            EXPECT_EQ(Dump(),
                      "  %0 = Add r3, c0x00000030\n"
                      "  Branch L0\n");
            // Each label in the chain stores the target operand, the address it stands for and the
            // next address to try. The last one, 0x48, has no target operand, since arriving there
            // means the other candidates have failed.
            EXPECT_EQ(context->EnsureBlockLabel(0x30).IndirectTarget, context->Operations()[0]->Dest());
            EXPECT_EQ(context->EnsureBlockLabel(0x30).NextCandidate, 0x38u);
            EXPECT_EQ(context->EnsureBlockLabel(0x30).IndirectTargetValue, 0x30);
            EXPECT_EQ(context->EnsureBlockLabel(0x38).NextCandidate, 0x48u);
            EXPECT_EQ(context->EnsureBlockLabel(0x38).IndirectTargetValue, 0x38);
            EXPECT_EQ(context->EnsureBlockLabel(0x48).IndirectTarget, nullptr);
            // Entering the blocks emits the stored comparisons. For a target of 0x38, the test at
            // L0 fails and jumps to L1, where the test succeeds and control falls into that block.
            // L2 gets no test.
            context->EnterBlock(0x30);
            context->EnterBlock(0x38);
            context->EnterBlock(0x48);
            EXPECT_EQ(Dump(),
                      "  %0 = Add r3, c0x00000030\n"
                      "  Branch L0\n"
                      "L0:\n"
                      "  %1 = CompareEqual %0, c0x00000030\n"
                      "  BranchIfFalse L1, %1\n"
                      "L1:\n"
                      "  %2 = CompareEqual %0, c0x00000038\n"
                      "  BranchIfFalse L2, %2\n"
                      "L2:\n");
        } else {
            // Without the chain, every target but the lowest is compared at the branch itself,
            // from the highest down. The lowest needs no comparison and becomes the final
            // unconditional branch.
            EXPECT_EQ(Dump(),
                      "  %0 = Add r3, c0x00000030\n"
                      "  %1 = CompareEqual %0, c0x00000048\n"
                      "  BranchIfTrue L0, %1\n"
                      "  %2 = CompareEqual %0, c0x00000038\n"
                      "  BranchIfTrue L1, %2\n"
                      "  Branch L2\n");
            EXPECT_EQ(context->EnsureBlockLabel(0x30).IndirectTarget, nullptr);
        }
    }
}

// The kind of the callee decides what a call turns into. The emitter is called directly and adds
// nothing for the guard on p1, so the expected text holds just the call.
TEST_F(InstEmitFlowControlTests, CallByFunctionKind) {
    MaxwellAssembler a;
    a.Emit(InstForm::Cal, {{"Pred", 1}, {"Imm24", a.Label("f")}});
    a.Emit(InstForm::Exit);
    a.Bind("f");
    a.Emit(InstForm::Ret);
    accessor.SetCode(a.Finish());
    Make(ShaderStage::Compute, true);
    Decoders::DecodedFunction* callee = translator->Program.GetFunctionByAddress(a.LabelAddress("f"));
    ASSERT_TRUE(callee != nullptr);
    // A value that is easy to recognise: the id of the callee is the operand of the emitted Call.
    callee->Id = 3;
    const Block* block = translator->Program.MainFunction->Blocks()[0];
    context->CurrentBlock = block;
    context->CurrentOp = block->OpCodes[0];
    const std::pair<Decoders::FunctionKind, std::string> kinds[] = {
        {Decoders::FunctionKind::Regular, "  Call c0x00000003\n"},
        {Decoders::FunctionKind::FsiBegin, "  FSIBegin\n"},
        {Decoders::FunctionKind::FsiEnd, "  FSIEnd\n"},
        {Decoders::FunctionKind::Skipped, ""},
    };
    for (const auto& [kind, expected] : kinds) {
        // Operations pile up in the one context over the rounds, so the size before the call marks
        // where the new ones begin.
        size_t before = context->Operations().size();
        callee->Kind = kind;
        Instructions::InstEmitterTable::Get(InstForm::Cal)(*context);
        std::vector<IntermediateRepresentation::Operation*> added(
            context->Operations().begin() + static_cast<std::ptrdiff_t>(before), context->Operations().end());
        EXPECT_EQ(IntermediateRepresentation::IrDump::Of(added), expected) << Common::ToString(kind);
    }

    // Return only inside a called function; exit only in the entry.
    size_t before = context->Operations().size();
    // The current operation has to be the Ret from the callee, although the context still counts
    // as the entry function. In that state Ret adds nothing.
    context->CurrentOp = translator->Program.GetFunctionByAddress(a.LabelAddress("f"))->Blocks()[0]->OpCodes[0];
    Instructions::InstEmitterTable::Get(InstForm::Ret)(*context);
    EXPECT_EQ(context->Operations().size(), before);
    // Switching this flag reverses both results: Ret now adds one operation, and the Exit after it
    // leaves the count unchanged.
    context->IsSubroutine = true;
    Instructions::InstEmitterTable::Get(InstForm::Ret)(*context);
    EXPECT_EQ(context->Operations().size(), before + 1);
    Instructions::InstEmitterTable::Get(InstForm::Exit)(*context);
    EXPECT_EQ(context->Operations().size(), before + 1);
}

// Nothing loads r3 from a table here, so decoding finds no targets. The emitter then logs the
// failure and adds no operations.
TEST_F(InstEmitFlowControlTests, BrxWithoutTargetsLogs) {
    MaxwellAssembler a;
    a.Emit(InstForm::Brx, {{"Ra", 3}, {"Imm24", 0}});
    accessor.SetCode(a.Finish());
    Make(ShaderStage::Compute, true);
    const Block* block = translator->Program.MainFunction->Blocks()[0];
    context->CurrentBlock = block;
    // CurrentOp is a copy, so the address set on it next does not alter the decoded block.
    context->CurrentOp = block->GetLastOp();
    // The address is printed in upper-case hexadecimal.
    context->CurrentOp.Address = 0x1FA8;
    Instructions::InstEmitterTable::Get(InstForm::Brx)(*context);
    EXPECT_EQ(Dump(), "");
    EXPECT_TRUE(accessor.Logged("Failed to find targets for BRX instruction at 0x1FA8."));
}

} // namespace
} // namespace Ferrow::Tests
