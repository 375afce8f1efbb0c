/*
 * Encodes integer instructions from named fields, emits each through the emitter bound to its
 * form, and checks either the value left in R3 after running the IR or the shape of the IR itself.
 * The fixture keeps one context, to which emission appends, so a check on a single instruction
 * needs a Reset before it. The constant buffer lives outside that context and survives Reset,
 * which lets the table test fill it once for all its rows. The second test covers what a value
 * cannot show: operations that must not be emitted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "IntegerEmitterFixture.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::AvgMode;

using Graphics::Shader::IntermediateRepresentation::IrDump;

using IntegerFormOperandTests = IntegerEmitterFixture;

// One row of the table below. Word is encoded while the table is built, before the loop touches
// any context; that works because the fixture's Word is static and uses an assembler of its own.
// Expected is compared with R3 alone.
struct FormCase {
    Graphics::Shader::Decoders::InstForm Form;
    uint64_t Word;
    uint32_t Expected;
};

// Each immediate and constant-buffer form reads its operands from the right bits. Registers:
// R0 = 0x12345678, R1 = 3, R2 = 0x100; cb1[2] = 0x40; the result goes to R3.
TEST_F(IntegerFormOperandTests, ImmediateAndConstantBufferFormsReadTheirOperands) {
    using F = Graphics::Shader::Decoders::InstForm;
    // Inputs are chosen so that a misplaced operand changes the result. LeaHiC takes the high word
    // of R2:R0 shifted left by 4, 0x1001, and adds 0x40 to get 0x1041. XmadC gives 3 * 0x40 +
    // 0x100 = 0x1C0, while XmadRc swaps the last two sources for 3 * 0x100 + 0x40 = 0x340. BfeI's
    // 0x0804 means 8 bits from bit 4, hence 0x67. A shift by 0x40 clears the value in ShlC, but
    // with M set in ShrC it wraps to 0 and leaves R0 unchanged.
    const std::vector<FormCase> cases{
        {F::IaddI, Word(F::IaddI, {{"Rd", 3}, {"Ra", 0}, {"Imm20", -1}}), 0x12345677},
        {F::IaddC, Word(F::IaddC, {{"Rd", 3}, {"Ra", 0}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 0x123456B8},
        {F::IaddR, Word(F::IaddR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"AvgMode", 3}}), 0x1234567B},
        {F::Iadd32i, Word(F::Iadd32i, {{"Rd", 3}, {"Ra", 0}, {"Imm32", 0x10}, {"AvgMode", 2}}), 0xEDCBA998},
        {F::Iadd3I, Word(F::Iadd3I, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 1}, {"Rc", 2}}), 0x12345779},
        {F::Iadd3C,
         Word(F::Iadd3C, {{"Rd", 3}, {"Ra", 1}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"Rc", 2}, {"NegA", true}}), 0x13D},
        {F::IscaddI, Word(F::IscaddI, {{"Rd", 3}, {"Ra", 1}, {"Imm20", 5}, {"Shift", 4}}), 53},
        {F::Iscadd32i, Word(F::Iscadd32i, {{"Rd", 3}, {"Ra", 1}, {"Imm32", 1}, {"Shift", 2}}), 13},
        {F::LeaI, Word(F::LeaI, {{"Rd", 3}, {"Ra", 1}, {"Imm20", 7}, {"Shift", 3}, {"NegA", true}}), 0xFFFFFFEF},
        {F::LeaHiC,
         Word(F::LeaHiC, {{"Rd", 3}, {"Ra", 0}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"Rc", 2}, {"Shift", 4}}), 0x1041},
        {F::ImadI, Word(F::ImadI, {{"Rd", 3}, {"Ra", 1}, {"Imm20", -2}, {"Rc", 2}}), 0xFA},
        {F::ImadRc, Word(F::ImadRc, {{"Rd", 3}, {"Ra", 1}, {"Rc", 2}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 0x340},
        {F::ImulC, Word(F::ImulC, {{"Rd", 3}, {"Ra", 1}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 0xC0},
        {F::Imul32i, Word(F::Imul32i, {{"Rd", 3}, {"Ra", 1}, {"Imm32", 7}}), 21},
        {F::XmadI, Word(F::XmadI, {{"Rd", 3}, {"Ra", 1}, {"Imm16", 5}, {"Rc", 2}}), 0x10F},
        {F::XmadC, Word(F::XmadC, {{"Rd", 3}, {"Ra", 1}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"Rc", 2}}), 0x1C0},
        {F::XmadRc, Word(F::XmadRc, {{"Rd", 3}, {"Ra", 1}, {"Rc", 2}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 0x340},
        {F::IcmpI, Word(F::IcmpI, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 9}, {"Rc", 2}, {"Comparison", 1}}), 9},
        {F::IcmpRc,
         Word(F::IcmpRc, {{"Rd", 3}, {"Ra", 0}, {"Rc", 2}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"Comparison", 4}}),
         0x12345678},
        {F::IsetI, Word(F::IsetI, {{"Rd", 3}, {"Ra", 1}, {"Imm20", 3}, {"Comparison", 2}, {"SrcPred", 7}}), 0xFFFFFFFF},
        {F::ImnmxC,
         Word(F::ImnmxC,
              {{"Rd", 3}, {"Ra", 1}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"SrcPred", 7}, {"SrcPredInv", true}}),
         0x40},
        {F::LopI, Word(F::LopI, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 0xFF}, {"LPd", 7}}), 0x78},
        {F::Lop32i, Word(F::Lop32i, {{"Rd", 3}, {"Ra", 0}, {"Imm32", 0xFFFFFFFF}, {"LogicOp", 2}}), 0xEDCBA987},
        {F::Lop3I, Word(F::Lop3I, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 0xFF}, {"Rc", 2}, {"Lut", 0xC0}}), 0x78},
        {F::Lop3C, Word(F::Lop3C, {{"Rd", 3}, {"Ra", 0}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"Rc", 2}, {"Lut", 0x96}}),
         0x12345738},
        {F::BfeI, Word(F::BfeI, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 0x0804}}), 0x67},
        {F::BfiRc, Word(F::BfiRc, {{"Rd", 3}, {"Ra", 1}, {"Rc", 2}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 0x41},
        {F::BfiC, Word(F::BfiC, {{"Rd", 3}, {"Ra", 1}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"Rc", 2}}), 0x100},
        {F::FloC, Word(F::FloC, {{"Rd", 3}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 6},
        {F::PopcI, Word(F::PopcI, {{"Rd", 3}, {"Imm20", 0xFF}}), 8},
        {F::ShlI, Word(F::ShlI, {{"Rd", 3}, {"Ra", 1}, {"Imm20", 4}}), 48},
        {F::ShlC, Word(F::ShlC, {{"Rd", 3}, {"Ra", 1}, {"CbufSlot", 1}, {"CbufOffset", 2}}), 0},
        {F::ShrC, Word(F::ShrC, {{"Rd", 3}, {"Ra", 0}, {"CbufSlot", 1}, {"CbufOffset", 2}, {"M", 1}}), 0x12345678},
        {F::ShrI, Word(F::ShrI, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 4}, {"Signed", true}}), 0x01234567},
        {F::ShfRI, Word(F::ShfRI, {{"Rd", 3}, {"Ra", 0}, {"Shift", 8}, {"Rc", 2}}), 0x00123456},
    };
    // The rest of the slot stays zero, so a form that reads the wrong offset picks up 0 instead of
    // 0x40.
    Memory.ConstantBufferSlots[1] = std::vector<uint8_t>(16, 0);
    // CbufOffset counts 32-bit words, so the rows' offset 2 is byte 8 here.
    IrMemory::WriteWord(Memory.ConstantBufferSlots[1], 8, 0x40);
    for (const FormCase& c : cases) {
        // The context keeps what was emitted before; without this, Run would replay the earlier
        // rows as well.
        Reset();
        EmitWord(c.Form, c.Word);
        // Run returns a fresh map, and indexing it yields 0 if R3 was never written. The form's
        // name identifies the failing row.
        EXPECT_EQ(Run({{R(0), 0x12345678}, {R(1), 3}, {R(2), 0x100}})[R(3)], c.Expected) << Common::ToString(c.Form);
    }
}

TEST_F(IntegerFormOperandTests, OperationShapes) {
    // Table 0xF0 is A itself: nothing but the copy.
    Emit(InstForm::Lop3R, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Lut", 0xF0}, {"LPd", 7}});
    // The exact dump proves that R1 and R2 are not read and that LPd 7 produces no predicate
    // write.
    EXPECT_EQ(IrDump::Of(Operations()), "  r3 = Copy r0\n");

    // An unknown XMAD addend mode writes nothing.
    Reset();
    // WriteCC is set so that the check also covers the condition codes: no flag update may remain
    // when the result is dropped.
    Emit(InstForm::XmadR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Cop", 5}, {"WriteCC", true}});
    EXPECT_TRUE(Operations().empty());

    // IMUL adds no zero addend; a negated zero addend is added.
    Reset();
    // Register 255 reads as zero, which makes this multiply-add a plain multiply.
    Emit(InstForm::ImadR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 255}});
    EXPECT_EQ(Operations().size(), 2u);
    Reset();
    Emit(InstForm::ImadR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 255}, {"AvgMode", AvgMode::NegB}});
    // The same instruction with NegB grows from two operations to four, so the zero-addend
    // shortcut must not be taken once the addend is negated.
    EXPECT_EQ(Operations().size(), 4u);

    // A selection value of 3 keeps the whole term.
    Reset();
    // Both halves of R0 hold 1, so selecting either half alone would give 1 + 1 + 1 = 3. Only the
    // whole word gives 0x10003.
    Emit(InstForm::Iadd3R, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"PartA", 3}});
    EXPECT_EQ(Run({{R(0), 0x10001}, {R(1), 1}, {R(2), 1}})[R(3)], 0x10003u);
}

} // namespace
} // namespace Ferrow::Tests
