/*
 * Checks the shared ALU emit helpers both by the exact IR they append, compared as dump text, and
 * by the values that IR gives when evaluated. A typical case emits over register operands, copies
 * the result to a spare register, runs the context and compares that register with ordinary C++
 * arithmetic. Emitted operations pile up in one context, so looping cases call Reset before they
 * emit. The integer range helpers take no context and are checked by their return values and
 * exceptions.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Instructions::InstEmitAluHelper;
using Graphics::Shader::Decoders::BoolOp;
using Graphics::Shader::Decoders::IDstFmt;
using Graphics::Shader::Decoders::ISrcDstFmt;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;
using Graphics::Shader::Decoders::VectorSelect;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::IrDump;
namespace Insts = Graphics::Shader::Translation::EmitterContextInsts;
namespace OperandHelper = Graphics::Shader::IntermediateRepresentation::OperandHelper;

// These are keys into the evaluator's register map, while Gpr(index) makes the operand that names
// the same register in emitted code. The flags are f0 for zero and f1 for negative, as the dumps
// below show.
const Register R0(0, RegisterType::Gpr);
const Register R1(1, RegisterType::Gpr);
const Register R2(2, RegisterType::Gpr);
const Register R3(3, RegisterType::Gpr);
const Register ZeroFlag(0, RegisterType::Flag);
const Register NegativeFlag(1, RegisterType::Flag);

class InstEmitAluHelperTests : public ::testing::Test {
protected:
    Operand* Gpr(int32_t index) { return OperandHelper::Register(index, RegisterType::Gpr); }
    std::string Dump() const { return IrDump::Of(Ctx().Operations()); }

    // Runs what the context holds over the given registers; returns the register file after.
    std::unordered_map<Register, uint32_t> Run(std::unordered_map<Register, uint32_t> registers) const {
        // A new evaluator each time keeps register values from leaking between cases. Callers
        // index the returned map with [], so a register that is absent from it reads as 0.
        IrEvaluator evaluator;
        evaluator.AddFunction(Ctx().Operations());
        evaluator.Registers = std::move(registers);
        evaluator.Run();
        return evaluator.Registers;
    }

    // A fresh operation list for the next case.
    void Reset() { owned = std::make_unique<Translation::EmitterContext>(); }
    Translation::EmitterContext& Ctx() const { return *owned; }

    // Declaration order matters: members are built top to bottom and destroyed in reverse, so the
    // arena scope is in place before the first context is made and is left only after the last one
    // is gone.
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    std::unique_ptr<Translation::EmitterContext> owned = std::make_unique<Translation::EmitterContext>();
};

TEST_F(InstEmitAluHelperTests, IntegerRanges) {
    // Bounds are 64-bit so that the U32 maximum, 4294967295, and negative minimums fit the same
    // type.
    struct DstCase {
        IDstFmt type;
        int64_t min;
        int64_t max;
    };
    for (const DstCase& c : std::vector<DstCase>{{IDstFmt::U16, 0, 65535},
                                                 {IDstFmt::U32, 0, 4294967295},
                                                 {IDstFmt::S16, -32768, 32767},
                                                 {IDstFmt::S32, INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(GetIntMin(c.type), c.min) << Common::ToString(c.type);
        EXPECT_EQ(GetIntMax(c.type), c.max) << Common::ToString(c.type);
    }
    struct SrcDstCase {
        ISrcDstFmt type;
        int64_t min;
        int64_t max;
    };
    for (const SrcDstCase& c : std::vector<SrcDstCase>{{ISrcDstFmt::U8, 0, 255},
                                                       {ISrcDstFmt::U16, 0, 65535},
                                                       {ISrcDstFmt::U32, 0, 4294967295},
                                                       {ISrcDstFmt::S8, -128, 127},
                                                       {ISrcDstFmt::S16, -32768, 32767},
                                                       {ISrcDstFmt::S32, INT32_MIN, INT32_MAX}}) {
        EXPECT_EQ(GetIntMin(c.type), c.min) << Common::ToString(c.type);
        EXPECT_EQ(GetIntMax(c.type), c.max) << Common::ToString(c.type);
    }

    // Neither the 64-bit formats nor values without an enumerator have a range. For the latter the
    // message shows the bare number, such as "4".
    const std::vector<std::pair<std::function<void()>, std::string>> failures = {
        {[] { GetIntMin(IDstFmt::S64); }, "S64"},
        {[] { GetIntMax(IDstFmt::U64); }, "U64"},
        {[] { GetIntMax(static_cast<IDstFmt>(4)); }, "4"},
        {[] { GetIntMin(static_cast<ISrcDstFmt>(3)); }, "3"},
        {[] { GetIntMax(static_cast<ISrcDstFmt>(7)); }, "7"},
    };
    for (const auto& [call, name] : failures) {
        try {
            call();
            // Reached only when the call returns normally; the failure is recorded and the loop
            // goes on to the next entry.
            ADD_FAILURE() << name << ": no exception";
        } catch (const Common::ArgumentException& e) {
            EXPECT_EQ(e.Message(), "The type \"" + name + "\" is not a supported integer type.");
        }
    }
}

TEST_F(InstEmitAluHelperTests, PredicateCombination) {
    Operand* a = Gpr(0);
    // Operation 3 hands back the first operand itself, so the test compares pointers and expects
    // an empty operation list.
    EXPECT_EQ(GetPredLogicalOp(Ctx(), static_cast<BoolOp>(3), a, Gpr(1)), a);
    EXPECT_TRUE(Ctx().Operations().empty());

    GetPredLogicalOp(Ctx(), BoolOp::And, a, OperandHelper::Constant(-1));
    EXPECT_EQ(Dump(), "  %0 = BitwiseAnd r0, c0xFFFFFFFF\n") << "an always-true operand is not folded";

    // Booleans are 0 or all ones, which lets plain bitwise operations stand for the logical ones.
    const uint32_t T = 0xFFFFFFFF;
    for (int op = 0; op < 4; op++) {
        for (uint32_t x : {0u, T}) {
            for (uint32_t y : {0u, T}) {
                Reset();
                Operand* result = GetPredLogicalOp(Ctx(), static_cast<BoolOp>(op), Gpr(0), Gpr(1));
                // The copy gives every operation an observable result, including operation 3,
                // which emits nothing of its own.
                Insts::Copy(Ctx(), Gpr(2), result);
                uint32_t expected = op == 0 ? (x & y) : op == 1 ? (x | y) : op == 2 ? (x ^ y) : x;
                EXPECT_EQ(Run({{R0, x}, {R1, y}})[R2], expected) << op << " " << x << " " << y;
            }
        }
    }
}

// Computes the expected extension without the emitter. The low three bits of select pick the part:
// 0..3 a byte, 4..5 a half, 6..7 the whole word; bit 3 asks for sign extension. For 0x8180 and
// select 9, the part is byte 1, 0x81 or 129, and sign extension makes it -127.
int32_t ExtendReference(uint32_t value, int select) {
    static const int shifts[] = {0, 8, 16, 24, 0, 16};
    static const int widths[] = {8, 8, 8, 8, 16, 16};
    int kind = select & 7;
    // This return must come before the table lookups, since the tables have entries for kinds 0..5
    // only.
    if (kind >= 6) return static_cast<int32_t>(value);
    uint32_t part = (value >> shifts[kind]) & ((1u << widths[kind]) - 1);
    if (select < 8) return static_cast<int32_t>(part);
    // Narrowing to the part's own width makes its top bit the sign, and the return to int32_t then
    // spreads it.
    return widths[kind] == 8 ? static_cast<int8_t>(part) : static_cast<int16_t>(part);
}

TEST_F(InstEmitAluHelperTests, ExtendSelectsAndExtends) {
    // Results written by hand for the word 0x8180, so these cases do not depend on
    // ExtendReference.
    const std::vector<std::pair<int, int32_t>> examples = {
        {0, 128}, {8, -128}, {1, 129}, {9, -127}, {4, 0x8180}, {12, static_cast<int32_t>(0xFFFF8180)},
    };
    for (const auto& [select, expected] : examples) {
        Reset();
        Insts::Copy(Ctx(), Gpr(1), Extend(Ctx(), Gpr(0), static_cast<VectorSelect>(select)));
        EXPECT_EQ(static_cast<int32_t>(Run({{R0, 0x8180}})[R1]), expected) << select;
    }

    // The fixed seed repeats the same words on every run, so a failure can be reproduced.
    std::mt19937 random(17);
    std::vector<uint32_t> values = {0, 0xFFFFFFFF, 0x80808080, 0x7F7F7F7F, 0x12345678, 0x8000FFFF};
    for (int i = 0; i < 8; i++) values.push_back(random());
    for (int select = 0; select < 16; select++) {
        for (uint32_t value : values) {
            Reset();
            Operand* source = Gpr(0);
            Operand* result = Extend(Ctx(), source, static_cast<VectorSelect>(select));
            // Whole-word selects need no work: the source operand comes back unchanged and nothing
            // is emitted, whether or not the sign bit of select is set.
            if ((select & 7) >= 6) {
                EXPECT_EQ(result, source) << select;
                EXPECT_TRUE(Ctx().Operations().empty()) << select;
                continue;
            }
            Insts::Copy(Ctx(), Gpr(1), result);
            EXPECT_EQ(static_cast<int32_t>(Run({{R0, value}})[R1]), ExtendReference(value, select))
                << "select " << select << " value " << std::hex << value;
        }
    }

    // The shift is emitted even when it is by zero. After it the part sits at bit 0, where
    // unsigned parts are masked and signed ones go through a signed bitfield extract.
    Reset();
    Extend(Ctx(), Gpr(0), VectorSelect::U8B0);
    Extend(Ctx(), Gpr(0), VectorSelect::S16H1);
    EXPECT_EQ(Dump(),
              "  %0 = ShiftRightU32 r0, c0x00000000\n"
              "  %1 = BitwiseAnd %0, c0x000000FF\n"
              "  %2 = ShiftRightU32 r0, c0x00000010\n"
              "  %3 = BitfieldExtractS32 %2, c0x00000000, c0x00000010\n");
}

TEST_F(InstEmitAluHelperTests, IntegerFlags) {
    // With flag setting off nothing is emitted, even when the extended form is asked for.
    SetZnFlags(Ctx(), Gpr(0), false, true);
    EXPECT_TRUE(Ctx().Operations().empty());

    SetZnFlags(Ctx(), Gpr(0), true);
    EXPECT_EQ(Dump(),
              "  %0 = CompareEqual r0, c0x00000000\n"
              "  f0 = Copy %0\n"
              "  %1 = CompareLess r0, c0x00000000\n"
              "  f1 = Copy %1\n");

    const uint32_t T = 0xFFFFFFFF;
    // In the extended form the zero flag stays set only if it was set before and this result is
    // zero too. That lets a wide result be tested word by word, while the negative flag depends on
    // the current word alone.
    struct Case {
        uint32_t result;
        bool extended;
        uint32_t zeroBefore;
        uint32_t zero;
        uint32_t negative;
    };
    // The fifth case shows the chaining: the result is 0, but the earlier flag was clear, so the
    // zero flag stays clear.
    const std::vector<Case> cases = {
        {0, false, 0, T, 0}, {5, false, T, 0, 0}, {0x80000000, false, T, 0, T},
        {0, true, T, T, 0},  {0, true, 0, 0, 0},  {0xFFFFFFFF, true, T, 0, T},
    };
    for (const Case& c : cases) {
        Reset();
        SetZnFlags(Ctx(), Gpr(0), true, c.extended);
        auto registers = Run({{R0, c.result}, {ZeroFlag, c.zeroBefore}});
        EXPECT_EQ(registers[ZeroFlag], c.zero) << c.result << " extended " << c.extended;
        EXPECT_EQ(registers[NegativeFlag], c.negative) << c.result;
    }
}

TEST_F(InstEmitAluHelperTests, FloatFlags) {
    SetFPZnFlags(Ctx(), Gpr(0), false, Instruction::FP64);
    EXPECT_TRUE(Ctx().Operations().empty());

    // The FP64 zero is the FP32 zero widened, made before the tests.
    Operand* value = OperandHelper::Local();
    SetFPZnFlags(Ctx(), value, true, Instruction::FP64);
    EXPECT_EQ(Dump().substr(0, Dump().find('\n')), "  %0 = ConvertFP32ToFP64 c0x00000000");

    // NaN sets both flags, so that N and Z together read as unordered; -0.0 is zero, not negative.
    const uint32_t T = 0xFFFFFFFF;
    struct Case {
        double result;
        uint32_t zero;
        uint32_t negative;
    };
    // Each value is tried in both widths. As FP32, 1e-40 is subnormal and must still count as
    // nonzero, and -3.5e38 is beyond the finite range and becomes -infinity; both keep the same
    // flags as in FP64.
    const std::vector<Case> cases = {{1.0, 0, 0},  {-1.0, 0, T},     {0.0, T, 0},       {-0.0, T, 0},  {NAN, T, T},
                                     {-NAN, T, T}, {INFINITY, 0, 0}, {-INFINITY, 0, T}, {1e-40, 0, 0}, {-3.5e38, 0, T}};
    for (Instruction type : {Instruction::FP32, Instruction::FP64}) {
        for (const Case& c : cases) {
            Reset();
            uint32_t low = 0, high = 0;
            Operand* result = Gpr(0);
            if (type == Instruction::FP64) {
                uint64_t bits = std::bit_cast<uint64_t>(c.result);
                low = static_cast<uint32_t>(bits);
                high = static_cast<uint32_t>(bits >> 32);
                // The evaluator's registers are 32 bits wide, so a double arrives as two words,
                // low in r0 and high in r1, and is packed before the flag tests use it.
                result = Insts::PackDouble2x32(Ctx(), Gpr(0), Gpr(1));
            } else {
                low = std::bit_cast<uint32_t>(static_cast<float>(c.result));
            }
            SetFPZnFlags(Ctx(), result, true, type);
            auto registers = Run({{R0, low}, {R1, high}});
            EXPECT_EQ(registers[ZeroFlag], c.zero) << c.result << " " << Common::ToString(type);
            EXPECT_EQ(registers[NegativeFlag], c.negative) << c.result << " " << Common::ToString(type);
        }
    }
}

TEST_F(InstEmitAluHelperTests, AddWithCarryMatchesWideArithmetic) {
    std::mt19937 random(5);
    std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0xFFFFFFFF, 1}, {5, 3}, {0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 0x80000000}, {0x7FFFFFFF, 1},
    };
    for (int i = 0; i < 16; i++) cases.push_back({random(), random()});

    for (const auto& [a, b] : cases) {
        Reset();
        // AddWithCarry returns the sum and hands the carry operand back through this reference.
        Operand* carry = nullptr;
        Operand* sum = AddWithCarry(Ctx(), Gpr(0), Gpr(1), carry);
        Insts::Copy(Ctx(), Gpr(2), sum);
        Insts::Copy(Ctx(), Gpr(3), carry);
        auto registers = Run({{R0, a}, {R1, b}});
        // Widening one operand first keeps the carry in bit 32. For 0xFFFFFFFF + 1 the wide sum is
        // 0x100000000: the low word is 0 and the carry is 1.
        uint64_t wide = uint64_t{a} + b;
        EXPECT_EQ(registers[R2], static_cast<uint32_t>(wide)) << a << " + " << b;
        EXPECT_EQ(registers[R3], static_cast<uint32_t>(wide >> 32)) << a << " + " << b;
    }

    Reset();
    Operand* carry = nullptr;
    AddWithCarry(Ctx(), Gpr(0), Gpr(1), carry);
    // An unsigned sum is smaller than its operand exactly when it wrapped. The comparison yields
    // all ones, which is -1, so the negation turns it into a carry of 1 that can be added
    // directly.
    EXPECT_EQ(Dump(),
              "  %0 = Add r0, r1\n"
              "  %1 = CompareLessU32 %0, r0\n"
              "  %2 = Negate %1\n");
    EXPECT_EQ(carry, Ctx().Operations()[2]->Dest());
}

TEST_F(InstEmitAluHelperTests, NegateLongMatchesWideArithmetic) {
    std::mt19937_64 random(11);
    // The cases with a zero low word, such as 0 and 1 << 32, make the carry cross into the high
    // word. 0x8000000000000000 is its own negation.
    std::vector<uint64_t> values = {
        1, 0, uint64_t{1} << 32, 0xFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
    for (int i = 0; i < 16; i++) values.push_back(random());

    for (uint64_t value : values) {
        Reset();
        auto [low, high] = NegateLong(Ctx(), Gpr(0), Gpr(1));
        Insts::Copy(Ctx(), Gpr(2), low);
        Insts::Copy(Ctx(), Gpr(3), high);
        auto registers = Run({{R0, static_cast<uint32_t>(value)}, {R1, static_cast<uint32_t>(value >> 32)}});
        // Unsigned subtraction wraps modulo 2^64, so this is well defined for every value, unlike
        // negating the lowest signed number.
        uint64_t negated = uint64_t{0} - value;
        EXPECT_EQ(registers[R2], static_cast<uint32_t>(negated)) << std::hex << value;
        EXPECT_EQ(registers[R3], static_cast<uint32_t>(negated >> 32)) << std::hex << value;
    }

    Reset();
    NegateLong(Ctx(), Gpr(0), Gpr(1));
    // Negation is inversion plus one across two words. Adding one to the inverted low word wraps
    // only if that word was 0xFFFFFFFF, meaning the original low word was 0. For 1 << 32 the low
    // word becomes 0 with a carry of 1, and the high word becomes 0xFFFFFFFE + 1 = 0xFFFFFFFF.
    EXPECT_EQ(Dump(),
              "  %0 = BitwiseNot r0\n"
              "  %1 = BitwiseNot r1\n"
              "  %2 = Add %0, c0x00000001\n"
              "  %3 = CompareLessU32 %2, %0\n"
              "  %4 = Negate %3\n"
              "  %5 = Add %1, %4\n");
}

} // namespace
} // namespace Ferrow::Tests
