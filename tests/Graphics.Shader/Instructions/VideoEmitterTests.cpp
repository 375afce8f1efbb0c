// VMAD, VMNMX and VSETP through the IR evaluator against a scalar model that computes each
// result from the exact values of the selected lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "IntegerEmitterFixture.h"

namespace Ferrow::Tests {
namespace {

// The evaluator holds a predicate as a full word: the tests feed P1 and compare P2 and P3 with
// either this value or 0.
constexpr uint32_t True = 0xFFFFFFFFu;

// The conversion wraps modulo 2^32, so a negative expected value can be written as such: U32Of(-4)
// is 0xFFFFFFFC.
constexpr uint32_t U32Of(int32_t value) { return static_cast<uint32_t>(value); }

// One video instruction's operand choices; B is a register when BVideo is set, else Imm16.
struct VideoOp {
    // Bit 3 makes the lane signed. The low three bits pick it: 0 to 3 a byte, 4 and 5 a half word,
    // 6 and 7 the whole register.
    int ASelect = 6;
    // Encoded like ASelect, but with an immediate B only the sign bit counts; the lane bits are
    // ignored.
    int BSelect = 6;
    bool BVideo = true;
    // Read as 0 to 65535, or as a 16-bit two's complement number when BSelect has bit 3 set.
    uint32_t Imm16 = 0;
    int Mode = 0;  // VMAD product mode, VMNMX merge operation, VSETP comparison
    int Shift = 0; // VMAD shift field, VSETP combining operation
    bool Sat = false;
    // Set picks the maximum, clear the minimum.
    bool Mn = false;
    // VMNMX only: set treats the destination as signed, which decides both the direction of the
    // clamp and how merge operations 5 and 6 compare with C.
    bool DFormat = false;
};

// ---- The scalar model ----

bool SelectSigned(int select) { return (select & 8) != 0; }
bool SelectWhole(int select) { return (select & 7) >= 6; }

// Returns the lane as an exact 64-bit number, so that signed and unsigned operands can later be
// compared or multiplied without conversion. For reg 0xFF7F80FE, select 8 takes byte 0xFE = 254
// and returns -2, while select 0 returns 254.
int64_t Lane(uint32_t reg, int select) {
    bool isSigned = SelectSigned(select);
    int kind = select & 7;
    // Whole words must leave here: the formulas below would shift a 32-bit value by 32, which is
    // undefined.
    if (kind >= 6) return isSigned ? static_cast<int64_t>(static_cast<int32_t>(reg)) : static_cast<int64_t>(reg);
    int width = kind < 4 ? 8 : 16;
    int shift = kind < 4 ? 8 * kind : 16 * (kind - 4);
    int64_t bits = (reg >> shift) & ((1u << width) - 1);
    // Sign extension by arithmetic: a lane whose top bit is set stands for its value less 2^width,
    // for example 0x80 in a byte gives 128 - 256 = -128.
    if (isSigned && (bits >> (width - 1)) != 0) bits -= int64_t{1} << width;
    return bits;
}

// The operands as exact numbers, with the facts about their selects that the values no longer
// show: 5 may come from a signed byte or an unsigned word, and the models treat these differently.
struct ModelOperands {
    int64_t A, B;
    bool ASigned, BSigned;
    bool AWhole, BWhole;
};

// Shared by all three models, so that lane extraction and immediate handling follow one rule. The
// b argument is ignored when BVideo is clear.
ModelOperands Operands(const VideoOp& op, uint32_t a, uint32_t b) {
    ModelOperands m{};
    m.A = Lane(a, op.ASelect);
    m.ASigned = SelectSigned(op.ASelect);
    m.AWhole = SelectWhole(op.ASelect);
    m.BSigned = SelectSigned(op.BSelect);
    if (op.BVideo) {
        m.B = Lane(b, op.BSelect);
        m.BWhole = SelectWhole(op.BSelect);
    } else {
        // The cast to int16_t gives the sign: 0xFFFE becomes -2 when B is signed and stays 65534
        // otherwise.
        m.B = m.BSigned ? static_cast<int16_t>(op.Imm16) : static_cast<int64_t>(op.Imm16);
        // An immediate is never a whole word, whatever the low bits of BSelect say. VMAD's
        // signedness and VSETP's mismatch rule both depend on this.
        m.BWhole = false;
    }
    return m;
}

// The exact product plus or minus C, kept in a 64-bit accumulator that the signedness of the
// instruction reads for the shift and the saturation.
uint32_t ModelVmad(const VideoOp& op, uint32_t a, uint32_t b, uint32_t c) {
    ModelOperands m = Operands(op, a, b);
    // Two unsigned words can give a product close to 2^64, which int64_t cannot hold, so the sum
    // is built in 128 bits and only then cut to 64.
    __int128 value = static_cast<__int128>(m.A) * m.B;
    // The product modes are 0 for A*B + C, 1 for A*B - C, 2 for C - A*B and 3 for A*B + C + 1. C
    // is always widened as unsigned, before any negation.
    if (op.Mode == 2) value = -value;
    value += op.Mode == 1 ? -static_cast<__int128>(c) : static_cast<__int128>(c);
    if (op.Mode == 3) value += 1;
    uint64_t acc = static_cast<uint64_t>(value);

    // A signed whole word or a negating mode makes the accumulator signed. A signed byte or half
    // word alone does not: its negative product is then read as a large unsigned number, which
    // changes what the shift brings in and which clamp applies.
    bool isSigned = (m.AWhole && m.ASigned) || (m.BWhole && m.BSigned) || op.Mode == 1 || op.Mode == 2;
    // Shift field 3 shifts by nothing, like 0.
    int shift = op.Shift == 1 ? 7 : op.Shift == 2 ? 15 : 0;
    // With at most 15 places shifted, the low word is the same for both kinds of shift. The kind
    // matters only for the high word, which the saturation below examines.
    acc = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(acc) >> shift) : acc >> shift;

