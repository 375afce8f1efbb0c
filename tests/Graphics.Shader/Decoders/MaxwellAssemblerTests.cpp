/*
 * Assembles short programs and reads the words back through InstTable and the views, so that
 * encoder and decoder are held against each other. Emit returns the byte address of the
 * instruction, and that address divided by 8 is its index in the words Finish returns. Every
 * fourth word from index 0 is a scheduling word, which shifts the indexes of later instructions.
 * Labels may be used before they are bound, as long as they are bound by the time Finish is
 * called.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace {

using namespace Ferrow::Graphics::Shader::Decoders;
using Maxwell::Assembler::MaxwellAssembler;

TEST(MaxwellAssembler, PutsSchedulingWordsAtEvery32ByteBoundary) {
    MaxwellAssembler a(0xABCDull);
    std::vector<uint64_t> addresses;
    for (int i = 0; i < 7; i++) addresses.push_back(a.Emit(InstForm::Nop));
    // Bytes 0, 32 and 64 are taken by scheduling words, so the address after 24 is 40 and the one
    // after 56 is 72. Seven instructions and three scheduling words make the ten words expected
    // below.
    EXPECT_EQ(addresses, (std::vector<uint64_t>{8, 16, 24, 40, 48, 56, 72}));
    std::vector<uint64_t> code = a.Finish();
    ASSERT_EQ(code.size(), 10u);
    for (size_t i = 0; i < code.size(); i++) {
        if (i % 4 == 0) {
            EXPECT_EQ(code[i], 0xABCDull) << i;
        } else {
            EXPECT_EQ(InstTable::GetOp(i * 8, code[i]).Name, InstName::Nop) << i;
        }
    }
}

TEST(MaxwellAssembler, ResolvesLabelsBothWays) {
    MaxwellAssembler a;
    a.Bind("top");
    // "end" is not bound yet, so its displacement can only be filled in later. The branch sits at
    // 8 and the two Nops at 16 and 24.
    uint64_t forward = a.Emit(InstForm::Bra, {{"Imm24", a.Label("end")}});
    a.Emit(InstForm::Nop);
    a.Emit(InstForm::Nop);
    a.Bind("end"); // lands after the scheduling word at 32
    uint64_t backward = a.Emit(InstForm::Bra, {{"Imm24", a.Label("top")}});
    std::vector<uint64_t> code = a.Finish();
    EXPECT_EQ(a.LabelAddress("top"), 8u);
    EXPECT_EQ(a.LabelAddress("end"), 40u);
    EXPECT_EQ(InstTable::GetOp(forward, code[forward / 8]).GetAbsoluteAddress(), 40u);
    EXPECT_EQ(InstTable::GetOp(backward, code[backward / 8]).GetAbsoluteAddress(), 8u);
    EXPECT_THROW(a.LabelAddress("nowhere"), Ferrow::Common::KeyNotFoundException);
    EXPECT_THROW(a.Bind("top"), Ferrow::Common::ArgumentException);
}

TEST(MaxwellAssembler, PlacesTheFieldsOfTheFormsView) {
    MaxwellAssembler a;
    uint64_t at = a.Emit(InstForm::FaddI, {{"Rd", 3}, {"Ra", 4}, {"Imm20", 0x80000}, {"WriteCC", true}, {"Sat", 1}});
    a.Emit(InstForm::Exit, {{"Pred", 2}, {"PredInv", 1}});
    a.Emit(InstForm::Ldc, {{"Rd", 9}, {"Slot", 1}, {"Offset", 0x40}});
    // A negative number is stored in two's complement within the width of the field. Imm20 is not
    // sign-extended when read, so it comes back as 0xFFFFF.
    a.Emit(InstForm::IaddI, {{"Imm20", -1}});
    a.Emit(InstForm::IsetpR, {{"Comparison", IComp::Ge}, {"BoolOp", BoolOp::Xor}, {"Pd", 1}});
    std::vector<uint64_t> code = a.Finish();
    uint64_t w = code[at / 8];
    EXPECT_EQ(InstTable::GetOp(at, w).Emitter, InstForm::FaddI);
    EXPECT_EQ(InstFaddI(w).Rd(), 3);
    EXPECT_EQ(InstFaddI(w).Ra(), 4);
    EXPECT_EQ(InstFaddI(w).Pred(), PT) << "the guard defaults to always";
    EXPECT_FALSE(InstFaddI(w).PredInv());
    EXPECT_EQ(InstFaddI(w).Imm20(), 0x80000);
    EXPECT_TRUE(InstFaddI(w).WriteCC());
    EXPECT_TRUE(InstFaddI(w).Sat());
    EXPECT_FALSE(InstFaddI(w).NegA());
    // The indexes follow from the addresses: Exit is at 16 and Ldc at 24, then code[4] is a
    // scheduling word, so IaddI is code[5] and IsetpR code[6].
    EXPECT_EQ(InstExit(code[2]).Pred(), 2);
    EXPECT_TRUE(InstExit(code[2]).PredInv());
    EXPECT_EQ(InstExit(code[2]).Ccc(), Ccc::T) << "branch forms test the condition 'always' by default";
    EXPECT_EQ(InstLdc(code[3]).Slot(), 1);
    EXPECT_EQ(InstLdc(code[3]).Offset(), 0x40);
    EXPECT_EQ(InstTable::GetOp(0, code[3]).Name, InstName::Ldc);
    EXPECT_EQ(InstIaddI(code[5]).Imm20(), 0xFFFFF);
    EXPECT_EQ(InstIsetpR(code[6]).Comparison(), IComp::Ge) << "an enumeration value stands for its number";
    EXPECT_EQ(InstIsetpR(code[6]).BoolOp(), BoolOp::Xor);
    EXPECT_EQ(InstIsetpR(code[6]).Pd(), 1);
}

TEST(MaxwellAssembler, RejectsWhatItCannotEncode) {
    MaxwellAssembler a;
    using Ferrow::Common::ArgumentException;
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Imm21", 1}}), ArgumentException);
    // Rd has eight bits, so 255 is the largest value that fits.
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Rd", 256}}), ArgumentException);
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Rd", 1}, {"Rd", 2}}), ArgumentException) << "a field given twice";
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"20..27", 1}}), ArgumentException) << "a raw bit range, even of Rb";
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Imm32", 1}}), ArgumentException) << "a shared field the form lacks";
    EXPECT_THROW(a.Emit(InstForm::Ldg, {{"Imm24", 1}}), ArgumentException) << "the form names those bits Offset";
    EXPECT_THROW(a.Emit(InstName::Fadd), ArgumentException) << "three forms";
    EXPECT_THROW(a.Emit(InstName::Shf_2), ArgumentException) << "no form";
    // A name is enough when exactly one form has it. This also shows that the assembler can still
    // be used after the rejected calls.
    uint64_t exit = a.Emit(InstName::Exit);
    EXPECT_EQ(InstTable::GetOp(0, a.Finish().at(exit / 8)).Name, InstName::Exit);
}

} // namespace
