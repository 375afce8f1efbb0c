/*
 * Checks how GlobalToStorage::RunPass turns global memory accesses into storage buffer accesses
 * when their address can be traced to a base held in a constant buffer. The first tests build
 * small blocks, run the pass and compare instructions, generated functions, descriptors and log
 * messages. SpilledBaseTests and PhiMergedBaseTests do the same for bases that travel through
 * shared memory or phis. The evaluation tests at the end interpret a random program before and
 * after the pass and require equal outputs and equal memory. The pass changes the blocks in place,
 * so whatever needs the untouched program has to happen before Run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/Function.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "OptimizerFixture.h"
#include "Support/IrEvaluator.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Optimizations;
using Graphics::Shader::ShaderStage;

using InstList = std::vector<Instruction>;

// Holds the state that one run of the pass reads and fills. Tests set up accessor_.Host and the
// blocks first, call Run, and then read functions_, resources_ and accessor_.Messages.
class GlobalToStorageTests : public OptimizerFixture {
protected:
    // A 64-bit global address as two 32-bit operands, in the order in which the global memory
    // operations take them as sources 0 and 1.
    struct Address {
        Operand* Low;
        Operand* High;
    };

    static Operand* Cb(int32_t slot, int32_t word) { return OperandHelper::ConstantBuffer(slot, word); }

    // base (the constant-buffer pair at slot, word) + offset.
    Address BufferAddress(BasicBlock* block, int32_t slot, int32_t word, Operand* offset) {
        // The offset is added to the low word alone and no carry goes into the high word, which is
        // simply the next constant buffer word. For slot 1, word 8, the pair is words 8 and 9.
        Operand* low = Value(block, Instruction::Add, {Cb(slot, word), offset});
        return {low, Cb(slot, word + 1)};
    }

    // Pass null as dest for an operation without a result, such as a Store.
    Operation* Global(BasicBlock* block, Instruction inst, StorageKind kind, Operand* dest, OperandList sources) {
        Operation* operation = New<Operation>(inst, kind, dest, std::move(sources));
        block->Append(operation);
        return operation;
    }

    Operand* GlobalLoad(BasicBlock* block, StorageKind kind, Address address) {
        Operand* result = Local();
        Global(block, Instruction::Load, kind, result, {address.Low, address.High});
        return result;
    }

    // The pass gets all blocks of the fixture, so a test has to finish building them before this
    // call.
    void Run(TargetLanguage language = TargetLanguage::Spirv) {
        GlobalToStorage::RunPass(hfm_, Blocks(), resources_, accessor_, language);
    }

    // Indexes count phi nodes as well as operations, so the first operation of a block with two
    // phis is at index 2.
    static Operation* At(BasicBlock* block, int index) {
        return AsOperation(*std::next(block->Operations().begin(), index));
    }

    // Joins the instructions of all blocks, because a generated loop spreads its body over several
    // of them. Entry 0 of functions_ is null and must not be passed in.
    static InstList FunctionInsts(const Function* function) {
        InstList insts;
        for (const BasicBlock* block : function->Blocks()) {
            InstList part = Insts(block);
            insts.insert(insts.end(), part.begin(), part.end());
        }
        return insts;
    }

    static bool Contains(const InstList& insts, Instruction inst) {
        return std::find(insts.begin(), insts.end(), inst) != insts.end();
    }

    // The order of these members matters, since C++ initializes them as declared: hfm_ takes
    // functions_, and resources_ takes accessor_, so both arguments have to come first.
    TestAccessor accessor_;
    // Entry 0 is a placeholder. Generated functions are appended from index 1, and that index is
    // what a Call carries in source 0.
    std::vector<Function*> functions_{nullptr};
    HelperFunctionManager hfm_{functions_, ShaderStage::Compute};
    ResourceManager resources_{ShaderStage::Compute, accessor_, ResourceReservations(false, false)};
};

TEST_F(GlobalToStorageTests, LoadFromATracedBaseReadsTheWordOfItsOffset) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Operand* result = GlobalLoad(block, StorageKind::GlobalMemory, BufferAddress(block, 1, 8, offset));
    StoreResult(block, result);

    Run();

    ASSERT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Add, Instruction::ShiftRightU32,
                                      Instruction::Load, Instruction::Store}));
    // The storage buffer starts at the base, so the base drops out and the input offset alone
    // gives the word: byte offset 12 >> 2 is word 3. The Add at index 1 that formed the full
    // address stays in the block.
    Operation* wordIndex = At(block, 2);
    EXPECT_EQ(wordIndex->GetSource(0), offset);
    EXPECT_EQ(wordIndex->GetSource(1)->Value(), 2);

    // The load is addressed by binding, a constant 0 and the word index, and it still writes the
    // operand that the global load wrote.
    Operation* load = At(block, 3);
    EXPECT_EQ(load->StorageKind(), StorageKind::StorageBuffer);
    ASSERT_EQ(load->SourcesCount(), 3);
    EXPECT_EQ(load->GetSource(1)->Value(), 0);
    EXPECT_EQ(load->GetSource(2), wordIndex->Dest());
    EXPECT_EQ(load->Dest(), result);
    EXPECT_EQ(result->DefiningNode(), load);

    auto descriptors = resources_.GetStorageBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    // The descriptor records where the base was found, constant buffer slot 1 at word 8, and its
    // binding must be the one the load uses. Flags stay 0 because the buffer is just read; the
    // tests that write through a buffer expect 1.
    EXPECT_EQ(descriptors[0].Binding, load->GetSource(0)->Value());
    EXPECT_EQ(descriptors[0].CbSlot, 1);
    EXPECT_EQ(descriptors[0].CbOffset, 8);
    EXPECT_EQ(descriptors[0].Flags, 0);
    EXPECT_TRUE(accessor_.Messages.empty());
}

// Here the buffer begins at the base rounded down to 16, so the pass has to subtract that rounded
// value from the full address. With a base of 0x108 and an offset of 4, the address is 0x10C, the
// rounded base is 0x100, and 0x10C - 0x100 = 0xC gives word 3.
TEST_F(GlobalToStorageTests, UnalignedHostCountsFromTheBaseRoundedDown) {
    accessor_.Host.HasUnalignedStorageBuffer = true;
    accessor_.Host.StorageBufferOffsetAlignment = 16;
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Address address = BufferAddress(block, 1, 8, offset);
    StoreResult(block, GlobalLoad(block, StorageKind::GlobalMemory, address));

    Run();

    ASSERT_EQ(Insts(block),
              (InstList{Instruction::Load, Instruction::Add, Instruction::BitwiseAnd, Instruction::Subtract,
                        Instruction::ShiftRightU32, Instruction::Load, Instruction::Store}));
    Operation* aligned = At(block, 2);
    EXPECT_EQ(aligned->GetSource(0)->Type(), OperandType::ConstantBuffer);
    // Compared by value and not by pointer, because this Cb(1, 8) comes from a call of its own.
    EXPECT_EQ(aligned->GetSource(0)->Value(), Cb(1, 8)->Value());
    // -16 is the mask that clears the low four bits, which matches the alignment of 16 set above.
    EXPECT_EQ(aligned->GetSource(1)->Value(), -16);
    Operation* subtract = At(block, 3);
    EXPECT_EQ(subtract->GetSource(0), address.Low);
    EXPECT_EQ(subtract->GetSource(1), aligned->Dest());
}

TEST_F(GlobalToStorageTests, AnOddWordIsNeverABase) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    // Word 9 is odd, so the pair at words 9 and 10 does not count as a base although the address
    // has the same shape as in the tests above.
    StoreResult(block, GlobalLoad(block, StorageKind::GlobalMemory, BufferAddress(block, 1, 9, offset)));

    Run();

    // With no base found, the load becomes a call of a function, and a Copy moves the returned
    // value into the operand that the load used to write.
    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Add, Instruction::Call, Instruction::Copy,
                                      Instruction::Store}));
    ASSERT_EQ(functions_.size(), 2u);
    // The name has no _c..o.. suffix because there is no target to list.
    EXPECT_EQ(functions_[1]->Name(), "LoadMulti");
    EXPECT_TRUE(resources_.GetStorageBufferDescriptors().empty());
    EXPECT_TRUE(accessor_.Logged("Failed to find storage buffer for global memory operation \"Load\"."));
}

TEST_F(GlobalToStorageTests, SignedAtomicMaximumIsInlineForSpirv) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Address address = BufferAddress(block, 1, 8, offset);
    Operand* old = Local();
    Global(block, Instruction::AtomicMaxS32, StorageKind::GlobalMemory, old, {address.Low, address.High, Const(5)});

    Run(TargetLanguage::Spirv);

    // Index 3 follows the input load, the address Add and the shift that makes the word index.
    Operation* atomic = At(block, 3);
    EXPECT_EQ(atomic->Inst(), Instruction::AtomicMaxS32);
    EXPECT_EQ(atomic->StorageKind(), StorageKind::StorageBuffer);
    // The binding, the constant 0 and the word index fill sources 0 to 2, which moves the operand
    // of the atomic from source 2 to source 3.
    EXPECT_EQ(atomic->GetSource(3)->Value(), 5);
    EXPECT_EQ(functions_.size(), 1u);
    // An atomic writes as well as reads, so the descriptor carries flag 1.
    EXPECT_EQ(resources_.GetStorageBufferDescriptors().at(0).Flags, 1);
}

TEST_F(GlobalToStorageTests, SignedAtomicMaximumForGlslCallsACompareAndSwapLoop) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Address address = BufferAddress(block, 1, 8, offset);
    Operand* old = Local();
    Global(block, Instruction::AtomicMaxS32, StorageKind::GlobalMemory, old, {address.Low, address.High, Const(5)});
    StoreResult(block, old);

    Run(TargetLanguage::Glsl);

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Add, Instruction::Call, Instruction::Copy,
                                      Instruction::Store}));
    Operation* call = At(block, 2);
    // With a single target the function already knows its base, so it receives the byte offset and
    // the value, and not the two address words.
    EXPECT_EQ(call->GetSource(1), offset);
    EXPECT_EQ(call->GetSource(2)->Value(), 5);
    ASSERT_EQ(functions_.size(), 2u);
    EXPECT_EQ(functions_[1]->Name(), "AtomicMaxS32_c1o8");
    EXPECT_EQ(functions_[1]->InArgumentsCount(), 2);
    EXPECT_TRUE(functions_[1]->ReturnsValue());
    // The maximum is computed with an ordinary Maximum and put in place by a compare and swap, so
    // no AtomicMaxS32 may be left in the body.
    InstList body = FunctionInsts(functions_[1]);
    EXPECT_TRUE(Contains(body, Instruction::AtomicCompareAndSwap));
    EXPECT_TRUE(Contains(body, Instruction::Maximum));
    EXPECT_FALSE(Contains(body, Instruction::AtomicMaxS32));
}

TEST_F(GlobalToStorageTests, GeneratedFunctionsAreNamedAfterOperationKindAndTarget) {
    struct Case {
        Instruction Inst;
        StorageKind Kind;
        const char* Name;
    };
    // The width suffix comes from the storage kind, and c1o8 stands for slot 1, word 8, the base
    // that all these accesses share.
    const std::vector<Case> cases = {
        {Instruction::Load, StorageKind::GlobalMemoryU8, "LoadU8_c1o8"},
        {Instruction::Load, StorageKind::GlobalMemoryS8, "LoadS8_c1o8"},
        {Instruction::Load, StorageKind::GlobalMemoryU16, "LoadU16_c1o8"},
        {Instruction::Load, StorageKind::GlobalMemoryS16, "LoadS16_c1o8"},
        {Instruction::Store, StorageKind::GlobalMemoryU8, "StoreU8_c1o8"},
        {Instruction::Store, StorageKind::GlobalMemoryS16, "StoreS16_c1o8"},
    };
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    for (const Case& c : cases) {
        Address address = BufferAddress(block, 1, 8, offset);
        if (c.Inst == Instruction::Load) {
            StoreResult(block, GlobalLoad(block, c.Kind, address));
        } else {
            Global(block, c.Inst, c.Kind, nullptr, {address.Low, address.High, Const(7)});
        }
    }

    Run();

    // One function per case, plus the placeholder at index 0. The functions are expected in the
    // order of the accesses in the block.
    ASSERT_EQ(functions_.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(functions_[i + 1]->Name(), cases[i].Name);
    }
    // A target packs the slot into the low 16 bits and the word above them: 3 gives c3o0, and (4
    // << 16) | 1 gives c1o4. The input load at index 0 serves as the operation, and its kind adds
    // no width suffix.
    EXPECT_EQ(GlobalToStorage::GetFunctionName(At(block, 0), true, {3u, (4u << 16) | 1u}), "LoadMulti_c3o0_c1o4");
}

// The offset is an argument of the function and no part of its name, so loads that differ in the
// offset alone can share one.
TEST_F(GlobalToStorageTests, TwoLoadsOfOneKindAndTargetShareTheirFunction) {
    BasicBlock* block = NewBlock();
    Operand* first = LoadInput(block, 37, 0);
    Operand* second = LoadInput(block, 37, 1);
    StoreResult(block, GlobalLoad(block, StorageKind::GlobalMemoryU8, BufferAddress(block, 1, 8, first)));
    StoreResult(block, GlobalLoad(block, StorageKind::GlobalMemoryU8, BufferAddress(block, 1, 8, second)));

    Run();

    ASSERT_EQ(functions_.size(), 2u);
    std::vector<int32_t> called;
    for (INode* node : block->Operations()) {
        Operation* operation = AsOperation(node);
        if (operation->Inst() == Instruction::Call) called.push_back(operation->GetSource(0)->Value());
    }
    // Both accesses must still have a call of their own, and both calls name function 1.
    EXPECT_EQ(called, (std::vector<int32_t>{1, 1}));
}

TEST_F(GlobalToStorageTests, EightBitStoreInsertsItsByteWithACompareAndSwapLoop) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Address address = BufferAddress(block, 1, 8, offset);
    Global(block, Instruction::Store, StorageKind::GlobalMemoryU8, nullptr, {address.Low, address.High, Const(7)});

    Run();

    // A store has no result, so no Copy follows the call as it does after a load.
    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Add, Instruction::Call}));
    ASSERT_EQ(functions_.size(), 2u);
    EXPECT_FALSE(functions_[1]->ReturnsValue());
    // Loop head, then the exit with the return.
    ASSERT_GE(functions_[1]->Blocks().size(), 2u);
    // Searches all blocks of the function, so the test does not depend on which one holds the
    // insert.
    const Operation* insert = nullptr;
    for (const BasicBlock* b : functions_[1]->Blocks()) {
        for (INode* node : b->Operations()) {
            if (AsOperation(node)->Inst() == Instruction::BitfieldInsert) insert = AsOperation(node);
        }
    }
    ASSERT_NE(insert, nullptr);
    // Source 3 is the width of the inserted field, 8 bits for a byte, and source 2 is its bit
    // position. At byte offset 6 the position is (6 & 3) << 3 = 16, so bits 16 to 23 of the word
    // are replaced.
    EXPECT_EQ(insert->GetSource(3)->Value(), 8);
    // (byte offset & 3) << 3
    const Operation* shift = Utils::DefiningOperation(insert->GetSource(2));
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(shift->Inst(), Instruction::ShiftLeft);
    EXPECT_EQ(resources_.GetStorageBufferDescriptors().at(0).Flags, 1);
}

TEST_F(GlobalToStorageTests, AnAtomicOnANarrowKindIsNotImplemented) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Address address = BufferAddress(block, 1, 8, offset);
    Global(block, Instruction::AtomicAdd, StorageKind::GlobalMemoryU8, Local(), {address.Low, address.High, Const(1)});

    // The exception comes out of the pass itself; building the operation above does not throw.
    EXPECT_THROW(Run(), Common::NotImplementedException);
}

TEST_F(GlobalToStorageTests, TheSeventeenthBaseIsRefusedAndLaterAccessesStillRewritten) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    // The step of 2 keeps the word even, as a base requires. Words 0 to 30 use up the 16 storage
    // buffers, and word 32 is the seventeenth base.
    for (int i = 0; i < 17; i++) {
        StoreResult(block, GlobalLoad(block, StorageKind::GlobalMemory, BufferAddress(block, 1, 2 * i, offset)));
    }
    // Word 40 is one more new base, so it is refused as well, this time for a store.
    Address refusedStore = BufferAddress(block, 1, 40, offset);
    Global(block, Instruction::Store, StorageKind::GlobalMemory, nullptr,
           {refusedStore.Low, refusedStore.High, Const(3)});
    // Word 0 already has a buffer from the first round of the loop, so this access must succeed
    // although no further buffer can be reserved.
    Operand* known = GlobalLoad(block, StorageKind::GlobalMemory, BufferAddress(block, 1, 0, offset));
    StoreResult(block, known);

    Run();

    // Counts what became of the accesses: 16 loads from the loop and the known one at the end go
    // to storage buffers, which makes 17.
    int storageLoads = 0;
    int zeroCopies = 0;
    int globalOps = 0;
    for (INode* node : block->Operations()) {
        Operation* operation = AsOperation(node);
        if (operation->StorageKind() == StorageKind::StorageBuffer) storageLoads++;
        // A replaced operation that became a copy keeps its old storage kind; nothing reads it.
        if (operation->Inst() != Instruction::Copy && operation->StorageKind() >= StorageKind::GlobalMemory) {
            globalOps++;
        }
        // The refused load becomes a copy of 0, so its result keeps a definition for the
        // StoreResult that reads it.
        if (operation->Inst() == Instruction::Copy && operation->GetSource(0)->Type() == OperandType::Constant &&
            operation->GetSource(0)->Value() == 0) {
            zeroCopies++;
        }
    }
    EXPECT_EQ(storageLoads, 17);
    // Just the refused load leaves a zero copy. The refused store has no result to define and has
    // to disappear, which the count of global operations confirms.
    EXPECT_EQ(zeroCopies, 1);
    EXPECT_EQ(globalOps, 0);
    EXPECT_EQ(AsOperation(known->DefiningNode())->StorageKind(), StorageKind::StorageBuffer);
    EXPECT_EQ(resources_.GetStorageBufferDescriptors().size(), 16u);
    EXPECT_TRUE(accessor_.Logged("Failed to reserve storage buffer for global memory operation \"Load\"."));
    EXPECT_TRUE(accessor_.Logged("Failed to reserve storage buffer for global memory operation \"Store\"."));
}

// Covers a base that the program parks in shared memory and loads again before using it, so the
// pass has to match the load with the store.
class SpilledBaseTests : public GlobalToStorageTests {
protected:
    // Stores each base into shared memory at (pointer + 16), then accesses global memory through
    // the word loaded back from there, 4 bytes on.
    BasicBlock* Build(const std::vector<Operand*>& bases) {
        BasicBlock* block = NewBlock();
        Operand* pointer = LoadInput(block, 37, 0);
        for (Operand* base : bases) {
            Operand* byteAddress = Value(block, Instruction::Add, {pointer, Const(16)});
            Operand* word = Value(block, Instruction::ShiftRightU32, {byteAddress, Const(2)});
            block->Append(New<Operation>(Instruction::Store, StorageKind::SharedMemory, nullptr,
                                         OperandList{Const(0), word, base}));
        }
        // The operands are swapped against the store side, 16 + pointer in place of pointer + 16,
        // so matching the two places has to accept either order.
        Operand* byteAddress = Value(block, Instruction::Add, {Const(16), pointer});
        Operand* word = Value(block, Instruction::ShiftRightU32, {byteAddress, Const(2)});
        Operand* loaded = Local();
        block->Append(
            New<Operation>(Instruction::Load, StorageKind::SharedMemory, loaded, OperandList{Const(0), word}));
        Operand* address = Value(block, Instruction::Add, {loaded, Const(4)});
        // The high word is a constant 0 here, so the base can be traced through the low word
        // alone.
        StoreResult(block, GlobalLoad(block, StorageKind::GlobalMemory, {address, Const(0)}));
        return block;
    }
};

TEST_F(SpilledBaseTests, ABaseStoredOnceIsTracedThroughSharedMemory) {
    // Cb(1, 8) is the value stored, so the descriptor has to name slot 1, word 8, as if the
    // address had used it directly.
    BasicBlock* block = Build({Cb(1, 8)});

    Run();

    bool storageLoad = false;
    for (INode* node : block->Operations()) {
        if (AsOperation(node)->StorageKind() == StorageKind::StorageBuffer) storageLoad = true;
    }
    EXPECT_TRUE(storageLoad);
    auto descriptors = resources_.GetStorageBufferDescriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].CbSlot, 1);
    EXPECT_EQ(descriptors[0].CbOffset, 8);
}

// Both stores go to the same place, so the loaded word could be either base. The pass must not
// pick one, and falls back to the function without targets.
TEST_F(SpilledBaseTests, TwoDifferentBasesStoredAtOnePlaceAreNotTraced) {
    BasicBlock* block = Build({Cb(1, 8), Cb(2, 4)});

    Run();

    EXPECT_TRUE(Contains(Insts(block), Instruction::Call));
    EXPECT_EQ(functions_.at(1)->Name(), "LoadMulti");
    EXPECT_TRUE(resources_.GetStorageBufferDescriptors().empty());
}

// Blocks: entry branches to one of two blocks, each adding its own base to the offset; the join
// merges the two addresses with phis.
class PhiMergedBaseTests : public GlobalToStorageTests {
protected:
    struct Diamond {
        BasicBlock* Join;
        Address Merged;
    };

    // The first slot and word belong to the left block and the second to the right one. Both
    // blocks add the same input offset, which stays available in offset_.
    Diamond Build(int32_t slotA, int32_t wordA, int32_t slotB, int32_t wordB) {
        BasicBlock* entry = NewBlock();
        BasicBlock* left = NewBlock();
        BasicBlock* right = NewBlock();
        BasicBlock* join = NewBlock();
        offset_ = LoadInput(entry, 37, 0);
        Operand* selector = LoadInput(entry, 37, 1);
        Operand* condition = Value(entry, Instruction::CompareEqual, {selector, Const(0)});
        Emit(entry, Instruction::BranchIfTrue, OperandHelper::Label(), {condition});
        entry->SetNext(left);
        // The branch is taken when the selector is 0, so 0 leads to the right block and any other
        // value falls through to the left one.
        entry->SetBranch(right);

        Address a = BufferAddress(left, slotA, wordA, offset_);
        Emit(left, Instruction::Branch, OperandHelper::Label(), {});
        left->SetBranch(join);

        Address b = BufferAddress(right, slotB, wordB, offset_);
        right->SetNext(join);

        Operand* low = Local();
        Operand* high = Local();
        // Low and high words get a phi each, with left and right added in the same order, so a
        // merged pair never mixes the words of two bases.
        auto* lowPhi = New<PhiNode>(low);
        lowPhi->AddSource(left, a.Low);
        lowPhi->AddSource(right, b.Low);
        auto* highPhi = New<PhiNode>(high);
        highPhi->AddSource(left, a.High);
        highPhi->AddSource(right, b.High);
        // Pushed straight onto the list while the join is still empty, which puts the phis ahead
        // of its operations.
        join->Operations().push_back(lowPhi);
        join->Operations().push_back(highPhi);
        return {join, {low, high}};
    }

    Operand* offset_ = nullptr;
};

TEST_F(PhiMergedBaseTests, AStoreThroughEitherBaseCallsOneFunctionTestingBoth) {
    Diamond diamond = Build(1, 4, 3, 0);
    Global(diamond.Join, Instruction::Store, StorageKind::GlobalMemory, nullptr,
           {diamond.Merged.Low, diamond.Merged.High, Const(9)});
    Emit(diamond.Join, Instruction::Return, nullptr, {});

    Run();

    // The two phis occupy indexes 0 and 1.
    Operation* call = At(diamond.Join, 2);
    ASSERT_EQ(call->Inst(), Instruction::Call);
    // Which base applies is known only at run time, so the function gets the full merged address
    // and not an offset.
    EXPECT_EQ(call->GetSource(1), diamond.Merged.Low);
    EXPECT_EQ(call->GetSource(2), diamond.Merged.High);
    ASSERT_EQ(functions_.size(), 2u);
    // The name lists both targets, slot 3 word 0 ahead of slot 1 word 4, although Build adds the
    // left address with slot 1 first.
    EXPECT_EQ(functions_[1]->Name(), "StoreMulti_c3o0_c1o4");
    // The arguments are the low word, the high word and the value to store.
    EXPECT_EQ(functions_[1]->InArgumentsCount(), 3);
    EXPECT_FALSE(functions_[1]->ReturnsValue());
    EXPECT_EQ(resources_.GetStorageBufferDescriptors().size(), 2u);
}

// Runs random accesses against global memory and again, after the pass, against storage buffers
// that the host binds over the same bytes; memory and loaded values must agree.
class GlobalToStorageEvaluationTests : public GlobalToStorageTests {
protected:
    // Describes one buffer for the interpreter: Slot and Word say where its base sits in the
    // constant buffers, while Base and Size are a byte range within the emulated global memory.
    struct Buffer {
        int32_t Slot;
        int32_t Word;
        uint32_t Base;
        uint32_t Size;
    };

    static constexpr uint32_t GlobalSize = 0x400;
    static constexpr int32_t UserAttribute = static_cast<int32_t>(IoVariable::UserDefined);

    struct Access {
        Instruction Inst;
        StorageKind Kind;
    };

    // Atomics appear with the 32-bit kind alone, because the pass throws for an atomic on a narrow
    // kind.
    Access RandomAccess(std::mt19937& random) {
        static const std::vector<Access> accesses = {
            {Instruction::Load, StorageKind::GlobalMemory},
            {Instruction::Load, StorageKind::GlobalMemoryS8},
            {Instruction::Load, StorageKind::GlobalMemoryU8},
            {Instruction::Load, StorageKind::GlobalMemoryS16},
            {Instruction::Load, StorageKind::GlobalMemoryU16},
            {Instruction::Store, StorageKind::GlobalMemory},
            {Instruction::Store, StorageKind::GlobalMemoryU8},
            {Instruction::Store, StorageKind::GlobalMemoryS8},
            {Instruction::Store, StorageKind::GlobalMemoryU16},
            {Instruction::Store, StorageKind::GlobalMemoryS16},
            {Instruction::AtomicAdd, StorageKind::GlobalMemory},
            {Instruction::AtomicMaxS32, StorageKind::GlobalMemory},
            {Instruction::AtomicCompareAndSwap, StorageKind::GlobalMemory},
        };
        return accesses[std::uniform_int_distribution<size_t>(0, accesses.size() - 1)(random)];
    }

    // Returns the size in bytes; the default branch covers the plain 32-bit GlobalMemory kind.
    static int32_t AccessSize(StorageKind kind) {
        switch (kind) {
        case StorageKind::GlobalMemoryS8:
        case StorageKind::GlobalMemoryU8: return 1;
        case StorageKind::GlobalMemoryS16:
        case StorageKind::GlobalMemoryU16: return 2;
        default: return 4;
        }
    }

    // Appends count random accesses at address = base address + input offset + constant; results
    // go to outputs so both runs can be compared.
    void AppendAccesses(BasicBlock* block, Address base, uint32_t size, uint32_t inputValue, int count,
                        std::mt19937& random) {
        for (int i = 0; i < count; i++) {
            Access access = RandomAccess(random);
            int32_t accessSize = AccessSize(access.Kind);
            // Picks a multiple of the access size whose last byte stays inside the buffer after
            // the input offset is added. With size 0x40, input 16 and 4-byte accesses, the index
            // is at most 48 / 4 - 1 = 11, so the position is at most 44 and 16 + 44 + 4 = 64 ends
            // exactly at the limit. inputValue must be well below size, or the unsigned arithmetic
            // wraps.
            uint32_t position =
                std::uniform_int_distribution<uint32_t>(0, (size - inputValue) / accessSize - 1)(random) * accessSize;
            // base.Low already contains the input offset, so the pass has to look through two Adds
            // to reach the base.
            Operand* low = Value(block, Instruction::Add, {base.Low, Const(static_cast<int32_t>(position))});
            Operand* value = Const(static_cast<int32_t>(random()));
            if (access.Inst == Instruction::Store) {
                Global(block, access.Inst, access.Kind, nullptr, {low, base.High, value});
                // A store produces nothing to output; its effect shows up when global memory is
                // compared.
                continue;
            }
            Operand* result = Local();
            if (access.Inst == Instruction::AtomicCompareAndSwap) {
                Operand* compare = Const(static_cast<int32_t>(random() % 2 == 0 ? 0 : random()));
                Global(block, access.Inst, access.Kind, result, {low, base.High, compare, value});
            } else if (access.Inst == Instruction::Load) {
                Global(block, access.Inst, access.Kind, result, {low, base.High});
            } else {
                Global(block, access.Inst, access.Kind, result, {low, base.High, value});
            }
            // outputs_ goes up with every result across all blocks, so no result overwrites
            // another in the output comparison.
            block->Append(New<Operation>(Instruction::Store, StorageKind::Output, nullptr,
                                         OperandList{Const(UserAttribute), Const(outputs_++), result}));
        }
    }

    IrMemory StartMemory(uint32_t seed, const std::vector<Buffer>& buffers, uint32_t inputOffset,
                         uint32_t selector) const {
        IrMemory memory;
        // The same seed gives the same bytes, so a mismatch can be reproduced from the seed in its
        // message.
        std::mt19937 random(seed);
        memory.Global.resize(GlobalSize);
        for (uint8_t& byte : memory.Global) byte = static_cast<uint8_t>(random());
        for (const Buffer& buffer : buffers) {
            std::vector<uint8_t>& words = memory.ConstantBufferSlots[buffer.Slot];
            // Each buffer takes three words: base low, base high and size. Word 4 needs (4 + 3) *
            // 4 = 28 bytes, with writes at 16, 20 and 24. The maximum keeps a slot from shrinking
            // when two buffers share it.
            words.resize(std::max<size_t>(words.size(), (buffer.Word + 3) * 4));
            IrMemory::WriteWord(words, buffer.Word * 4ull, buffer.Base);
            IrMemory::WriteWord(words, buffer.Word * 4ull + 4, 0);
            IrMemory::WriteWord(words, buffer.Word * 4ull + 8, buffer.Size);
        }
        memory.Inputs[{37, 0}] = inputOffset;
        memory.Inputs[{37, 1}] = selector;
        return memory;
    }

    // Where the host binds a buffer: at the base, or at the base rounded down to the alignment on
    // hosts that take unaligned offsets.
    uint32_t BindingStart(uint32_t base) const {
        if (!accessor_.Host.HasUnalignedStorageBuffer) return base;
        // Clearing the low bits works for a power of two: 0x108 & ~15 is 0x100. It has to agree
        // with the rounding that the rewritten code does, or its word indexes would miss the data.
        return base & ~static_cast<uint32_t>(accessor_.Host.StorageBufferOffsetAlignment - 1);
    }

    // Call this after Run, since the descriptors and the generated functions exist from then on.
    // Each descriptor is matched with its buffer through the constant buffer slot and word.
    IrMemory RunTransformed(IrMemory memory, const std::vector<Buffer>& buffers) {
        for (const auto& descriptor : resources_.GetStorageBufferDescriptors()) {
            const Buffer& buffer = Find(buffers, descriptor.CbSlot, descriptor.CbOffset);
            uint32_t start = BindingStart(buffer.Base);
            // The copy runs from the binding start to the end of the buffer, so for base 0x108 and
            // size 0x100 it covers 0x100 to 0x208, including the 8 bytes that rounding adds in
            // front.
            memory.Storage[descriptor.Binding] =
                std::vector<uint8_t>(memory.Global.begin() + start, memory.Global.begin() + buffer.Base + buffer.Size);
        }
        IrEvaluator evaluator;
        evaluator.Memory = std::move(memory);
        // The main program goes in first and the generated functions follow in the order of
        // functions_, so the index in a Call picks the same function in the evaluator. The loop
        // skips the null entry 0.
        evaluator.AddFunction(std::span<BasicBlock* const>(Blocks()));
        for (size_t i = 1; i < functions_.size(); i++) {
            evaluator.AddFunction(std::span<BasicBlock* const>(functions_[i]->Blocks()));
        }
        evaluator.Run();

        // Write the buffers back over global memory, as the host would see them.
        IrMemory result = std::move(evaluator.Memory);
        // Each buffer is a separate copy, so writing them back in any order is correct only while
        // their ranges do not overlap; otherwise stale bytes of one would replace results of
        // another.
        for (const auto& descriptor : resources_.GetStorageBufferDescriptors()) {
            const Buffer& buffer = Find(buffers, descriptor.CbSlot, descriptor.CbOffset);
            const std::vector<uint8_t>& bytes = result.Storage.at(descriptor.Binding);
            std::copy(bytes.begin(), bytes.end(), result.Global.begin() + BindingStart(buffer.Base));
        }
        return result;
    }

    // Must run before the pass, because it interprets the blocks as they are at that moment.
    // Memory is taken by value, so the caller's start state stays unchanged for the second run.
    IrMemory RunOriginal(IrMemory memory) {
        IrEvaluator evaluator;
        evaluator.Memory = std::move(memory);
        evaluator.AddFunction(std::span<BasicBlock* const>(Blocks()));
        evaluator.Run();
        return std::move(evaluator.Memory);
    }

    static const Buffer& Find(const std::vector<Buffer>& buffers, int32_t slot, int32_t word) {
        for (const Buffer& buffer : buffers) {
            if (buffer.Slot == slot && buffer.Word == word) return buffer;
        }
        // Reached when the pass reserves a buffer for a base that the test never set up, which
        // then fails the test.
        throw std::runtime_error("storage buffer for an unknown base");
    }

    int32_t outputs_ = 0;
};

// Accesses through one traced base each, and accesses through a phi of two bases.
class FlatMemoryCase : public GlobalToStorageEvaluationTests,
                       public ::testing::WithParamInterface<std::tuple<TargetLanguage, bool, uint32_t>> {
protected:
    // Builds a diamond with random accesses in entry, left and join, then interprets it before and
    // after the pass from the same start memory.
    void Check() {
        auto [language, unaligned, seed] = GetParam();
        accessor_.Host.HasUnalignedStorageBuffer = unaligned;
        accessor_.Host.StorageBufferOffsetAlignment = 16;
        // Unaligned hosts get bases off the alignment; others only aligned ones.
        uint32_t skew = unaligned ? 8 : 0;
        const std::vector<Buffer> buffers = {
            {1, 4, 0x100 + skew, 0x100}, {3, 0, 0x280 + skew, 0x80}, {2, 6, 0x330, 0x40}};
        std::mt19937 random(seed);
        // Gives 0, 4, 8, 12 or 16, so the offset is always a whole number of words and far below
        // the smallest size in use.
        uint32_t inputOffset = 4 * std::uniform_int_distribution<uint32_t>(0, 4)(random);
        uint32_t selector = random() % 2;

        // entry: direct accesses through (2, 6), then a branch on the selector.
        BasicBlock* entry = NewBlock();
        BasicBlock* left = NewBlock();
        BasicBlock* right = NewBlock();
        BasicBlock* join = NewBlock();
        Operand* offset = LoadInput(entry, 37, 0);
        Operand* selectorValue = LoadInput(entry, 37, 1);
        // These accesses have one base and no phi, so they cover the direct path; 0x40 is the
        // whole size of that buffer.
        AppendAccesses(entry, BufferAddress(entry, 2, 6, offset), 0x40, inputOffset, 6, random);
        Operand* condition = Value(entry, Instruction::CompareEqual, {selectorValue, Const(0)});
        Emit(entry, Instruction::BranchIfTrue, OperandHelper::Label(), {condition});
        entry->SetNext(left);
        entry->SetBranch(right);

        Address a = BufferAddress(left, 1, 4, offset);
        // Limited to 0x80, the lower half of this buffer's 0x100 bytes.
        AppendAccesses(left, a, 0x80, inputOffset, 6, random);
        Emit(left, Instruction::Branch, OperandHelper::Label(), {});
        left->SetBranch(join);
        Address b = BufferAddress(right, 3, 0, offset);
        right->SetNext(join);

        Operand* low = Local();
        Operand* high = Local();
        auto* lowPhi = New<PhiNode>(low);
        lowPhi->AddSource(left, a.Low);
        lowPhi->AddSource(right, b.Low);
        auto* highPhi = New<PhiNode>(high);
        highPhi->AddSource(left, a.High);
        highPhi->AddSource(right, b.High);
        join->Operations().push_back(lowPhi);
        join->Operations().push_back(highPhi);
        // The smaller of the two buffers bounds the merged accesses.
        AppendAccesses(join, {low, high}, 0x80, inputOffset, 10, random);
        Emit(join, Instruction::Return, nullptr, {});

        IrMemory start = StartMemory(seed, buffers, inputOffset, selector);
        // The reference result has to come first, because Run rewrites the same blocks in place.
        IrMemory expected = RunOriginal(start);
        Run(language);
        for (BasicBlock* block : Blocks()) {
            for (INode* node : block->Operations()) {
                Operation* operation = AsOperation(node);
                // A phi is not an operation, which is what the null test lets through. Copies are
                // exempt because a replaced operation may keep its old kind; anything else must
                // have left the global kinds, which are the ones from GlobalMemory upwards.
                ASSERT_TRUE(operation == nullptr || operation->Inst() == Instruction::Copy ||
                            operation->StorageKind() < StorageKind::GlobalMemory);
            }
        }
        IrMemory actual = RunTransformed(start, buffers);

        // Outputs catch wrong loaded or returned values, while the global bytes below catch wrong
        // or misplaced writes.
        EXPECT_EQ(actual.Outputs, expected.Outputs) << "seed " << seed;
        EXPECT_EQ(actual.Global, expected.Global) << "seed " << seed;
        // No message may be logged, so every base has to be found and reserved. front() is
        // evaluated only when the expectation fails, that is, when there is a message to show.
        EXPECT_TRUE(accessor_.Messages.empty()) << accessor_.Messages.front();
    }
};

// Joins the three parameters into a name ending like UnalignedSeed7, which keeps the cases unique
// and lets a single one be selected.
std::string FlatMemoryCaseName(const ::testing::TestParamInfo<FlatMemoryCase::ParamType>& info) {
    auto [language, unaligned, seed] = info.param;
    return Common::ToString(language) + (unaligned ? "Unaligned" : "Aligned") + "Seed" + std::to_string(seed);
}

TEST_P(FlatMemoryCase, NarrowAnd32BitAccessesAgreeWithGlobalMemory) { Check(); }

// Two languages, two alignment modes and seeds 1 to 15 give 60 cases, as the end of Range is
// exclusive.
INSTANTIATE_TEST_SUITE_P(Hosts, FlatMemoryCase,
                         ::testing::Combine(::testing::Values(TargetLanguage::Spirv, TargetLanguage::Glsl),
                                            ::testing::Bool(), ::testing::Range(1u, 16u)),
                         FlatMemoryCaseName);

} // namespace
} // namespace Ferrow::Tests
