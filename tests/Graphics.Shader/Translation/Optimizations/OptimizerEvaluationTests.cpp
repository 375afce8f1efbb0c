// What optimized IR computes, checked by running it: random programs before and after the
// optimizer, and the fused XMAD product against plain multiplication.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/Dominance.h"
#include "Graphics.Shader/Translation/FlatProgram.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/BranchElimination.h"
#include "Graphics.Shader/Translation/Optimizations/ConstantFolding.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/Optimizations/Simplification.h"
#include "Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Ssa.h"
#include "Graphics.Shader/Translation/TransformContext.h"
#include "OptimizerFixture.h"
#include "Support/IrEvaluator.h"
#include "Support/TestAccessor.h"
#include "XmadSequences.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Optimizations;

constexpr int GprCount = 7; // R7 counts loop iterations and is never a random destination.
// Arguments start in R0 to R3; R4 to R6 start as constants.
constexpr int ArgumentsCount = 4;
// Sixteen words are 64 bytes, the size Evaluate gives shared memory, so word indices run from 0 to
// 15.
constexpr int SharedWords = 16;

// Writes a random function in the emitters' shape: registers, labels and branches, using only
// operations whose every input has a defined value, so the evaluator can run both versions.
class RandomProgram {
public:
    // The seed alone decides the program: two instances with the same seed build the same
    // operations, which the worklist test relies on.
    explicit RandomProgram(uint32_t seed) : random_(seed) {}

    // Gives R0 to R6 and P0 to P2 a value before the random body starts, so whatever the body
    // reads is already defined on every path.
    std::vector<Operation*> Build() {
        for (int i = 0; i < ArgumentsCount; i++)
            p_.Op(Instruction::Copy, FlatProgram::R(i), {OperandHelper::Argument(i)});
        for (int i = ArgumentsCount; i < GprCount; i++) p_.Op(Instruction::Copy, FlatProgram::R(i), {AnyConstant()});
        for (int i = 0; i < 3; i++) p_.Op(Instruction::CompareLess, FlatProgram::P(i), {Gpr(), Gpr()});
        Segment(0, Uniform(6, 14));
        // Storing each register to its own word keeps all of them live and makes a wrong value
        // visible in the outcome, even in a register that is not returned.
        for (int i = 0; i < GprCount; i++) {
            p_.Store(StorageKind::SharedMemory, {FlatProgram::C(0), FlatProgram::C(i), FlatProgram::R(i)});
        }
        p_.Op(Instruction::Return, nullptr, {Gpr()});
        return p_.Ops;
    }

private:
    // Both ends are included, which is why callers that index an array pass its size minus one.
    // low must not exceed high.
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Chance(int percent) { return Uniform(0, 99) < percent; }

    Operand* Gpr() { return FlatProgram::R(Uniform(0, GprCount - 1)); }
    Operand* Predicate() { return FlatProgram::P(Uniform(0, 2)); }

    // Constants that simplification and folding look for, and some that they do not.
    Operand* AnyConstant() {
        static constexpr int32_t interesting[] = {0, 1, -1, 2, 16, 31, 0xffff, 0x1234, INT32_MIN, INT32_MAX};
        if (Chance(60)) return FlatProgram::C(interesting[Uniform(0, std::size(interesting) - 1)]);
        return FlatProgram::C(static_cast<int32_t>(random_()));
    }

    // Gives a register six times in ten, a constant three times and a constant buffer read once.
    // The read uses slot 1, the one Evaluate fills.
    Operand* Value() {
        int kind = Uniform(0, 9);
        if (kind < 6) return Gpr();
        if (kind < 9) return AnyConstant();
        return OperandHelper::ConstantBuffer(1, Uniform(0, 15));
    }

