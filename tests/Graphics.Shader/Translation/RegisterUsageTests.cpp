/*
 * Checks how the registers a function takes in and hands back are found and turned into explicit
 * argument copies. Flat programs become a control-flow graph, the pass works on that graph, and
 * the tests compare both the reported lists and a text dump of the changed blocks. Argument slots
 * are numbered with the inputs first and the outputs after them. The later tests cover calls
 * between functions, where the callee's lists shape the call in its caller, and the bit masks that
 * represent sets of registers.
 */
#include <gtest/gtest.h>

#include "AnalysisPipeline.h"
#include "Common/Exceptions.h"
#include "FlatProgram.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;
using Registers = std::vector<Register>;

class RegisterUsageTests : public IrFixture {
protected:
    using F = FlatProgram;

    // Holds the reported lists next to the dump, so a test can check that the copies in the blocks
    // agree with them.
    struct Result {
        RegisterUsage::FunctionRegisterUsage Usage;
        std::string Dump;
    };

    // The dump must be taken after the pass, because the pass inserts the argument copies into the
    // graph's own blocks.
    static Result Analyse(const FlatProgram& p) {
        ControlFlowGraph graph = ControlFlowGraph::Create(p.Ops);
        RegisterUsage::FunctionRegisterUsage usage = RegisterUsage::RunPass(graph);
        return {usage, IrDump::Of(graph.Blocks())};
    }

    // Builds a plain register for the expected lists, unlike F::R, which makes an operand for the
    // program.
    static Register R(int i) { return {i, RegisterType::Gpr}; }
};

// r3 is never read by the program, yet it is an input: when the branch skips the write, the return
// must hand back the value the caller had in r3. Without the copy from a1 it would store an unset
// register.
TEST_F(RegisterUsageTests, ValueWrittenOnOnlyOneArmFlowsThrough) {
    FlatProgram p;
    Operand* skip = F::NewLabel();
    p.BranchIfTrue(skip, F::P(0));
    p.Op(Instruction::Copy, F::R(3), {F::R(2)});
    p.Mark(skip);
    p.Return();
    Result r = Analyse(p);
    EXPECT_EQ(r.Usage.InArguments, (Registers{R(2), R(3), {0, RegisterType::Predicate}}));
    EXPECT_EQ(r.Usage.OutArguments, (Registers{R(3)}));
    // Three inputs take a0 to a2, so the single output starts at a3.
    EXPECT_EQ(r.Dump,
              "B0: next B1 branch B2\n"
              "  r2 = Copy a0\n"
              "  r3 = Copy a1\n"
              "  p0 = Copy a2\n"
              "  BranchIfTrue L0, p0\n"
              "B1: next B2\n"
              "  r3 = Copy r2\n"
              "B2:\n"
              "  a3 = Copy r3\n"
              "  Return\n");
}

// Both arms write r4 before the join, so the add sees 1 + 1 or 2 + 2 and never a caller's value.
TEST_F(RegisterUsageTests, RegisterWrittenOnEveryPathBeforeItsReadIsOnlyAnOutput) {
    FlatProgram p;
    Operand* other = F::NewLabel();
    Operand* join = F::NewLabel();
    // Writing p1 before the branch keeps the condition out of the inputs as well.
    p.Op(Instruction::Copy, F::P(1), {F::C(0)});
    p.BranchIfTrue(other, F::P(1));
    p.Op(Instruction::Copy, F::R(4), {F::C(1)});
    p.Branch(join);
    p.Mark(other);
    p.Op(Instruction::Copy, F::R(4), {F::C(2)});
    p.Mark(join);
    p.Op(Instruction::Add, F::R(5), {F::R(4), F::R(4)});
    p.Return();
    Result r = Analyse(p);
    EXPECT_TRUE(r.Usage.InArguments.empty());
    // p1 counts as an output although the program uses it only for its own branch: being written
    // is enough.
    EXPECT_EQ(r.Usage.OutArguments, (Registers{R(4), R(5), {1, RegisterType::Predicate}}));
}