    if (op.Sat) {
        int64_t s = static_cast<int64_t>(acc);
        if (isSigned) {
            if (s > INT32_MAX) return 0x7FFFFFFF;
            if (s < INT32_MIN) return 0x80000000;
        } else if ((acc >> 32) != 0) {
            // Reached when the unsigned accumulator does not fit 32 bits. A set top bit counts as
            // negative and gives 0: -1 * 256 unshifted clamps to 0. Shifted right by 7, the same
            // product has a clear top bit and clamps to 0xFFFFFFFF.
            return s < 0 ? 0 : 0xFFFFFFFF;
        }
    }
    return static_cast<uint32_t>(acc);
}

// Works in three steps whose order matters: choose the exact minimum or maximum, clamp it to the
// destination's signedness, then merge it with C. The merge sees the clamped value.
uint32_t ModelVmnmx(const VideoOp& op, uint32_t a, uint32_t b, uint32_t c) {
    ModelOperands m = Operands(op, a, b);
    int64_t exact = op.Mn ? std::max(m.A, m.B) : std::min(m.A, m.B);
    // A maximum of mixed operands is never negative, a minimum never above the signed range.
    bool isSigned = m.ASigned == m.BSigned ? m.ASigned : !op.Mn;
    // No information is lost here, because isSigned tells how to read the bits: -5 becomes
    // 0xFFFFFFFB with isSigned set, while a maximum of 0x80000000 keeps its bits with isSigned
    // clear.
    uint32_t r = static_cast<uint32_t>(exact);
    if (op.Sat) {
        // A clamp is needed only when result and destination differ in signedness. A signed
        // destination caps an unsigned result at 0x7FFFFFFF; an unsigned one raises a negative
        // result to 0.
        if (op.DFormat && !isSigned) r = std::min(r, 0x7FFFFFFFu);
        if (!op.DFormat && isSigned) r = static_cast<uint32_t>(std::max(static_cast<int32_t>(r), 0));
    }
    auto s = [](uint32_t v) { return static_cast<int32_t>(v); };
    // Operations 0 to 3 replace one half word or byte of C with the low bits of r and drop the
    // rest of r. Operation 4 adds modulo 2^32, 5 and 6 take a second minimum or maximum with C,
    // and 7 ignores C.
    switch (op.Mode) {
    case 0: return (c & 0x0000FFFFu) | (r << 16);
    case 1: return (c & 0xFFFF0000u) | (r & 0xFFFFu);
    case 2: return (c & 0xFFFFFF00u) | (r & 0xFFu);
    case 3: return (c & 0xFF00FFFFu) | ((r & 0xFFu) << 16);
    case 4: return r + c;
    case 5: return op.DFormat ? static_cast<uint32_t>(std::min(s(r), s(c))) : std::min(r, c);
    case 6: return op.DFormat ? static_cast<uint32_t>(std::max(s(r), s(c))) : std::max(r, c);
    default: return r;
    }
}

// Yields the bare comparison, before any predicate is combined with it. Callers derive both
// destination predicates from this one result.
bool ModelVsetpComparison(const VideoOp& op, uint32_t a, uint32_t b) {
    ModelOperands m = Operands(op, a, b);
    // A whole word of one signedness against a lane of the other has no 32-bit comparison.
    if (m.ASigned != m.BSigned && (m.AWhole || m.BWhole)) return false;
    // The mode is a bit set: 1 accepts less, 2 equal, 4 greater. So 3 is less or equal, 5 is not
    // equal and 6 is greater or equal.
    switch (op.Mode) {
    case 1: return m.A < m.B;
    case 2: return m.A == m.B;
    case 3: return m.A <= m.B;
    case 4: return m.A > m.B;
    case 5: return m.A != m.B;
    case 6: return m.A >= m.B;
    // Mode 7 is true only for operands that passed the signedness check above; a mismatched pair
    // yields false here too.
    case 7: return true;
    default: return false;
    }
}

// Here p is the source predicate after any inversion, so callers pass p != inv. Field value 3
// ignores it and passes x through.
bool Combine(int boolOp, bool x, bool p) {
    switch (boolOp) {
    case 0: return x && p;
    case 1: return x || p;
    case 2: return x != p;
    default: return x;
    }
}

// ---- Emission ----

class VideoEmitterTests : public IntegerEmitterFixture {
protected:
    // R1 = A, R2 = B, R3 = C, result in R4.
    void EmitVmad(const VideoOp& op) {
        // One emission serves many runs: the tests emit an instruction once and then evaluate it
        // with several sets of register values.
        Reset();
        if (op.BVideo) {
            Emit(InstForm::Vmad, {{"Rd", 4},
                                  {"Ra", 1},
                                  {"Rb", 2},
                                  {"Rc", 3},
                                  {"ASelect", op.ASelect},
                                  {"BSelect", op.BSelect},
                                  {"BVideo", true},
                                  {"ProductMode", op.Mode},
                                  {"Shift", op.Shift},
                                  {"Sat", op.Sat}});
        } else {
            // Only the sign bit of BSelect is passed on. Random operations may carry any lane bits
            // together with an immediate, and the model ignores those bits as well.
            Emit(InstForm::Vmad, {{"Rd", 4},
                                  {"Ra", 1},
                                  {"Imm16", op.Imm16},
                                  {"BSelect", op.BSelect & 8},
                                  {"Rc", 3},
                                  {"ASelect", op.ASelect},
                                  {"ProductMode", op.Mode},
                                  {"Shift", op.Shift},
                                  {"Sat", op.Sat}});
        }
    }