    // Emits length random pieces, some of which call Segment again one level deeper. From depth 3
    // on only Arithmetic is chosen, which ends the recursion.
    void Segment(int depth, int length) {
        for (int i = 0; i < length; i++) {
            int kind = Uniform(0, 99);
            if (kind < 62 || depth >= 3) {
                Arithmetic();
            } else if (kind < 76) {
                // Fourteen of the hundred draws, 62 to 75, come here.
                IfElse(depth);
            } else if (kind < 82 && !inLoop_) {
                // Loops do not nest, because they would share the one counter register. Inside a
                // loop a draw of 76 to 81 falls through to the next test, so 80 gives an XorSwap
                // there.
                Loop(depth);
            } else if (kind < 88) {
                XorSwap();
            } else if (kind < 93) {
                RedundantBranch();
            } else if (kind < 96) {
                CallWithTwoResults();
            } else {
                SharedAccess();
            }
        }
    }

    void Arithmetic() {
        static constexpr Instruction binary[] = {
            Instruction::Add,        Instruction::Subtract,           Instruction::Multiply, Instruction::BitwiseAnd,
            Instruction::BitwiseOr,  Instruction::BitwiseExclusiveOr, Instruction::Minimum,  Instruction::Maximum,
            Instruction::MinimumU32, Instruction::MaximumU32};
        static constexpr Instruction compares[] = {
            Instruction::CompareEqual,      Instruction::CompareNotEqual,
            Instruction::CompareLess,       Instruction::CompareLessOrEqual,
            Instruction::CompareGreater,    Instruction::CompareGreaterOrEqual,
            Instruction::CompareLessU32,    Instruction::CompareLessOrEqualU32,
            Instruction::CompareGreaterU32, Instruction::CompareGreaterOrEqualU32};
        Operand* dest = Gpr();
        switch (Uniform(0, 9)) {
        case 0:
        case 1:
        // Three of the ten cases lead here, so plain two-source operations are the most frequent
        // kind.
        case 2: p_.Op(binary[Uniform(0, std::size(binary) - 1)], dest, {Value(), Value()}); break;
        case 3: {
            // Constant amounts below 32, or a variable amount masked to 5 bits.
            static constexpr Instruction shifts[] = {Instruction::ShiftLeft, Instruction::ShiftRightS32,
                                                     Instruction::ShiftRightU32};
            Operand* amount = FlatProgram::C(Uniform(0, 31));
            if (Chance(40)) {
                // R6 doubles as the scratch register. It loses its old value but stays defined, so
                // later reads of it are still valid.
                amount = FlatProgram::R(GprCount - 1);
                p_.Op(Instruction::BitwiseAnd, amount, {Gpr(), FlatProgram::C(31)});
            }
            p_.Op(shifts[Uniform(0, 2)], dest, {Value(), amount});
            break;
        }
        case 4: {
            Instruction compare = compares[Uniform(0, std::size(compares) - 1)];
            Operand* predicate = Predicate();
            p_.Op(compare, predicate, {Value(), Value()});
            // A comparison compared with zero again is the comparison.
            if (Chance(30)) p_.Op(Instruction::CompareNotEqual, predicate, {predicate, FlatProgram::C(0)});
            break;
        }
        case 5:
            // A quarter of the conditions are the constants -1 or 0, which lets the select be
            // decided without running the program.
            p_.Op(Instruction::ConditionalSelect, dest,
                  {Chance(25) ? FlatProgram::C(Chance(50) ? -1 : 0) : Predicate(), Value(), Value()});
            break;
        case 6: {
            int offset = Uniform(0, 31);
            // Keeps offset + bits at 32 or less, so the field stays inside the word: offset 31
            // allows only 1 bit, offset 0 up to 32.
            int bits = Uniform(1, 32 - offset);
            p_.Op(Chance(50) ? Instruction::BitfieldExtractS32 : Instruction::BitfieldExtractU32, dest,
                  {Value(), FlatProgram::C(offset), FlatProgram::C(bits)});
            break;
        }
        case 7: {
            static constexpr Instruction unary[] = {Instruction::BitwiseNot, Instruction::Negate, Instruction::BitCount,
                                                    Instruction::Copy};
            p_.Op(unary[Uniform(0, 3)], dest, {Value()});
            break;
        }
        case 8: {
            // Non-negative bounds are in order both signed and unsigned.
            int32_t low = Uniform(0, 100);
            // Adding to low keeps low <= high; the two are equal when the second draw is 0.
            int32_t high = low + Uniform(0, 200);
            p_.Op(Chance(50) ? Instruction::Clamp : Instruction::ClampU32, dest,
                  {Value(), FlatProgram::C(low), FlatProgram::C(high)});
            break;
        }
        default: Xmad(dest); break;
        }
    }

