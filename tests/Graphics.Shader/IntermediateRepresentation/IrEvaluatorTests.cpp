/*
 * Runs hand-made IR through the evaluator and compares registers, memory and return values with
 * plain C++ or results worked out by hand. A test presets state on an evaluator, adds functions as
 * flat lists or as basic blocks, calls Run and reads the state back from the same object. What the
 * IR leaves undefined must surface as IrUndefinedBehavior, a request that cannot be carried out as
 * IrEvaluationError, and a run that goes on too long as IrStepLimitExceeded.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>

#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "IrFixture.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;

// Adds shorthands for registers and operations to the arena fixture, and Eval for trying a single
// operation. The nodes made here belong to the fixture's arena, so they may be used until the test
// ends but must not be kept beyond it.
class IrEvaluatorTests : public IrFixture {
protected:
    Operand* R(int i) { return OperandHelper::Register(i, RegisterType::Gpr); }
    Operand* P(int i) { return OperandHelper::Register(i, RegisterType::Predicate); }

    Operation* Op(Instruction inst, Operand* dest, OperandList sources) {
        return New<Operation>(inst, dest, std::move(sources));
    }

    // Runs one operation on constant sources and returns its result.
    uint32_t Eval(Instruction inst, std::vector<uint32_t> values) {
        OperandList sources;
        // The cast keeps the bit pattern, so unsigned values above 0x7FFFFFFF and the bits of a
        // float can be passed the same way.
        for (uint32_t value : values) sources.push_back(Const(static_cast<int32_t>(value)));
        Operand* result = R(0);
        // A new evaluator for each call, so no register or memory left by an earlier operation can
        // influence the result.
        IrEvaluator evaluator;
        evaluator.AddFunction({Op(inst, result, sources)});
        evaluator.Run();
        // at() throws if r0 was not written, so an operation without a defined result cannot pass
        // for one that returned zero.
        return evaluator.Registers.at(Register(0, RegisterType::Gpr));
    }
};

// The IR's booleans are all ones for true and zero for false. Logical operations and selects
// report other values, such as 1, as undefined.
uint32_t Bool(bool value) { return value ? 0xFFFFFFFFu : 0; }

// Reads the same bits as a signed number: 0xFFFFFFFF becomes -1.
int32_t S(uint32_t value) { return static_cast<int32_t>(value); }

TEST_F(IrEvaluatorTests, IntegerOperationsMatchPlainCpp) {
    using Reference = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;
    // The references take three values so that one function type fits all rows, while sources says
    // how many the operation itself receives. They compute on uint32_t because unsigned arithmetic
    // wraps, where signed overflow would be undefined in C++: negating 0x80000000 gives 0x80000000
    // again.
    struct Case {
        Instruction inst;
        int sources;
        Reference reference;
    } cases[] = {
        {Instruction::Add, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
        {Instruction::Subtract, 2, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
        {Instruction::Multiply, 2, [](uint32_t a, uint32_t b, uint32_t) { return a * b; }},
        {Instruction::Negate, 1, [](uint32_t a, uint32_t, uint32_t) { return 0u - a; }},
        {Instruction::Absolute, 1, [](uint32_t a, uint32_t, uint32_t) { return S(a) < 0 ? 0u - a : a; }},
        {Instruction::MultiplyHighS32, 2,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>((int64_t{S(a)} * S(b)) >> 32); }},
        {Instruction::MultiplyHighU32, 2,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>((uint64_t{a} * b) >> 32); }},
        {Instruction::BitwiseAnd, 2, [](uint32_t a, uint32_t b, uint32_t) { return a & b; }},
        {Instruction::BitwiseOr, 2, [](uint32_t a, uint32_t b, uint32_t) { return a | b; }},
        {Instruction::BitwiseExclusiveOr, 2, [](uint32_t a, uint32_t b, uint32_t) { return a ^ b; }},
        {Instruction::BitwiseNot, 1, [](uint32_t a, uint32_t, uint32_t) { return ~a; }},
        {Instruction::ShiftLeft, 2, [](uint32_t a, uint32_t b, uint32_t) { return a << (b & 31); }},
        {Instruction::ShiftRightS32, 2,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(S(a) >> (b & 31)); }},
        {Instruction::ShiftRightU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return a >> (b & 31); }},
        {Instruction::BitCount, 1,
         [](uint32_t a, uint32_t, uint32_t) { return static_cast<uint32_t>(std::popcount(a)); }},
        {Instruction::FindLSB, 1,
         [](uint32_t a, uint32_t, uint32_t) { return a == 0 ? ~0u : static_cast<uint32_t>(std::countr_zero(a)); }},
        {Instruction::FindMSBU32, 1,
         [](uint32_t a, uint32_t, uint32_t) { return a == 0 ? ~0u : static_cast<uint32_t>(31 - std::countl_zero(a)); }},
        {Instruction::FindMSBS32, 1,
         [](uint32_t a, uint32_t, uint32_t) {
             // Searches from the top for the first bit that differs from the sign bit. For
             // 0xFFFFFFF0, which is -16, bits 31 to 4 are ones like the sign, so the answer is 3.
             for (int bit = 31; bit >= 0; bit--) {
                 if (((a >> bit) & 1) != (a >> 31)) return static_cast<uint32_t>(bit);
             }
             // 0 and 0xFFFFFFFF have no bit that differs from the sign, and share the all-ones
             // "not found" result with the other two find operations.
             return ~0u;
         }},
        {Instruction::BitfieldReverse, 1,
         [](uint32_t a, uint32_t, uint32_t) {
             uint32_t r = 0;
             // Takes the bits from the lowest up and pushes each in at the bottom of r, so the
             // first one taken ends at bit 31: an input of 1 gives 0x80000000.
             for (int i = 0; i < 32; i++) r = r << 1 | ((a >> i) & 1);
             return r;
         }},
        {Instruction::CompareEqual, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(a == b); }},
        {Instruction::CompareNotEqual, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(a != b); }},
        {Instruction::CompareLess, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(S(a) < S(b)); }},
        {Instruction::CompareLessOrEqual, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(S(a) <= S(b)); }},
        {Instruction::CompareGreater, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(S(a) > S(b)); }},
        {Instruction::CompareGreaterOrEqual, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(S(a) >= S(b)); }},
        {Instruction::CompareLessU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(a < b); }},
        {Instruction::CompareLessOrEqualU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(a <= b); }},
        {Instruction::CompareGreaterU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(a > b); }},
        {Instruction::CompareGreaterOrEqualU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bool(a >= b); }},
        {Instruction::Minimum, 2,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(std::min(S(a), S(b))); }},
        {Instruction::Maximum, 2,
         [](uint32_t a, uint32_t b, uint32_t) { return static_cast<uint32_t>(std::max(S(a), S(b))); }},
        {Instruction::MinimumU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return std::min(a, b); }},
        {Instruction::MaximumU32, 2, [](uint32_t a, uint32_t b, uint32_t) { return std::max(a, b); }},
        {Instruction::Copy, 1, [](uint32_t a, uint32_t, uint32_t) { return a; }},
    };
    // A fixed seed makes a failing pair of inputs come back on the next run.
    std::mt19937 rng(5);
    const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 31};
    for (const Case& c : cases) {
        for (int i = 0; i < 200; i++) {
            uint32_t a = i < 6 ? edges[i] : static_cast<uint32_t>(rng());
            // The first six rounds pair each edge value with the one three places on: 0 with
            // 0x80000000, 1 with 0xFFFFFFFF, 0x7FFFFFFF with 31, and then the same pairs the other
            // way round. Later rounds are random.
            uint32_t b = i < 6 ? edges[(i + 3) % 6] : static_cast<uint32_t>(rng());
            if (c.inst == Instruction::ShiftLeft || c.inst == Instruction::ShiftRightS32 ||
                c.inst == Instruction::ShiftRightU32) {
                // A shift count above 31 is undefined in the IR and would throw, so it is folded
                // into range before the run; the edge value 0xFFFFFFFF becomes 31.
                b &= 31;
            }
            std::vector<uint32_t> values{a, b};
            // Cuts off b for operations with one source, so that they are built with the number of
            // operands they expect.
            values.resize(static_cast<size_t>(c.sources));
            // ASSERT leaves the test at the first mismatch, so a broken operation does not print a
            // message for each of its 200 rounds.
            ASSERT_EQ(Eval(c.inst, values), c.reference(a, b, 0)) << Common::ToString(c.inst) << " " << a << " " << b;
        }
    }
}

TEST_F(IrEvaluatorTests, BitFieldsBooleansSelectAndClamp) {
    // The sources are value, offset and width. Bits 8 to 19 of 0xABCD1234 are 0xD12.
    EXPECT_EQ(Eval(Instruction::BitfieldExtractU32, {0xABCD1234, 8, 12}), 0xD12u);
    // The same field read as signed: the top bit of the 12-bit value 0xD12 is set, so ones fill
    // the bits above it.
    EXPECT_EQ(Eval(Instruction::BitfieldExtractS32, {0xABCD1234, 8, 12}), 0xFFFFFD12u);
    // The full width of 32 is valid, though a mask built as (1 << 32) - 1 in 32-bit arithmetic
    // would not work for it.
    EXPECT_EQ(Eval(Instruction::BitfieldExtractS32, {0x80000000, 0, 32}), 0x80000000u);
    // A field of width 0 has no sign bit to extend and gives 0, even when the value is all ones.
    EXPECT_EQ(Eval(Instruction::BitfieldExtractS32, {0xFFFFFFFF, 31, 0}), 0u);
    // The sources are base, inserted value, offset and width. 0x12 replaces bits 4 to 11, and the
    // ones below and above that field stay.
    EXPECT_EQ(Eval(Instruction::BitfieldInsert, {0xFFFFFFFF, 0x12, 4, 8}), 0xFFFFF12Fu);
    EXPECT_EQ(Eval(Instruction::BitfieldInsert, {0, 0xFFFFFFFF, 0, 32}), 0xFFFFFFFFu);
    EXPECT_EQ(Eval(Instruction::LogicalAnd, {Bool(true), Bool(false)}), 0u);
    EXPECT_EQ(Eval(Instruction::LogicalOr, {Bool(true), Bool(false)}), Bool(true));
    EXPECT_EQ(Eval(Instruction::LogicalExclusiveOr, {Bool(true), Bool(true)}), 0u);
    EXPECT_EQ(Eval(Instruction::LogicalNot, {0}), Bool(true));
    EXPECT_EQ(Eval(Instruction::ConditionalSelect, {Bool(true), 7, 9}), 7u);
    EXPECT_EQ(Eval(Instruction::ConditionalSelect, {0, 7, 9}), 9u);
    // As signed numbers, -5 lies below the lower bound -2. As unsigned numbers the bounds would be
    // 0xFFFFFFFE and 3, in the wrong order, so this row tells the two clamps apart.
    EXPECT_EQ(Eval(Instruction::Clamp, {static_cast<uint32_t>(-5), static_cast<uint32_t>(-2), 3}),
              static_cast<uint32_t>(-2));
    // Unsigned, 0xFFFFFFFF is above the upper bound and gives 3; read as -1 it would give 2.
    EXPECT_EQ(Eval(Instruction::ClampU32, {0xFFFFFFFF, 2, 3}), 3u);
}

TEST_F(IrEvaluatorTests, UndefinedCasesAreReported) {
    // The rows cover shift counts above 31, fields whose offset plus width exceeds 32, booleans
    // other than 0 and all ones, and clamps with the lower bound above the upper. An offset of 33
    // is out of range even with width 0. Offset 0xFFFFFFFF with width 2 matters because the sum
    // wraps to 1 in 32 bits and would seem to fit.
    struct Case {
        Instruction inst;
        std::vector<uint32_t> sources;
    } cases[] = {
        {Instruction::ShiftLeft, {1, 32}},
        {Instruction::ShiftRightS32, {1, 0xFFFFFFFF}},
        {Instruction::ShiftRightU32, {1, 40}},
        {Instruction::BitfieldExtractU32, {1, 30, 3}},
        {Instruction::BitfieldExtractS32, {1, 33, 0}},
        {Instruction::BitfieldExtractS32, {1, 0, 33}},
        {Instruction::BitfieldInsert, {1, 1, 31, 2}},
        {Instruction::BitfieldInsert, {1, 1, 0xFFFFFFFF, 2}},
        {Instruction::LogicalAnd, {1, Bool(true)}},
        {Instruction::ConditionalSelect, {2, 7, 9}},
        {Instruction::Clamp, {0, 3, 2}},
        {Instruction::ClampU32, {0, 0xFFFFFFFF, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(Eval(c.inst, c.sources), IrUndefinedBehavior) << Common::ToString(c.inst);
    }
    // Here the request itself does not fit, a 64-bit operation on 32-bit sources, hence the other
    // exception type.
    EXPECT_THROW(Eval(Instruction::Add | Instruction::FP64, {1, 2}), IrEvaluationError) << "not evaluated yet";
    // Single-precision arithmetic is evaluated; its conversion to int is undefined outside the range.
    EXPECT_EQ(
        Eval(Instruction::Add | Instruction::FP32, {std::bit_cast<uint32_t>(1.5f), std::bit_cast<uint32_t>(2.0f)}),
        std::bit_cast<uint32_t>(3.5f));
    // 0x7FC00000 is a quiet NaN. An ordered comparison is false when either side is NaN, for "not
    // equal" too, whereas != in C++ would be true.
    EXPECT_EQ(Eval(Instruction::CompareNotEqual | Instruction::FP32, {0x7FC00000u, std::bit_cast<uint32_t>(1.0f)}), 0u)
        << "float comparisons are ordered";
    // 3e9 is above the largest int32_t, 2147483647.
    EXPECT_THROW(Eval(Instruction::ConvertFP32ToS32, {std::bit_cast<uint32_t>(3e9f)}), IrUndefinedBehavior);
    EXPECT_THROW(Eval(Instruction::ConvertFP32ToS32, {0x7FC00000u}), IrUndefinedBehavior);
    // The conversion cuts toward zero; rounding down would give -3.
    EXPECT_EQ(Eval(Instruction::ConvertFP32ToS32, {std::bit_cast<uint32_t>(-2.75f)}), static_cast<uint32_t>(-2));
}

TEST_F(IrEvaluatorTests, UndefinedValuesMayBeCopiedButNotUsed) {
    IrEvaluator copies;
    Operand* local = Local();
    // Nothing writes r3, so the undefined value travels through the local to r4, and the last copy
    // puts one straight into r5. None of these copies may throw.
    copies.AddFunction({Op(Instruction::Copy, local, {R(3)}), Op(Instruction::Copy, R(4), {local}),
                        Op(Instruction::Copy, R(5), {OperandHelper::Undefined()})});
    EXPECT_NO_THROW(copies.Run());
    // An undefined register is absent from the map instead of holding some number, so being
    // present means having a defined value.
    EXPECT_FALSE(copies.Registers.contains(Register(4, RegisterType::Gpr)));

    IrEvaluator uses;
    // The copy into r4 passes as before; the Add that computes with r4 is what must throw.
    uses.AddFunction({Op(Instruction::Copy, R(4), {R(3)}), Op(Instruction::Add, R(5), {R(4), Const(1)})});
    EXPECT_THROW(uses.Run(), IrUndefinedBehavior);

    IrEvaluator unwrittenLocal;
    // A local is stricter than a register: reading it before it was written throws even in a plain
    // copy.
    unwrittenLocal.AddFunction({Op(Instruction::Copy, R(1), {Local()})});
    EXPECT_THROW(unwrittenLocal.Run(), IrUndefinedBehavior);

    IrEvaluator branchOnUndefined;
    Operand* label = OperandHelper::Label();
    // A branch condition counts as a use. It must throw although both ways lead to the same place,
    // the label right behind the branch.
    branchOnUndefined.AddFunction(
        {Op(Instruction::BranchIfTrue, label, {P(0)}), Op(Instruction::MarkLabel, label, {})});
    EXPECT_THROW(branchOnUndefined.Run(), IrUndefinedBehavior);
}

TEST_F(IrEvaluatorTests, MemoryModel) {
    IrEvaluator e;
    // Memory has to be sized before the run, since an access outside it is undefined. The index of
    // Local, Shared, Storage and ConstantBuffers matches the first source of a load or store,
    // while global memory is a single region addressed by a low and a high word.
    e.Memory.Local[0].assign(16, 0);
    e.Memory.Shared[1].assign(16, 0);
    e.Memory.Storage[3].assign(16, 0);
    e.Memory.Global.assign(16, 0);
    e.Memory.ConstantBuffers[2].assign(64, 0);
    // A vector takes 16 bytes and a component 4, so vector 2, component 1 starts at 2 * 16 + 4 =
    // 36.
    e.Memory.ConstantBuffers[2][36] = 0x44; // vector 2, component 1
    e.Memory.ConstantBufferSlots[1].assign(32, 0);
    // Word 5 starts at byte 20. These slots serve the ConstantBuffer(1, 5) operand below and are
    // separate from ConstantBuffers, which the Load reads.
    e.Memory.ConstantBufferSlots[1][20] = 0x55; // word 5
    e.Memory.Inputs[{35, 1}] = 0x66;            // ThreadId.y
    Operand* v = Local();
    Operand* w = Local();
    Operand* c = Local();
    Operand* in = Local();
    // The units differ by storage: local memory is addressed in words, shared memory in bytes, and
    // element 2 of the storage buffer lies at byte 8. The narrow stores keep just the low bits, so
    // 0x1FF goes into global memory as 0xFF and the signed load turns that into -1.
    e.AddFunction({
        New<Operation>(Instruction::Store, StorageKind::LocalMemory, nullptr,
                       OperandList{Const(0), Const(1), Const(0x11223344)}),
        New<Operation>(Instruction::Load, StorageKind::LocalMemory, v, OperandList{Const(0), Const(1)}),
        New<Operation>(Instruction::Store, StorageKind::SharedMemory16, nullptr, OperandList{Const(1), Const(6), v}),
        New<Operation>(Instruction::Store, StorageKind::SharedMemory8, nullptr, OperandList{Const(1), Const(0), v}),
        New<Operation>(Instruction::Store, StorageKind::StorageBuffer, nullptr,
                       OperandList{Const(3), Const(0), Const(2), v}),
        New<Operation>(Instruction::Store, StorageKind::GlobalMemoryU8, nullptr,
                       OperandList{Const(5), Const(0), Const(0x1FF)}),
        New<Operation>(Instruction::Load, StorageKind::GlobalMemoryS8, w, OperandList{Const(5), Const(0)}),
        New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, c,
                       OperandList{Const(2), Const(0), Const(2), Const(1)}),
        New<Operation>(Instruction::Load, StorageKind::Input, in, OperandList{Const(35), Const(1)}),
        Op(Instruction::Add, R(0), {c, OperandHelper::ConstantBuffer(1, 5)}),
        Op(Instruction::Copy, R(1), {w}),
        New<Operation>(Instruction::Store, StorageKind::Output, nullptr, OperandList{Const(23), Const(2), in}),
    });
    e.Run();
    // The 16-bit store at byte 6 puts 0x3344, the low half of v, into the upper half of the word
    // that starts at byte 4. The lower half must stay zero.
    EXPECT_EQ(IrMemory::ReadWord(e.Memory.Shared[1], 4), 0x33440000u);
    EXPECT_EQ(IrMemory::ReadWord(e.Memory.Shared[1], 0), 0x44u);
    EXPECT_EQ(IrMemory::ReadWord(e.Memory.Storage[3], 8), 0x11223344u);
    // 0x44 from the loaded constant buffer plus 0x55 from the operand.
    EXPECT_EQ(e.Registers.at(Register(0, RegisterType::Gpr)), 0x99u);
    EXPECT_EQ(e.Registers.at(Register(1, RegisterType::Gpr)), 0xFFFFFFFFu) << "signed byte load";
    EXPECT_EQ((e.Memory.Outputs[{23, 2}]), 0x66u);

    // Word 4 of local memory starts at byte 16, just past its end, and -1 lies before the start.
    // Shared memory 9 was not set up, a word at global address 14 would need bytes up to 17, a
    // high address word of 1 means 4 GiB, and input {35, 0} was not given a value.
    for (Operation* bad : {
             New<Operation>(Instruction::Load, StorageKind::LocalMemory, Local(), OperandList{Const(0), Const(4)}),
             New<Operation>(Instruction::Load, StorageKind::LocalMemory, Local(), OperandList{Const(0), Const(-1)}),
             New<Operation>(Instruction::Load, StorageKind::SharedMemory, Local(), OperandList{Const(9), Const(0)}),
             New<Operation>(Instruction::Store, StorageKind::GlobalMemory, nullptr,
                            OperandList{Const(14), Const(0), Const(1)}),
             New<Operation>(Instruction::Load, StorageKind::GlobalMemory, Local(), OperandList{Const(0), Const(1)}),
             New<Operation>(Instruction::Load, StorageKind::Input, Local(), OperandList{Const(35), Const(0)}),
         }) {
        // Each access gets its own evaluator because the first throw ends a run. It starts from
        // the memory of the good run, so the sizes are the same and the access alone is to blame.
        IrEvaluator outside;
        outside.Memory = e.Memory;
        outside.AddFunction({bad});
        EXPECT_THROW(outside.Run(), IrUndefinedBehavior) << IrDump::Of(std::vector<Operation*>{bad});
    }
}

TEST_F(IrEvaluatorTests, BlocksPhisCallsAndArguments) {
    // fun1 (in 1, out 1): loops a0 times adding 3, returns the sum in output argument 1 and as value.
    BasicBlock* entry = New<BasicBlock>(0);
    BasicBlock* loop = New<BasicBlock>(1);
    BasicBlock* exit = New<BasicBlock>(2);
    entry->SetNext(loop);
    loop->SetNext(exit);
    loop->SetBranch(loop);
    // No pass computes dominators here, so they are set by hand: the entry block is its own, loop
    // is reached first through entry, and exit through loop.
    entry->SetImmediateDominator(entry);
    loop->SetImmediateDominator(entry);
    exit->SetImmediateDominator(loop);
    Operand* sum = Local();
    Operand* count = Local();
    Operand* nextSum = Local();
    Operand* nextCount = Local();
    Operand* more = Local();
    // Coming from entry, the sum starts at 0 and the count at argument 0; coming back from loop,
    // both take the values made in the pass before.
    PhiNode* sumPhi = New<PhiNode>(sum);
    sumPhi->AddSource(entry, Const(0));
    sumPhi->AddSource(loop, nextSum);
    PhiNode* countPhi = New<PhiNode>(count);
    countPhi->AddSource(entry, OperandHelper::Argument(0));
    countPhi->AddSource(loop, nextCount);
    // No MarkLabel places this label. In a function made of blocks the jump goes where SetBranch
    // points, and the label merely fills the operation's destination.
    Operand* label = OperandHelper::Label();
    // The count is lowered before it is tested, so the body runs at least once. With an argument
    // of 4 the sum goes 3, 6, 9, 12 and the loop ends when the count reaches 0.
    loop->Operations() = {sumPhi,
                          countPhi,
                          Op(Instruction::Add, nextSum, {sum, Const(3)}),
                          Op(Instruction::Add, nextCount, {count, Const(-1)}),
                          Op(Instruction::CompareNotEqual, more, {nextCount, Const(0)}),
                          Op(Instruction::BranchIfTrue, label, {more})};
    // The sum leaves in two ways. Arguments are numbered with the inputs first, so with one input
    // the first output argument is number 1.
    exit->Operations() = {Op(Instruction::Copy, OperandHelper::Argument(1), {nextSum}),
                          Op(Instruction::Return, nullptr, {nextSum})};

    Operand* result = Local();
    // The first source is the number of the function to call, the rest are its arguments. The
    // first destination takes the return value and the next ones take the output arguments, so r2
    // receives argument 1.
    Operation* call = New<Operation>(Instruction::Call, 0, OperandList{result, R(2)}, OperandList{Const(1), Const(4)});
    IrEvaluator e;
    // Functions are numbered in the order they are added: this one becomes 0, where Run without
    // arguments starts, and the blocks become 1, the number the call uses.
    e.AddFunction({call, Op(Instruction::Add, R(3), {result, R(2)}), Op(Instruction::Return, nullptr, {})});
    e.AddFunction(std::vector<BasicBlock*>{entry, loop, exit});
    IrRunResult run = e.Run();
    EXPECT_EQ(e.Registers.at(Register(2, RegisterType::Gpr)), 12u);
    // The return value and the output argument are both 12, so a sum of 24 shows that both
    // arrived.
    EXPECT_EQ(e.Registers.at(Register(3, RegisterType::Gpr)), 24u);
    // The caller has only three operations, so this holds only if the steps of the called function
    // count too.
    EXPECT_GT(run.Steps, 20u);

    // Starts at function 1 without a caller, and the results come back in the run's result instead
    // of in registers: two passes of 3 make 6.
    IrRunResult direct = e.Run(1, {2});
    EXPECT_EQ(direct.ReturnValue, 6u);
    EXPECT_EQ(direct.OutArguments, (std::vector<uint32_t>{6}));
    // The limit stays on this evaluator for later runs. Ten steps are used up long before 1000
    // passes are done.
    e.StepLimit = 10;
    EXPECT_THROW(e.Run(1, {1000}), IrStepLimitExceeded);
    EXPECT_THROW(e.Run(2), IrEvaluationError) << "no such function";
}

TEST_F(IrEvaluatorTests, FlatBranchesAndDiscard) {
    Operand* top = OperandHelper::Label();
    Operand* done = OperandHelper::Label();
    IrEvaluator e;
    // Registers set before the run act as the function's inputs.
    e.Registers[Register(0, RegisterType::Gpr)] = 5;
    e.Registers[Register(1, RegisterType::Gpr)] = 0;
    // Adds r0 to r1 while r0 counts down, so r1 becomes 5 + 4 + 3 + 2 + 1 = 15. The test stands at
    // the top, which means the body would be skipped for r0 = 0. The copy behind Discard would
    // clear r1 if it were reached.
    e.AddFunction({
        Op(Instruction::MarkLabel, top, {}),
        Op(Instruction::CompareEqual, P(0), {R(0), Const(0)}),
        Op(Instruction::BranchIfTrue, done, {P(0)}),
        Op(Instruction::Add, R(1), {R(1), R(0)}),
        Op(Instruction::Add, R(0), {R(0), Const(-1)}),
        Op(Instruction::Branch, top, {}),
        Op(Instruction::MarkLabel, done, {}),
        Op(Instruction::Discard, nullptr, {}),
        Op(Instruction::Copy, R(1), {Const(0)}),
    });
    IrRunResult run = e.Run();
    EXPECT_TRUE(run.Discarded);
    // Still 15 and not 0: Discard ended the run before the last copy, and the registers written up
    // to then are kept.
    EXPECT_EQ(e.Registers.at(Register(1, RegisterType::Gpr)), 15u);

    IrEvaluator forever;
    forever.StepLimit = 1000;
    // A jump back to its own label has no way out, so the step limit is what ends this run.
    forever.AddFunction({Op(Instruction::MarkLabel, top, {}), Op(Instruction::Branch, top, {})});
    EXPECT_THROW(forever.Run(), IrStepLimitExceeded);
}

} // namespace
} // namespace Ferrow::Tests
