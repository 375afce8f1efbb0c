/*
 * Checks the IR emitted for moves, selects, predicate packing, predicate logic and special
 * register reads. Most tests encode an instruction word, seed an IrEvaluator with register values,
 * pass both through Run and compare the returned registers with a value worked out in plain C++.
 * The special register shape test compares the emitted text instead, since the chosen loads and
 * selects depend on host subgroup size, stage and topology. Those settings live in the fixture and
 * persist between calls, so the order of its statements matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EmitterFixture.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::InstForm;
using Decoders::Register;
using Decoders::RegisterType;
using IntermediateRepresentation::IoVariable;

Register Gpr(int32_t index) { return Register(index, RegisterType::Gpr); }
Register Pred(int32_t index) { return Register(index, RegisterType::Predicate); }
Register Flag(int32_t index) { return Register(index, RegisterType::Flag); }
// Predicates and flags are full words in the evaluator, all ones for true and zero for false.
// Seeds and expected values both need this form, because a plain 1 would not compare equal to a
// true result.
uint32_t Bool(bool value) { return value ? 0xFFFFFFFFu : 0u; }

class InstEmitMoveTests : public EmitterFixture {
protected:
    // The evaluator is taken by value, so a caller can move its seeds in, or pass a copy and reuse
    // the same seeds for another run. Make() precedes Emit() on each call to prepare the context
    // for the new word, and Operations() is read only after Emit() has filled it.
    IrEvaluator Run(uint64_t word, IrEvaluator evaluator) {
        Make();
        Emit(word);
        evaluator.AddFunction(context->Operations());
        evaluator.Run();
        return evaluator;
    }
};

TEST_F(InstEmitMoveTests, MovesAndSelects) {
    // Bits 20..38 clear and bit 56 set: the unextended immediate is 0x80000.
    uint64_t movI = Word(InstForm::MovI, {{"Rd", 1}, {"Imm20", 0x80000}});
    IrEvaluator mov = Run(movI, {});
    EXPECT_EQ(mov.Registers.at(Gpr(1)), 0x80000u);

    IrEvaluator mov32 = Run(Word(InstForm::Mov32i, {{"Rd", 1}, {"Imm32", 0xFEDCBA98u}}), {});
    EXPECT_EQ(mov32.Registers.at(Gpr(1)), 0xFEDCBA98u);

    IrEvaluator movR;
    movR.Registers[Gpr(3)] = 77;
    movR = Run(Word(InstForm::MovR, {{"Rd", 1}, {"Rb", 3}}), std::move(movR));
    EXPECT_EQ(movR.Registers.at(Gpr(1)), 77u);

    for (bool p : {false, true}) {
        for (bool inv : {false, true}) {
            IrEvaluator sel;
            sel.Registers[Gpr(2)] = 11;
            sel.Registers[Pred(3)] = Bool(p);
            sel = Run(
                Word(InstForm::SelI, {{"Rd", 1}, {"Ra", 2}, {"Imm20", 0x80000}, {"SrcPred", 3}, {"SrcPredInv", inv}}),
                std::move(sel));
            // The select takes Ra when the predicate, after optional inversion, is true, which is
            // p != inv. With both true the condition is false and the immediate wins. The field is
            // the same 0x80000 that MovI returned unchanged, but here bit 19 acts as a sign,
            // giving 0xFFF80000, or -524288.
            EXPECT_EQ(sel.Registers.at(Gpr(1)), p != inv ? 11u : static_cast<uint32_t>(-524288)) << p << inv;
        }
    }
}

TEST_F(InstEmitMoveTests, P2rThenR2pRoundTrip) {
    std::mt19937 random(7);
    // Bit 0 of the round picks flags or predicates and the next two bits pick the byte, so 64
    // rounds visit each of the 8 combinations 8 times. Round 5, binary 101, tests the flags in
    // byte 2.
    for (int round = 0; round < 64; round++) {
        bool ccpr = (round & 1) != 0;
        int32_t byte = (round >> 1) & 3;
        // Nine random bits are one more than a byte holds. Bit 8 must have no effect, which is why
        // the expectation below cuts the mask to 0xFF.
        uint32_t mask = random() & 0x1FF;
        uint32_t kept = random();
        uint32_t bits = random();
        int32_t count = ccpr ? 4 : 7;
        IrEvaluator evaluator;
        evaluator.Registers[Gpr(2)] = kept;
        evaluator.Registers[Gpr(3)] = mask;
        for (int32_t i = 0; i < count; i++) {
            evaluator.Registers[ccpr ? Flag(i) : Pred(i)] = Bool(((bits >> i) & 1) != 0);
        }
        evaluator = Run(Word(InstForm::P2rR, {{"Rd", 1}, {"Ra", 2}, {"Rb", 3}, {"ByteSel", byte}, {"Ccpr", ccpr}}),
                        std::move(evaluator));
        // The mask selects which bits of the chosen byte are replaced; all others come from Ra.
        // Masked positions with no predicate or flag behind them become 0. With byte 1, seven true
        // predicates, mask 0xFF and Ra all ones, lanes is 0xFF00, inserted is 0x7F00 and the
        // result is 0xFFFF7FFF.
        uint32_t lanes = (mask & 0xFF) << (8 * byte);
        uint32_t inserted = (bits & ((1u << count) - 1)) << (8 * byte);
        uint32_t expected = (kept & ~lanes) | (inserted & lanes);
        ASSERT_EQ(evaluator.Registers.at(Gpr(1)), expected) << round;

        // Clear the predicates, then read them back from the register.
        IrEvaluator back;
        // The second half starts from the computed word, so the unpacking is tested apart from the
        // packing. The word still carries the random bits of Ra outside the mask, and these would
        // show up as wrongly set predicates if the mask were ignored.
        back.Registers[Gpr(1)] = expected;
        back.Registers[Gpr(3)] = mask;
        for (int32_t i = 0; i < count; i++) back.Registers[ccpr ? Flag(i) : Pred(i)] = 0;
        back = Run(Word(InstForm::R2pR, {{"Ra", 1}, {"Rb", 3}, {"ByteSel", byte}, {"Ccpr", ccpr}}), std::move(back));
        for (int32_t i = 0; i < count; i++) {
            // A position outside the mask keeps the 0 it was seeded with, so only bits set in both
            // the mask and the original pattern come back true.
            bool want = ((mask >> i) & 1) != 0 && ((bits >> i) & 1) != 0;
            EXPECT_EQ(back.Registers.at(ccpr ? Flag(i) : Pred(i)), Bool(want)) << round << " bit " << i;
        }
        if (ccpr) {
            // Pred(0) was not seeded in the flag case, so a missing map entry proves that it was
            // not written, not even with zero.
            EXPECT_EQ(back.Registers.count(Pred(0)), 0u);
        }
    }
}

TEST_F(InstEmitMoveTests, R2pLeavesUnmaskedPredicates) {
    IrEvaluator evaluator;
    // With ByteSel 2 these are bits 0 and 1 of the selected byte. Mask 0x05 covers P0 and P2, so
    // P0 turns from false to true and P2 from true to false, while P1 keeps its seeded true.
    evaluator.Registers[Gpr(1)] = (1u << 16) | (1u << 17);
    for (int32_t i = 0; i < 7; i++) evaluator.Registers[Pred(i)] = Bool(i == 1 || i == 2);
    evaluator = Run(Word(InstForm::R2pI, {{"Ra", 1}, {"Imm20", 0x05}, {"ByteSel", 2}}), std::move(evaluator));
    const uint32_t expected[] = {Bool(true), Bool(true), Bool(false), Bool(false), 0, 0, 0};
    for (int32_t i = 0; i < 7; i++) EXPECT_EQ(evaluator.Registers.at(Pred(i)), expected[i]) << i;
}

TEST_F(InstEmitMoveTests, PsetAndPsetpTruthTables) {
    // Operators 0, 1 and 2 are AND, OR and XOR. Operator 3 passes the first operand through and
    // ignores the second.
    auto combine = [](int32_t op, bool a, bool b) {
        return op == 0 ? a && b : op == 1 ? a || b : op == 2 ? a != b : a;
    };
    for (int32_t op1 = 0; op1 < 4; op1++) {
        for (int32_t op2 = 0; op2 < 4; op2++) {
            // Six booleans are packed into one counter: bits 0 to 2 are the predicate values and
            // bits 3 to 5 their inversions. A value of 9 sets p1 and inv1, so the first operand is
            // false.
            for (int32_t values = 0; values < 64; values++) {
                bool p1 = values & 1, p2 = values & 2, p3 = values & 4;
                bool inv1 = values & 8, inv2 = values & 16, inv3 = values & 32;
                bool r = combine(op1, p1 != inv1, p2 != inv2);
                IrEvaluator evaluator;
                evaluator.Registers[Pred(1)] = Bool(p1);
                evaluator.Registers[Pred(2)] = Bool(p2);
                evaluator.Registers[Pred(3)] = Bool(p3);
                uint64_t psetp = Word(InstForm::Psetp, {{"Pd", 4},
                                                        {"Pdn", 5},
                                                        {"Src0Pred", 1},
                                                        {"Src0PredInv", inv1},
                                                        {"Src1Pred", 2},
                                                        {"Src1PredInv", inv2},
                                                        {"SrcPred", 3},
                                                        {"SrcPredInv", inv3},
                                                        {"BoolOpAB", op1},
                                                        {"BoolOp", op2}});
                // The evaluator is copied here, not moved, because the two Pset runs below start
                // from the same seeds.
                IrEvaluator run = Run(psetp, evaluator);
                ASSERT_EQ(run.Registers.at(Pred(4)), Bool(combine(op2, r, p3 != inv3))) << op1 << op2 << values;
                // Pdn negates the first combination before the second operator is applied, so it
                // is not simply the opposite of Pd. With OR and a true third operand, both come
                // out true.
                ASSERT_EQ(run.Registers.at(Pred(5)), Bool(combine(op2, !r, p3 != inv3))) << op1 << op2 << values;

                for (bool bval : {false, true}) {
                    uint64_t pset = Word(InstForm::Pset, {{"Rd", 1},
                                                          {"Src0Pred", 1},
                                                          {"Src0PredInv", inv1},
                                                          {"Src1Pred", 2},
                                                          {"Src1PredInv", inv2},
                                                          {"SrcPred", 3},
                                                          {"SrcPredInv", inv3},
                                                          {"BoolOpAB", op1},
                                                          {"BoolOp", op2},
                                                          {"BVal", bval}});
                    IrEvaluator set = Run(pset, evaluator);
                    bool result = combine(op2, r, p3 != inv3);
                    // With BVal the result is the bit pattern of the float 1.0 or 0.0; without it,
                    // the usual all-ones or zero word.
                    uint32_t want = bval ? (result ? 0x3F800000u : 0u) : Bool(result);
                    ASSERT_EQ(set.Registers.at(Gpr(1)), want) << op1 << op2 << values;
                }
            }
        }
    }
}

TEST_F(InstEmitMoveTests, SpecialRegisterShapes) {
    auto s2r = [&](int32_t sreg) {
        // Preparing again for each read makes the emission follow the subgroup size and topology
        // set just before, and restarts value numbering at %0. The stage is passed on so that a
        // change made by the test is kept.
        Make(definitions.Stage);
        return Emit(Word(InstForm::S2r, {{"Rd", 1}, {"SReg", sreg}}));
    };
    const std::string laneId = "c0x0000001C";
    const std::string eqMask = "c0x00000019"; // SubgroupEqMask as the dump prints it
    // The expected text contains these enumerator values as literals. Stopping here on a
    // renumbering gives a clearer failure than a series of string mismatches.
    ASSERT_EQ(static_cast<int>(IoVariable::SubgroupLaneId), 0x1C);
    ASSERT_EQ(static_cast<int>(IoVariable::SubgroupEqMask), 0x19);

    accessor.Host.SubgroupSize = 32;
    EXPECT_EQ(s2r(0), "  %0 = Load<Input> " + laneId + "\n  r1 = Copy %0\n");
    EXPECT_EQ(s2r(56), "  %0 = Load<Input> " + eqMask + ", c0x00000000\n  r1 = Copy %0\n");
    accessor.Host.SubgroupSize = 16;
    EXPECT_EQ(s2r(0), "  %0 = Load<Input> " + laneId + "\n  r1 = Copy %0\n");

    accessor.Host.SubgroupSize = 64;
    // Above 32 lanes the index is reduced to 0..31, so host lane 40 reads as lane 8.
    EXPECT_EQ(s2r(0), "  %0 = Load<Input> " + laneId + "\n  %1 = BitwiseAnd %0, c0x0000001F\n  r1 = Copy %1\n");
    // A 64-lane mask spans two words, and bit 5 of the lane index tells which one holds the lane.
    // Lane 40 has that bit set and takes word 1, while lane 8 takes word 0.
    EXPECT_EQ(s2r(56), "  %0 = Load<Input> " + laneId +
                           "\n"
                           "  %1 = Load<Input> " +
                           eqMask +
                           ", c0x00000000\n"
                           "  %2 = Load<Input> " +
                           eqMask +
                           ", c0x00000001\n"
                           "  %3 = BitwiseAnd %0, c0x00000020\n"
                           "  %4 = ConditionalSelect %3, %2, %1\n"
                           "  r1 = Copy %4\n");

    accessor.Host.SubgroupSize = 128;
    // With four words a single bit no longer suffices, so the lane index divided by 32 is compared
    // with 1, 2 and 3 in a chain of selects that falls back to word 0. Lane 70 gives 2 and picks
    // word 2.
    EXPECT_EQ(s2r(56), "  %0 = Load<Input> " + laneId +
                           "\n"
                           "  %1 = ShiftRightU32 %0, c0x00000005\n"
                           "  %2 = Load<Input> " +
                           eqMask +
                           ", c0x00000000\n"
                           "  %3 = CompareEqual %1, c0x00000001\n"
                           "  %4 = Load<Input> " +
                           eqMask +
                           ", c0x00000001\n"
                           "  %5 = ConditionalSelect %3, %4, %2\n"
                           "  %6 = CompareEqual %1, c0x00000002\n"
                           "  %7 = Load<Input> " +
                           eqMask +
                           ", c0x00000002\n"
                           "  %8 = ConditionalSelect %6, %7, %5\n"
                           "  %9 = CompareEqual %1, c0x00000003\n"
                           "  %10 = Load<Input> " +
                           eqMask +
                           ", c0x00000003\n"
                           "  %11 = ConditionalSelect %9, %10, %8\n"
                           "  r1 = Copy %11\n");

    // Numbers that read nothing.
    EXPECT_EQ(s2r(18), "  r1 = Copy c0x3F800000\n");
    for (int32_t sreg : {1, 30, 36, 61}) EXPECT_EQ(s2r(sreg), "  r1 = Copy c0x00000000\n") << sreg;
    EXPECT_EQ(s2r(29), "  r1 = Copy c0x00000000\n");

    definitions.Stage = ShaderStage::Geometry;
    definitions.GraphicsState.Topology = InputTopology::Triangles;
    // In the geometry stage the vertex count of the input primitive sits from bit 16 up: 3 for
    // triangles here, 6 with adjacency below. The earlier read of the same number, before the
    // stage was changed, gave 0.
    EXPECT_EQ(s2r(29), "  r1 = Copy c0x00030000\n");
    definitions.GraphicsState.Topology = InputTopology::TrianglesAdjacency;
    EXPECT_EQ(s2r(29), "  r1 = Copy c0x00060000\n");
    definitions.Stage = ShaderStage::Vertex;
    EXPECT_EQ(s2r(19), "  r1 = Copy c0x00000000\n");
}

TEST_F(InstEmitMoveTests, PackedThreadId) {
    IrEvaluator evaluator;
    evaluator.Memory.Inputs[{static_cast<int32_t>(IoVariable::ThreadId), 0}] = 5;
    evaluator.Memory.Inputs[{static_cast<int32_t>(IoVariable::ThreadId), 1}] = 7;
    evaluator.Memory.Inputs[{static_cast<int32_t>(IoVariable::ThreadId), 2}] = 3;
    evaluator = Run(Word(InstForm::S2r, {{"Rd", 1}, {"SReg", 32}}), std::move(evaluator));
    // The three thread coordinates share one word, with y starting at bit 16 and z at bit 26. The
    // inputs 5, 7 and 3 give 0x0C070005.
    EXPECT_EQ(evaluator.Registers.at(Gpr(1)), 5u | (7u << 16) | (3u << 26));
}

} // namespace
} // namespace Ferrow::Tests