    void Xmad(Operand* dest) {
        Operand* a = Gpr();
        Operand* b = Gpr();
        Operand* t = FlatProgram::R(GprCount - 1);
        // Part of a product: lo(a) * lo(b) plus something, the way XMAD expands.
        p_.Op(Instruction::BitwiseAnd, t, {a, FlatProgram::C(0xffff)});
        p_.Op(Instruction::BitwiseAnd, dest, {b, FlatProgram::C(0xffff)});
        // Both factors are at most 0xffff, so the product is at most 0xfffe0001 and fits in 32
        // bits without losing any.
        p_.Op(Instruction::Multiply, dest, {t, dest});
        p_.Op(Instruction::Add, dest, {dest, Value()});
    }

    // Emits a forward branch over the first arm. With an else arm, the first arm ends in a jump to
    // endLabel; without one, elseLabel directly follows the arm and endLabel stays unused. An arm
    // may be empty, since its length can be 0.
    void IfElse(int depth) {
        Operand* elseLabel = FlatProgram::NewLabel();
        Operand* endLabel = FlatProgram::NewLabel();
        if (Chance(50)) {
            p_.BranchIfTrue(elseLabel, Predicate());
        } else {
            p_.BranchIfFalse(elseLabel, Predicate());
        }
        Segment(depth + 1, Uniform(0, 4));
        bool hasElse = Chance(60);
        // This jump has to come before elseLabel is marked, or the first arm would run on into the
        // else arm.
        if (hasElse) p_.Branch(endLabel);
        p_.Mark(elseLabel);
        if (hasElse) {
            Segment(depth + 1, Uniform(0, 4));
            p_.Mark(endLabel);
        }
    }

    // Emits a loop that tests at the bottom, so the body runs at least once. A counter of 3 goes
    // 2, 1, 0 and gives three passes. It ends because the body cannot write R7: random
    // destinations stop at R6.
    void Loop(int depth) {
        Operand* counter = FlatProgram::R(7);
        Operand* head = FlatProgram::NewLabel();
        p_.Op(Instruction::Copy, counter, {FlatProgram::C(Uniform(1, 4))});
        p_.Mark(head);
        // Stays set through any IfElse nested in the body, so a loop cannot appear inside one of
        // its arms either.
        inLoop_ = true;
        Segment(depth + 1, Uniform(1, 4));
        inLoop_ = false;
        p_.Op(Instruction::Subtract, counter, {counter, FlatProgram::C(1)});
        // P3 lies outside the range Predicate() draws from, so the body neither reads nor changes
        // the loop condition.
        Operand* more = FlatProgram::P(3);
        p_.Op(Instruction::CompareNotEqual, more, {counter, FlatProgram::C(0)});
        p_.BranchIfTrue(head, more);
    }

    void XorSwap() {
        // x comes from R0 to R2 and y from R3 to R5, so they always differ. With the same register
        // twice, the first step would give 0 and lose the value.
        Operand* x = FlatProgram::R(Uniform(0, 2));
        Operand* y = FlatProgram::R(Uniform(3, 5));
        // With x = 5 and y = 3 the three steps give x = 6, y = 5, x = 3: the values have changed
        // places.
        p_.Op(Instruction::BitwiseExclusiveOr, x, {x, y});
        p_.Op(Instruction::BitwiseExclusiveOr, y, {x, y});
        p_.Op(Instruction::BitwiseExclusiveOr, x, {x, y});
    }

