/*
 * Builds random control flow from numbered seeds and checks that structuring it does not change
 * what it does. Each seed yields a flat operation list, which becomes a graph in SSA form. One
 * interpreter runs the blocks to record the expected traces, then the same blocks are structured
 * and a second interpreter runs the resulting tree on the same inputs. The block runs come first,
 * so nothing the structurer does to the blocks can reach the expected traces. The traces must
 * match entry for entry, and no branch may be left in the tree.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../Translation/FlatProgram.h"
#include "AstPrinter.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/Dominance.h"
#include "Graphics.Shader/Translation/Ssa.h"
#include "ProgramInterpreters.h"
#include "StructuredFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Translation::ControlFlowGraph;
using Graphics::Shader::Translation::Ssa;
namespace Dominance = Graphics::Shader::Translation::Dominance;
using F = FlatProgram;

// InputsFor always supplies two fixed vectors, so only the count above two is random.
constexpr int InputVectors = 4;

// A random function of blockCount blocks. Every block counts its visits in local memory word b
// (the store is the block's marker in the trace) and records two registers that some blocks
// swap, so phis and their copies matter. Its branch condition is bit <visit count> of input
// word b; the count is read before the increment but used after it, which catches a memory
// read moved past a store.
struct RandomProgram {
    std::vector<Operation*> Ops;
    int BlockCount = 0;

    explicit RandomProgram(uint32_t seed) {
        // The standard fixes the output of std::mt19937 and the draws below use plain remainders,
        // so a seed from a failure message rebuilds the same program anywhere. Adding, removing or
        // reordering a draw changes the program behind nearly every seed.
        std::mt19937 rng(seed);
        // Gives 2 to 12 blocks. The upper limit also keeps the memory words used below apart:
        // visit counts at b, registers at 100 + b and 200 + b.
        BlockCount = 2 + static_cast<int>(rng() % 11);
        std::vector<Operand*> labels;
        // All labels exist before any block is written, so a branch can name a block that is
        // marked later.
        for (int b = 0; b < BlockCount; b++) labels.push_back(F::NewLabel());

        FlatProgram p;
        // May pick the current block or an earlier one, the entry included, which is how self
        // loops and back edges arise.
        auto randomLabel = [&] { return labels[rng() % static_cast<uint32_t>(BlockCount)]; };
        for (int b = 0; b < BlockCount; b++) {
            p.Mark(labels[static_cast<size_t>(b)]);
            // The entry defines both registers, so each path starts with them set. A jump back to
            // block 0 resets them to 1 and 2.
            if (b == 0) {
                p.Op(Instruction::Copy, F::R(0), {F::C(1)});
                p.Op(Instruction::Copy, F::R(1), {F::C(2)});
            }
            Operand* count = OperandHelper::Local();
            p.Load(StorageKind::LocalMemory, count, {F::C(0), F::C(b)});
            Operand* again = OperandHelper::Local();
            // A second load of the same word feeds the increment, which leaves count with a single
            // use, the bit extract that comes after the store.
            p.Load(StorageKind::LocalMemory, again, {F::C(0), F::C(b)});
            Operand* next = OperandHelper::Local();
            p.Op(Instruction::Add, next, {again, F::C(1)});
            p.Store(StorageKind::LocalMemory, {F::C(0), F::C(b), next});

            switch (rng() % 4) {
            // Swaps the registers through R2: 1 and 2 become 2 and 1. When such a block sits in a
            // loop, the phis for R0 and R1 can depend on each other, and copies made in the wrong
            // order would lose a value.
            case 0:
                p.Op(Instruction::Copy, F::R(2), {F::R(0)});
                p.Op(Instruction::Copy, F::R(0), {F::R(1)});
                p.Op(Instruction::Copy, F::R(1), {F::R(2)});
                break;
            // The addend differs per block, so running a different block tends to show in the
            // recorded register values too.
            case 1: p.Op(Instruction::Add, F::R(0), {F::R(0), F::C(b + 3)}); break;
            case 2: p.Op(Instruction::Negate, F::R(1), {F::R(0)}); break;
            default: break;
            }
            // Blocks that leave the registers unrecorded give single-use copy chains to propagate.
            if (rng() % 2 == 0) {
                // The index in the trace tells block and register apart: 103 is R0 in block 3, 203
                // is R1 in block 3.
                p.Store(StorageKind::LocalMemory, {F::C(0), F::C(100 + b), F::R(0)});
                p.Store(StorageKind::LocalMemory, {F::C(0), F::C(200 + b), F::R(1)});
            }

            Operand* input = OperandHelper::Local();
            p.Load(StorageKind::Input, input, {F::C(static_cast<int32_t>(IoVariable::UserDefined)), F::C(b), F::C(0)});
            Operand* bit = OperandHelper::Local();
            // With input word 0b101, the visits that read counts 0, 1 and 2 get the conditions
            // true, false and true, so one block can go different ways within a run.
            p.Op(Instruction::BitfieldExtractU32, bit, {input, count, F::C(1)});
            Operand* taken = OperandHelper::Local();
            p.Op(Instruction::CompareNotEqual, taken, {bit, F::C(0)});

            // The last block has nothing to fall through to, so it must return. Leaving here also
            // keeps the divisor of the forward jump below above zero.
            if (b == BlockCount - 1) {
                p.Return();
                continue;
            }
            // Odd seeds favour unconditional forward jumps, which leave if blocks early and so
            // make else blocks that later gotos jump into.
            uint32_t kind = rng() % 10;
            if (seed % 2 == 1 && kind < 4) {
                // Lands strictly after the current block: with b = 3 and 8 blocks the remainder is
                // 0 to 3 and the target 4 to 7.
                int target = b + 1 + static_cast<int>(rng() % static_cast<uint32_t>(BlockCount - b - 1));
                p.Branch(labels[static_cast<size_t>(target)]);
                continue;
            }
            switch (kind) {
            // Falls through to the next block. Only even seeds get here, since odd ones turn kinds
            // 0 to 3 into forward jumps.
            case 0:
            case 1: break;
            case 2:
            case 3: p.Branch(randomLabel()); break;
            case 4:
            case 5:
            case 6: p.BranchIfTrue(randomLabel(), taken); break;
            case 7:
            case 8: p.BranchIfFalse(randomLabel(), taken); break;
            // One draw in ten returns early, which can also leave later blocks without a
            // predecessor.
            default: p.Return(); break;
            }
        }
        Ops = std::move(p.Ops);
    }
};

// One word per block, as block b reads input word b. The generator is seeded differently from the
// program's, so the inputs do not replay the draws that shaped it.
std::vector<std::vector<int32_t>> InputsFor(uint32_t seed, int words) {
    std::mt19937 rng(seed * 7919u + 1);
    std::vector<std::vector<int32_t>> inputs;
    // All zeros makes every extracted bit 0 and all ones makes it 1 for counts below 32, so these
    // two vectors hold each condition at one value.
    inputs.push_back(std::vector<int32_t>(static_cast<size_t>(words), 0));
    inputs.push_back(std::vector<int32_t>(static_cast<size_t>(words), -1));
    while (inputs.size() < InputVectors) {
        std::vector<int32_t> vector;
        for (int i = 0; i < words; i++) vector.push_back(static_cast<int32_t>(rng()));
        inputs.push_back(vector);
    }
    return inputs;
}

// Skips the common prefix and prints the entry after it as index:value. If one trace merely stops
// sooner, its side reads "end": actual 0:1, 2:1 against expected 0:1 differs at entry 1,
// structured 2:1, blocks end.
std::string FirstDifference(const std::vector<TraceEntry>& actual, const std::vector<TraceEntry>& expected) {
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) i++;
    auto at = [&](const std::vector<TraceEntry>& trace) {
        return i < trace.size() ? std::to_string(trace[i].Index) + ":" + std::to_string(trace[i].Value)
                                : std::string("end");
    };
    return "first difference at entry " + std::to_string(i) + ": structured " + at(actual) + ", blocks " +
           at(expected) + "\n";
}

class StructuringDifferentialTests : public StructuredFixture {
protected:
    // Structures one random program and compares both interpreters on every input vector.
    void Check(uint32_t seed, bool debugMode) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomProgram program(seed);
        ControlFlowGraph graph = ControlFlowGraph::Create(program.Ops);
        // The order matters: frontiers are computed from the dominators, and SSA renaming uses the
        // frontiers to place phis.
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks());
        Ssa::Rename(graph.Blocks());

        // Taken before structuring, so a failure prints the IR that the block interpreter ran.
        std::string irText = Graphics::Shader::IntermediateRepresentation::IrDump::Of(graph.Blocks());
        std::vector<std::vector<int32_t>> inputs = InputsFor(seed, program.BlockCount);
        std::vector<std::vector<TraceEntry>> expected;
        for (const auto& input : inputs) {
            // Each run gets a fresh state, so visit counts and traces do not carry over from one
            // input to the next.
            MachineState state{input, {}, {}};
            CfgInterpreter(state).Run(graph.Blocks());
            expected.push_back(state.Trace);
        }

        Function* function = arena.New<Function>(graph.Blocks(), "fun0", 0, 0, false);
        StructuredProgramInfo* info = Structure({function}, debugMode);
        auto* mainBlock = info->Functions.at(0)->MainBlock();
        // Checked before running, since leftover branches are a failure even if the traces would
        // agree.
        ASSERT_EQ(CountBranches(mainBlock), 0) << "seed " << seed;

        for (size_t i = 0; i < inputs.size(); i++) {
            MachineState state{inputs[i], {}, {}};
            try {
                // An exception from the tree interpreter is turned into a failure that carries the
                // seed, the input, the IR and the printed tree.
                AstInterpreter(state).Run(mainBlock);
            } catch (const std::logic_error& e) {
                FAIL() << e.what() << " (seed " << seed << ", input " << i << ", debug " << debugMode << ")\n"
                       << irText << AstPrinter::Print(mainBlock);
            }
            ASSERT_EQ(state.Trace, expected[i]) << FirstDifference(state.Trace, expected[i]) << "seed " << seed
                                                << " input " << i << " debug " << debugMode << "\n"
                                                << irText << AstPrinter::Print(mainBlock);
        }
    }
};

TEST_F(StructuringDifferentialTests, RandomGraphsRunAlikeBeforeAndAfterStructuring) {
    for (uint32_t seed = 1; seed <= 520; seed++) {
        Check(seed, false);
        // A failed ASSERT inside Check only leaves Check, so without this test the loop would
        // carry on with the remaining seeds.
        if (HasFatalFailure()) return;
    }
}

// Uses the same seeds as the test above, so a seed that fails only here points at the debug mode
// path.
TEST_F(StructuringDifferentialTests, RandomGraphsRunAlikeInDebugMode) {
    for (uint32_t seed = 1; seed <= 520; seed++) {
        Check(seed, true);
        if (HasFatalFailure()) return;
    }
}

} // namespace
} // namespace Ferrow::Tests
