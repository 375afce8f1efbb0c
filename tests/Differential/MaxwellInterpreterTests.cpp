// The interpreter against values worked out by hand from the instruction set, without a device:
// single instructions at their edge values, and reconvergence of diverged threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/Decoders/HalfSelect.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/Lrs.h"
#include "Graphics.Shader/Decoders/MaxShift.h"
#include "Graphics.Shader/Decoders/PredicateOp.h"
#include "Graphics.Shader/Decoders/XmadCop.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "MaxwellInterpreter.h"
#include "ProgramGenerator.h"

namespace {

using namespace Ferrow::Tests::Differential;
using Ferrow::Graphics::Shader::Decoders::AvgMode;
using Ferrow::Graphics::Shader::Decoders::HalfSelect;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::LogicOp;
using Ferrow::Graphics::Shader::Decoders::Lrs;
using Ferrow::Graphics::Shader::Decoders::MaxShift;
using Ferrow::Graphics::Shader::Decoders::PredicateOp;
using Ferrow::Graphics::Shader::Decoders::XmadCop;
using Maxwell::Assembler::MaxwellAssembler;

// The tests read a register back as output word number register - Reg::FirstData, because the
// epilogue stores the data registers in order from word 0. Subtract64 also writes D + 1, so the
// register after D has to be a data register too.
constexpr int A = 12, B = 13, C = 14, D = 15; // data registers: D = op(A, B, C)

// One row of a table: the values for A, B and C, the form to run with its extra fields, and the
// word expected back. A body reads just the parts it needs; Subtract64 ignores Form and Extra, and
// Reconverge ignores the whole row.
struct OneInstruction {
    const char* Name;
    uint32_t a, b, c;
    InstForm Form;
    Fields Extra;
    uint32_t Expected;
};

// Thread 0's output word `word` after the body ran between the generator's prologue and epilogue.
uint32_t ThreadZeroWord(void (*body)(ProgramGenerator&, const OneInstruction&), const OneInstruction& row,
                        uint32_t word) {
    // The fixed seed makes the prologue and the input data the same on each run. The random
    // register contents don't matter here, since the bodies load the registers they test before
    // using them.
    ProgramGenerator g(1);
    g.Prologue();
    body(g, row);
    g.Epilogue();
    RandomProgram p = g.Finish();
    // Run writes its results into the two vectors it is given, so it gets copies and the program
    // keeps its initial buffers.
    std::vector<uint32_t> out = p.Out, atom = p.Atom;
    MaxwellInterpreter::Run(p, out, atom);
    // Thread 0's words start at index 0, so no multiple of OutStride is added.
    return out[word];
}

void Single(ProgramGenerator& g, const OneInstruction& row) {
    g.Emit(InstForm::Mov32i, {{"Rd", A}, {"Imm32", row.a}, {"Mask", 15}});
    g.Emit(InstForm::Mov32i, {{"Rd", B}, {"Imm32", row.b}, {"Mask", 15}});
    g.Emit(InstForm::Mov32i, {{"Rd", C}, {"Imm32", row.c}, {"Mask", 15}});
    Fields fields = {{"Rd", D}, {"Rb", B}};
    // FLO and POPC take no first operand, so A is passed just to the forms that have the field.
    if (MaxwellAssembler::HasField(row.Form, "Ra")) fields.push_back({"Ra", A});
    static const InstForm ThreeOperands[] = {InstForm::Iadd3R, InstForm::ImadR,  InstForm::XmadR,
                                             InstForm::Lop3R,  InstForm::ShfLR,  InstForm::ShfRR,
                                             InstForm::BfiR,   InstForm::LeaHiR, InstForm::IcmpR};
    // C reaches just the forms in this list. A new row whose form reads Rc needs its form added
    // above, or the value in its third column is loaded but not used.
    if (std::find(std::begin(ThreeOperands), std::end(ThreeOperands), row.Form) != std::end(ThreeOperands)) {
        fields.push_back({"Rc", C});
    }
    fields.insert(fields.end(), row.Extra.begin(), row.Extra.end());
    g.Emit(row.Form, fields);
}

TEST(MaxwellInterpreterTest, SingleInstructionsGiveTheInstructionSetsValues) {
    // Some of the sums behind the table. IADD3 shifted right: (0x10000 + 0x10000) >> 16 is 2, plus
    // 5 gives 7. XMAD CBCC: 2 * 3 + 10, plus B shifted left by 16. XMAD merge: 3 * 4 + 1 = 0xD in
    // the low half, B's low half 4 in the high half. BFE with 0x0804 has position 4 and length 8,
    // so 0xABCDE gives 0xCD. LEA.HI shift 4: the top word of 2:0xF0000000 shifted left by 4 is
    // 0x2F, plus B.
    const OneInstruction rows[] = {
        {"IADD A - B", 5, 7, 0, InstForm::IaddR, {{"AvgMode", AvgMode::NegB}}, 0xFFFFFFFE},
        {"IADD B - A", 5, 7, 0, InstForm::IaddR, {{"AvgMode", AvgMode::NegA}}, 2},
        {"IADD3 shifted right", 0x10000, 0x10000, 5, InstForm::Iadd3R, {{"Lrs", Lrs::RightShift}}, 7},
        {"IADD3 high half of A", 0x12345678, 1, 1, InstForm::Iadd3R, {{"PartA", HalfSelect::H1}}, 0x1236},
        {"IMAD high, A signed", 0xFFFFFFFF, 1, 0, InstForm::ImadR, {{"Hilo", 1}, {"ASigned", 1}}, 0xFFFFFFFF},
        {"IMAD high, unsigned", 0xFFFFFFFF, 2, 0, InstForm::ImadR, {{"Hilo", 1}}, 1},
        {"XMAD CSFU, A high signed",
         0x80000000,
         1,
         0x30000,
         InstForm::XmadR,
         {{"HiloA", 1}, {"ASigned", 1}, {"Cop", XmadCop::Csfu}},
         0x18000},
        {"XMAD CBCC", 2, 0x30003, 10, InstForm::XmadR, {{"Cop", XmadCop::Cbcc}}, 0x3000A + 6},
        {"XMAD merge", 3, 0xABCD0004, 1, InstForm::XmadR, {{"Mrg", 1}}, 0x0004000D},
        {"LOP3 select", 0xFF00FF00, 0x12345678, 0x9ABCDEF0, InstForm::Lop3R, {{"Lut", 0xCA}}, 0x12BC56F0},
        {"LOP pass B inverted",
         1,
         0xF0F0F0F0,
         0,
         InstForm::LopR,
         {{"LogicOp", LogicOp::PassB}, {"NegB", 1}, {"LPd", 7}},
         0x0F0F0F0F},
        {"SHL past the width", 1, 32, 0, InstForm::ShlR, {}, 0},
        {"SHL wrapped", 1, 33, 0, InstForm::ShlR, {{"M", 1}}, 2},
        {"SHR signed past the width", 0x80000000, 40, 0, InstForm::ShrR, {{"Signed", 1}}, 0xFFFFFFFF},
        {"SHF left by 0 keeps C", 0xFFFFFFFF, 0, 0x1234, InstForm::ShfLR, {{"M", 1}}, 0x1234},
        {"SHF left by 8", 0xAB000000, 8, 0x1234, InstForm::ShfLR, {{"M", 1}}, 0x1234AB},
        {"SHF right, 64-bit signed, by 40",
         0,
         40,
         0x80000000,
         InstForm::ShfRR,
         {{"M", 1}, {"MaxShift", MaxShift::S64}},
         0xFF800000},
        {"BFE bits 4..11", 0xABCDE, 0x0804, 0, InstForm::BfeR, {}, 0xCD},
        {"BFE signed", 0xF0, 0x0404, 0, InstForm::BfeR, {{"Signed", 1}}, 0xFFFFFFFF},
        {"BFE reversed low byte", 0x80000001, 0x0800, 0, InstForm::BfeR, {{"Brev", 1}}, 0x01},
        {"BFI 4 bits at 8", 0xF5, 0x0408, 0xFFFF0000, InstForm::BfiR, {}, 0xFFFF0500},
        {"FLO shift amount", 0, 0x10000, 0, InstForm::FloR, {{"Sh", 1}}, 15},
        {"FLO", 0, 0x10000, 0, InstForm::FloR, {}, 16},
        {"FLO signed negative", 0, 0xFFFF0000, 0, InstForm::FloR, {{"Signed", 1}}, 15},
        {"POPC inverted", 0, 0, 0, InstForm::PopcR, {{"NegB", 1}}, 32},
        {"LEA.HI shift 0", 0x55, 7, 0x100, InstForm::LeaHiR, {{"Shift", 0}, {"LPd", 7}}, 0x107},
        {"LEA.HI shift 4", 0xF0000000, 1, 2, InstForm::LeaHiR, {{"Shift", 4}, {"LPd", 7}}, 0x2F + 1},
        {"ICMP signed below zero", 1, 2, 0xFFFFFFFF, InstForm::IcmpR, {{"Comparison", IComp::Lt}, {"Signed", 1}}, 1},
        {"ICMP unsigned below zero", 1, 2, 0xFFFFFFFF, InstForm::IcmpR, {{"Comparison", IComp::Lt}}, 2},
        {"ISET as float",
         3,
         2,
         0,
         InstForm::IsetR,
         {{"Comparison", IComp::Gt}, {"BVal", 1}, {"SrcPred", 7}},
         0x3F800000},
        {"IMNMX unsigned maximum", 0xFFFFFFFF, 1, 0, InstForm::ImnmxR, {{"SrcPred", 7}, {"SrcPredInv", 1}}, 0xFFFFFFFF},
        {"IMNMX signed minimum", 0xFFFFFFFF, 1, 0, InstForm::ImnmxR, {{"Signed", 1}, {"SrcPred", 7}}, 0xFFFFFFFF},
    };
    // Each row runs as a program of its own with a new generator, so no register or flag carries
    // over from one row to the next.
    for (const OneInstruction& row : rows) {
        EXPECT_EQ(ThreadZeroWord(Single, row, D - Reg::FirstData), row.Expected) << row.Name;
    }
}

// The carry of a subtraction is its no-borrow bit, so a - 0 carries, and a 64-bit subtraction
// continues through IADD.X with B inverted.
void Subtract64(ProgramGenerator& g, const OneInstruction& row) {
    g.Emit(InstForm::Mov32i, {{"Rd", A}, {"Imm32", row.a}, {"Mask", 15}});
    g.Emit(InstForm::Mov32i, {{"Rd", B}, {"Imm32", row.b}, {"Mask", 15}});
    g.Emit(InstForm::Mov32i, {{"Rd", C}, {"Imm32", row.c}, {"Mask", 15}});
    // WriteCC hands the carry to the next instruction, so nothing that writes the flags may come
    // between the two. 5 - 3 is 5 + ~3 + 1, which overflows 32 bits and carries; 3 - 5 does not.
    g.Emit(InstForm::IaddR, {{"Rd", D}, {"Ra", A}, {"Rb", B}, {"AvgMode", AvgMode::NegB}, {"WriteCC", 1}});
    // With X the inverted B is ~0 and the carry takes the place of the + 1. The high word 10
    // therefore becomes 10 + 0xFFFFFFFF + 1 = 10 after a carry, and 10 + 0xFFFFFFFF = 9 after a
    // borrow.
    g.Emit(InstForm::IaddR, {{"Rd", D + 1}, {"Ra", C}, {"Rb", Reg::Zero}, {"AvgMode", AvgMode::NegB}, {"X", 1}});
}

TEST(MaxwellInterpreterTest, SubtractionCarriesWhenNothingIsBorrowed) {
    // (c:a) - (0:b), high word
    const OneInstruction rows[] = {
        {"no borrow", 5, 3, 10, InstForm::IaddR, {}, 10},
        {"minus zero", 5, 0, 10, InstForm::IaddR, {}, 10},
        {"borrow", 3, 5, 10, InstForm::IaddR, {}, 9},
    };
    for (const OneInstruction& row : rows)
        EXPECT_EQ(ThreadZeroWord(Subtract64, row, D + 1 - Reg::FirstData), row.Expected) << row.Name;
}

// Threads leave a loop at different trips, some through BRK inside an if region and the rest
// through the loop's own test, skip part of the body through CONT, and meet again after it.
void Reconverge(ProgramGenerator& g, const OneInstruction&) {
    // The limit is 0 to 7 but the loop stops at i = 6, so threads with limits 0 to 5 leave through
    // the inner BRK and those with 6 or 7 through the test at the top.
    g.Emit(InstForm::Lop32i, {{"Rd", A}, {"Ra", Reg::Tid}, {"Imm32", 7}, {"LogicOp", LogicOp::And}}); // limit
    g.Emit(InstForm::Mov32i, {{"Rd", B}, {"Imm32", 0}, {"Mask", 15}});                                // i
    g.Emit(InstForm::Mov32i, {{"Rd", C}, {"Imm32", 0}, {"Mask", 15}});                                // sum
    // The break token is pushed once, ahead of "top". Inside the loop each trip would push another
    // one.
    g.Emit(InstForm::Pbk, {}, "done");
    g.Bind("top");
    g.Emit(InstForm::IsetpI,
           {{"Pd", 0}, {"Pdn", 7}, {"Ra", B}, {"Imm20", 6}, {"Comparison", IComp::Ge}, {"SrcPred", 7}});
    g.Emit(InstForm::Brk, {{"Pred", 0}});
    // This token is pushed again on each trip because the CONTs below use it up. Threads with odd
    // and even i wait for each other at "next" before i is advanced.
    g.Emit(InstForm::Pcnt, {}, "next");
    g.Emit(InstForm::Ssy, {}, "join");
    g.Emit(InstForm::IsetpR, {{"Pd", 1}, {"Pdn", 7}, {"Ra", B}, {"Rb", A}, {"Comparison", IComp::Eq}, {"SrcPred", 7}});
    // This BRK leaves while the SSY and PCNT tokens are still on the stack above the PBK one. The
    // leaving threads must be taken out of both, or "join" and "next" would resume them after they
    // had left the loop.
    g.Emit(InstForm::Brk, {{"Pred", 1}}); // i == limit
    g.Emit(InstForm::Sync, {});
    g.Bind("join");
    // The result goes to the zero register, so the one effect is P2, which is set when i is odd.
    g.Emit(InstForm::LopI, {{"Rd", Reg::Zero},
                            {"Ra", B},
                            {"Imm20", 1},
                            {"LogicOp", LogicOp::And},
                            {"PredicateOp", PredicateOp::Nz},
                            {"LPd", 2}});
    g.Emit(InstForm::Cont, {{"Pred", 2}}); // odd i adds nothing
    g.Emit(InstForm::IaddR, {{"Rd", C}, {"Ra", C}, {"Rb", B}});
    g.Emit(InstForm::Cont, {});
    g.Bind("next");
    g.Emit(InstForm::Iadd32i, {{"Rd", B}, {"Ra", B}, {"Imm32", 1}});
    g.Emit(InstForm::Bra, {}, "top");
    g.Bind("done");
    // The added 1000 shows that a thread ran the code after the loop: a thread with limit 0 must
    // give 1000, not 0.
    g.Emit(InstForm::Iadd32i, {{"Rd", D}, {"Ra", C}, {"Imm32", 1000}});
}

TEST(MaxwellInterpreterTest, DivergedThreadsMeetAgainAfterTheLoop) {
    ProgramGenerator g(1);
    g.Prologue();
    Reconverge(g, {});
    g.Epilogue();
    RandomProgram p = g.Finish();
    std::vector<uint32_t> out = p.Out, atom = p.Atom;
    MaxwellInterpreter::Run(p, out, atom);
    for (uint32_t tid = 0; tid < Threads; tid++) {
        // The same loop in plain C++, one thread at a time. Thread 13 has limit 5, adds 0, 2 and
        // 4, and must store 1006; thread 3 has limit 3, adds 0 and 2, and must store 1002.
        uint32_t limit = tid & 7, sum = 0;
        for (uint32_t i = 0; i < 6 && i != limit; i++) {
            if (i % 2 == 0) sum += i;
        }
        EXPECT_EQ(out[tid * OutStride + (D - Reg::FirstData)], sum + 1000) << "thread " << tid;
    }
}

TEST(MaxwellInterpreterTest, RejectsAPopWithoutItsToken) {
    ProgramGenerator g(1);
    g.Prologue();
    // The prologue pushes no token, so this SYNC finds nothing to pop. The epilogue still follows,
    // so the program is complete apart from that.
    g.Emit(InstForm::Sync, {});
    g.Epilogue();
    RandomProgram p = g.Finish();
    std::vector<uint32_t> out = p.Out, atom = p.Atom;
    EXPECT_THROW(MaxwellInterpreter::Run(p, out, atom), std::logic_error);
}

} // namespace