    // A conditional branch to where the fall-through path branches anyway.
    void RedundantBranch() {
        Operand* label = FlatProgram::NewLabel();
        p_.BranchIfTrue(label, Predicate());
        p_.Branch(label);
        p_.Mark(label);
    }

    // The callee returns a + b and writes a ^ b to its out-argument; often only one result is read.
    void CallWithTwoResults() {
        Operand* sum = Gpr();
        Operand* difference = FlatProgram::R(GprCount - 1);
        // Built by hand because it needs two destinations. The first source, 1, is the index of
        // the function to call and matches the order in which Evaluate adds functions.
        p_.Ops.push_back(Common::Arena::Current().New<Operation>(Instruction::Call, 0, OperandList{sum, difference},
                                                                 OperandList{FlatProgram::C(1), Value(), Value()}));
        if (Chance(50)) p_.Op(Instruction::Add, Gpr(), {difference, Value()});
    }

    void SharedAccess() {
        // Build overwrites words 0 to 6 at the end, so a store there matters only to loads before
        // that. Stores to words 7 to 15 last until the outcome is compared.
        int word = Uniform(0, SharedWords - 1);
        if (Chance(50)) {
            p_.Store(StorageKind::SharedMemory, {FlatProgram::C(0), FlatProgram::C(word), Value()});
        } else {
            p_.Load(StorageKind::SharedMemory, Gpr(), {FlatProgram::C(0), FlatProgram::C(word)});
        }
    }

    // Every choice draws from this one generator, so adding, removing or moving a single draw
    // changes the rest of the program for a given seed.
    std::mt19937 random_;
    FlatProgram p_;
    bool inLoop_ = false;
};

// All that a run is judged by: the returned value and the final bytes of shared memory. Two runs
// are equal only if both parts match.
struct Outcome {
    std::optional<uint32_t> ReturnValue;
    std::vector<uint8_t> Shared;

    bool operator==(const Outcome&) const = default;
};

// Function 1 of every random program: (a, b) -> a + b, with a ^ b as out-argument.
std::vector<Operation*> Callee() {
    FlatProgram p;
    Operand* a = OperandHelper::Argument(0);
    Operand* b = OperandHelper::Argument(1);
    Operand* sum = OperandHelper::Local();
    Operand* difference = OperandHelper::Local();
    p.Op(Instruction::Add, sum, {a, b});
    p.Op(Instruction::BitwiseExclusiveOr, difference, {a, b});
    // Writing argument 2 is how the second result gets back to the caller, where it lands in the
    // call's second destination.
    p.Op(Instruction::Copy, OperandHelper::Argument(2), {difference});
    p.Op(Instruction::Return, nullptr, {sum});
    return p.Ops;
}

// Runs one program on a new evaluator, so nothing one run stores can reach the next. The program
// must be added first and the callee second, because Run starts function 0 and the calls name
// function 1.
Outcome Evaluate(const std::vector<BasicBlock*>& blocks, const std::vector<Operation*>& callee,
                 const std::vector<uint32_t>& arguments, const std::vector<uint8_t>& constantBuffer) {
    IrEvaluator evaluator;
    evaluator.AddFunction(blocks);
    evaluator.AddFunction(callee);
    // Zeroed before every run, so a load from a word not yet stored gives 0 both before and after
    // optimization.
    evaluator.Memory.Shared[0] = std::vector<uint8_t>(SharedWords * 4, 0);
    evaluator.Memory.ConstantBufferSlots[1] = constantBuffer;
    IrRunResult result = evaluator.Run(0, arguments);
    return {result.ReturnValue, evaluator.Memory.Shared[0]};
}

// Counts phi nodes too, since they sit in the same list as the operations.
int CountOperations(const std::vector<BasicBlock*>& blocks) {
    int count = 0;
    for (const BasicBlock* block : blocks) count += static_cast<int>(block->Operations().size());
    return count;
}

using OptimizerEvaluationTests = OptimizerFixture;