// One path writes r7 and p3, the other f1. Both returns must still fill the same slots, so the
// outputs are the union of the writes, and a register that one path leaves alone is taken in as an
// input to have a value there.
TEST_F(RegisterUsageTests, EveryReturnStoresTheSameOutputsInTheSameOrder) {
    FlatProgram p;
    Operand* second = F::NewLabel();
    p.BranchIfTrue(second, F::F(2));
    p.Op(Instruction::Copy, F::R(7), {F::C(1)});
    p.Op(Instruction::Copy, F::P(3), {F::C(-1)});
    p.Return();
    p.Mark(second);
    p.Op(Instruction::Copy, F::F(1), {F::C(0)});
    p.Return();
    Result r = Analyse(p);
    EXPECT_EQ(r.Usage.InArguments,
              (Registers{R(7), {3, RegisterType::Predicate}, {1, RegisterType::Flag}, {2, RegisterType::Flag}}))
        << "general registers, then predicates, then flags";
    // f2 is only read, so it is an input but not an output. With four inputs, the outputs begin at
    // a4.
    EXPECT_EQ(r.Usage.OutArguments, (Registers{R(7), {3, RegisterType::Predicate}, {1, RegisterType::Flag}}));
    EXPECT_EQ(r.Dump,
              "B0: next B1 branch B2\n"
              "  r7 = Copy a0\n"
              "  p3 = Copy a1\n"
              "  f1 = Copy a2\n"
              "  f2 = Copy a3\n"
              "  BranchIfTrue L0, f2\n"
              "B1:\n"
              "  r7 = Copy c0x00000001\n"
              "  p3 = Copy c0xFFFFFFFF\n"
              "  a4 = Copy r7\n"
              "  a5 = Copy p3\n"
              "  a6 = Copy f1\n"
              "  Return\n"
              "B2:\n"
              "  f1 = Copy c0x00000000\n"
              "  a4 = Copy r7\n"
              "  a5 = Copy p3\n"
              "  a6 = Copy f1\n"
              "  Return\n");
}

// With a single block the input copies go before its first operation and the output copies
// directly before its return. r0 is not written by the program, so it is not handed back.
TEST_F(RegisterUsageTests, OneBlockFunctionLoadsAndStoresInItsOnlyBlock) {
    FlatProgram p;
    p.Op(Instruction::Add, F::R(1), {F::R(0), F::C(1)});
    p.Return();
    Result r = Analyse(p);
    EXPECT_EQ(r.Usage.InArguments, (Registers{R(0)}));
    EXPECT_EQ(r.Usage.OutArguments, (Registers{R(1)}));
    EXPECT_EQ(r.Dump,
              "B0:\n"
              "  r0 = Copy a0\n"
              "  r1 = Add r0, c0x00000001\n"
              "  a1 = Copy r1\n"
              "  Return\n");
}

// The first block is also the loop's target. Input copies placed there would run again on each
// pass: with r0 = 3 the decrement to 2 would be overwritten by 3 and the loop would not end. A
// separate entry block runs them once.
TEST_F(RegisterUsageTests, FunctionStartingWithALoopReceivesItsInputsInTheNewEntry) {
    FlatProgram p;
    Operand* head = F::NewLabel();
    p.Mark(head);
    p.Op(Instruction::Add, F::R(0), {F::R(0), F::C(-1)});
    p.Op(Instruction::CompareNotEqual, F::P(0), {F::R(0), F::C(0)});
    p.BranchIfTrue(head, F::P(0));
    p.Return();
    Result r = Analyse(p);
    // p0 is listed too, although the loop body writes it before the branch reads it, so an input
    // here need not be a value the body really uses.
    EXPECT_EQ(r.Usage.InArguments, (Registers{R(0), {0, RegisterType::Predicate}}));
    // Keeps just the entry block, with its final newline. If there were no second block, find
    // would return npos, adding 1 would wrap to 0, and the empty text would fail the comparison.
    EXPECT_EQ(r.Dump.substr(0, r.Dump.find("\nB1") + 1),
              "B0: next B1\n"
              "  r0 = Copy a0\n"
              "  p0 = Copy a1\n");
}

