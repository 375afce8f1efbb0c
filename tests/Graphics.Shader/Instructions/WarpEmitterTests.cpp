// SHFL, VOTE and FSWZADD: the operations they emit for hosts whose subgroups hold 32, 64 and 128
// threads. What they compute is checked on the device (tests/brem_xlate).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmitterFixture.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Decoders/VoteMode.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::InstForm;
using Graphics::Shader::Decoders::VoteMode;

using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
// Plain ints for the Mode field of the case table. They are the three valid votes; the value 3 is
// rejected and has a test of its own.
constexpr int All = 0, Any = 1, Eq = 2;

class WarpEmitterTests : public EmitterFixture {
protected:
    // Sets the host's size before Make() and Emit(), so that both work against the same host. A
    // test that wants one context to meet two sizes has to set the size itself and call Emit()
    // without Make(), as SubgroupSizeIsAskedAtEachUse does.
    std::string EmitWith(int subgroupSize, uint64_t word) {
        accessor.Host.SubgroupSize = subgroupSize;
        Make();
        return Emit(word);
    }
};

// The ballot of p1 over the thread's console warp, as each host width builds it, from local %n.
const std::string Ballot64 =
    "  %0 = Load<Input> c0x0000001C\n"
    "  %1 = BitwiseAnd %0, c0x00000020\n"
    "  %2 = Ballot#1 p1\n"
    "  %3 = Ballot p1\n"
    "  %4 = ConditionalSelect %1, %2, %3\n";