TEST_F(OptimizerEvaluationTests, RandomProgramsComputeTheSameAfterOptimization) {
    // A fixed seed, separate from the program seeds, makes a failing program and run reproducible.
    std::mt19937 inputs(2024);
    // Built once and shared by all programs. Only the calling program is optimized, so the callee
    // behaves the same before and after.
    const std::vector<Operation*> callee = Callee();
    int removed = 0;
    for (uint32_t seed = 1; seed <= 300; seed++) {
        RandomProgram program(seed);
        std::vector<Operation*> operations = program.Build();
        ControlFlowGraph graph = ControlFlowGraph::Create(operations);
        // The order matters: the frontiers are found from the dominators, and renaming uses the
        // frontiers to decide where phi nodes go.
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks());
        Ssa::Rename(graph.Blocks());
        const std::vector<BasicBlock*>& blocks = graph.Blocks();

        std::vector<std::vector<uint32_t>> argumentSets;
        // 64 bytes give the sixteen 32-bit words of slot 1.
        std::vector<uint8_t> constantBuffer(64);
        for (uint8_t& byte : constantBuffer) byte = static_cast<uint8_t>(inputs());
        std::vector<Outcome> before;
        for (int run = 0; run < 6; run++) {
            // The first run uses the small values 0, 1, 2 and 3; the other five use random 32-bit
            // words.
            std::vector<uint32_t> arguments;
            for (int i = 0; i < ArgumentsCount; i++)
                arguments.push_back(run == 0 ? static_cast<uint32_t>(i) : inputs());
            argumentSets.push_back(arguments);
            // Has to happen before RunPass, which rewrites these same blocks in place and leaves
            // no copy of the original program.
            before.push_back(Evaluate(blocks, callee, arguments, constantBuffer));
        }
        int operationsBefore = CountOperations(blocks);

        TestAccessor accessor;
        FeatureFlags features = FeatureFlags::None;
        std::vector<Function*> functions{nullptr};
        HelperFunctionManager manager(functions, Graphics::Shader::ShaderStage::Fragment);
        ResourceManager resources(Graphics::Shader::ShaderStage::Fragment, accessor,
                                  ResourceReservations(false, false));
        TransformContext context{&manager,
                                 blocks,
                                 nullptr,
                                 &resources,
                                 &accessor,
                                 features,
                                 1,
                                 TargetLanguage::Spirv,
                                 Graphics::Shader::ShaderStage::Fragment};
        Optimizer::RunPass(context);
        removed += operationsBefore - CountOperations(blocks);

        for (size_t run = 0; run < argumentSets.size(); run++) {
            // Declared outside the assertion because the macro wraps its statement in a scope of
            // its own, and the next line still needs the value.
            Outcome after;
            ASSERT_NO_THROW(after = Evaluate(blocks, callee, argumentSets[run], constantBuffer)) << "program " << seed;
            ASSERT_EQ(after, before[run]) << "program " << seed << ", run " << run;
        }
    }
    // Asks for more than 1500 removed nodes, over five per program on average. Without this the
    // comparison would also pass if the optimizer did nothing.
    EXPECT_GT(removed, 300 * 5) << "the programs give the optimizer work to do";
}

