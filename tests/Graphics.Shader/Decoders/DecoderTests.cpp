/*
 * Assembles small shader programs, decodes them and compares the resulting blocks, links, push and
 * pop matches, functions and usage flags with hand-computed values. Most tests go through the
 * fixture's Decode, which loads the code into the accessor and also runs the general consistency
 * check; tests that expect an exception call Decoder::Decode directly. The expected addresses
 * follow from the layout: 8-byte words with a scheduling word at 0, 32, 64 and so on, so
 * instructions sit at 8, 16, 24, 40, 48, 56, 72. Displacements count from the end of the
 * instruction that holds them.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/Decoder.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/DecodedProgramChecker.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Decoders;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;
using Translation::FeatureFlags;
using Translation::ShaderDefinitions;

// The members depend on their order: scope is built on arena, and since members are destroyed in
// reverse, it ends before the arena goes. A program returned by Decode is used while both are
// alive.
class DecoderTest : public ::testing::Test {
protected:
    Ferrow::Common::Arena arena;
    Ferrow::Common::ArenaScope scope{arena};
    TestAccessor accessor;
    ShaderDefinitions definitions{ShaderStage::Compute, 1, 1, 1};

    // Consistency errors are reported without stopping the test, so the caller's own checks still
    // run on the returned program. Constant buffer words must be set on the accessor before this
    // call, because the decoder reads jump tables while it decodes.
    DecodedProgram Decode(const MaxwellAssembler& a) {
        std::vector<uint64_t> code = a.Finish();
        accessor.SetCode(code);
        DecodedProgram program = Decoder::Decode(definitions, accessor, 0);
        std::vector<std::string> errors = Ferrow::Tests::CheckDecodedProgram(program);
        for (const std::string& error : errors) ADD_FAILURE() << error;
        return program;
    }

    // Finds a block by its exact start address, not by an address inside it. A miss is recorded as
    // a failure and returns nullptr, so a caller that goes on to use several blocks asserts on
    // them first.
    static Block* BlockAt(const DecodedFunction* function, uint64_t address) {
        for (Block* block : function->Blocks()) {
            if (block->Address == address) return block;
        }
        ADD_FAILURE() << "no block at 0x" << std::hex << address;
        return nullptr;
    }

    static std::vector<uint64_t> Addresses(const std::vector<Block*>& blocks) {
        std::vector<uint64_t> addresses;
        for (const Block* block : blocks) addresses.push_back(block->Address);
        return addresses;
    }

    // Lists only the decoded instructions, so scheduling words show up as gaps between the
    // addresses.
    static std::vector<uint64_t> OpAddresses(const Block* block) {
        std::vector<uint64_t> addresses;
        for (const InstOp& op : block->OpCodes) addresses.push_back(op.Address);
        return addresses;
    }
};

TEST_F(DecoderTest, SkipsSchedulingWords) {
    MaxwellAssembler a;
    for (int i = 0; i < 5; i++) a.Emit(InstForm::Nop);
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    ASSERT_EQ(program.MainFunction->Blocks().size(), 1u);
    const Block* block = program.MainFunction->Blocks()[0];
    // The block starts at 0 with a scheduling word, so its first instruction is at 8. The word at
    // 32 is left out too, which moves the fourth Nop to 40 and puts the Exit at 56.
    EXPECT_EQ(OpAddresses(block), (std::vector<uint64_t>{8, 16, 24, 40, 48, 56}));
    EXPECT_EQ(block->EndAddress, 64u);
    EXPECT_TRUE(block->Successors.empty());
    // The main function carries the id -1 here, and its kind stays Regular although nothing calls
    // it.
    EXPECT_EQ(program.MainFunction->Id, -1);
    EXPECT_EQ(program.MainFunction->Kind, FunctionKind::Regular);
}

TEST_F(DecoderTest, BranchIntoAReadBlockSplitsIt) {
    MaxwellAssembler a;
    a.Emit(InstForm::Nop);
    a.Bind("loop");
    a.Emit(InstForm::Nop);
    // The branch at 24 goes back to 16, into the middle of the block that has just been read from
    // 0. The guard on predicate 0 makes it conditional, so the code after it is reached as well.
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("loop")}});
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    auto blocks = program.MainFunction->Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    Block* left = blocks[0];
    Block* loop = blocks[1];
    Block* exit = blocks[2];
    EXPECT_EQ(OpAddresses(left), (std::vector<uint64_t>{8}));
    EXPECT_EQ(left->EndAddress, 16u);
    // The left part keeps the instruction at 8 and gets the right part as its only successor,
    // because it no longer ends in a branch.
    EXPECT_EQ(left->Successors, (std::vector<Block*>{loop}));
    EXPECT_EQ(OpAddresses(loop), (std::vector<uint64_t>{16, 24}));
    // The right part keeps the old successors (fall-through first) and their links name it.
    EXPECT_EQ(loop->Successors, (std::vector<Block*>{exit, loop}));
    // The loop's link to itself was there before the split added the one from the left part, hence
    // this order.
    EXPECT_EQ(loop->Predecessors, (std::vector<Block*>{loop, left}));
    EXPECT_EQ(exit->Predecessors, (std::vector<Block*>{loop}));
}

TEST_F(DecoderTest, ABlockEndsWhereTheNextBegins) {
    MaxwellAssembler a;
    // Jumps from 8 to 40, so the Nop at 16 is not reached and middle at 24 becomes known only
    // through the branch back at 40.
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("later")}});
    a.Emit(InstForm::Nop);
    a.Bind("middle");
    a.Emit(InstForm::Nop);
    a.Bind("later");
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("middle")}});
    DecodedProgram program = Decode(a);
    Block* middle = BlockAt(program.MainFunction, 24);
    Block* later = BlockAt(program.MainFunction, 40);
    ASSERT_TRUE(middle && later);
    // "later" was listed before "middle" was read, so "middle" stops there (after the scheduling
    // word at 32) and falls into it.
    EXPECT_EQ(middle->EndAddress, 40u);
    EXPECT_EQ(middle->Successors, (std::vector<Block*>{later}));
    EXPECT_EQ(later->Successors, (std::vector<Block*>{middle}));
}

// Each case puts one instruction at 8, a Nop at 16 and the label t at 24. Predicate 7 without
// inversion together with condition code 15 counts as always taken; changing any of the three
// makes the instruction conditional. Predicate 7 inverted can never hold, and the decoder still
// keeps both ways out.
TEST_F(DecoderTest, BraAndExitFallThroughUnlessUnconditional) {
    struct Case {
        InstForm form;
        int pred;
        int inverted;
        int ccc;
        bool fallsThrough;
    } cases[] = {
        {InstForm::Bra, 7, 0, 15, false}, {InstForm::Bra, 0, 0, 15, true},   {InstForm::Bra, 7, 1, 15, true},
        {InstForm::Bra, 7, 0, 2, true},   {InstForm::Exit, 7, 0, 15, false}, {InstForm::Exit, 7, 0, 0, true},
        {InstForm::Exit, 3, 1, 15, true}, {InstForm::Sync, 7, 0, 15, false}, {InstForm::Sync, 7, 0, 5, true},
        {InstForm::Brk, 7, 0, 4, true},   {InstForm::Cont, 7, 0, 3, true},   {InstForm::Brk, 7, 0, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ferrow::Common::ToString(c.form) + " pred " + std::to_string(c.pred) + " ccc " +
                     std::to_string(c.ccc));
        MaxwellAssembler a;
        if (c.form == InstForm::Bra) {
            a.Emit(c.form, {{"Pred", c.pred}, {"PredInv", c.inverted}, {"Ccc", c.ccc}, {"Imm24", a.Label("t")}});
        } else {
            a.Emit(c.form, {{"Pred", c.pred}, {"PredInv", c.inverted}, {"Ccc", c.ccc}});
        }
        a.Emit(InstForm::Nop);
        a.Bind("t");
        a.Emit(InstForm::Exit);
        DecodedProgram program = Decode(a);
        const Block* first = program.MainFunction->Blocks()[0];
        EXPECT_EQ(first->HasNext(), c.fallsThrough);
        std::vector<uint64_t> expected;
        // The fall-through at 16 comes before the branch target at 24 in the successor list. Exit
        // adds no target, and neither do Sync, Brk and Cont here, since no push precedes them.
        if (c.fallsThrough) expected.push_back(16);
        if (c.form == InstForm::Bra) expected.push_back(24);
        EXPECT_EQ(Addresses(first->Successors), expected);
    }
}

// Main is at 0, g at 40 and f at 56. Main calls f before g, so the order of the functions shows
// that they are queued as calls are met rather than sorted by address.
TEST_F(DecoderTest, CallQueuesTheFunctionAndKeepsDecodingAfterIt) {
    MaxwellAssembler a;
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}}); // guard always true: still returns here
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("g")}});
    a.Emit(InstForm::Exit);
    a.Bind("g");
    a.Emit(InstForm::Cal, {{"Pred", 1}, {"Imm24", a.Label("g")}});
    a.Emit(InstForm::Ret);
    a.Bind("f");
    a.Emit(InstForm::Cal, {{"Imm24", a.Label("g")}});
    a.Emit(InstForm::Ret);
    DecodedProgram program = Decode(a);

    std::vector<uint64_t> order;
    for (const DecodedFunction* function : program) order.push_back(function->Address);
    uint64_t f = a.LabelAddress("f"), g = a.LabelAddress("g");
    // g is called from three places yet appears once: a call to a function that is already known
    // adds a caller, not a second function.
    EXPECT_EQ(order, (std::vector<uint64_t>{0, f, g}));

    auto mainBlocks = program.MainFunction->Blocks();
    ASSERT_EQ(mainBlocks.size(), 3u);
    // Each call ends its block, and the block after it is the successor. The callee is not among
    // the successors, so the three blocks of main begin at 0, 16 and 24.
    EXPECT_EQ(Addresses(mainBlocks[0]->Successors), (std::vector<uint64_t>{16}));
    EXPECT_EQ(mainBlocks[2]->GetLastOp().Name, InstName::Exit);

    DecodedFunction* fn = program.GetFunctionByAddress(f);
    DecodedFunction* gn = program.GetFunctionByAddress(g);
    ASSERT_TRUE(fn && gn);
    EXPECT_EQ(fn->Callers.Items(), (std::vector<DecodedFunction*>{program.MainFunction}));
    // g is called from main, from itself and from f, in the order the calls were read.
    EXPECT_EQ(gn->Callers.Items(), (std::vector<DecodedFunction*>{program.MainFunction, fn, gn}));
    // Address 8 lies inside main, but only entry addresses find a function.
    EXPECT_EQ(program.GetFunctionByAddress(8), nullptr);

    // Removing the same caller twice is harmless, and g stays Regular because main and g itself
    // still call it. f has main as its only caller, so losing it turns f into a Skipped function.
    gn->RemoveCaller(fn);
    gn->RemoveCaller(fn);
    EXPECT_EQ(gn->Kind, FunctionKind::Regular);
    fn->RemoveCaller(program.MainFunction);
    EXPECT_EQ(fn->Kind, FunctionKind::Skipped);
    EXPECT_THROW(fn->SetBlocks({}), Ferrow::Common::InvalidOperationException);
}

// Both pushes are in the first block, at 8 and 16. The Sync at 24 has to take the later one and go
// to inner at 40, which leaves the earlier one for the Sync found there.
TEST_F(DecoderTest, NestedPushesArePoppedInnermostFirst) {
    MaxwellAssembler a;
    uint64_t outer = a.Emit(InstForm::Ssy, {{"Imm24", a.Label("outer")}});
    uint64_t inner = a.Emit(InstForm::Ssy, {{"Imm24", a.Label("inner")}});
    a.Emit(InstForm::Sync);
    a.Bind("inner");
    a.Emit(InstForm::Sync);
    a.Bind("outer");
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    auto blocks = program.MainFunction->Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    Block* first = blocks[0];
    Block* innerBlock = blocks[1];
    Block* outerBlock = blocks[2];
    ASSERT_EQ(first->PushOpCodes.size(), 2u);
    ASSERT_EQ(first->SyncTargets.size(), 1u);
    // Targets are keyed by the address of the push, which Emit returned. PushOpId numbers the
    // pushes within one pop block, so it starts at 0 again in the next block.
    EXPECT_EQ(first->SyncTargets.At(inner).PushOpId, 0);
    EXPECT_EQ(first->Successors, (std::vector<Block*>{innerBlock}));
    ASSERT_EQ(innerBlock->SyncTargets.size(), 1u);
    EXPECT_EQ(innerBlock->SyncTargets.At(outer).PushOpId, 0);
    EXPECT_EQ(innerBlock->Successors, (std::vector<Block*>{outerBlock}));
    // The outer push is the first entry in PushOpCodes. Only the inner block consumes it, and the
    // map gives the selector that this block reads, so push and pop agree on one operand.
    EXPECT_EQ(first->PushOpCodes[0]->Consumers.size(), 1u);
    EXPECT_EQ(first->PushOpCodes[0]->Consumers.At(innerBlock), innerBlock->SyncSelector);
    EXPECT_NE(first->SyncSelector, innerBlock->SyncSelector);
}

// Two paths meet at the same Sync with different pushes on top: the fall-through path pushes merge
// at 16, the taken path pushes merge2 at 40. The Sync at 48 therefore has two possible targets and
// needs a value that tells which push was executed.
TEST_F(DecoderTest, SiblingPushesShareTheSelectorOfTheirPopBlock) {
    MaxwellAssembler a;
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("else")}});
    uint64_t thenPush = a.Emit(InstForm::Ssy, {{"Imm24", a.Label("merge")}});
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("join")}});
    a.Bind("else");
    uint64_t elsePush = a.Emit(InstForm::Ssy, {{"Imm24", a.Label("merge2")}});
    a.Bind("join");
    a.Emit(InstForm::Sync);
    a.Bind("merge");
    a.Emit(InstForm::Nop);
    a.Bind("merge2");
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    Block* join = BlockAt(program.MainFunction, a.LabelAddress("join"));
    ASSERT_NE(join, nullptr);
    ASSERT_EQ(join->SyncTargets.size(), 2u);
    // The ids 0 and 1 tell the two pushes apart, and both pushes must refer to the one selector of
    // join. With separate operands the pop could not see which path was taken.
    EXPECT_EQ(join->SyncTargets.At(thenPush).PushOpId, 0);
    EXPECT_EQ(join->SyncTargets.At(elsePush).PushOpId, 1);
    ASSERT_NE(join->SyncSelector, nullptr);
    for (const auto& [address, target] : join->SyncTargets) {
        EXPECT_EQ(target.PushOpInfo->Consumers.At(join), join->SyncSelector);
    }
    // The successors follow the order of the ids: merge at 56, then merge2 at 72.
    EXPECT_EQ(Addresses(join->Successors), (std::vector<uint64_t>{a.LabelAddress("merge"), a.LabelAddress("merge2")}));
}

// A Brk does not match an Ssy. With no push of its own kind on the way, it gets no target and no
// selector, and since it is unconditional the block has no successor at all.
TEST_F(DecoderTest, BreakWithoutAMatchingPushRecordsNothing) {
    MaxwellAssembler a;
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("out")}});
    a.Emit(InstForm::Brk);
    a.Bind("out");
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    const Block* first = program.MainFunction->Blocks()[0];
    EXPECT_TRUE(first->SyncTargets.empty());
    EXPECT_TRUE(first->Successors.empty());
    EXPECT_TRUE(first->PushOpCodes[0]->Consumers.empty());
    EXPECT_EQ(first->SyncSelector, nullptr);
}

// The Ssy at 16 lies on top of the Pbk at 8, yet the Brk at 24 has to find the Pbk. A search that
// looked only at the topmost push would leave the break without a target.
TEST_F(DecoderTest, ABreakReachesThroughAnInnerPushOfAnotherKind) {
    MaxwellAssembler a;
    uint64_t pbk = a.Emit(InstForm::Pbk, {{"Imm24", a.Label("after")}});
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("sync")}});
    a.Emit(InstForm::Brk, {{"Pred", 0}, {"Ccc", Ccc::T}});
    a.Bind("sync");
    a.Emit(InstForm::Sync);
    a.Bind("after");
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    const Block* first = program.MainFunction->Blocks()[0];
    ASSERT_EQ(first->SyncTargets.size(), 1u);
    EXPECT_TRUE(first->SyncTargets.Contains(pbk));
    // The fall-through lands on the scheduling word at 32, a block of its own that runs into 40.
    EXPECT_EQ(Addresses(first->Successors), (std::vector<uint64_t>{32, a.LabelAddress("after")}));
    EXPECT_EQ(Addresses(BlockAt(program.MainFunction, 32)->Successors), (std::vector<uint64_t>{40}));
}

// The Sync at 40 is reached in two ways. The direct branch from 8 brings no push, while the path
// through the Ssy at 16 first crosses the block at 32, which holds just a scheduling word. The
// walk must pass through that empty block, or the push would be lost.
TEST_F(DecoderTest, APopReachedOverAnEmptyBlockConsumesThePush) {
    MaxwellAssembler a;
    a.Emit(InstForm::Bra, {{"Pred", 1}, {"Imm24", a.Label("join")}});
    uint64_t ssy = a.Emit(InstForm::Ssy, {{"Imm24", a.Label("merge")}});
    a.Emit(InstForm::Exit, {{"Pred", 0}});
    a.Bind("join"); // 40, after the scheduling word at 32
    a.Emit(InstForm::Sync);
    a.Bind("merge");
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    const Block* gap = BlockAt(program.MainFunction, 32);
    Block* join = BlockAt(program.MainFunction, 40);
    ASSERT_TRUE(gap && join);
    EXPECT_TRUE(gap->OpCodes.empty());
    EXPECT_EQ(gap->Successors, (std::vector<Block*>{join}));
    ASSERT_EQ(join->SyncTargets.size(), 1u);
    EXPECT_TRUE(join->SyncTargets.Contains(ssy));
}

// One variation of the jump-table code. linked says whether the decoder is expected to recognise
// the table and connect its targets. name becomes part of the test name, so it has to be unique
// and made of letters, digits or underscores.
struct BrxCase {
    const char* name;
    int signedLimit;
    int shift;
    int slot;
    bool linked;
};

class DecoderBrxTest : public DecoderTest, public ::testing::WithParamInterface<BrxCase> {};

TEST_P(DecoderBrxTest, JumpTableInConstantBuffer1) {
    const BrxCase& c = GetParam();
    MaxwellAssembler a;
    // The minimum bounds the index to 0 through 3, which means four entries. Shifted left by 2 it
    // becomes a byte offset, and the load adds 0x40, so the entries lie at 0x40, 0x44, 0x48 and
    // 0x4C.
    a.Emit(InstForm::ImnmxI, {{"Rd", 1}, {"Ra", 0}, {"Imm20", 3}, {"SrcPred", 7}, {"Signed", c.signedLimit}});
    a.Emit(InstForm::ShlI, {{"Rd", 2}, {"Ra", 1}, {"Imm20", c.shift}});
    a.Emit(InstForm::Ldc, {{"Rd", 3}, {"Ra", 2}, {"Slot", c.slot}, {"Offset", 0x40}});
    uint64_t brx = a.Emit(InstForm::Brx, {{"Ra", 3}, {"Imm24", a.Label("base")}});
    a.Bind("base");
    a.Bind("t0");
    a.Emit(InstForm::Exit);
    a.Bind("t1");
    a.Emit(InstForm::Exit);
    a.Bind("t2");
    a.Emit(InstForm::Exit);
    // Entries are relative to the Brx base at 48. With t0 at 48, t1 at 56 and t2 at 72 past the
    // scheduling word, the table holds 8, 0, 8 and 24.
    uint32_t base = static_cast<uint32_t>(a.LabelAddress("base"));
    // The filler would give a target far outside the code, so reading a word before the table
    // makes the decode fail instead of going unnoticed.
    std::vector<uint32_t> cb1(0x50 / 4, 0xDEADu);
    cb1[0x40 / 4] = static_cast<uint32_t>(a.LabelAddress("t1")) - base;
    cb1[0x44 / 4] = static_cast<uint32_t>(a.LabelAddress("t0")) - base;
    cb1[0x48 / 4] = static_cast<uint32_t>(a.LabelAddress("t1")) - base; // repeated target
    cb1[0x4C / 4] = static_cast<uint32_t>(a.LabelAddress("t2")) - base;
    accessor.SetConstantBuffer1Words(cb1);
    DecodedProgram program = Decode(a);
    const Block* block = BlockAt(program.MainFunction, 0);
    ASSERT_EQ(block->GetLastOp().Address, brx);
    if (c.linked) {
        // Targets keep the order of the table, not of their addresses, and the repeated t1 is
        // linked once. The data size reaches to the end of the last entry, 0x4C + 4.
        EXPECT_EQ(Addresses(block->Successors),
                  (std::vector<uint64_t>{a.LabelAddress("t1"), a.LabelAddress("t0"), a.LabelAddress("t2")}));
        EXPECT_EQ(program.Cb1DataSize, 0x50);
    } else {
        // Without a recognised table the Brx has no known targets. Decoding ends there, so the
        // three Exits never become blocks and no constant buffer data is counted.
        EXPECT_TRUE(block->Successors.empty());
        EXPECT_EQ(program.Cb1DataSize, 0);
        EXPECT_EQ(program.MainFunction->Blocks().size(), 1u);
    }
}

// Every variant but the first breaks one condition. A signed minimum lets a negative index
// through, so it does not bound the table; a shift by 3 does not step through 4-byte entries; and
// slot 2 is not the buffer the table is read from.
INSTANTIATE_TEST_SUITE_P(Variants, DecoderBrxTest,
                         ::testing::Values(BrxCase{"Table", 0, 2, 1, true}, BrxCase{"SignedLimit", 1, 2, 1, false},
                                           BrxCase{"ShiftBy3", 0, 3, 1, false},
                                           BrxCase{"ConstantBuffer2", 0, 2, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, ATableTargetInsideAPopBlockMovesItsSyncTargets) {
    MaxwellAssembler a;
    uint64_t ssy = a.Emit(InstForm::Ssy, {{"Imm24", a.Label("merge")}});
    // A limit of 0 makes a table with a single entry.
    a.Emit(InstForm::ImnmxI, {{"Rd", 1}, {"Imm20", 0}, {"SrcPred", 7}});
    a.Emit(InstForm::ShlI, {{"Rd", 2}, {"Ra", 1}, {"Imm20", 2}});
    a.Emit(InstForm::Ldc, {{"Rd", 3}, {"Ra", 2}, {"Slot", 1}});
    // The guard on predicate 0 lets the Brx at 48 fall through to base at 56. That block, with the
    // Sync at 80, is therefore known before the table adds its target at 72.
    a.Emit(InstForm::Brx, {{"Pred", 0}, {"Ra", 3}, {"Imm24", a.Label("base")}});
    a.Bind("base");
    a.Emit(InstForm::Nop);
    a.Bind("inside");
    a.Emit(InstForm::Nop);
    a.Emit(InstForm::Sync);
    a.Bind("merge");
    a.Emit(InstForm::Exit);
    // inside is at 72, past the scheduling word at 64, and base is at 56, so the entry is 16.
    uint32_t entry = static_cast<uint32_t>(a.LabelAddress("inside") - a.LabelAddress("base"));
    accessor.SetConstantBuffer1Words(std::vector<uint32_t>{entry});
    DecodedProgram program = Decode(a);

    // The pop block was matched before the table split it; the right part now owns the match.
    Block* left = BlockAt(program.MainFunction, a.LabelAddress("base"));
    Block* right = BlockAt(program.MainFunction, a.LabelAddress("inside"));
    Block* merge = BlockAt(program.MainFunction, a.LabelAddress("merge"));
    ASSERT_TRUE(left && right && merge);
    // The left part no longer contains the Sync, so it must give up targets and selector. The push
    // has to name the right part as its consumer as well, or it would still point at a block that
    // pops nothing.
    EXPECT_TRUE(left->SyncTargets.empty());
    EXPECT_EQ(left->SyncSelector, nullptr);
    EXPECT_EQ(left->Successors, (std::vector<Block*>{right}));
    ASSERT_EQ(right->SyncTargets.size(), 1u);
    PushOpInfo* push = right->SyncTargets.At(ssy).PushOpInfo;
    EXPECT_EQ(push->Consumers.size(), 1u);
    EXPECT_EQ(push->Consumers.At(right), right->SyncSelector);
    // The link from the pop to merge moved along with the Sync, so the left part is not a
    // predecessor of merge.
    EXPECT_EQ(merge->Predecessors, (std::vector<Block*>{right}));
}

TEST_F(DecoderTest, AHugeJumpTableStopsAtTheEndOfTheConstantBuffer) {
    MaxwellAssembler a;
    // The limit allows 0x100000 entries, but from offset 0xFF00 only 0x100 bytes remain before
    // 0x10000, which is room for 64 entries.
    a.Emit(InstForm::ImnmxI, {{"Rd", 1}, {"Imm20", 0xFFFFF}, {"SrcPred", 7}});
    a.Emit(InstForm::ShlI, {{"Rd", 2}, {"Ra", 1}, {"Imm20", 2}});
    a.Emit(InstForm::Ldc, {{"Rd", 3}, {"Ra", 2}, {"Slot", 1}, {"Offset", 0xFF00}});
    a.Emit(InstForm::Brx, {{"Ra", 3}, {"Imm24", a.Label("base")}});
    a.Bind("base");
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    // Every entry reads 0, so the only target is the table base.
    EXPECT_EQ(accessor.ConstantBuffer1MissedOffsets.size(), (0x10000u - 0xFF00u) / 4);
    EXPECT_EQ(program.Cb1DataSize, 0x10000);
    EXPECT_EQ(Addresses(BlockAt(program.MainFunction, 0)->Successors), (std::vector<uint64_t>{a.LabelAddress("base")}));
}

TEST_F(DecoderTest, JumpTableTargetsOutsideTheCodeFail) {
    MaxwellAssembler a;
    a.Emit(InstForm::ImnmxI, {{"Rd", 1}, {"Imm20", 0}, {"SrcPred", 7}});
    a.Emit(InstForm::ShlI, {{"Rd", 2}, {"Ra", 1}, {"Imm20", 2}});
    a.Emit(InstForm::Ldc, {{"Rd", 3}, {"Ra", 2}, {"Slot", 1}});
    a.Emit(InstForm::Brx, {{"Ra", 3}});
    // Taken as an unsigned offset, this entry points far beyond the 48 bytes of code.
    accessor.SetConstantBuffer1Words(std::vector<uint32_t>{0xFFFFFFF0u});
    accessor.SetCode(a.Finish());
    EXPECT_THROW(Decoder::Decode(definitions, accessor, 0), Ferrow::Common::IndexOutOfRangeException);
}

TEST_F(DecoderTest, CodeThatEndsInsideABlockFails) {
    MaxwellAssembler a;
    // Neither Nop ends a block, so reading goes on to 0x18, where the three words run out. The
    // error names both that address and the start of the block.
    a.Emit(InstForm::Nop);
    a.Emit(InstForm::Nop);
    accessor.SetCode(a.Finish());
    try {
        Decoder::Decode(definitions, accessor, 0);
        FAIL() << "no failure";
    } catch (const Ferrow::Common::IndexOutOfRangeException& e) {
        EXPECT_EQ(std::string(e.what()), "The code ends at 0x18 inside the block at 0x0.");
    }
    // Empty code has no word to read even at the start address, and fails with the same exception
    // type.
    accessor.SetCode(std::vector<uint64_t>{});
    EXPECT_THROW(Decoder::Decode(definitions, accessor, 0), Ferrow::Common::IndexOutOfRangeException);
}

// A target on the scheduling word that ends a block read up to the next one splits off an empty
// block that runs on into the next; a target inside an instruction fails.
TEST_F(DecoderTest, TargetsBetweenInstructions) {
    for (int64_t displacement : {-24, -20}) {
        SCOPED_TRACE(displacement);
        MaxwellAssembler a;
        a.Emit(InstForm::Bra, {{"Imm24", a.Label("later")}});
        a.Emit(InstForm::Nop);
        a.Bind("middle");
        a.Emit(InstForm::Nop);
        a.Bind("later");
        a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("middle")}});
        // Displacements count from 56, so -24 leads to the scheduling word at 32 and -20 to 36,
        // halfway through that word.
        a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", displacement}}); // at 48: 32 or 36
        a.Emit(InstForm::Exit);
        if (displacement == -20) {
            accessor.SetCode(a.Finish());
            try {
                Decoder::Decode(definitions, accessor, 0);
                ADD_FAILURE() << "no failure";
            } catch (const Ferrow::Common::IndexOutOfRangeException& e) {
                EXPECT_STREQ(e.what(), "The Bra at 0x30 targets 0x24, which is inside an instruction.");
            }
            continue;
        }
        DecodedProgram program = Decode(a);
        Block* middle = BlockAt(program.MainFunction, 24);
        Block* schedulingWord = BlockAt(program.MainFunction, 32);
        Block* later = BlockAt(program.MainFunction, 40);
        ASSERT_TRUE(middle && schedulingWord && later);
        // Before this branch was followed, middle ran from 24 to 40. The split at 32 leaves it the
        // Nop at 24, and the second part holds no instruction.
        EXPECT_EQ(OpAddresses(middle), (std::vector<uint64_t>{24}));
        EXPECT_EQ(middle->Successors, (std::vector<Block*>{schedulingWord}));
        EXPECT_TRUE(schedulingWord->OpCodes.empty());
        EXPECT_EQ(schedulingWord->EndAddress, 40u);
        EXPECT_EQ(schedulingWord->Successors, (std::vector<Block*>{later}));
    }
}

// The code is 24 bytes long and displacements count from 16. So 0x100 leads to 0x110, -0x20 to an
// address below zero, and 0x10 to 32, just past the end. The Cal and Ssy cases use the largest and
// the smallest value of a signed 24-bit field.
TEST_F(DecoderTest, TargetsOutsideTheCodeFail) {
    struct Case {
        InstForm form;
        int64_t displacement;
    } cases[] = {
        {InstForm::Bra, 0x100},     {InstForm::Bra, -0x20}, {InstForm::Cal, 0x7FFFFF},
        {InstForm::Ssy, -0x800000}, {InstForm::Pbk, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ferrow::Common::ToString(c.form));
        MaxwellAssembler a;
        a.Emit(c.form, {{"Imm24", c.displacement}});
        a.Emit(InstForm::Exit);
        accessor.SetCode(a.Finish());
        try {
            Decoder::Decode(definitions, accessor, 0);
            ADD_FAILURE() << "no failure";
        } catch (const Ferrow::Common::IndexOutOfRangeException& e) {
            EXPECT_NE(std::string(e.what()).find("outside the code of 0x18 bytes"), std::string::npos) << e.what();
        }
    }
}

TEST_F(DecoderTest, DecodesFromTheStartAddress) {
    MaxwellAssembler a;
    a.Emit(InstForm::Bra, {{"Imm24", a.Label("end")}});
    a.Bind("end");
    a.Emit(InstForm::Exit);
    // 48 is not a multiple of 32, so this also shows that scheduling words are counted from the
    // start address. Counted from the beginning of the buffer, the Exit at 64 would be skipped as
    // one.
    std::vector<uint64_t> code(6, ~uint64_t{0}); // 48 bytes of something else first
    for (uint64_t word : a.Finish()) code.push_back(word);
    accessor.SetCode(code);
    DecodedProgram program = Decoder::Decode(definitions, accessor, 48);
    EXPECT_TRUE(Ferrow::Tests::CheckDecodedProgram(program).empty());
    // Block addresses are relative to the start address: the target is 16, not 64.
    EXPECT_EQ(Addresses(program.MainFunction->Blocks()[0]->Successors), (std::vector<uint64_t>{16}));
}

// Each form is decoded with default fields, and the flags are compared as a whole, so an extra
// flag fails the case too. Ldg is there to show that a plain global load sets none.
TEST_F(DecoderTest, NotesFeaturesPerInstruction) {
    struct Case {
        InstForm form;
        FeatureFlags feature;
    } cases[] = {
        {InstForm::TexB, FeatureFlags::Bindless},      {InstForm::SuldDB, FeatureFlags::Bindless},
        {InstForm::Atom, FeatureFlags::Store},         {InstForm::Stg, FeatureFlags::Store},
        {InstForm::SustD, FeatureFlags::Store},        {InstForm::Red, FeatureFlags::Store},
        {InstForm::Atoms, FeatureFlags::SharedMemory}, {InstForm::Sts, FeatureFlags::SharedMemory},
        {InstForm::Ldl, FeatureFlags::LocalMemory},    {InstForm::Shfl, FeatureFlags::Shuffle},
        {InstForm::Ldg, FeatureFlags::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ferrow::Common::ToString(c.form));
        MaxwellAssembler a;
        a.Emit(c.form);
        a.Emit(InstForm::Exit);
        EXPECT_EQ(Decode(a).UsedFeatures, c.feature);
    }
}

TEST_F(DecoderTest, NotesAttributeUse) {
    auto decodeIn = [&](ShaderStage stage, InstForm form,
                        std::initializer_list<std::pair<std::string_view, MaxwellAssembler::Value>> fields) {
        // Decoding sets the indexed flags on the definitions object, so each case starts from a
        // new one; flags left by an earlier case would otherwise hide a miss.
        definitions = ShaderDefinitions(stage, 1, 1, 1);
        MaxwellAssembler a;
        a.Emit(form, fields);
        a.Emit(InstForm::Exit);
        return Decode(a);
    };
    {
        // With a real index register the attribute is not known in advance, so all 16 input
        // locations count as used.
        DecodedProgram p = decodeIn(ShaderStage::Vertex, InstForm::Ald, {{"Ra", 1}, {"Imm11", 0}});
        EXPECT_TRUE(definitions.InputsIndexed);
        EXPECT_FALSE(definitions.OutputsIndexed);
        EXPECT_EQ(p.AttributeUsage.InputLocations, 0xFFFFu);
        EXPECT_EQ(p.UsedFeatures, FeatureFlags::None);
    }
    {
        DecodedProgram p = decodeIn(ShaderStage::Vertex, InstForm::Ald, {{"Ra", 1}, {"O", 1}});
        EXPECT_TRUE(definitions.OutputsIndexed);
        EXPECT_EQ(p.AttributeUsage.OutputLocations, 0xFFFFu);
    }
    {
        // Register 255 stands for no index here, so the access is fixed. Size 3 means four
        // components from 0x80, which is exactly location 0 and gives the mask 1.
        DecodedProgram p = decodeIn(ShaderStage::Vertex, InstForm::Ast, {{"Ra", 255}, {"Size", 3}, {"Imm11", 0x80}});
        EXPECT_FALSE(definitions.OutputsIndexed);
        EXPECT_EQ(p.AttributeUsage.OutputLocations, 1u);
        EXPECT_EQ(p.ClipDistancesWritten, 0);
    }
    {
        // Four components from 0x2C0 are the first four clip distances, one bit each, hence 0x0F.
        DecodedProgram p = decodeIn(ShaderStage::Vertex, InstForm::Ast, {{"Size", 3}, {"Imm11", 0x2C0}});
        EXPECT_EQ(p.ClipDistancesWritten, 0x0F);
        EXPECT_EQ(p.GetIoUsage().ClipDistancesWritten, 0x0F);
    }
    {
        // The same write in a fragment shader marks neither clip distances nor output locations.
        DecodedProgram p = decodeIn(ShaderStage::Fragment, InstForm::Ast, {{"Size", 3}, {"Imm11", 0x2C0}});
        EXPECT_EQ(p.ClipDistancesWritten, 0);
        EXPECT_EQ(p.AttributeUsage.OutputLocations, 0u);
    }
    {
        // 0x94 is 0x14 bytes past location 0 at 0x80. At 16 bytes per location and 4 per
        // component, that is location 1, component 1, so the location mask is 2 and the component
        // bit is 4 + 1.
        DecodedProgram p = decodeIn(ShaderStage::Fragment, InstForm::Ipa, {{"Imm10", 0x94}});
        EXPECT_EQ(p.AttributeUsage.InputLocations, 2u);
        EXPECT_TRUE(p.AttributeUsage.InputComponents.test(4 + 1));
        EXPECT_FALSE(definitions.InputsIndexed);
    }
    {
        DecodedProgram p = decodeIn(ShaderStage::Fragment, InstForm::Ipa, {{"Imm10", 0x70}});
        EXPECT_EQ(p.UsedFeatures, FeatureFlags::FragCoordXY);
    }
    {
        // Size 1 writes two components, at 0x64 and 0x68, and each sets its own feature flag.
        DecodedProgram p = decodeIn(ShaderStage::Geometry, InstForm::Ast, {{"Size", 1}, {"Imm11", 0x64}});
        EXPECT_EQ(p.UsedFeatures, FeatureFlags::RtLayer | FeatureFlags::ViewportIndex);
    }
    {
        // With P set, the offset 0x28 is recorded as per-patch output 1, and the ordinary output
        // locations stay empty.
        DecodedProgram p = decodeIn(ShaderStage::TessellationControl, InstForm::Ast, {{"P", 1}, {"Imm11", 0x28}});
        EXPECT_TRUE(p.AttributeUsage.PerPatchOutputs.Contains(1));
        EXPECT_EQ(p.AttributeUsage.OutputLocations, 0u);
    }
}

TEST_F(DecoderTest, GetOpReadsTheInstructionAsAView) {
    MaxwellAssembler a;
    a.Emit(InstForm::IaddI, {{"Rd", 1}, {"Imm20", 77}, {"X", 1}});
    a.Emit(InstForm::Exit);
    DecodedProgram program = Decode(a);
    Block* block = program.MainFunction->Blocks()[0];
    EXPECT_EQ(Decoder::GetOp<InstIaddI>({block, 0}).Imm20(), 77);
    EXPECT_TRUE(Decoder::GetOp<InstIaddI>({block, 0}).X());
    // The block holds two instructions, so index 2 is the first one past the end and must throw.
    EXPECT_THROW(Decoder::GetOp<InstIaddI>({block, 2}), Ferrow::Common::ArgumentOutOfRangeException);
    // A block without instructions returns a default InstOp, so callers can ask for the last one
    // without first checking for an empty block.
    EXPECT_EQ(Block(0).GetLastOp(), InstOp{});
}

} // namespace
