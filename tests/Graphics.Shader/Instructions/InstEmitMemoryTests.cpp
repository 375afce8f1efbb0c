/*
 * Checks the operations emitted for global, shared, local and constant buffer accesses and for
 * atomics. A test builds one instruction word, emits it in a context made fresh by Make, and
 * compares the dump or the logged message. Where the arithmetic matters more than the exact
 * operations, the emitted code is executed by the evaluator over chosen registers and memory, and
 * the outcome is compared with a value computed in plain C++. Run links the two parts: it executes
 * whatever the current context holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EmitterFixture.h"
#include "Graphics.Shader/Decoders/AtomOp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Instructions/InstEmitMemoryHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::AtomOp;
using Decoders::InstForm;
using Decoders::LsSize2;
using Decoders::Register;
using Decoders::RegisterType;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;
namespace Insts = Translation::EmitterContextInsts;

Register Gpr(int32_t index) { return Register(index, RegisterType::Gpr); }

class InstEmitMemoryTests : public EmitterFixture {
protected:
    // Runs what the context holds so far over the given registers and memories.
    IrEvaluator Run(IrEvaluator evaluator) {
        // The operations are taken from the current context, so this must come after Emit and
        // before the next Make. The evaluator is passed in and handed back by value, which lets
        // callers set registers first and read results later.
        evaluator.AddFunction(context->Operations());
        evaluator.Run();
        return evaluator;
    }

    // Uses at() because the evaluator is const here and the indexing operator could insert a
    // missing register.
    uint32_t Reg(const IrEvaluator& evaluator, int32_t index) { return evaluator.Registers.at(Gpr(index)); }
};

TEST_F(InstEmitMemoryTests, ExtendedAddressCarriesTheSignExtendedOffset) {
    struct Case {
        uint32_t Low;
        uint32_t High;
        int32_t Offset;
    };
    // The cases force a carry or a borrow between the two words, or avoid one narrowly. For
    // 0x1_00000010 with offset -0x20 the result is 0x0_FFFFFFF0, so the high word drops from 1 to
    // 0; starting from 0x1_00000030 it stays 1.
    const Case cases[] = {
        {0x10, 1, -0x20},           {0x30, 1, -0x20}, {0, 0, 0x7FFFFF},       {0xFFFFFFF0, 2, 0x20},
        {0xFFFFFFF0, 2, -0x800000}, {0, 5, -1},       {0x80000000, 0, -0x10}, {0x12345678, 0xFFFFFFFF, 0x10}};
    for (const Case& c : cases) {
        Make();
        // Register 4 supplies the low word and, as the extended flag is true, register 5 the high
        // word. Both results are copied to r0 and r1 so that they can be read after the run.
        auto [low, high] = Instructions::InstEmit::Get40BitsAddress(*context, 4, true, c.Offset);
        Insts::Copy(*context, OperandHelper::Register(Gpr(0)), low);
        Insts::Copy(*context, OperandHelper::Register(Gpr(1)), high);
        IrEvaluator evaluator;
        evaluator.Registers[Gpr(4)] = c.Low;
        evaluator.Registers[Gpr(5)] = c.High;
        evaluator = Run(std::move(evaluator));
        // The offset is widened with its sign before the addition, so a negative one subtracts
        // across all 64 bits. Unsigned arithmetic makes wrapping well defined, as in the case
        // whose high word is 0xFFFFFFFF.
        uint64_t expected = ((uint64_t{c.High} << 32) | c.Low) + static_cast<uint64_t>(int64_t{c.Offset});
        EXPECT_EQ(Reg(evaluator, 0), static_cast<uint32_t>(expected)) << c.Low << " " << c.Offset;
        EXPECT_EQ(Reg(evaluator, 1), static_cast<uint32_t>(expected >> 32)) << c.Low << " " << c.Offset;
    }
}

TEST_F(InstEmitMemoryTests, LdgWidthsAndTheExtendedAddress) {
    struct Case {
        int32_t Size;
        bool E;
        int32_t Ra;
        int32_t Rd;
        std::string Expected;
    };
    // With E set, the carry into the high word is found by an unsigned comparison: if the low sum
    // is less than the offset, it has wrapped and 1 is added. Without E the high word is constant
    // 0. Sizes 4, 5 and 7 load one, two and four words; size 1 loads a signed byte. Each further
    // word adds 4 to the low address and goes to the next register.
    const Case cases[] = {
        {4, false, 4, 8,
         "  %0 = Add r4, c0x00000010\n"
         "  %1 = Copy r4\n"
         "  %2 = Add %1, c0x00000010\n"
         "  %3 = Load<GlobalMemory> %2, c0x00000000\n"
         "  r8 = Copy %3\n"},
        {1, true, 4, 8,
         "  %0 = Add r4, c0x00000010\n"
         "  %1 = CompareLessU32 %0, c0x00000010\n"
         "  %2 = ConditionalSelect %1, c0x00000001, c0x00000000\n"
         "  %3 = Add r5, %2\n"
         "  %4 = Copy r4\n"
         "  %5 = Add %4, c0x00000010\n"
         "  %6 = Load<GlobalMemoryS8> %5, %3\n"
         "  r8 = Copy %6\n"},
        // RZ as the address has no high register even with E.
        {5, true, 255, 8,
         "  %0 = Add c0x00000000, c0x00000010\n"
         "  %1 = CompareLessU32 %0, c0x00000010\n"
         "  %2 = ConditionalSelect %1, c0x00000001, c0x00000000\n"
         "  %3 = Add c0x00000000, %2\n"
         "  %4 = Copy c0x00000000\n"
         "  %5 = Add %4, c0x00000010\n"
         "  %6 = Load<GlobalMemory> %5, %3\n"
         "  r8 = Copy %6\n"
         "  %7 = Add %4, c0x00000014\n"
         "  %8 = Load<GlobalMemory> %7, %3\n"
         "  r9 = Copy %8\n"},
        // Four words into R253 stop at the zero register.
        {7, false, 4, 253,
         "  %0 = Add r4, c0x00000010\n"
         "  %1 = Copy r4\n"
         "  %2 = Add %1, c0x00000010\n"
         "  %3 = Load<GlobalMemory> %2, c0x00000000\n"
         "  r253 = Copy %3\n"
         "  %4 = Add %1, c0x00000014\n"
         "  %5 = Load<GlobalMemory> %4, c0x00000000\n"
         "  r254 = Copy %5\n"},
    };
    for (const Case& c : cases) {
        Make();
        std::string dump =
            Emit(Word(InstForm::Ldg, {{"Rd", c.Rd}, {"Ra", c.Ra}, {"Offset", 0x10}, {"E", c.E}, {"Size", c.Size}}));
        EXPECT_EQ(dump, c.Expected) << c.Size;
    }
}

// A load into r253 stops at the zero register, but a store of four words from r253 must still
// write all four. The last two therefore store constant 0. The offsets run through -8, -4, 0 and
// 4.
TEST_F(InstEmitMemoryTests, StgNeverRepeatsARegisterPastR254) {
    Make();
    std::string dump = Emit(Word(InstForm::Stg, {{"Rd", 253}, {"Ra", 4}, {"Offset", -8}, {"Size", LsSize2::B128}}));
    EXPECT_EQ(dump,
              "  %0 = Add r4, c0xFFFFFFF8\n"
              "  %1 = Copy r4\n"
              "  %2 = Add %1, c0xFFFFFFF8\n"
              "  Store<GlobalMemory> %2, c0x00000000, r253\n"
              "  %3 = Add %1, c0xFFFFFFFC\n"
              "  Store<GlobalMemory> %3, c0x00000000, r254\n"
              "  %4 = Add %1, c0x00000000\n"
              "  Store<GlobalMemory> %4, c0x00000000, c0x00000000\n"
              "  %5 = Add %1, c0x00000004\n"
              "  Store<GlobalMemory> %5, c0x00000000, c0x00000000\n");

    Make();
    // Size 7 is accepted for loads, as the previous test shows, but not for stores: nothing is
    // emitted and the number is logged.
    EXPECT_EQ(Emit(Word(InstForm::Stg, {{"Rd", 0}, {"Ra", 4}, {"Size", 7}})), "");
    EXPECT_TRUE(accessor.Logged("Invalid store size: 7."));
}

TEST_F(InstEmitMemoryTests, SharedAndLocalSubWordAccess) {
    Make();
    // Shared memory has a byte store of its own, which takes the byte address directly. The word
    // index and bit position are calculated all the same and belong to the expected text.
    EXPECT_EQ(Emit(Word(InstForm::Sts, {{"Rd", 2}, {"Ra", 1}, {"Offset", 1}, {"Size", LsSize2::U8}})),
              "  %0 = Copy r1\n"
              "  %1 = Add %0, c0x00000001\n"
              "  %2 = ShiftRightU32 %1, c0x00000002\n"
              "  %3 = BitwiseAnd %1, c0x00000003\n"
              "  %4 = ShiftLeft %3, c0x00000003\n"
              "  Store<SharedMemory8> c0x00000000, %1, r2\n");

    Make();
    // Local memory is accessed in whole words, so a byte store becomes load, insert and store.
    // With r1 at 4 the address is 5: word 1, bit position 8, and 8 bits of r2 are inserted there
    // while the other 24 keep their value.
    EXPECT_EQ(Emit(Word(InstForm::Stl, {{"Rd", 2}, {"Ra", 1}, {"Offset", 1}, {"Size", LsSize2::S8}})),
              "  %0 = Copy r1\n"
              "  %1 = Add %0, c0x00000001\n"
              "  %2 = ShiftRightU32 %1, c0x00000002\n"
              "  %3 = BitwiseAnd %1, c0x00000003\n"
              "  %4 = ShiftLeft %3, c0x00000003\n"
              "  %5 = Load<LocalMemory> c0x00000000, %2\n"
              "  %6 = BitwiseAnd r2, c0x000000FF\n"
              "  %7 = BitfieldInsert %5, %6, %4, c0x00000008\n"
              "  Store<LocalMemory> c0x00000000, %2, %7\n");
}

TEST_F(InstEmitMemoryTests, SubWordValuesThroughTheEvaluator) {
    // Loads of every small size at every byte, and stores merged into the right byte lanes.
    const uint8_t bytes[8] = {0x81, 0x72, 0xE3, 0x54, 0x05, 0x96, 0x87, 0xF8};
    // Sizes 0 to 4 are unsigned and signed bytes, unsigned and signed halves, and words. Halves
    // are tried at even addresses and words at multiples of 4. Several bytes of the data have
    // their top bit set, so that a missing or unwanted sign extension changes the result.
    for (int32_t size = 0; size <= 4; size++) {
        for (int32_t byte = 0; byte < 8; byte += (size >= 2 ? 2 : 1)) {
            if (size == 4 && byte % 4 != 0) continue;
            Make();
            Emit(Word(InstForm::Lds, {{"Rd", 0}, {"Ra", 1}, {"Size", size}}));
            IrEvaluator evaluator;
            evaluator.Registers[Gpr(1)] = static_cast<uint32_t>(byte);
            evaluator.Memory.Shared[resources->SharedMemoryId()] = std::vector<uint8_t>(bytes, bytes + 8);
            evaluator = Run(std::move(evaluator));
            uint32_t raw = 0;
            // Gathers up to four bytes in little-endian order and stops at the end of the array.
            // At byte 0 this gives 0x54E37281, from which a signed byte load must return
            // 0xFFFFFF81 and a signed half 0x00007281.
            for (int k = 0; k < 4 && byte + k < 8; k++) raw |= uint32_t{bytes[byte + k]} << (8 * k);
            uint32_t expected = size == 0   ? raw & 0xFF
                                : size == 1 ? static_cast<uint32_t>(static_cast<int8_t>(raw))
                                : size == 2 ? raw & 0xFFFF
                                : size == 3 ? static_cast<uint32_t>(static_cast<int16_t>(raw))
                                            : raw;
            EXPECT_EQ(Reg(evaluator, 0), expected) << "size " << size << " byte " << byte;

            // A fresh context is needed here; otherwise the load from above would run again
            // together with the store.
            Make();
            Emit(Word(InstForm::Stl, {{"Rd", 2}, {"Ra", 1}, {"Size", size}}));
            IrEvaluator store;
            store.Registers[Gpr(1)] = static_cast<uint32_t>(byte);
            store.Registers[Gpr(2)] = 0xA5B6C7D8u;
            store.Memory.Local[resources->LocalMemoryId()] = std::vector<uint8_t>(bytes, bytes + 8);
            store = Run(std::move(store));
            // Starts from the original bytes, so the comparison also proves that the neighbours of
            // the written bytes are untouched. A half store at byte 2 puts 0xD8 at index 2 and
            // 0xC7 at index 3.
            std::vector<uint8_t> want(bytes, bytes + 8);
            int width = size <= 1 ? 1 : size <= 3 ? 2 : 4;
            for (int k = 0; k < width; k++)
                want[static_cast<size_t>(byte + k)] = static_cast<uint8_t>(0xA5B6C7D8u >> (8 * k));
            EXPECT_EQ(store.Memory.Local[resources->LocalMemoryId()], want) << "size " << size << " byte " << byte;
        }
    }
}

TEST_F(InstEmitMemoryTests, SharedMemoryOnlyInCompute) {
    // The messages are checked after the loop, which relies on Make keeping those that earlier
    // rounds logged.
    for (InstForm form : {InstForm::Lds, InstForm::Sts, InstForm::Atoms}) {
        Make(ShaderStage::Fragment);
        EXPECT_EQ(Emit(Word(form, {{"Rd", 0}, {"Ra", 1}})), "");
    }
    EXPECT_TRUE(accessor.Logged("Lds instruction is not valid on \"Fragment\" stage."));
    EXPECT_TRUE(accessor.Logged("Sts instruction is not valid on \"Fragment\" stage."));
    EXPECT_TRUE(accessor.Logged("Atoms instruction is not valid on \"Fragment\" stage."));
}

TEST_F(InstEmitMemoryTests, LdcForms) {
    // The 16-bit offset 0xFFFA is extended with its sign to -6. The byte address is split into a
    // vector index, a component and a bit shift: with r1 at 0x1C the address is 0x16, which is
    // word 5, so vector 1, component 1, and a shift of 16. The signed 16-bit extract then gives
    // the upper half of that word.
    Make();
    EXPECT_EQ(
        Emit(Word(InstForm::Ldc, {{"Rd", 2}, {"Ra", 1}, {"Offset", 0xFFFA}, {"Slot", 3}, {"Size", LsSize2::S16}})),
        "  %0 = Add r1, c0xFFFFFFFA\n"
        "  %1 = ShiftRightU32 %0, c0x00000002\n"
        "  %2 = Add %1, c0x00000000\n"
        "  %3 = ShiftRightU32 %2, c0x00000002\n"
        "  %4 = BitwiseAnd %2, c0x00000003\n"
        "  %5 = Load<ConstantBuffer> c0x00000001, c0x00000000, %3, %4\n"
        "  %6 = BitwiseAnd %0, c0x00000003\n"
        "  %7 = ShiftLeft %6, c0x00000003\n"
        "  %8 = ShiftRightU32 %5, %7\n"
        "  %9 = BitfieldExtractS32 %8, c0x00000000, c0x00000010\n"
        "  r2 = Copy %9\n");

    // A slot taken from the register reads as zero.
    Make();
    // In this address mode r1 carries both parts: the upper 16 bits are added to the slot and the
    // lower 16 bits to the offset. The address operations are still emitted, but the value copied
    // to r2 is constant 0.
    EXPECT_EQ(Emit(Word(InstForm::Ldc, {{"Rd", 2}, {"Ra", 1}, {"AddressMode", 2}, {"Size", LsSize2::B32}})),
              "  %0 = BitfieldExtractU32 r1, c0x00000010, c0x00000010\n"
              "  %1 = Add c0x00000000, %0\n"
              "  %2 = BitwiseAnd r1, c0x0000FFFF\n"
              "  %3 = Add %2, c0x00000000\n"
              "  %4 = ShiftRightU32 %3, c0x00000002\n"
              "  %5 = Add %4, c0x00000000\n"
              "  r2 = Copy c0x00000000\n");

    Make();
    // A rejected size emits nothing at all, not even the address calculation, and the message
    // gives the name of the size.
    EXPECT_EQ(Emit(Word(InstForm::Ldc, {{"Rd", 2}, {"Ra", 1}, {"Size", LsSize2::B128}})), "");
    EXPECT_TRUE(accessor.Logged("Invalid LDC size: B128."));
}

TEST_F(InstEmitMemoryTests, AtomicOperationsAndSizes) {
    struct Case {
        int32_t Op;
        int32_t Size;
        std::string Result; // the operation's dump name, or the logged message
    };
    // Size 0 is the unsigned and size 1 the signed 32-bit type, which matters for minimum and
    // maximum; addition uses one operation for both. The remaining rows pair an unsupported
    // operation or size with the message it must log.
    const Case cases[] = {
        {0, 0, "AtomicAdd"},
        {0, 1, "AtomicAdd"},
        {1, 0, "AtomicMinU32"},
        {1, 1, "AtomicMinS32"},
        {2, 0, "AtomicMaxU32"},
        {2, 1, "AtomicMaxS32"},
        {5, 1, "AtomicAnd"},
        {6, 0, "AtomicOr"},
        {7, 0, "AtomicXor"},
        {8, 1, "AtomicSwap"},
        {3, 0, "Invalid atomic operation: Inc."},
        {4, 0, "Invalid atomic operation: Dec."},
        {10, 0, "Invalid atomic operation: Safeadd."},
        {9, 0, "Invalid atomic operation: 9."},
        {0, 2, "Invalid reduction type: U64."},
        {1, 5, "Invalid reduction type: S64."},
        {0, 3, "Invalid reduction type: F32FtzRn."},
    };
    for (const Case& c : cases) {
        // Tests whether the text starts with "Atomic". Rows that expect a message start with
        // "Invalid", so this one check tells the two kinds apart.
        bool valid = c.Result.rfind("Atomic", 0) == 0;
        Make();
        // The 20-bit offset 0xFFFFF is extended with its sign to -1 here, unlike in the Red form
        // below, which adds it unsigned.
        std::string atom = Emit(Word(
            InstForm::Atom, {{"Rd", 3}, {"Ra", 4}, {"Rb", 5}, {"Offset", 0xFFFFF}, {"Size", c.Size}, {"Op", c.Op}}));
        if (valid) {
            EXPECT_EQ(atom, "  %0 = Add r4, c0xFFFFFFFF\n  %1 = " + c.Result +
                                "<GlobalMemory> %0, c0x00000000, r5\n  r3 = Copy %1\n");
        } else {
            // A rejected operation still defines its destination: r3 is set to 0, so later code
            // does not read an old value.
            EXPECT_EQ(atom, "  %0 = Add r4, c0xFFFFFFFF\n  r3 = Copy c0x00000000\n");
            EXPECT_TRUE(accessor.Logged(c.Result)) << c.Result;
        }

        // Red is tried with operations 0 to 7 only. It has no destination register, so a rejected
        // one leaves just the address addition.
        if (c.Op < 8) {
            Make();
            std::string red =
                Emit(Word(InstForm::Red, {{"Rb2", 5}, {"Ra", 4}, {"Offset", 0xFFFFF}, {"Size", c.Size}, {"Op", c.Op}}));
            EXPECT_EQ(red, "  %0 = Add r4, c0x000FFFFF\n" +
                               (valid ? "  %1 = " + c.Result + "<GlobalMemory> %0, c0x00000000, r5\n" : std::string()))
                << c.Result;
        }
    }

    Make();
    // The offset counts words and is added after r4 has been shifted down to a word index.
    // 0x3FFFFE is -2 in 22 bits, so r4 at 0x10 gives 4 - 2 = word 2. Size 1 selects the signed
    // maximum.
    EXPECT_EQ(Emit(Word(InstForm::Atoms,
                        {{"Rd", 3}, {"Ra", 4}, {"Rb", 5}, {"Offset", 0x3FFFFE}, {"Size", 1}, {"Op", AtomOp::Max}})),
              "  %0 = ShiftRightU32 r4, c0x00000002\n"
              "  %1 = Add %0, c0xFFFFFFFE\n"
              "  %2 = AtomicMaxS32<SharedMemory> c0x00000000, %1, r5\n"
              "  r3 = Copy %2\n");
}

} // namespace
} // namespace Ferrow::Tests
