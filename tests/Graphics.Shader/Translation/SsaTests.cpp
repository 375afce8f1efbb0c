/*
 * Tests the renaming of registers into SSA form by building small flat programs, running the
 * analysis pipeline on them and examining the resulting blocks. The fixed programs compare an IR
 * dump with expected text, covering straight lines, joins, loops and joins without a read. Random
 * programs go through CheckSsaInvariants, which tests the rules of the form instead of exact
 * output. A last test runs a very long chain of joins on a thread with a small stack to bound the
 * depth of the search.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "AnalysisPipeline.h"
#include "Common/Exceptions.h"
#include "FlatProgram.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "RandomPrograms.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;
using Graphics::Shader::Translation::Ssa;

class SsaTests : public IrFixture {
protected:
    using F = FlatProgram;

    // Runs the pipeline on one function and returns its blocks. The operations are rewritten in
    // place, so the program passed in no longer shows its original registers afterwards.
    std::vector<BasicBlock*> Rename(const FlatProgram& program) { return RunAnalyses({program.Ops}).Functions[0]; }

    // The position counts every node in the block, phis included, and must be less than the number
    // of nodes because the iterator is advanced unchecked.
    static Operation* OpAt(BasicBlock* block, size_t position) {
        auto it = block->Operations().begin();
        std::advance(it, position);
        return AsOperation(*it);
    }
};

TEST_F(SsaTests, RegisterKeysCoverEveryRenamedRegister) {
    // Going from key to register and back to the same key proves that no two keys share a
    // register.
    for (int key = 0; key < Ssa::RegisterKeysCount; key++) {
        EXPECT_EQ(Ssa::GetKeyFromRegister(Ssa::GetRegisterFromKey(key)), key);
    }
    // General registers end at key 254, the seven predicates take 255 to 261 and the four flags
    // 262 to 265, which makes 266 keys in all.
    EXPECT_EQ(Ssa::GetRegisterFromKey(254), Register(254, RegisterType::Gpr));
    EXPECT_EQ(Ssa::GetRegisterFromKey(255), Register(0, RegisterType::Predicate));
    EXPECT_EQ(Ssa::GetRegisterFromKey(262), Register(0, RegisterType::Flag));
    EXPECT_EQ(Ssa::GetRegisterFromKey(265), Register(3, RegisterType::Flag));
    // The first three are one past the end of their kind. Without a check per kind, general
    // register 255 would get key 255 and be confused with predicate 0, and predicate 7 would get
    // 262, flag 0.
    for (Register bad : {Register(4, RegisterType::Flag), Register(255, RegisterType::Gpr),
                         Register(7, RegisterType::Predicate), Register(-1, RegisterType::Gpr)}) {
        EXPECT_THROW(Ssa::GetKeyFromRegister(bad), Common::IndexOutOfRangeException) << bad.Index;
    }
    EXPECT_THROW(Ssa::GetRegisterFromKey(266), Common::IndexOutOfRangeException);
}

TEST_F(SsaTests, StraightLineReadsSeeTheLatestWriteAndUnwrittenRegistersAreUndefined) {
    FlatProgram p;
    p.Op(Instruction::Add, F::R(1), {F::R(0), F::R(0)});
    // This reads and writes the same register, so its source must be resolved before the new
    // definition takes over; otherwise the operation would use itself.
    p.Op(Instruction::Add, F::R(1), {F::R(1), F::R(0)});
    p.Op(Instruction::Copy, F::P(2), {F::R(1)});
    p.Op(Instruction::Copy, F::F(3), {F::P(2)});
    p.Return();
    std::vector<BasicBlock*> blocks = Rename(p);
    EXPECT_EQ(IrDump::Of(blocks),
              "B0:\n"
              "  %0 = Add undef, undef\n"
              "  %1 = Add %0, undef\n"
              "  %2 = Copy %1\n"
              "  %3 = Copy %2\n"
              "  Return\n");
    Operation* first = OpAt(blocks[0], 0);
    // The comparison is of pointers: both reads of the unwritten register must share one operand
    // object, as must the read in the next operation.
    EXPECT_EQ(first->GetSource(0), first->GetSource(1)) << "one Undefined operand per register and block";
    EXPECT_EQ(OpAt(blocks[0], 1)->GetSource(1), first->GetSource(0));
}

TEST_F(SsaTests, DiamondJoinGetsOnePhiWithASourcePerArm) {
    FlatProgram p;
    Operand* lElse = F::NewLabel();
    Operand* lJoin = F::NewLabel();
    p.Op(Instruction::Copy, F::P(0), {F::C(-1)});
    p.BranchIfFalse(lElse, F::P(0));
    p.Op(Instruction::Copy, F::R(1), {F::C(1)});
    p.Branch(lJoin);
    p.Mark(lElse);
    p.Op(Instruction::Copy, F::R(1), {F::C(2)});
    p.Mark(lJoin);
    // Reading r1 after the join is what calls for a phi there, since each arm left a different
    // value.
    p.Op(Instruction::Copy, F::R(2), {F::R(1)});
    p.Return();
    EXPECT_EQ(IrDump::Of(Rename(p)),
              "B0: next B1 branch B2\n"
              "  %0 = Copy c0xFFFFFFFF\n"
              "  BranchIfFalse L0, %0\n"
              "B1: branch B3\n"
              "  %1 = Copy c0x00000001\n"
              "  Branch L1\n"
              "B2: next B3\n"
              "  %2 = Copy c0x00000002\n"
              "B3:\n"
              "  %3 = Phi [B1 %1], [B2 %2]\n"
              "  %4 = Copy %3\n"
              "  Return\n");
}

TEST_F(SsaTests, ArmWithoutWriteTakesTheValueOfItsDominator) {
    FlatProgram p;
    Operand* lElse = F::NewLabel();
    Operand* lJoin = F::NewLabel();
    p.Op(Instruction::Copy, F::R(1), {F::C(7)});
    p.BranchIfFalse(lElse, F::P(0));
    p.Op(Instruction::Copy, F::R(1), {F::C(1)});
    p.Branch(lJoin);
    p.Mark(lElse);
    // The else arm writes some other register, so it exists as a block but has no value of its own
    // for r1.
    p.Op(Instruction::Copy, F::R(3), {F::C(2)});
    p.Mark(lJoin);
    p.Op(Instruction::Copy, F::R(2), {F::R(1)});
    p.Return();
    // A phi source names the block where the value was found, not the edge it came along. The edge
    // from B2 finds nothing in B2 and goes up to B0, hence [B0 %0].
    EXPECT_EQ(IrDump::Of(Rename(p)),
              "B0: next B1 branch B2\n"
              "  %0 = Copy c0x00000007\n"
              "  BranchIfFalse L0, undef\n"
              "B1: branch B3\n"
              "  %1 = Copy c0x00000001\n"
              "  Branch L1\n"
              "B2: next B3\n"
              "  %2 = Copy c0x00000002\n"
              "B3:\n"
              "  %3 = Phi [B1 %1], [B0 %0]\n"
              "  %4 = Copy %3\n"
              "  Return\n");
}

TEST_F(SsaTests, LoopHeadPhiMergesTheEntryValueAndTheBodyValue) {
    FlatProgram p;
    Operand* head = F::NewLabel();
    Operand* exit = F::NewLabel();
    p.Op(Instruction::Copy, F::R(2), {F::C(0)});
    p.Mark(head);
    p.Op(Instruction::CompareLess, F::P(1), {F::R(2), F::C(10)});
    p.BranchIfFalse(exit, F::P(1));
    // The new value flows back to the head, so the phi there needs %2 before the block defining it
    // has been reached in program order.
    p.Op(Instruction::Add, F::R(2), {F::R(2), F::C(1)});
    p.Branch(head);
    p.Mark(exit);
    p.Return();
    // Locals are numbered by first appearance in the dump, which is why the phi already mentions
    // %2 and the comparison after it defines %3.
    EXPECT_EQ(IrDump::Of(Rename(p)),
              "B0: next B1\n"
              "  %0 = Copy c0x00000000\n"
              "B1: next B2 branch B3\n"
              "  %1 = Phi [B0 %0], [B2 %2]\n"
              "  %3 = CompareLess %1, c0x0000000A\n"
              "  BranchIfFalse L0, %3\n"
              "B2: branch B1\n"
              "  %2 = Add %1, c0x00000001\n"
              "  Branch L1\n"
              "B3:\n"
              "  Return\n");
}

TEST_F(SsaTests, MarkedBlockWithoutReadKeepsNoPhi) {
    FlatProgram p;
    Operand* lJoin = F::NewLabel();
    p.BranchIfTrue(lJoin, F::P(0));
    // Only one path writes r3, so the join would need a phi if r3 were read later. Nothing reads
    // it, and the block must start with an ordinary operation.
    p.Op(Instruction::Copy, F::R(3), {F::C(1)});
    p.Mark(lJoin);
    p.Return();
    std::vector<BasicBlock*> blocks = Rename(p);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FALSE(blocks[2]->Operations().front()->IsPhi());
}

// Checks the SSA form: no register operands, one definition per local matching its defining
// node and uses, definitions dominating their uses, phis grouped at block starts and their
// source blocks dominating a predecessor.
void CheckSsaInvariants(const std::vector<BasicBlock*>& blocks) {
    // Climbs the chain of immediate dominators from b until it meets d. A block dominates itself,
    // and the climb ends at a block with no immediate dominator or one that is its own.
    auto dominates = [](const BasicBlock* d, const BasicBlock* b) {
        for (const BasicBlock* x = b;; x = x->ImmediateDominator()) {
            if (x == d) return true;
            if (x == nullptr || x->ImmediateDominator() == x) return false;
        }
    };
    struct Place {
        BasicBlock* Block;
        size_t Position;
    };
    // All definitions and readers are gathered before any use is checked, because a loop phi may
    // refer to a local defined in a later block.
    std::map<const Operand*, Place> definitions;
    std::map<const Operand*, std::set<const INode*>> readers;
    for (BasicBlock* block : blocks) {
        size_t position = 0;
        bool phisDone = false;
        for (INode* node : block->Operations()) {
            if (node->IsPhi()) {
                ASSERT_FALSE(phisDone) << "phi after an operation";
            } else {
                phisDone = true;
            }
            for (int i = 0; i < node->DestsCount(); i++) {
                Operand* dest = node->GetDest(i);
                if (dest == nullptr) continue;
                ASSERT_NE(dest->Type(), OperandType::Register);
                if (dest->Type() != OperandType::LocalVariable) continue;
                // The insertion fails if the local is already present, which is how a second
                // definition is caught.
                ASSERT_TRUE(definitions.emplace(dest, Place{block, position}).second) << "local defined twice";
                ASSERT_EQ(dest->DefiningNode(), node);
            }
            for (int i = 0; i < node->SourcesCount(); i++) {
                Operand* source = node->GetSource(i);
                ASSERT_NE(source->Type(), OperandType::Register);
                if (source->Type() == OperandType::LocalVariable) readers[source].insert(node);
            }
            position++;
        }
    }
    for (BasicBlock* block : blocks) {
        size_t position = 0;
        for (INode* node : block->Operations()) {
            if (PhiNode* phi = AsPhi(node)) {
                // There can be fewer sources than predecessors, since several edges may find their
                // value in the same block.
                ASSERT_LE(phi->Sources().size(), block->Predecessors().size());
                for (const PhiNode::PhiSource& source : phi->Sources()) {
                    bool fromPredecessorDominator = false;
                    for (BasicBlock* predecessor : block->Predecessors()) {
                        fromPredecessorDominator |= dominates(source.Block, predecessor);
                    }
                    ASSERT_TRUE(fromPredecessorDominator) << "phi source block dominates no predecessor";
                    if (source.Operand->Type() == OperandType::LocalVariable) {
                        ASSERT_TRUE(definitions.contains(source.Operand));
                        // For a phi the definition has to dominate the source block, not the block
                        // of the phi. In a loop the body value does not dominate the head, yet it
                        // is a valid source there.
                        ASSERT_TRUE(dominates(definitions[source.Operand].Block, source.Block));
                    }
                }
                // Every incoming edge finds its value along the predecessor's dominators.
                for (BasicBlock* predecessor : block->Predecessors()) {
                    bool found = false;
                    for (const PhiNode::PhiSource& source : phi->Sources())
                        found |= dominates(source.Block, predecessor);
                    ASSERT_TRUE(found);
                }
            } else {
                for (int i = 0; i < node->SourcesCount(); i++) {
                    Operand* source = node->GetSource(i);
                    if (source->Type() != OperandType::LocalVariable) continue;
                    ASSERT_TRUE(definitions.contains(source)) << "use without definition";
                    Place def = definitions[source];
                    if (def.Block == block) {
                        // A strict comparison is needed: at equal positions the node would be
                        // reading its own result.
                        ASSERT_LT(def.Position, position) << "use before its definition in the block";
                    } else {
                        ASSERT_TRUE(dominates(def.Block, block)) << "definition does not dominate the use";
                    }
                }
            }
            position++;
        }
    }
    for (const auto& [local, place] : definitions) {
        // Uses are compared as a set of nodes, so a node reading a local twice counts once. A
        // local nobody reads gets an empty set from the map, which must match an empty use list.
        std::set<const INode*> uses(local->Uses().begin(), local->Uses().end());
        ASSERT_EQ(uses, readers[local]) << "uses out of step";
    }
}

TEST_F(SsaTests, RandomProgramsKeepTheSsaInvariants) {
    // The fixed seed gives the same sequence of programs on every run, so a failure can be
    // repeated.
    std::mt19937 seeds(99);
    int phis = 0;
    for (int iteration = 0; iteration < 1000; iteration++) {
        uint32_t seed = seeds();
        // The lambda depends on nothing but the seed, so calling it again on fresh programs
        // produces the same code. The remainders vary the argument to Write between iterations.
        auto write = [seed](FlatProgram& main, FlatProgram& callee) {
            RandomProgramWriter(main, seed, true, true).Write(seed % 3 == 0);
            RandomProgramWriter(callee, seed + 1, false, false).Write(seed % 2 == 0);
        };
        FlatProgram main, callee;
        write(main, callee);
        AnalysedProgram program = RunAnalyses({main.Ops, callee.Ops});
        for (const auto& blocks : program.Functions) {
            CheckSsaInvariants(blocks);
            for (BasicBlock* block : blocks) {
                for (INode* node : block->Operations()) phis += node->IsPhi();
            }
        }
        // An ASSERT in CheckSsaInvariants returns from that helper only, so the loop has to look
        // for a recorded failure itself before it goes on.
        if (HasFailure()) {
            // The analysed IR is renamed in place; the program is written again to show it.
            FlatProgram shownMain, shownCallee;
            write(shownMain, shownCallee);
            FAIL() << "seed " << seed << "\n" << IrDump::Of(shownMain.Ops) << "--\n" << IrDump::Of(shownCallee.Ops);
        }
    }
    // Guards against programs so simple that hardly a phi appears, in which case the checks above
    // would pass while proving little.
    EXPECT_GT(phis, 1000);
}

} // namespace
} // namespace Ferrow::Tests

namespace Ferrow::Tests {
namespace {

// A long chain of if-blocks that each write r1 makes every join need a phi, and the read at the
// end resolves through all of them. It runs on a small stack: the search must not recurse once
// per join.
TEST_F(SsaTests, LongChainsOfJoinsNeedNoDeepStack) {
    FlatProgram p;
    p.Op(Instruction::Copy, F::R(1), {F::C(0)});
    constexpr int Joins = 20000;
    for (int i = 0; i < Joins; i++) {
        Operand* join = F::NewLabel();
        p.BranchIfTrue(join, F::P(0));
        // The addition reads r1 as well, so each if-block depends on the join before it and the
        // chain cannot be cut short.
        p.Op(Instruction::Add, F::R(1), {F::R(1), F::C(1)});
        p.Mark(join);
    }
    p.Op(Instruction::Copy, F::R(2), {F::R(1)});
    p.Return();

    // Carries input and results through the single pointer a thread function takes. The arena is
    // fetched here on the calling thread so that the new thread can enter the same one.
    struct Work {
        const FlatProgram* Program;
        Common::Arena* Arena;
        size_t Blocks = 0;
        size_t Phis = 0;
    } work{&p, &Common::Arena::Current()};
    auto run = [](void* argument) -> void* {
        Work& w = *static_cast<Work*>(argument);
        Common::ArenaScope scope(*w.Arena);
        std::vector<BasicBlock*> blocks = RunAnalyses({w.Program->Ops}).Functions[0];
        w.Blocks = blocks.size();
        // Counts blocks that start with a phi. The emptiness test comes first because front on an
        // empty list is undefined.
        for (BasicBlock* block : blocks) w.Phis += !block->Operations().empty() && block->Operations().front()->IsPhi();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // One mebibyte shared by 20000 joins leaves about 52 bytes per join, too little for a call
    // frame each in practice, so a search recursing once per join would overflow.
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    // The thread writes into a local of this function, so it must have finished before the counts
    // are read or the function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // Each round adds an if-block and a join to the starting block: one round gives 3 blocks,
    // 20000 give 40001. Only joins have two predecessors, so only they start with a phi.
    EXPECT_EQ(work.Blocks, 2u * Joins + 1);
    EXPECT_EQ(work.Phis, static_cast<size_t>(Joins));
}

} // namespace
} // namespace Ferrow::Tests
