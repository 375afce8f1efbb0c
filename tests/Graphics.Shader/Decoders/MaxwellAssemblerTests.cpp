#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Support/MaxwellAssembler.h"

namespace {

using namespace Ferrow::Graphics::Shader::Decoders;
using Ferrow::Tests::MaxwellAssembler;

TEST(MaxwellAssembler, PutsSchedulingWordsAtEvery32ByteBoundary) {
    MaxwellAssembler a(0xABCDull);
    std::vector<uint64_t> addresses;
    for (int i = 0; i < 7; i++) addresses.push_back(a.Emit(InstForm::Nop));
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
    uint64_t forward = a.Emit(InstForm::Bra, {{"Imm24", a.Label("end")}});
    a.Emit(InstForm::Nop);
    a.Emit(InstForm::Nop);
    a.Bind("end");  // lands after the scheduling word at 32
    uint64_t backward = a.Emit(InstForm::Bra, {{"Imm24", a.Label("top")}});
    std::vector<uint64_t> code = a.Finish();
    EXPECT_EQ(a.LabelAddress("top"), 8u);
    EXPECT_EQ(a.LabelAddress("end"), 40u);
    EXPECT_EQ(InstTable::GetOp(forward, code[forward / 8]).GetAbsoluteAddress(), 40u);
    EXPECT_EQ(InstTable::GetOp(backward, code[backward / 8]).GetAbsoluteAddress(), 8u);
    EXPECT_THROW(a.LabelAddress("nowhere"), Ferrow::Common::KeyNotFoundException);
    EXPECT_THROW(a.Bind("top"), Ferrow::Common::ArgumentException);
}

TEST(MaxwellAssembler, PlacesViewAndLayoutFields) {
    MaxwellAssembler a;
    uint64_t at = a.Emit(InstForm::FaddI, {{"Rd", 3}, {"Ra", 4}, {"Imm20", 0x80000}, {"WriteCC", true}, {"Sat", 1}});
    a.Emit(InstForm::Exit, {{"Pred", 2}, {"PredInv", 1}});
    a.Emit(InstForm::Ldc, {{"Rd", 9}, {"36..40", 1}, {"20..35", 0x40}});
    a.Emit(InstForm::IaddI, {{"Imm20", -1}});
    std::vector<uint64_t> code = a.Finish();
    uint64_t w = code[at / 8];
    EXPECT_EQ(InstTable::GetOp(at, w).Emitter, InstForm::FaddI);
    EXPECT_EQ(w & 0xFF, 3u);
    EXPECT_EQ((w >> 8) & 0xFF, 4u);
    EXPECT_EQ((w >> 16) & 7, 7u) << "the guard defaults to always";
    EXPECT_EQ(InstFaddI(w).Imm20(), 0x80000);
    EXPECT_TRUE(InstFaddI(w).WriteCC());
    EXPECT_TRUE(InstFaddI(w).Sat());
    EXPECT_FALSE(InstFaddI(w).NegA());
    EXPECT_EQ((code[2] >> 16) & 0xF, 2u | 8u);
    EXPECT_EQ(code[2] & 0x1F, 15u) << "branch forms test the condition 'always' by default";
    EXPECT_EQ((code[3] >> 36) & 0x1F, 1u);
    EXPECT_EQ((code[3] >> 20) & 0xFFFF, 0x40u);
    EXPECT_EQ(InstTable::GetOp(0, code[3]).Name, InstName::Ldc);
    EXPECT_EQ(InstIaddI(code[5]).Imm20(), 0xFFFFF);
}

TEST(MaxwellAssembler, RejectsWhatItCannotEncode) {
    MaxwellAssembler a;
    using Ferrow::Common::ArgumentException;
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Imm21", 1}}), ArgumentException);
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Rd", 256}}), ArgumentException);
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"Rd", 1}, {"Pdn", 1}}), ArgumentException) << "overlapping fields";
    EXPECT_THROW(a.Emit(InstForm::FaddR, {{"55..60", 1}}), ArgumentException) << "opcode bits";
    EXPECT_THROW(a.Emit(InstName::Fadd), ArgumentException) << "three forms";
    EXPECT_THROW(a.Emit(InstName::Shf_2), ArgumentException) << "no form";
    uint64_t exit = a.Emit(InstName::Exit);
    EXPECT_EQ(InstTable::GetOp(0, a.Finish().at(exit / 8)).Name, InstName::Exit);
}

} // namespace