// Up to 32 threads the subgroup is no larger than the console's warp, so the host's own vote
// answers directly. A wider subgroup holds several warps and its vote would mix them, so the
// result is worked out from the 32-bit ballot word of the thread's own warp. With 64 threads, lane
// 37 gives 37 & 0x20 = 32, which is not zero, and Ballot#1 is selected; lane 5 gives 0 and selects
// the first word.
TEST_F(WarpEmitterTests, VoteAndBallotByHostSubgroupSize) {
    struct Case {
        int SubgroupSize;
        int Mode;
        // With RZ no ballot is built for the register, so those rows end at the predicate copy.
        int Rd;
        // PT differs from RZ: the vote is still emitted and just the copy is left out.
        int DestPred;
        std::string Expected;
    };
    // How a wide host derives the modes, for a warp whose active threads are 0x0F: the ballot of
    // true is 0x0F, not 0xFFFFFFFF, since inactive threads give no bit. A ballot of p1 of 0x0F
    // equals it and passes All; 0x03 is not zero and passes Any alone; 0x00 passes Eq, which
    // accepts full or empty. At 128 threads the selects form a chain that starts from the first
    // word: lane 70 has warp 70 >> 5 = 2, so the second select takes Ballot#2 and the third hands
    // it on.
    const Case cases[] = {
        {32, All, 5, 2,
         "  %0 = VoteAll p1\n"
         "  p2 = Copy %0\n"
         "  %1 = Ballot p1\n"
         "  r5 = Copy %1\n"},
        {16, Any, RZ, 2,
         "  %0 = VoteAny p1\n"
         "  p2 = Copy %0\n"},
        // The vote is made and dropped; the ballot still reaches the register.
        {32, Eq, 5, PT,
         "  %0 = VoteAllEqual p1\n"
         "  %1 = Ballot p1\n"
         "  r5 = Copy %1\n"},
        // Every active thread of the warp holds p: its ballot equals the ballot of true.
        {64, All, RZ, 2,
         Ballot64 + "  %5 = Load<Input> c0x0000001C\n"
                    "  %6 = BitwiseAnd %5, c0x00000020\n"
                    "  %7 = Ballot#1 c0xFFFFFFFF\n"
                    "  %8 = Ballot c0xFFFFFFFF\n"
                    "  %9 = ConditionalSelect %6, %7, %8\n"
                    "  %10 = CompareEqual %4, %9\n"
                    "  p2 = Copy %10\n"},
        {64, Any, 5, 3,
         Ballot64 + "  %5 = CompareNotEqual %4, c0x00000000\n"
                    "  p3 = Copy %5\n"
                    "  %6 = Load<Input> c0x0000001C\n"
                    "  %7 = BitwiseAnd %6, c0x00000020\n"
                    "  %8 = Ballot#1 p1\n"
                    "  %9 = Ballot p1\n"
                    "  %10 = ConditionalSelect %7, %8, %9\n"
                    "  r5 = Copy %10\n"},
        {64, Eq, RZ, 2,
         Ballot64 + "  %5 = Load<Input> c0x0000001C\n"
                    "  %6 = BitwiseAnd %5, c0x00000020\n"
                    "  %7 = Ballot#1 c0xFFFFFFFF\n"
                    "  %8 = Ballot c0xFFFFFFFF\n"
                    "  %9 = ConditionalSelect %6, %7, %8\n"
                    "  %10 = CompareEqual %4, %9\n"
                    "  %11 = CompareEqual %4, c0x00000000\n"
                    "  %12 = BitwiseOr %10, %11\n"
                    "  p2 = Copy %12\n"},
        // Up to four words: the thread's warp is lane / 32.
        {128, Any, RZ, 2,
         "  %0 = Load<Input> c0x0000001C\n"
         "  %1 = ShiftRightU32 %0, c0x00000005\n"
         "  %2 = Ballot p1\n"
         "  %3 = CompareEqual %1, c0x00000001\n"
         "  %4 = Ballot#1 p1\n"
         "  %5 = ConditionalSelect %3, %4, %2\n"
         "  %6 = CompareEqual %1, c0x00000002\n"
         "  %7 = Ballot#2 p1\n"
         "  %8 = ConditionalSelect %6, %7, %5\n"
         "  %9 = CompareEqual %1, c0x00000003\n"
         "  %10 = Ballot#3 p1\n"
         "  %11 = ConditionalSelect %9, %10, %8\n"
         "  %12 = CompareNotEqual %11, c0x00000000\n"
         "  p2 = Copy %12\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("subgroup " + std::to_string(c.SubgroupSize) + " mode " + std::to_string(c.Mode));
        uint64_t word = Word(InstForm::Vote, {{"Rd", c.Rd}, {"VPd", c.DestPred}, {"SrcPred", 1}, {"VoteMode", c.Mode}});
        // The whole dump is compared, so an extra, missing or reordered operation fails as well as
        // a wrong one.
        EXPECT_EQ(EmitWith(c.SubgroupSize, word), c.Expected);
        EXPECT_TRUE(accessor.Messages.empty());
    }
}

// The inversion is emitted once, as %0, and both ballots of the predicate read it, while the
// ballot of true keeps its plain constant. A ballot at 128 threads takes twelve operations: a
// load, a shift, the first word and three groups of compare, ballot and select. Three ballots, the
// inversion and the dropped comparison make 1 + 12 + 12 + 1 + 12 = 38, hence %0 to %37.
TEST_F(WarpEmitterTests, BallotOnlyAndInvertedSource) {
    uint64_t word = Word(InstForm::Vote,
                         {{"Rd", 4}, {"VPd", PT}, {"SrcPred", 1}, {"SrcPredInv", true}, {"VoteMode", VoteMode::All}});
    EXPECT_EQ(EmitWith(128, word),
              "  %0 = BitwiseNot p1\n"
              "  %1 = Load<Input> c0x0000001C\n"
              "  %2 = ShiftRightU32 %1, c0x00000005\n"
              "  %3 = Ballot %0\n"
              "  %4 = CompareEqual %2, c0x00000001\n"
              "  %5 = Ballot#1 %0\n"
              "  %6 = ConditionalSelect %4, %5, %3\n"
              "  %7 = CompareEqual %2, c0x00000002\n"
              "  %8 = Ballot#2 %0\n"
              "  %9 = ConditionalSelect %7, %8, %6\n"
              "  %10 = CompareEqual %2, c0x00000003\n"
              "  %11 = Ballot#3 %0\n"
              "  %12 = ConditionalSelect %10, %11, %9\n"
              // The vote into PT is built and dropped.
              "  %13 = Load<Input> c0x0000001C\n"
              "  %14 = ShiftRightU32 %13, c0x00000005\n"
              "  %15 = Ballot c0xFFFFFFFF\n"
              "  %16 = CompareEqual %14, c0x00000001\n"
              "  %17 = Ballot#1 c0xFFFFFFFF\n"
              "  %18 = ConditionalSelect %16, %17, %15\n"
              "  %19 = CompareEqual %14, c0x00000002\n"
              "  %20 = Ballot#2 c0xFFFFFFFF\n"
              "  %21 = ConditionalSelect %19, %20, %18\n"
              "  %22 = CompareEqual %14, c0x00000003\n"
              "  %23 = Ballot#3 c0xFFFFFFFF\n"
              "  %24 = ConditionalSelect %22, %23, %21\n"
              "  %25 = CompareEqual %12, %24\n"
              "  %26 = Load<Input> c0x0000001C\n"
              "  %27 = ShiftRightU32 %26, c0x00000005\n"
              "  %28 = Ballot %0\n"
              "  %29 = CompareEqual %27, c0x00000001\n"
              "  %30 = Ballot#1 %0\n"
              "  %31 = ConditionalSelect %29, %30, %28\n"
              "  %32 = CompareEqual %27, c0x00000002\n"
              "  %33 = Ballot#2 %0\n"
              "  %34 = ConditionalSelect %32, %33, %31\n"
              "  %35 = CompareEqual %27, c0x00000003\n"
              "  %36 = Ballot#3 %0\n"
              "  %37 = ConditionalSelect %35, %36, %34\n"
              "  r4 = Copy %37\n");
}

TEST_F(WarpEmitterTests, VoteModeThreeLogsAndStillWritesTheBallot) {
    // One size takes the host's vote and the other the ballot comparison, and both paths have to
    // reject the mode.
    for (int subgroupSize : {32, 64}) {
        // The check below wants exactly one message, so what the previous pass logged is dropped
        // first.
        accessor.Messages.clear();
        uint64_t word = Word(InstForm::Vote, {{"Rd", 5}, {"VPd", 2}, {"SrcPred", 1}, {"VoteMode", 3}});
        std::string dump = EmitWith(subgroupSize, word);
        EXPECT_EQ(accessor.Messages, std::vector<std::string>{"Invalid vote operation: 3."});
        // p2 must not be written at all: an invalid mode leaves the predicate as it was.
        EXPECT_EQ(dump.find("p2 = "), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Vote"), std::string::npos) << dump;
        // Looks for the copy without its source, since a 64-thread ballot takes five operations
        // and the copied local is then not %0.
        EXPECT_NE(dump.find("r5 = Copy"), std::string::npos) << dump;
    }
    EXPECT_EQ(EmitWith(32, Word(InstForm::Vote, {{"Rd", 5}, {"VPd", 2}, {"SrcPred", 1}, {"VoteMode", 3}})),
              "  %0 = Ballot p1\n"
              "  r5 = Copy %0\n");
}

// The host's subgroup size is asked at each use, so one context follows a changed answer.
TEST_F(WarpEmitterTests, SubgroupSizeIsAskedAtEachUse) {
    uint64_t word = Word(InstForm::Vote, {{"Rd", RZ}, {"VPd", 2}, {"SrcPred", 1}, {"VoteMode", VoteMode::All}});
    EXPECT_EQ(EmitWith(32, word), "  %0 = VoteAll p1\n  p2 = Copy %0\n");
    // Make() is not called again here, so the context that was made for 32 threads has to notice
    // the new size.
    accessor.Host.SubgroupSize = 64;
    std::string dump = Emit(word);
    // The second ballot word is needed just above 32 threads, so finding it proves that the new
    // size was used.
    EXPECT_NE(dump.find("Ballot#1 p1"), std::string::npos) << dump;
}

// A shuffle yields two results, the value for Rd and a predicate for LPd. The sizes vary between
// the rows, yet the dumps hold no lane arithmetic: the operands are passed on unchanged.
TEST_F(WarpEmitterTests, ShuffleModesAndOperandForms) {
    struct Case {
        int SubgroupSize;
        bool LaneIsImm;
        bool MaskIsImm;
        int Mode;
        std::string Expected;
    };
    // Four rows cover the four modes and the four pairings of register and immediate once each,
    // not their sixteen combinations. The immediates fill their fields: 0x15 is 10101 in five bits
    // and 0x1C03 is 1110000000011 in thirteen, so a field read one bit short at either end changes
    // the dump.
    const Case cases[] = {
        {32, false, false, 0,
         "  %0, %1 = Shuffle r1, r2, r3\n"
         "  r5 = Copy %0\n"
         "  p2 = Copy %1\n"},
        {64, false, true, 1,
         "  %0, %1 = ShuffleUp r1, r2, c0x00001C03\n"
         "  r5 = Copy %0\n"
         "  p2 = Copy %1\n"},
        {128, true, false, 2,
         "  %0, %1 = ShuffleDown r1, c0x00000015, r3\n"
         "  r5 = Copy %0\n"
         "  p2 = Copy %1\n"},
        // Both immediates: lane bits 20..24, mask bits 34..46.
        {32, true, true, 3,
         "  %0, %1 = ShuffleXor r1, c0x00000015, c0x00001C03\n"
         "  r5 = Copy %0\n"
         "  p2 = Copy %1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode));
        uint64_t word;
        if (c.LaneIsImm && c.MaskIsImm) {
            word = Word(InstForm::Shfl, {{"Rd", 5},
                                         {"Ra", 1},
                                         {"LaneIsImm", true},
                                         {"LaneImm", 0x15},
                                         {"MaskIsImm", true},
                                         {"MaskImm", 0x1C03},
                                         {"Mode", c.Mode},
                                         {"LPd", 2}});
        } else if (c.LaneIsImm) {
            word = Word(InstForm::Shfl, {{"Rd", 5},
                                         {"Ra", 1},
                                         {"LaneIsImm", true},
                                         {"LaneImm", 0x15},
                                         {"Rc", 3},
                                         {"Mode", c.Mode},
                                         {"LPd", 2}});
        } else if (c.MaskIsImm) {
            word = Word(InstForm::Shfl, {{"Rd", 5},
                                         {"Ra", 1},
                                         {"Rb", 2},
                                         {"MaskIsImm", true},
                                         {"MaskImm", 0x1C03},
                                         {"Mode", c.Mode},
                                         {"LPd", 2}});
        } else {
            word = Word(InstForm::Shfl, {{"Rd", 5}, {"Ra", 1}, {"Rb", 2}, {"Rc", 3}, {"Mode", c.Mode}, {"LPd", 2}});
        }
        EXPECT_EQ(EmitWith(c.SubgroupSize, word), c.Expected);
    }
    // The zero register and PT as destinations take nothing.
    uint64_t discarded = Word(InstForm::Shfl, {{"Rd", RZ}, {"Ra", 1}, {"Rb", 2}, {"Rc", 3}, {"LPd", PT}});
    // Mode was not given and the dump shows Shuffle, so a field left out reads as mode 0. The
    // operation itself stays although both of its results are dropped.
    EXPECT_EQ(EmitWith(32, discarded), "  %0, %1 = Shuffle r1, r2, r3\n");
}

TEST_F(WarpEmitterTests, SwizzleAddWithAndWithoutFlags) {
    // Nothing here depends on the subgroup size, so the three hosts must give the same text.
    for (int subgroupSize : {32, 64, 128}) {
        SCOPED_TRACE(subgroupSize);
        EXPECT_EQ(
            EmitWith(subgroupSize, Word(InstForm::Fswzadd, {{"Rd", 5}, {"Ra", 1}, {"Rb", 2}, {"SwizzleMask", 0xE4}})),
            "  %0 = SwizzleAdd r1, r2, c0x000000E4\n"
            "  r5 = Copy %0\n");
    }
    // The flags are taken from r5 and not from %0, so the copy has to come first. f0 is set when
    // the result equals zero and f1 when it is below zero: a result of -2.0 gives f0 false and f1
    // true.
    EXPECT_EQ(EmitWith(32, Word(InstForm::Fswzadd,
                                {{"Rd", 5}, {"Ra", 1}, {"Rb", 2}, {"SwizzleMask", 0x1B}, {"WriteCC", true}})),
              "  %0 = SwizzleAdd r1, r2, c0x0000001B\n"
              "  r5 = Copy %0\n"
              "  %1 = CompareEqual.FP32 r5, c0x00000000\n"
              "  f0 = Copy %1\n"
              "  %2 = CompareLess.FP32 r5, c0x00000000\n"
              "  f1 = Copy %2\n");
}

} // namespace
} // namespace Ferrow::Tests