    void EmitVmnmx(const VideoOp& op) {
        Reset();
        if (op.BVideo) {
            Emit(InstForm::Vmnmx, {{"Rd", 4},
                                   {"Ra", 1},
                                   {"Rb", 2},
                                   {"Rc", 3},
                                   {"ASelect", op.ASelect},
                                   {"BSelect", op.BSelect},
                                   {"BVideo", true},
                                   {"MergeOp", op.Mode},
                                   {"Sat", op.Sat},
                                   {"Mn", op.Mn},
                                   {"DFormat", op.DFormat}});
        } else {
            Emit(InstForm::Vmnmx, {{"Rd", 4},
                                   {"Ra", 1},
                                   {"Imm16", op.Imm16},
                                   {"BSelect", op.BSelect & 8},
                                   {"Rc", 3},
                                   {"ASelect", op.ASelect},
                                   {"MergeOp", op.Mode},
                                   {"Sat", op.Sat},
                                   {"Mn", op.Mn},
                                   {"DFormat", op.DFormat}});
        }
    }

    // Source predicate P1, destinations P2 (the comparison) and P3 (its inverse).
    void EmitVsetp(const VideoOp& op, bool srcPredInv) {
        Reset();
        if (op.BVideo) {
            // VSETP reuses two VideoOp fields: Mode carries the comparison and Shift the combining
            // operation.
            Emit(InstForm::Vsetp, {{"Pd", 2},
                                   {"Pdn", 3},
                                   {"Ra", 1},
                                   {"Rb", 2},
                                   {"ASelect", op.ASelect},
                                   {"BSelect", op.BSelect},
                                   {"BVideo", true},
                                   {"VComp", op.Mode},
                                   {"BoolOp", op.Shift},
                                   {"SrcPred", 1},
                                   {"SrcPredInv", srcPredInv}});
        } else {
            Emit(InstForm::Vsetp, {{"Pd", 2},
                                   {"Pdn", 3},
                                   {"Ra", 1},
                                   {"Imm16", op.Imm16},
                                   {"BSelect", op.BSelect & 8},
                                   {"ASelect", op.ASelect},
                                   {"VComp", op.Mode},
                                   {"BoolOp", op.Shift},
                                   {"SrcPred", 1},
                                   {"SrcPredInv", srcPredInv}});
        }
    }