TEST_F(RegisterUsageTests, CallsPassAndReceiveTheCalleesRegisters) {
    FlatProgram main;
    main.Op(Instruction::Copy, F::R(2), {F::C(5)});
    main.Call(1);
    main.Op(Instruction::Copy, F::R(9), {F::R(3)});
    main.Return();
    FlatProgram callee;
    callee.Op(Instruction::Copy, F::R(3), {F::R(2)});
    callee.Op(Instruction::Copy, F::P(1), {F::C(0)});
    callee.Return();
    // The position in this list is the function number, so the call to 1 means the callee. Its
    // usage supplies r2 as the call's argument and r3 and p1 as its results.
    AnalysedProgram program = RunAnalyses({main.Ops, callee.Ops}, false);
    // The main function writes r2 and r9 but has no output copies before its return, unlike the
    // functions analysed directly above.
    EXPECT_EQ(IrDump::Of(program.Functions[0]),
              "B0:\n"
              "  r2 = Copy c0x00000005\n"
              "  _, r3, p1 = Call c0x00000001, r2\n"
              "  r9 = Copy r3\n"
              "  Return\n");
}

TEST_F(RegisterUsageTests, MasksAndTheirFailures) {
    // General registers are spread over four 64-bit words. Register 130 is 2 * 64 + 2, so it sets
    // bit 2 of the third word, value 4; register 255 is 3 * 64 + 63, the top bit of the last word.
    EXPECT_EQ(RegisterUsage::GetMask(R(0)).Gpr0, 1u);
    EXPECT_EQ(RegisterUsage::GetMask(R(255)).Gpr3, 1ull << 63);
    EXPECT_EQ(RegisterUsage::GetMask(R(130)).Gpr2, 4u);
    EXPECT_EQ(RegisterUsage::GetMask({6, RegisterType::Predicate}).Predicates, 64u);
    EXPECT_EQ(RegisterUsage::GetMask({3, RegisterType::Flag}).Flags, 8u);
    // An unknown register type gives an empty mask, while an index outside 0 to 255 in a known
    // type throws.
    EXPECT_EQ(RegisterUsage::GetMask({1, static_cast<RegisterType>(9)}), RegisterUsage::RegisterMask{});
    EXPECT_THROW(RegisterUsage::GetMask(R(256)), Common::IndexOutOfRangeException);
    EXPECT_THROW(RegisterUsage::GetMask(R(-1)), Common::IndexOutOfRangeException);

    // Distinct values in the six words show that each index picks its own word.
    RegisterUsage::RegisterMask mask{1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; i++) EXPECT_EQ(mask.GetMask(i), static_cast<uint64_t>(i + 1));
    EXPECT_THROW(mask.GetMask(6), Common::ArgumentOutOfRangeException);
    EXPECT_EQ((mask | ~mask), ~RegisterUsage::RegisterMask{});
    EXPECT_EQ((mask & ~mask), RegisterUsage::RegisterMask{});

    // The inverse direction: word 3 starts at general register 3 * 64 = 192, while words 4 and 5
    // hold predicates and flags, each counted from 0.
    EXPECT_EQ(RegisterUsage::GetRegTypeAndBaseIndex(3), std::make_pair(RegisterType::Gpr, 192));
    EXPECT_EQ(RegisterUsage::GetRegTypeAndBaseIndex(4), std::make_pair(RegisterType::Predicate, 0));
    EXPECT_EQ(RegisterUsage::GetRegTypeAndBaseIndex(5), std::make_pair(RegisterType::Flag, 0));
}

// The program has just function 0, so a call to 3 has no usage to look up. The analysis must throw
// instead of treating the callee as one without registers.
TEST_F(RegisterUsageTests, CallToAFunctionWithoutUsageFails) {
    FlatProgram main;
    main.Call(3);
    main.Return();
    EXPECT_THROW(RunAnalyses({main.Ops}, false), Common::IndexOutOfRangeException);
}

} // namespace
} // namespace Ferrow::Tests
