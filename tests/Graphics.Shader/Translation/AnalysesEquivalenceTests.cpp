#include <gtest/gtest.h>

#include <random>
#include <string>

#include "AnalysisPipeline.h"
#include "FlatProgram.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"
#include "RandomPrograms.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;

// The analyses change how values are named and passed, never what a program computes: random
// programs give the same memory before the analyses (flat, registers shared with the callee),
// after them (blocks, SSA, explicit arguments) and with the callee's body inlined at each call.
class AnalysesEquivalenceTests : public IrFixture {
protected:
    static constexpr uint32_t Fuel = 6;

    static IrEvaluator NewEvaluator() {
        IrEvaluator evaluator;
        evaluator.Memory.Global.assign(RandomProgramWriter::GlobalBytes, 0);
        evaluator.Memory.Local[0] = {Fuel, 0, 0, 0};
        evaluator.StepLimit = 200'000;
        return evaluator;
    }

    static std::vector<uint8_t> RunFlat(const std::vector<std::vector<Operation*>>& functions,
                                        bool* tookBackEdge = nullptr) {
        IrEvaluator evaluator = NewEvaluator();
        for (const auto& ops : functions) evaluator.AddFunction(ops);
        evaluator.Run();
        if (tookBackEdge != nullptr) *tookBackEdge = evaluator.Memory.Local[0][0] != Fuel;
        return evaluator.Memory.Global;
    }

    static std::vector<uint8_t> RunAnalysed(const std::vector<std::vector<Operation*>>& functions) {
        AnalysedProgram program = RunAnalyses(functions);
        IrEvaluator evaluator = NewEvaluator();
        for (const auto& blocks : program.Functions) evaluator.AddFunction(blocks);
        evaluator.Run();
        EXPECT_TRUE(evaluator.Registers.empty()) << "no register survives SSA";
        return evaluator.Memory.Global;
    }

    struct Programs {
        FlatProgram Main, Callee, Inlined;
    };

    static void Write(Programs& p, uint32_t seed, bool mainLoopsAtEntry, bool calleeLoopsAtEntry) {
        RandomProgramWriter(p.Main, seed, true, true).Write(mainLoopsAtEntry);
        RandomProgramWriter(p.Callee, seed + 1, false, false).Write(calleeLoopsAtEntry);
        RandomProgramWriter inlined(p.Inlined, seed, true, true);
        inlined.OnCall = [&p, seed, calleeLoopsAtEntry] {
            Operand* after = FlatProgram::NewLabel();
            RandomProgramWriter body(p.Inlined, seed + 1, false, false);
            body.OnReturn = [&p, after] { p.Inlined.Branch(after); };
            body.Write(calleeLoopsAtEntry);
            p.Inlined.Mark(after);
        };
        inlined.Write(mainLoopsAtEntry);
    }
};

TEST_F(AnalysesEquivalenceTests, RandomProgramsComputeTheSameBeforeAndAfter) {
    std::mt19937 seeds(7);
    int backEdges = 0, calls = 0;
    for (int iteration = 0; iteration < 300; iteration++) {
        uint32_t seed = seeds();
        bool mainLoopsAtEntry = iteration % 3 == 0;
        bool calleeLoopsAtEntry = iteration % 2 == 0;
        // Each run changes the IR it analyses, so every form is written anew.
        Programs a, b, c, d;
        Write(a, seed, mainLoopsAtEntry, calleeLoopsAtEntry);
        Write(b, seed, mainLoopsAtEntry, calleeLoopsAtEntry);
        Write(c, seed, mainLoopsAtEntry, calleeLoopsAtEntry);
        Write(d, seed, mainLoopsAtEntry, calleeLoopsAtEntry);
        bool tookBackEdge = false;
        std::vector<uint8_t> expected = RunFlat({a.Main.Ops, a.Callee.Ops}, &tookBackEdge);
        backEdges += tookBackEdge;
        for (Operation* op : a.Main.Ops) calls += op->Inst() == Instruction::Call;
        EXPECT_EQ(RunFlat({b.Inlined.Ops}), expected) << "inlining";
        EXPECT_EQ(RunAnalysed({c.Main.Ops, c.Callee.Ops}), expected) << "with the call";
        EXPECT_EQ(RunAnalysed({d.Inlined.Ops}), expected) << "inlined";
        if (HasFailure()) {
            FAIL() << "seed " << seed << "\n" << IrDump::Of(a.Main.Ops) << "--\n" << IrDump::Of(a.Callee.Ops);
        }
    }
    // The programs do loop and call.
    EXPECT_GT(backEdges, 60);
    EXPECT_GT(calls, 150);
}

// The callee's first block is a loop head that reads its inputs: the empty entry ahead of it
// is where the input copies go, so the first iteration sees the caller's values.
TEST_F(AnalysesEquivalenceTests, CalleeLoopingAtItsEntryKeepsItsInputsAndLoopValues) {
    auto write = [](FlatProgram& main, FlatProgram& callee) {
        using F = FlatProgram;
        main.Op(Instruction::Copy, F::R(0), {F::C(5)});
        main.Op(Instruction::Copy, F::R(1), {F::C(100)});
        main.Call(1);
        main.Store(StorageKind::GlobalMemory, {F::C(0), F::C(0), F::R(1)});
        main.Return();
        Operand* head = F::NewLabel();
        callee.Mark(head);
        callee.Op(Instruction::Add, F::R(1), {F::R(1), F::R(0)});
        callee.Op(Instruction::Add, F::R(0), {F::R(0), F::C(-1)});
        callee.Op(Instruction::CompareNotEqual, F::P(0), {F::R(0), F::C(0)});
        callee.BranchIfTrue(head, F::P(0));
        callee.Return();
    };
    FlatProgram main1, callee1, main2, callee2;
    write(main1, callee1);
    write(main2, callee2);
    std::vector<uint8_t> flat = RunFlat({main1.Ops, callee1.Ops});
    EXPECT_EQ(IrMemory::ReadWord(flat, 0), 115u);
    AnalysedProgram program = RunAnalyses({main2.Ops, callee2.Ops});
    // p0 too: the back edge writes it and the entry edge does not, so its entry value flows through.
    EXPECT_EQ(program.Usages[1].InArguments,
              (std::vector<Register>{{0, RegisterType::Gpr}, {1, RegisterType::Gpr}, {0, RegisterType::Predicate}}));
    IrEvaluator evaluator = NewEvaluator();
    for (const auto& blocks : program.Functions) evaluator.AddFunction(blocks);
    evaluator.Run();
    EXPECT_EQ(IrMemory::ReadWord(evaluator.Memory.Global, 0), 115u) << IrDump::Of(program.Functions[1]);
}

} // namespace
} // namespace Ferrow::Tests