    // Evaluates the instruction emitted last, so EmitVmad or EmitVmnmx must come first. VSETP
    // tests call Run themselves because they set and read predicates.
    uint32_t Result(uint32_t a, uint32_t b, uint32_t c) { return Run({{R(1), a}, {R(2), b}, {R(3), c}})[R(4)]; }

    // Values are printed in decimal. VSETP has no C operand, so its callers pass 0 for c.
    static std::string Describe(const VideoOp& op, uint32_t a, uint32_t b, uint32_t c) {
        return "asel " + std::to_string(op.ASelect) + " bsel " + std::to_string(op.BSelect) + " bvideo " +
               std::to_string(op.BVideo) + " imm " + std::to_string(op.Imm16) + " mode " + std::to_string(op.Mode) +
               " shift " + std::to_string(op.Shift) + " sat " + std::to_string(op.Sat) + " mn " +
               std::to_string(op.Mn) + " dfmt " + std::to_string(op.DFormat) + " a " + std::to_string(a) + " b " +
               std::to_string(b) + " c " + std::to_string(c);
    }
};

// Mostly the limits of signed and unsigned bytes, half words and words. 0xFF7F80FE differs in
// every byte, so a wrongly chosen lane shows. The random test indexes this list with pick(16), so
// it must keep at least 16 entries.
const std::vector<uint32_t>& EdgeWords() {
    static const std::vector<uint32_t> words{0,          1,          2,          0x7F,       0x80,       0xFF,
                                             0x7FFF,     0x8000,     0xFFFF,     0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                             0x80808080, 0x7F7F7F7F, 0xFF7F80FE, 0x00018000};
    return words;
}

// 0x0600 and 0xF6FF hold 0b110 in bits 8 to 10, the lane code of a whole word, to catch immediate
// bits being taken for a select.
const std::vector<uint32_t> EdgeImmediates{0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x0600, 0xF6FF};

// The operand configurations every edge-value test walks: every pair of selects with a register
// B, and an immediate B of each signedness against every A select.
std::vector<VideoOp> SelectPairs() {
    // Gives 16 * (16 + 7 * 2) = 480 operations. Mode, Shift and the flags keep their defaults; the
    // tests fill them in on their own copies.
    std::vector<VideoOp> ops;
    for (int aSel = 0; aSel < 16; aSel++) {
        for (int bSel = 0; bSel < 16; bSel++) ops.push_back({.ASelect = aSel, .BSelect = bSel});
        for (uint32_t imm : EdgeImmediates) {
            for (int bSigned : {0, 8}) {
                ops.push_back({.ASelect = aSel, .BSelect = bSigned, .BVideo = false, .Imm16 = imm});
            }
        }
    }
    return ops;
}

TEST_F(VideoEmitterTests, VmadMatchesTheModelOverEdgeValues) {
    const std::vector<uint32_t>& words = EdgeWords();
    int round = 0;
    for (VideoOp op : SelectPairs()) {
        for (int mode = 0; mode < 4; mode++) {
            for (int shift = 0; shift < 4; shift++) {
                op.Mode = mode;
                op.Shift = shift;
                op.Sat = (round++ & 1) != 0;
                EmitVmad(op);
                // A spread of value triples, different for each configuration.
                for (size_t i = 0; i < 6; i++) {
                    // The strides 7, 5 and 3 share no factor with the 16 words, so each operand
                    // takes six different words in the loop. Dividing round by 3 and 7 moves the
                    // starting points at different speeds, which varies the pairings.
                    uint32_t a = words[(i * 7 + static_cast<size_t>(round)) % words.size()];
                    uint32_t b = words[(i * 5 + static_cast<size_t>(round) / 3) % words.size()];
                    uint32_t c = words[(i * 3 + static_cast<size_t>(round) / 7) % words.size()];
                    // ASSERT_EQ ends the test at the first mismatch, so one fault does not print
                    // thousands of failures.
                    ASSERT_EQ(Result(a, b, c), ModelVmad(op, a, b, c)) << Describe(op, a, b, c);
                }
            }
        }
    }
}

TEST_F(VideoEmitterTests, VmnmxMatchesTheModelOverEdgeValues) {
    const std::vector<uint32_t>& words = EdgeWords();
    int round = 0;
    for (VideoOp op : SelectPairs()) {
        for (int merge = 0; merge < 8; merge++) {
            op.Mode = merge;
            op.Mn = (round & 1) != 0;
            op.Sat = (round & 2) != 0;
            op.DFormat = (round & 4) != 0;
            round++;
            EmitVmnmx(op);
            for (size_t i = 0; i < 6; i++) {
                uint32_t a = words[(i * 7 + static_cast<size_t>(round)) % words.size()];
                uint32_t b = words[(i * 5 + static_cast<size_t>(round) / 3) % words.size()];
                uint32_t c = words[(i * 3 + static_cast<size_t>(round) / 7) % words.size()];
                ASSERT_EQ(Result(a, b, c), ModelVmnmx(op, a, b, c)) << Describe(op, a, b, c);
            }
        }
    }
}

TEST_F(VideoEmitterTests, VsetpMatchesTheModelOverEdgeValues) {
    const std::vector<uint32_t>& words = EdgeWords();
    int round = 0;
    for (VideoOp op : SelectPairs()) {
        for (int comparison = 0; comparison < 8; comparison++) {
            op.Mode = comparison;
            op.Shift = round & 3;
            bool inv = (round & 4) != 0;
            round++;
            EmitVsetp(op, inv);
            for (size_t i = 0; i < 6; i++) {
                uint32_t a = words[(i * 7 + static_cast<size_t>(round)) % words.size()];
                uint32_t b = words[(i * 5 + static_cast<size_t>(round) / 3) % words.size()];
                // Alternates within the loop, so each emitted instruction runs with P1 both clear
                // and set.
                bool p = (i & 1) != 0;
                Registers out = Run({{R(1), a}, {R(2), b}, {P(1), p ? True : 0}});
                bool cmp = ModelVsetpComparison(op, a, b);
                ASSERT_EQ(out[P(2)], Combine(op.Shift, cmp, p != inv) ? True : 0) << Describe(op, a, b, 0);
                // P3 combines the inverted comparison with the same predicate; it is not the
                // inverse of P2. With AND and a false predicate, both are 0.
                ASSERT_EQ(out[P(3)], Combine(op.Shift, !cmp, p != inv) ? True : 0) << Describe(op, a, b, 0);
            }
        }
    }
}

TEST_F(VideoEmitterTests, RandomOperandsMatchTheModel) {
    // The fixed seed makes the sequence repeatable, so a failure comes back on the next run.
    // Adding, removing or reordering draws changes every later case.
    std::mt19937 rng(2113);
    auto pick = [&](uint32_t n) { return static_cast<int>(rng() % n); };
    for (int i = 0; i < 10000; i++) {
        // Fields are drawn independently, so settings that the walks above derive from the round
        // counter also meet in other combinations.
        VideoOp op{.ASelect = pick(16),
                   .BSelect = pick(16),
                   .BVideo = pick(4) != 0,
                   .Imm16 = static_cast<uint32_t>(rng() & 0xFFFF),
                   .Mode = 0,
                   .Shift = pick(4),
                   .Sat = pick(2) != 0,
                   .Mn = pick(2) != 0,
                   .DFormat = pick(2) != 0};
        // Narrow lanes often, so that bytes and half words meet their edges too.
        uint32_t a = pick(3) == 0 ? EdgeWords()[static_cast<size_t>(pick(16))] : static_cast<uint32_t>(rng());
        uint32_t b = pick(3) == 0 ? EdgeWords()[static_cast<size_t>(pick(16))] : static_cast<uint32_t>(rng());
        uint32_t c = static_cast<uint32_t>(rng());
        // The three instructions take turns. Mode is drawn inside each branch because VMAD has
        // four product modes, while the other two take eight values.
        switch (i % 3) {
        case 0:
            op.Mode = pick(4);
            EmitVmad(op);
            ASSERT_EQ(Result(a, b, c), ModelVmad(op, a, b, c)) << Describe(op, a, b, c);
            break;
        case 1:
            op.Mode = pick(8);
            EmitVmnmx(op);
            ASSERT_EQ(Result(a, b, c), ModelVmnmx(op, a, b, c)) << Describe(op, a, b, c);
            break;
        default: {
            op.Mode = pick(8);
            bool inv = pick(2) != 0;
            bool p = pick(2) != 0;
            EmitVsetp(op, inv);
            Registers out = Run({{R(1), a}, {R(2), b}, {P(1), p ? True : 0}});
            bool cmp = ModelVsetpComparison(op, a, b);
            ASSERT_EQ(out[P(2)], Combine(op.Shift, cmp, p != inv) ? True : 0) << Describe(op, a, b, 0);
            ASSERT_EQ(out[P(3)], Combine(op.Shift, !cmp, p != inv) ? True : 0) << Describe(op, a, b, 0);
            break;
        }
        }
    }
}

// Known answers, independent of the model, for the cases it is easiest to get wrong.
TEST_F(VideoEmitterTests, KnownAnswers) {
    constexpr int U8B0 = 0, U16H0 = 4, U32 = 6, S8B0 = 8, S32 = 14;
    struct Case {
        const char* What;
        char Form; // 'a' VMAD, 'm' VMNMX
        VideoOp Op;
        // Raw register words, before lane selection. B has no effect when Op uses an immediate.
        uint32_t A, B, C;
        uint32_t Expected;
    };
    // The first case expects 2 * 3 - 1 = 5. Were only the low word of C negated, the sum would be
    // 6 + 0xFFFFFFFF = 0x100000005 and would clamp to 0x7FFFFFFF. The shifted byte case is -1 *
    // 256 = -256, and -256 >> 7 = -2, or 0xFFFFFFFE. The signed immediate case is 7 * -2 + 1 =
    // -13.
    const Case cases[] = {
        {"C negated reaches the high word before saturation",
         'a',
         {.ASelect = S32, .BSelect = S32, .Mode = 1, .Sat = true},
         2,
         3,
         1,
         5},
        {"C negated below zero", 'a', {.ASelect = S32, .BSelect = S32, .Mode = 1, .Sat = true}, 2, 3, 10, U32Of(-4)},
        {"product negated plus C", 'a', {.ASelect = S32, .BSelect = S32, .Mode = 2}, 2, 3, 10, 4},
        {"plus one", 'a', {.ASelect = U32, .BSelect = U32, .Mode = 3}, 2, 3, 10, 17},
        {"unsigned saturation of a wide product",
         'a',
         {.ASelect = U32, .BSelect = U32, .Sat = true},
         0x10000,
         0x10000,
         0,
         0xFFFFFFFF},
        {"signed byte times unsigned half word, shifted right by 7",
         'a',
         {.ASelect = S8B0, .BSelect = U16H0, .Shift = 1},
         0xFF,
         0x0100,
         0,
         0xFFFFFFFE},
        {"signed immediate",
         'a',
         {.ASelect = S32, .BSelect = 8, .BVideo = false, .Imm16 = 0xFFFE},
         7,
         0,
         1,
         U32Of(-13)},
        {"max of signed -5 and unsigned 3",
         'm',
         {.ASelect = S32, .BSelect = U32, .Mode = 7, .Mn = true},
         U32Of(-5),
         3,
         0,
         3},
        {"min of signed -5 and unsigned 3",
         'm',
         {.ASelect = S32, .BSelect = U32, .Mode = 7},
         U32Of(-5),
         3,
         0,
         U32Of(-5)},
        {"max of signed 5 and unsigned 0x80000000",
         'm',
         {.ASelect = S32, .BSelect = U32, .Mode = 7, .Mn = true},
         5,
         0x80000000,
         0,
         0x80000000},
        {"min of signed 5 and unsigned 0x80000000",
         'm',
         {.ASelect = S32, .BSelect = U32, .Mode = 7},
         5,
         0x80000000,
         0,
         5},
        {"merge into the low half word",
         'm',
         {.ASelect = U32, .BSelect = U32, .Mode = 1, .Mn = true},
         0x12345678,
         0x1,
         0xAAAABBBB,
         0xAAAA5678},
        {"merge into the high half word",
         'm',
         {.ASelect = U32, .BSelect = U32, .Mode = 0, .Mn = true},
         0x12345678,
         0x1,
         0xAAAABBBB,
         0x5678BBBB},
        {"merge into byte 2",
         'm',
         {.ASelect = U8B0, .BSelect = U8B0, .Mode = 3, .Mn = true},
         0x12,
         0x34,
         0xAAAAAAAA,
         0xAA34AAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Form == 'a') {
            EmitVmad(c.Op);
        } else {
            EmitVmnmx(c.Op);
        }
        // EXPECT_EQ lets the remaining cases run after a failure, and the trace above names the
        // case that failed.
        EXPECT_EQ(Result(c.A, c.B, c.C), c.Expected);
    }
}

TEST_F(VideoEmitterTests, VsetpKnownAnswers) {
    constexpr int U8B0 = 0, U32 = 6, S8B0 = 8;
    constexpr int Lt = 1, Ge = 6, T = 7;
    constexpr int And = 0, Or = 1;
    // An unsigned word against a signed byte: false for every relation, the inverse true.
    for (int comparison = 0; comparison < 8; comparison++) {
        EmitVsetp({.ASelect = U32, .BSelect = S8B0, .Mode = comparison, .Shift = And}, false);
        // 1 is less than 2 as plain numbers, so a result of 0 for comparison 1 shows that the
        // signedness mismatch decides, not the values.
        Registers out = Run({{R(1), 1}, {R(2), 2}, {P(1), True}});
        EXPECT_EQ(out[P(2)], 0u) << comparison;
        EXPECT_EQ(out[P(3)], True) << comparison;
    }
    // The immediate's bits under BSelect (here 0b110, a whole word) do not make it a word.
    EmitVsetp({.ASelect = U8B0, .BSelect = 8, .BVideo = false, .Imm16 = 0x0600, .Mode = Lt, .Shift = And}, false);
    // The unsigned byte 5 is below 0x0600 = 1536, so the answer is true. Taken as a signed whole
    // word, B would mismatch the unsigned A and give false.
    Registers lt = Run({{R(1), 5}, {P(1), True}});
    EXPECT_EQ(lt[P(2)], True);
    EXPECT_EQ(lt[P(3)], 0u);
    // A signed byte against an unsigned byte compares the values: -1 < 0x80.
    EmitVsetp({.ASelect = S8B0, .BSelect = U8B0, .Mode = Ge, .Shift = Or}, true);
    // -1 >= 128 is false and the inverted predicate is false, so the OR leaves P2 at 0, while P3
    // gets the inverted comparison, which is true.
    Registers ge = Run({{R(1), 0xFF}, {R(2), 0x80}, {P(1), True}});
    EXPECT_EQ(ge[P(2)], 0u);
    EXPECT_EQ(ge[P(3)], True);
    EmitVsetp({.ASelect = U32, .BSelect = U32, .Mode = T, .Shift = And}, true);
    EXPECT_EQ(Run({{R(1), 0}, {R(2), 0}, {P(1), True}})[P(2)], 0u) << "true AND an inverted true predicate";
}

} // namespace
} // namespace Ferrow::Tests