// The optimizer's loop as plain full sweeps over every node until one changes nothing: the
// fixed point the worklist must reach. Returns the number of sweeps.
int OptimizeBySweeps(std::span<BasicBlock* const> blocks) {
    // Locals written more than once. They are appended in sorted order, so the binary search below
    // can be used on them.
    std::vector<const Operand*> multiplyDefined;
    {
        std::vector<const Operand*> writes;
        for (BasicBlock* block : blocks) {
            for (INode* node : block->Operations()) {
                for (int i = 0; i < node->DestsCount(); i++) {
                    const Operand* dest = node->GetDest(i);
                    if (dest != nullptr && dest->Type() == OperandType::LocalVariable) writes.push_back(dest);
                }
            }
        }
        // Sorting by address puts repeated writes of one local side by side. std::less gives a
        // total order even for pointers to unrelated objects, and the later search has to use the
        // same order.
        std::sort(writes.begin(), writes.end(), std::less<>());
        for (size_t i = 1; i < writes.size(); i++) {
            // Records each such local once: for sorted writes A, A, A, B the second A is added,
            // the third is skipped because it is already at the back, and B has no equal
            // neighbour.
            if (writes[i] == writes[i - 1] && (multiplyDefined.empty() || multiplyDefined.back() != writes[i]))
                multiplyDefined.push_back(writes[i]);
        }
    }
    int sweeps = 0;
    bool modified;
    do {
        modified = false;
        sweeps++;
        for (BasicBlock* block : blocks) {
            auto& operations = block->Operations();
            for (auto node = operations.begin(); node != operations.end();) {
                // Taken before anything is removed, because the iterator to a removed node can no
                // longer be advanced.
                auto next = std::next(node);
                Operation* operation = AsOperation(*node);
                bool isUnused = Optimizer::IsUnused(*node);
                // Handles dead nodes and phi nodes. A phi that is still used goes only if
                // PropagatePhi succeeds; the steps below need an Operation, so phis never reach
                // them.
                if (operation == nullptr || isUnused) {
                    if (!isUnused) isUnused = Optimizer::PropagatePhi(AsPhi(*node));
                    if (isUnused) {
                        Optimizer::RemoveNode(block, node);
                        modified = true;
                    }
                    node = next;
                    continue;
                }
                // Neither call sets modified by itself. If one of them leaves a Copy behind, the
                // branch below picks it up in this same sweep and records the change.
                ConstantFolding::RunPass(nullptr, operation);
                Simplification::RunPass(operation);
                if (Optimizer::DestIsLocalVar(operation)) {
                    // A copy to a local with several writes has to stay, because a reader of that
                    // local may be seeing the value of another write.
                    if (operation->Inst() == Instruction::Copy && operation->SourcesCount() >= 1 &&
                        !std::binary_search(multiplyDefined.begin(), multiplyDefined.end(), operation->Dest(),
                                            std::less<>())) {
                        Optimizer::PropagateCopy(operation);
                        Optimizer::RemoveNode(block, node);
                        modified = true;
                    } else if ((operation->Inst() == Instruction::PackHalf2x16 &&
                                Optimizer::PropagatePack(operation)) ||
                               (operation->Inst() == Instruction::ShuffleXor && Optimizer::MatchDdxOrDdy(operation))) {
                        // These rewrites may replace only some of the readers, so the operation is
                        // removed only once its result has none left.
                        if (Optimizer::DestHasNoUses(operation)) Optimizer::RemoveNode(block, node);
                        modified = true;
                    }
                }
                node = next;
            }
            if (BranchElimination::RunPass(block)) {
                // The branch is the last node of its block, so that is the one to take out.
                Optimizer::RemoveNode(block, std::prev(operations.end()));
                modified = true;
            }
        }
    } while (modified);
    // Includes the last sweep, the one that changed nothing. A program with nothing to do gives 1,
    // and one that settles in a single sweep gives 2.
    return sweeps;
}

// Optimizes each program twice, by sweeps and then by worklist, and requires the same dump. This
// checks that the worklist misses no rewrite, which comparing results alone would not show.
TEST_F(OptimizerEvaluationTests, WorklistReachesTheFixedPointOfFullSweeps) {
    int manySweeps = 0;
    for (uint32_t seed = 1; seed <= 400; seed++) {
        std::string text[2];
        int sweeps = 0;
        for (int byWorklist = 0; byWorklist < 2; byWorklist++) {
            // Built again for each method, because both rewrite the program in place and need the
            // same starting point.
            std::vector<Operation*> operations = RandomProgram(seed).Build();
            ControlFlowGraph graph = ControlFlowGraph::Create(operations);
            Dominance::FindDominators(graph);
            Dominance::FindDominanceFrontiers(graph.Blocks());
            Ssa::Rename(graph.Blocks());
            const std::vector<BasicBlock*>& blocks = graph.Blocks();
            // Applied for both methods, so the two dumps can differ only through the loop that
            // follows.
            for (BasicBlock* block : blocks) XmadOptimizer::RunPass(block);
            if (byWorklist == 1) {
                Optimizer::RunOptimizationPasses(blocks, nullptr);
            } else {
                sweeps = OptimizeBySweeps(blocks);
            }
            text[byWorklist] = IrDump().Blocks(blocks);
        }
        ASSERT_EQ(text[1], text[0]) << "program " << seed;
        // Three sweeps mean that the second one still changed something, so the first sweep's
        // rewrites had opened up new ones.
        if (sweeps >= 3) manySweeps++;
    }
    EXPECT_GT(manySweeps, 100) << "most programs need rounds after the first sweep's rewrites";
}

