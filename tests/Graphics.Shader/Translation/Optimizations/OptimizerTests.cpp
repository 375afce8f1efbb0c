/*
 * Runs the IR optimization passes over small hand-built programs and checks which operations
 * remain and which operands their readers now use. A test builds blocks and values, stores the
 * results that must survive, and then runs the whole optimizer over the fixture's blocks or calls
 * a single pass or lookup helper. Links between blocks and phi sources are set by hand, so a test
 * that depends on control flow has to call SetNext and SetBranch in step with the branches it
 * emits.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/Optimizations/BranchElimination.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"
#include "OptimizerFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation::Optimizations;

using InstList = std::vector<Instruction>;
// Combined with an arithmetic instruction to select its 32-bit float form. The flag is part of the
// instruction value, so expected lists must carry it too.
constexpr Instruction F = Instruction::FP32;

class OptimizerTests : public OptimizerFixture {
protected:
    // Works on every block the fixture has made so far, so a test that calls it repeatedly also
    // runs it again over its earlier blocks.
    void Optimize() { Optimizer::RunOptimizationPasses(Blocks(), nullptr); }

    // Gives a value a reader with a side effect, without which the optimizer would remove the
    // value and what leads up to it. The node goes straight into the operation list, and the
    // stored value is source 2.
    Operation* Store(BasicBlock* block, Operand* value) {
        Operation* store = New<Operation>(Instruction::Store, StorageKind::SharedMemory, nullptr,
                                          OperandList{Const(0), Const(4), value});
        block->Operations().push_back(store);
        return store;
    }

    // Compares node addresses, so an operation rewritten in place still counts as present, while
    // an equal but newly made one does not.
    static bool InBlock(const BasicBlock* block, const INode* node) {
        for (const INode* n : block->Operations()) {
            if (n == node) return true;
        }
        return false;
    }
};

// The first load's result has no reader, so the load goes, and then the shift that computed its
// address has no reader either. The atomic's result is unread as well, but the atomic changes
// memory, so it and its address must stay.
TEST_F(OptimizerTests, UnreadLoadGoesWithItsAddressButAnUnreadAtomicStays) {
    BasicBlock* block = NewBlock();
    Operand* base = LoadInput(block, 15, 0);
    Operand* address = Value(block, Instruction::ShiftLeft, {base, Const(2)});
    Operand* loaded = Local();
    Emit(block, Instruction::Load, loaded, {Const(0), address});
    Operand* atomicAddress = Value(block, Instruction::Add, {base, Const(8)});
    Operation* atomic = New<Operation>(Instruction::AtomicAdd, StorageKind::SharedMemory, Local(),
                                       OperandList{Const(0), atomicAddress, Const(1)});
    block->Operations().push_back(atomic);

    Optimize();

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Add, Instruction::AtomicAdd}));
    EXPECT_EQ(atomic->GetSource(1), atomicAddress);
    // Two operations read base at first, the shift and the add. A count of one shows that removing
    // the shift also took it out of the use list.
    EXPECT_EQ(base->Uses().size(), 1u);
}

// The chain folds step by step: 1 + 2 is 3, 3 << 4 is 48, the copy passes 48 on to the add, and
// the multiply by 1 gives way to its other factor. What remains is x + 48, stored directly.
TEST_F(OptimizerTests, ConstantsFoldAndPropagateIntoTheirReaders) {
    BasicBlock* block = NewBlock();
    Operand* x = LoadInput(block, 15, 0);
    Operand* three = Value(block, Instruction::Add, {Const(1), Const(2)});
    Operand* shifted = Value(block, Instruction::ShiftLeft, {three, Const(4)}); // 48
    Operand* copy = Value(block, Instruction::Copy, {shifted});
    Operand* sum = Value(block, Instruction::Add, {x, copy});
    Operand* same = Value(block, Instruction::Multiply, {sum, Const(1)});
    Operation* store = Store(block, same);

    Optimize();

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Add, Instruction::Store}));
    // The second operation is the add, right after the load of x, as the instruction list above
    // has established.
    Operation* add = AsOperation(*std::next(block->Operations().begin()));
    EXPECT_EQ(add->GetSource(0), x);
    EXPECT_EQ(add->GetSource(1)->Type(), OperandType::Constant);
    EXPECT_EQ(add->GetSource(1)->Value(), 48);
    EXPECT_EQ(store->GetSource(2), add->Dest());
}

// A sample that writes two components: the first is never read, the second is.
TEST_F(OptimizerTests, MultiDestinationOperationKeepsItsInputsWhileAnyResultIsRead) {
    BasicBlock* block = NewBlock();
    Operand* coordinate = LoadInput(block, 37, 0);
    Operand* scaled = Value(block, Instruction::Multiply | F, {coordinate, ConstF(2.0f)});
    Operand* red = Local();
    Operand* green = Local();
    Operation* sample = New<Operation>(Instruction::TextureSample, 3, OperandList{red, green}, OperandList{scaled});
    block->Operations().push_back(sample);
    // This add is the only reader of red. Once it is removed, red is dead while green is not, and
    // the sample must then be treated as live as a whole.
    Value(block, Instruction::Add | F, {red, ConstF(1.0f)}); // Dead.
    Operand* used = Value(block, Instruction::Add | F, {green, ConstF(1.0f)});
    Store(block, used);

    Optimize();

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Multiply | F, Instruction::TextureSample,
                                      Instruction::Add | F, Instruction::Store}));
    EXPECT_EQ(sample->GetSource(0), scaled);
    EXPECT_TRUE(scaled->Uses().Contains(sample)) << "the sample's coordinate must stay linked";
    // The link has to hold one step further up as well: if the multiply were cut from its input,
    // the load of coordinate would look dead and could be swept away.
    EXPECT_TRUE(coordinate->Uses().Contains(scaled->DefiningNode()));
}

// Calls RemoveNode by hand to see the state between two removals, which a full optimizer run would
// hide. The two negates are the last two nodes and the only readers of the sample's results.
TEST_F(OptimizerTests, RemoveNodeCutsAMultiDestinationDefinitionOnlyWhenAllResultsAreDead) {
    BasicBlock* block = NewBlock();
    Operand* coordinate = LoadInput(block, 37, 0);
    Operand* red = Local();
    Operand* green = Local();
    Operation* sample = New<Operation>(Instruction::TextureSample, 3, OperandList{red, green}, OperandList{coordinate});
    block->Operations().push_back(sample);
    Value(block, Instruction::Negate | F, {red});
    Value(block, Instruction::Negate | F, {green});

    Optimizer::RemoveNode(block, std::prev(block->Operations().end(), 2));
    EXPECT_TRUE(coordinate->Uses().Contains(sample)) << "green is still read";

    // The second negate is now the last node, so its iterator is taken afresh from the end of the
    // changed list.
    Optimizer::RemoveNode(block, std::prev(block->Operations().end()));
    EXPECT_FALSE(coordinate->Uses().Contains(sample)) << "now both results are dead";
    EXPECT_TRUE(InBlock(block, sample)) << "reached definitions stay for a later sweep";

    Optimize();
    // Nothing here is stored, so the sweep can take the detached sample and then the load of
    // coordinate, leaving the block empty.
    EXPECT_TRUE(block->Operations().empty());
}

// Both paths bring 7 to the first phi, so its reader can use the constant whichever path ran. The
// second phi merges two different loads, and its result depends on the path, so it has to stay.
TEST_F(OptimizerTests, PhiOfEqualConstantsIsReplacedButOneOfTwoLocalsStays) {
    BasicBlock* entry = NewBlock();
    BasicBlock* left = NewBlock();
    BasicBlock* join = NewBlock();
    Operand* x = LoadInput(entry, 15, 0);
    Operand* y = LoadInput(left, 15, 1);

    Operand* constant = Local();
    PhiNode* constantPhi = New<PhiNode>(constant);
    constantPhi->AddSource(entry, Const(7));
    constantPhi->AddSource(left, Const(7));
    Operand* mixed = Local();
    PhiNode* mixedPhi = New<PhiNode>(mixed);
    mixedPhi->AddSource(entry, x);
    mixedPhi->AddSource(left, y);
    join->Operations().push_back(constantPhi);
    join->Operations().push_back(mixedPhi);
    Operation* store1 = Store(join, constant);
    Operation* store2 = Store(join, mixed);

    Optimize();

    EXPECT_FALSE(InBlock(join, constantPhi));
    EXPECT_TRUE(InBlock(join, mixedPhi));
    EXPECT_EQ(store1->GetSource(2)->Type(), OperandType::Constant);
    EXPECT_EQ(store1->GetSource(2)->Value(), 7);
    EXPECT_EQ(store2->GetSource(2), mixed);
}

// The unpack's index selects the half: 1 gives the second source of the pack and 0 the first. The
// high half is unpacked first, so a mix-up of index and order would swap the two stored values.
TEST_F(OptimizerTests, UnpackOfAPackReadsTheHalfDirectly) {
    BasicBlock* block = NewBlock();
    Operand* lo = LoadInput(block, 37, 0);
    Operand* hi = LoadInput(block, 37, 1);
    Operand* packed = Value(block, Instruction::PackHalf2x16, {lo, hi});
    Operation* high = New<Operation>(Instruction::UnpackHalf2x16, 1, OperandList{Local()}, OperandList{packed});
    Operation* low = New<Operation>(Instruction::UnpackHalf2x16, 0, OperandList{Local()}, OperandList{packed});
    block->Operations().push_back(high);
    block->Operations().push_back(low);
    Operation* storeHigh = Store(block, high->Dest());
    Operation* storeLow = Store(block, low->Dest());

    Optimize();

    EXPECT_EQ(storeHigh->GetSource(2), hi);
    EXPECT_EQ(storeLow->GetSource(2), lo);
    // With both unpacks bypassed the pack has no reader left, so it disappears along with them.
    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::Store, Instruction::Store}));
}

// The unpack can still be bypassed, but the second store needs the packed word itself, so the pack
// must survive with both of its inputs.
TEST_F(OptimizerTests, PackStaysWhileSomethingElseReadsIt) {
    BasicBlock* block = NewBlock();
    Operand* lo = LoadInput(block, 37, 0);
    Operand* hi = LoadInput(block, 37, 1);
    Operand* packed = Value(block, Instruction::PackHalf2x16, {lo, hi});
    Operation* unpack = New<Operation>(Instruction::UnpackHalf2x16, 1, OperandList{Local()}, OperandList{packed});
    block->Operations().push_back(unpack);
    Store(block, unpack->Dest());
    Store(block, packed);

    Optimize();

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::PackHalf2x16,
                                      Instruction::Store, Instruction::Store}));
}

// One combination of shuffle mask and swizzle constant, with the instruction the SwizzleAdd should
// have after optimization.
struct DerivativeCase {
    int32_t LaneMask;
    int32_t Swizzle;
    Instruction Expected;
};

// The rewrite needs the mask and the swizzle to agree: 1 with 0x99 gives Ddx and 2 with 0xa5 gives
// Ddy. The last two cases cross these pairs, so a match on only one of the two constants would be
// caught.
TEST_F(OptimizerTests, ShuffleXorWithSwizzleAddBecomesADerivative) {
    const std::vector<DerivativeCase> cases{
        {1, 0x99, Instruction::Ddx},
        {2, 0xa5, Instruction::Ddy},
        {1, 0xa5, Instruction::SwizzleAdd},
        {2, 0x99, Instruction::SwizzleAdd},
    };
    for (const DerivativeCase& c : cases) {
        BasicBlock* block = NewBlock();
        Operand* v = LoadInput(block, 37, 0);
        Operand* shuffled = Value(block, Instruction::ShuffleXor, {v, Const(c.LaneMask), Const(0x1c03)});
        // The shuffled value comes first and the plain one second, and both stem from the same v.
        // That shared v is what the derivative is taken of.
        Operation* add = Emit(block, Instruction::SwizzleAdd, Local(), {shuffled, v, Const(c.Swizzle)});
        Store(block, add->Dest());

        Optimize();

        EXPECT_EQ(add->Inst(), c.Expected) << c.LaneMask << " " << c.Swizzle;
        // A rewritten add keeps its node but drops to the single source v. The shuffle then has no
        // reader and is removed, whereas in the crossed cases it is still needed.
        if (c.Expected != Instruction::SwizzleAdd) {
            EXPECT_EQ(add->SourcesCount(), 1);
            EXPECT_EQ(add->GetSource(0), v);
            EXPECT_EQ(Insts(block), (InstList{Instruction::Load, c.Expected, Instruction::Store}));
        } else {
            EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::ShuffleXor, Instruction::SwizzleAdd,
                                              Instruction::Store}));
        }
    }
}

// Multiplying by W and then by 1/W cancels out: with an input of 6 and a W of 2, 6 * 2 is 12 and
// 12 * 0.5 is 6 again. The pass is called on its own, so the match shows as a Copy that no later
// pass has propagated or removed.
TEST_F(OptimizerTests, MultiplyByWThenByOneOverWIsTheInput) {
    const int32_t fragCoord = static_cast<int32_t>(IoVariable::FragmentCoord);
    BasicBlock* block = NewBlock();
    Operand* input = LoadInput(block, 37, 0);
    Operand* w = LoadInput(block, fragCoord, 3);
    Operand* timesW = Value(block, Instruction::Multiply | F, {input, w});
    // W is loaded a second time on purpose: the two loads have different destinations, so the pass
    // has to recognise W by variable and component, not by operand identity.
    Operand* w2 = LoadInput(block, fragCoord, 3);
    Operand* reciprocal = Value(block, Instruction::Divide | F, {ConstF(1.0f), w2});
    Operation* result = Emit(block, Instruction::Multiply | F, Local(), {timesW, reciprocal});
    // The factors the other way round are left alone.
    Operation* swapped = Emit(block, Instruction::Multiply | F, Local(), {reciprocal, timesW});
    // W's component 2 is not W.
    Operand* z = LoadInput(block, fragCoord, 2);
    Operand* timesZ = Value(block, Instruction::Multiply | F, {input, z});
    // Here the first product uses component 2 while the reciprocal uses component 3, so the
    // factors do not cancel and the multiply must stay.
    Operation* withZ = Emit(block, Instruction::Multiply | F, Local(), {timesZ, reciprocal});

    Optimizer::EliminateMultiplyByFragmentCoordW(block);

    EXPECT_EQ(result->Inst(), Instruction::Copy);
    EXPECT_EQ(result->GetSource(0), input);
    EXPECT_EQ(swapped->Inst(), Instruction::Multiply | F);
    EXPECT_EQ(withZ->Inst(), Instruction::Multiply | F);
}

// A reconvergence selector is written on several paths before SSA; none of its writes may be
// propagated into the read, or the other paths' values are lost.
TEST_F(OptimizerTests, LocalWrittenOnSeveralPathsKeepsEveryWrite) {
    BasicBlock* entry = NewBlock();
    BasicBlock* left = NewBlock();
    BasicBlock* right = NewBlock();
    BasicBlock* join = NewBlock();
    Operand* selector = Local();
    // The labels are only operands of the branch instructions. The edges that the passes follow
    // are the ones set with SetNext and SetBranch below.
    Operand* toRight = OperandHelper::Label();
    Operand* toJoin = OperandHelper::Label();
    Operation* initial = Emit(entry, Instruction::Copy, selector, {Const(-1)});
    Operand* condition = LoadInput(entry, 14, 0);
    Emit(entry, Instruction::BranchIfTrue, toRight, {condition});
    Operation* leftWrite = Emit(left, Instruction::Copy, selector, {Const(1)});
    Emit(left, Instruction::Branch, toJoin, {});
    Operation* rightWrite = Emit(right, Instruction::Copy, selector, {Const(2)});
    entry->SetNext(left);
    entry->SetBranch(right);
    left->SetBranch(join);
    right->SetNext(join);
    // The selector is 1 when control came through left and 2 when it came through right. Putting
    // either constant in its place would fold this comparison to a fixed answer, true for 1 and
    // false for 2.
    Operand* isFirst = Value(join, Instruction::CompareEqual, {selector, Const(1)});
    Operation* store = Store(join, isFirst);
    Emit(join, Instruction::Return, nullptr, {});

    Optimize();

    EXPECT_EQ(store->GetSource(2), isFirst);
    // The comparison must still read the local itself, not a constant taken from one of its
    // writers.
    EXPECT_EQ(AsOperation(isFirst->DefiningNode())->GetSource(0), selector);
    EXPECT_TRUE(InBlock(entry, initial));
    EXPECT_TRUE(InBlock(left, leftWrite));
    EXPECT_TRUE(InBlock(right, rightWrite));
}

// Only the writers in the blocks count: a local whose defining node was made but never placed
// (or was dropped) still has one writer, and its copy propagates.
TEST_F(OptimizerTests, CopyWithAnUnplacedSecondWriterStillPropagates) {
    BasicBlock* block = NewBlock();
    Operand* input = LoadInput(block, 14, 0);
    Operand* copied = Local();
    Emit(block, Instruction::Copy, copied, {input});
    // Creating the operation makes it the defining node of copied although it is in no block. It
    // has to come after the placed copy, or the defining node would be the placed one and the case
    // would not arise.
    New<Operation>(Instruction::Copy, copied, OperandList{Const(5)});
    // Confirms the setup: the last node in the block is the placed copy, and it must not be the
    // one that copied names as its definition.
    ASSERT_NE(copied->DefiningNode(), block->Operations().back());
    Operand* doubled = Value(block, Instruction::Add, {copied, copied});
    Operation* store = Store(block, doubled);

    Optimize();

    // Both sources become input. A 5 here would mean that the value of the unplaced writer had
    // been used.
    EXPECT_EQ(AsOperation(doubled->DefiningNode())->GetSource(0), input);
    EXPECT_EQ(AsOperation(doubled->DefiningNode())->GetSource(1), input);
    EXPECT_EQ(store->GetSource(2), doubled);
}

// Tests the removal of a conditional branch whose target is reached anyway, because the
// fall-through path ends with a branch to the same block. Dropping it is correct only if no phi in
// the target gives different values for the two paths.
class BranchEliminationTests : public OptimizerTests {
protected:
    // entry: ...; BranchIfTrue L (target) / falls into middle: Branch L / target: phi
    struct Diamond {
        BasicBlock* Entry;
        BasicBlock* Middle;
        BasicBlock* Target;
        // Both branches use this same label operand, so they name the same destination.
        Operand* Label;
    };

    // With emptyBlockBetween, a block without operations lies between Entry and Middle, linked
    // only by fall-through. The pass must then look past it to find the branch in Middle.
    Diamond MakeDiamond(bool emptyBlockBetween = false) {
        Diamond d{};
        d.Entry = NewBlock();
        BasicBlock* empty = emptyBlockBetween ? NewBlock() : nullptr;
        d.Middle = NewBlock();
        d.Target = NewBlock();
        d.Label = OperandHelper::Label();
        Operand* condition = LoadInput(d.Entry, 14, 0);
        Emit(d.Entry, Instruction::BranchIfTrue, d.Label, {condition});
        Emit(d.Middle, Instruction::Branch, d.Label, {});
        if (empty != nullptr) {
            d.Entry->SetNext(empty);
            empty->SetNext(d.Middle);
        } else {
            d.Entry->SetNext(d.Middle);
        }
        d.Entry->SetBranch(d.Target);
        d.Middle->SetBranch(d.Target);
        Emit(d.Target, Instruction::Return, nullptr, {});
        return d;
    }

    // Needs one value for each of the two blocks that branch to Target. The phi goes to the front
    // because Target already ends with a Return, and phis have to come before the block's other
    // operations.
    PhiNode* AddPhi(Diamond& d, Operand* fromEntry, Operand* fromMiddle) {
        PhiNode* phi = New<PhiNode>(Local());
        phi->AddSource(d.Entry, fromEntry);
        phi->AddSource(d.Middle, fromMiddle);
        d.Target->Operations().push_front(phi);
        return phi;
    }
};

// Both phi sources are 3, so Target cannot tell which way control came. Without the branch,
// control runs from Entry through the empty block to Middle and arrives at Target with the same
// value.
TEST_F(BranchEliminationTests, BranchToWhereTheNextBlockBranchesIsDropped) {
    Diamond d = MakeDiamond(true);
    AddPhi(d, Const(3), Const(3));

    EXPECT_TRUE(BranchElimination::RunPass(d.Entry));
    EXPECT_EQ(d.Entry->Branch(), nullptr);
    // Dropping the edge must also take Entry out of the target's predecessors, or later passes
    // would still see a path that no longer exists.
    EXPECT_EQ(d.Target->Predecessors(), (std::vector<BasicBlock*>{d.Middle}));
}

// Without the branch, Target would get 4 even when Entry used to jump there with 3, so the pass
// has to refuse and report no change.
TEST_F(BranchEliminationTests, PhisThatTellThePathsApartKeepTheBranch) {
    Diamond d = MakeDiamond();
    AddPhi(d, Const(3), Const(4));
    EXPECT_FALSE(BranchElimination::RunPass(d.Entry));
    EXPECT_EQ(d.Entry->Branch(), d.Target);

    Diamond e = MakeDiamond();
    // Two separate locals count as different values, since nothing shows that they are equal.
    AddPhi(e, Local(), Local());
    EXPECT_FALSE(BranchElimination::RunPass(e.Entry));
}

// Covers the full optimizer, where the branch instruction has to vanish from the list as well as
// the edge. With the branch gone, its condition has no reader, so of the two loads in Entry only
// the one stored in Target remains.
TEST_F(BranchEliminationTests, LoopRemovesTheBranchOperation) {
    Diamond d = MakeDiamond();
    Operand* same = LoadInput(d.Entry, 15, 0);
    PhiNode* phi = AddPhi(d, same, same);
    Store(d.Target, phi->Dest());

    Optimize();

    EXPECT_EQ(Insts(d.Entry), (InstList{Instruction::Load}));
    EXPECT_EQ(d.Entry->Branch(), nullptr);
}

// An empty block holds no branch instruction, so a branch edge on it contradicts its contents. The
// pass has to report this as an error.
TEST_F(BranchEliminationTests, EmptyBlockWithABranchIsRejected) {
    Diamond d = MakeDiamond(true);
    BasicBlock* empty = d.Entry->Next();
    empty->SetBranch(d.Target);
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and rethrows, so that the outer check still
                // sees the exception and can verify its type.
                BranchElimination::RunPass(d.Entry);
            } catch (const Common::InvalidOperationException& e) {
                EXPECT_STREQ(e.what(), "Found a bogus empty block that \"ends with a branch\".");
                throw;
            }
        },
        Common::InvalidOperationException);
}

// Undefined sources carry no value, so a phi with exactly one defined source can be read as that
// source.
TEST_F(OptimizerTests, PhiWithOneDefinedSourceResolvesToIt) {
    BasicBlock* a = NewBlock();
    BasicBlock* b = NewBlock();
    BasicBlock* c = NewBlock();
    BasicBlock* join = NewBlock();
    Operand* defined = LoadInput(b, 15, 0);
    Operand* merged = Local();
    PhiNode* phi = New<PhiNode>(merged);
    phi->AddSource(a, OperandHelper::Undefined());
    phi->AddSource(b, defined);
    phi->AddSource(c, OperandHelper::Undefined());
    join->Operations().push_back(phi);

    EXPECT_EQ(Utils::FindLastOperation(merged, join), defined);

    Operand* other = Local();
    PhiNode* twoDefined = New<PhiNode>(other);
    twoDefined->AddSource(a, defined);
    twoDefined->AddSource(b, LoadInput(a, 15, 1));
    twoDefined->AddSource(c, OperandHelper::Undefined());
    // Two different defined sources leave nothing to choose, so the lookup returns the phi's own
    // destination.
    EXPECT_EQ(Utils::FindLastOperation(other, join), other);
}

// Two predicated writes of one register: x = p ? a : (q ? b : undefined). The inner phi alone
// resolves to b, but the outer phi can also bring a, so there is no single value.
TEST_F(OptimizerTests, PhiChainWithTwoDefinedValuesHasNoSingleValue) {
    BasicBlock* a = NewBlock();
    BasicBlock* b = NewBlock();
    BasicBlock* c = NewBlock();
    BasicBlock* join = NewBlock();
    Operand* first = LoadInput(a, 15, 0);
    Operand* second = LoadInput(b, 15, 1);
    Operand* inner = Local();
    PhiNode* innerPhi = New<PhiNode>(inner);
    innerPhi->AddSource(a, OperandHelper::Undefined());
    innerPhi->AddSource(b, second);
    c->Operations().push_back(innerPhi);
    Operand* outer = Local();
    PhiNode* outerPhi = New<PhiNode>(outer);
    outerPhi->AddSource(c, inner);
    outerPhi->AddSource(a, first);
    join->Operations().push_back(outerPhi);

    EXPECT_EQ(Utils::FindLastOperation(inner, join), second);
    // Stopping at the inner phi would give second, which is wrong whenever control reached join
    // from a with first. The answer must therefore be the outer phi itself.
    EXPECT_EQ(Utils::FindLastOperation(outer, join), outer);

    // With the other source undefined the chain still resolves through the inner phi.
    Operand* chained = Local();
    PhiNode* chainedPhi = New<PhiNode>(chained);
    chainedPhi->AddSource(c, inner);
    chainedPhi->AddSource(a, OperandHelper::Undefined());
    join->Operations().push_back(chainedPhi);
    EXPECT_EQ(Utils::FindLastOperation(chained, join), second);
}

// Reaching t means that x < 4 held in s. The same test on the same x must then have held in p, so
// control went through q and the phi's value can only be fromQ.
TEST_F(OptimizerTests, PhiSourceFromABlockReachedUnderTheSameConditionIsChosen) {
    // p falls into q when x < 4; s falls into t under an equal test, so t sees q's value.
    BasicBlock* p = NewBlock();
    BasicBlock* q = NewBlock();
    BasicBlock* r = NewBlock();
    BasicBlock* s = NewBlock();
    BasicBlock* t = NewBlock();
    Operand* x = LoadInput(p, 15, 0);
    Operand* cond1 = Value(p, Instruction::CompareLess, {x, Const(4)});
    // Only the fall-through edge is linked, and a BranchIfFalse falls through when its condition
    // is true.
    Emit(p, Instruction::BranchIfFalse, OperandHelper::Label(), {cond1});
    p->SetNext(q);
    Operand* fromQ = LoadInput(q, 15, 1);
    Operand* fromR = LoadInput(r, 15, 2);
    Operand* merged = Local();
    PhiNode* phi = New<PhiNode>(merged);
    phi->AddSource(q, fromQ);
    phi->AddSource(r, fromR);
    s->Operations().push_back(phi);
    Operand* cond2 = Value(s, Instruction::CompareLess, {x, Const(4)});
    Emit(s, Instruction::BranchIfFalse, OperandHelper::Label(), {cond2});
    s->SetNext(t);

    // The two comparisons are separate operations with separate results, so they have to be
    // matched by instruction and sources.
    EXPECT_TRUE(Utils::IsSameCondition(cond1, cond2));
    EXPECT_TRUE(Utils::BlockConditionsMatch(t, q));
    // Nothing links r to a condition, so reaching t says nothing about having passed through r.
    EXPECT_FALSE(Utils::BlockConditionsMatch(t, r));
    EXPECT_EQ(Utils::FindLastOperation(merged, t), fromQ);

    // A different test does not match: the phi stays the answer.
    Operand* cond3 = Value(s, Instruction::CompareLess, {x, Const(5)});
    s->Operations().back() = nullptr;
    s->Operations().pop_back();
    // With x equal to 4, x < 5 holds while x < 4 does not, so t can now be reached without passing
    // through q, and choosing fromQ would be wrong.
    Emit(s, Instruction::BranchIfFalse, OperandHelper::Label(), {cond3});
    EXPECT_EQ(Utils::FindLastOperation(merged, t), merged);
}

} // namespace
} // namespace Ferrow::Tests