// Builds a function around an XMAD sequence and runs it on chosen inputs, both before and after
// the sequence is fused.
class XmadEvaluationTests : public OptimizerFixture {
protected:
    // A function of three arguments returning their XMAD product (plus addend when asked).
    std::vector<BasicBlock*> Function(bool withAddend, bool constantB) {
        BasicBlock* block = NewBlock();
        Operand* a = OperandHelper::Argument(0);
        // A null addend asks for the bare product.
        Operand* addend = withAddend ? OperandHelper::Argument(2) : nullptr;
        Operand* product = constantB ? XmadSequences::Product32x16(*this, block, a, 0xbeef, addend)
                                     : XmadSequences::Product32x32(*this, block, a, OperandHelper::Argument(1), addend);
        // Returning the product gives it a reader; without one the whole sequence would be unused
        // and could be removed.
        Emit(block, Instruction::Return, nullptr, {product});
        return {block};
    }

    // Passes three arguments whatever the form, even where the function ignores b or c. value()
    // throws if the function returned nothing.
    static uint32_t Run(const std::vector<BasicBlock*>& blocks, uint32_t a, uint32_t b, uint32_t c) {
        IrEvaluator evaluator;
        evaluator.AddFunction(blocks);
        return evaluator.Run(0, {a, b, c}).ReturnValue.value();
    }
};

TEST_F(XmadEvaluationTests, FusedProductEqualsTheXmadSequenceOnRandomInputs) {
    struct Form {
        bool WithAddend;
        bool ConstantB;
    };
    for (Form form : {Form{false, false}, Form{true, false}, Form{false, true}, Form{true, true}}) {
        std::vector<BasicBlock*> blocks = Function(form.WithAddend, form.ConstantB);
        // Reseeded for each form, so all four see the same 10000 input triples.
        std::mt19937 random(77);
        std::vector<std::array<uint32_t, 4>> cases;
        for (int i = 0; i < 10000; i++) {
            uint32_t a = random(), b = random(), c = random();
            // The sequence itself is checked on a part of the inputs; that keeps the test quick.
            cases.push_back({a, b, c, i < 500 ? Run(blocks, a, b, c) : 0});
        }

        // From here on the blocks no longer hold the original sequence, which is why its results
        // were collected first.
        XmadOptimizer::RunPass(blocks[0]);
        Optimizer::RunOptimizationPasses(blocks, nullptr);
        // The return counts as well: a multiply and a return make 2, and an add for the addend
        // makes 3.
        ASSERT_LE(blocks[0]->Operations().size(), form.WithAddend ? 3u : 2u) << "fused into one multiply";

        for (size_t i = 0; i < cases.size(); i++) {
            const auto& [a, b, c, expected] = cases[i];
            // The constant form has 0xbeef built in and never reads argument 1, so the random b
            // must not enter the expected value.
            uint32_t bValue = form.ConstantB ? 0xbeef : b;
            // Unsigned arithmetic wraps at 32 bits, which is the low word the shader computes:
            // 0x10000 * 0x10000 gives 0 here.
            uint32_t plain = a * bValue + (form.WithAddend ? c : 0);
            if (i < 500) {
                ASSERT_EQ(expected, plain) << "the XMAD sequence itself is a product";
            }
            ASSERT_EQ(Run(blocks, a, b, c), plain) << a << " * " << bValue;
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
