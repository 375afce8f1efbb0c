// Every scalar generator family run on the Vulkan device against a C++ reference: each case
// reads up to four words per invocation from one buffer and writes one word to another.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "StructuredProgramBuilder.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"

using namespace Ferrow::Tests;
using Ferrow::Graphics::Shader::IntermediateRepresentation::Instruction;

namespace {

// Also the stride between cases in both buffers, so the index arithmetic in the shader and in the
// final comparison must use the same value.
constexpr int32_t Vectors = 32; // invocations, one input vector each
// Has to equal the size of Words and Nodes, because each input vector is appended whole and read
// back by this stride.
constexpr int32_t InputWords = 4;

using Words = std::array<uint32_t, 4>;

// Exact accepts identical bits only. Float accepts those too, and otherwise falls back to the
// tolerances of the case.
enum class Compare { Exact, Float };

// The standard engine, giving 32-bit words.
struct Rng {
    // One engine feeds all cases in turn, so adding, removing or reordering a case changes the
    // inputs of those after it.
    std::mt19937 engine;
    uint32_t operator()() { return static_cast<uint32_t>(engine()); }
};

// build and reference describe the same calculation twice, once as shader nodes and once in C++,
// over the same four words. inputs must therefore draw only values for which both sides have a
// defined result.
struct ScalarCase {
    std::string name;
    // Builds the operation from the loaded words (as U32 nodes).
    std::function<StructuredProgramBuilder::IAstNode*(StructuredProgramBuilder&,
                                                      std::array<StructuredProgramBuilder::IAstNode*, 4>)>
        build;
    // Called once per invocation while the shader is being assembled; the words are kept and
    // handed to reference after the run.
    std::function<Words(Rng&)> inputs;
    // Takes and returns raw bits, so a float result has to be passed through F.
    std::function<uint32_t(const Words&)> reference;
    Compare compare = Compare::Exact;
    // For Float: allowed distance in units in the last place, or absolute error when larger.
    uint32_t ulps = 0;
    // Meeting either bound is enough. Results near zero need this one, as a tiny error there spans
    // a huge number of representable floats.
    float absolute = 0.0f;
};

// F and AsF reinterpret bits and do not convert values: F(1.0f) is 0x3F800000, not 1.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }
float AsF(uint32_t bits) { return std::bit_cast<float>(bits); }
int32_t AsI(uint32_t bits) { return static_cast<int32_t>(bits); }
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
uint32_t B(bool value) { return value ? 0xFFFFFFFFu : 0u; }

// A float in [-range, range] that is never denormal.
float RandomFloat(Rng& rng, float range) {
    // Dropping 8 bits leaves 24, which a float holds exactly, so unit lies in [0, 1) in steps of
    // 2^-24. The word 0x80000000 gives 0.5 and so a result of 0. The smallest other magnitude is
    // 2^-23 times range, far above the denormals for the ranges used here.
    float unit = static_cast<float>(rng() >> 8) / static_cast<float>(1u << 24);
    return (unit * 2.0f - 1.0f) * range;
}

// Braces evaluate their elements from left to right, so the draws land in the words in a fixed
// order.
Words RandomWords(Rng& rng) { return {rng(), rng(), rng(), rng()}; }

Words Floats(Rng& rng, float range) {
    return {F(RandomFloat(rng, range)), F(RandomFloat(rng, range)), F(RandomFloat(rng, range)),
            F(RandomFloat(rng, range))};
}

Words SmallInts(Rng& rng) {
    // The remainder 0 to 200 becomes signed before 100 is taken off, giving -100 to 100; negative
    // values are stored as two's complement words.
    auto small = [&rng] { return U(static_cast<int32_t>(rng() % 201) - 100); };
    return {small(), small(), small(), small()};
}

// Distance in representable floats, with +0 and -0 equal.
uint64_t UlpDistance(float a, float b) {
    // Float bits are sign and magnitude, so negative values would sort backwards as integers.
    // Negating the magnitude puts all floats on one line: -1.0f (0xBF800000) becomes -0x3F800000,
    // and -0 becomes 0 like +0.
    auto ordered = [](float f) {
        int64_t bits = std::bit_cast<int32_t>(f);
        return bits < 0 ? -(bits & 0x7FFFFFFF) : bits;
    };
    // Needs 64 bits: the distance between the two infinities is 0xFF000000, more than an int32_t
    // holds.
    int64_t d = ordered(a) - ordered(b);
    return static_cast<uint64_t>(d < 0 ? -d : d);
}

using P = StructuredProgramBuilder;
using Nodes = std::array<P::IAstNode*, 4>;
using I = Instruction;

// Returns a builder that passes on only the first nodes. All four words are loaded for each case,
// so the count decides how many become operands.
std::function<P::IAstNode*(P&, Nodes)> Op(Instruction inst, int sources) {
    return [inst, sources](P& p, Nodes s) {
        return p.Op(inst, std::vector<P::IAstNode*>(s.begin(), s.begin() + sources));
    };
}

// Leaves compare at Exact. It also suits float operations whose result is a Bool or has just one
// acceptable bit pattern.
ScalarCase Int(std::string name, Instruction inst, int sources, std::function<uint32_t(const Words&)> ref,
               std::function<Words(Rng&)> inputs = RandomWords) {
    return {std::move(name), Op(inst, sources), std::move(inputs), std::move(ref)};
}

// Adds the FP32 flag itself, so callers pass the plain instruction. The reference gets three
// floats whatever the operand count and ignores the spare ones. Some cases replace inputs, build
// or reference through c.back() right after the push.
ScalarCase Float(std::string name, Instruction inst, int sources, std::function<float(float, float, float)> ref,
                 uint32_t ulps, float range = 100.0f, float absolute = 0.0f) {
    return {std::move(name),
            Op(inst | I::FP32, sources),
            [range](Rng& rng) { return Floats(rng, range); },
            [ref](const Words& w) { return F(ref(AsF(w[0]), AsF(w[1]), AsF(w[2]))); },
            Compare::Float,
            ulps,
            absolute};
}

// The FP64 form: the float sources are widened, the result narrowed again.
ScalarCase Double(std::string name, Instruction inst, int sources, std::function<double(double, double, double)> ref) {
    auto build = [inst, sources](P& p, Nodes s) {
        std::vector<P::IAstNode*> wide;
        for (int i = 0; i < sources; i++) {
            wide.push_back(p.Op(I::ConvertFP32ToFP64, {s[static_cast<size_t>(i)]}));
        }
        // Narrowing makes the result fit the one output word each case has.
        return static_cast<P::IAstNode*>(p.Op(I::ConvertFP64ToFP32, {p.Op(inst | I::FP64, std::move(wide))}));
    };
    // Follows the same path as the shader: widen exactly, compute in double, round to float once
    // at the end.
    auto reference = [ref](const Words& w) { return F(static_cast<float>(ref(AsF(w[0]), AsF(w[1]), AsF(w[2])))); };
    return {std::move(name), build, [](Rng& rng) { return Floats(rng, 100.0f); }, reference, Compare::Float, 1};
}

// Finds the highest bit that differs from the sign bit, which is why negative values are inverted
// first. 5 gives 2, and -5 inverts to 4 and gives 2 as well; 0 and -1 have no such bit and give
// -1.
int32_t FindMsbSigned(int32_t v) {
    uint32_t bits = static_cast<uint32_t>(v < 0 ? ~v : v);
    return bits == 0 ? -1 : 31 - std::countl_zero(bits);
}

// Expects an offset below 32 and a field that ends inside the word. From 0xF0 with offset 4 and
// count 4 the field is 0xF: 15 unsigned, or 0xFFFFFFFF (-1) once the sign is extended.
uint32_t ExtractBits(uint32_t base, uint32_t offset, uint32_t count, bool sign) {
    // Must come first: with a count of 0 the sign test below would shift by count - 1, which wraps
    // to a huge value.
    if (count == 0) return 0;
    // A full-width field gets its mask separately because shifting a 32-bit value by 32 is
    // undefined.
    uint32_t field = (base >> offset) & (count == 32 ? ~0u : ((1u << count) - 1));
    if (sign && ((field >> (count - 1)) & 1) != 0 && count < 32) field |= ~0u << count;
    return field;
}

Words BitfieldInputs(Rng& rng) {
    uint32_t offset = rng() % 32;
    // Keeps offset + count at 32 or less. Offset 0 allows counts from 0 to 32, offset 31 only 0 or
    // 1, so empty and full-width fields can both occur.
    uint32_t count = rng() % (33 - offset);
    return {rng(), offset, count, 0};
}

Words InsertInputs(Rng& rng) {
    uint32_t offset = rng() % 32;
    uint32_t count = rng() % (33 - offset);
    // The order is base, inserted bits, offset, count, one word more than for extraction; the
    // reference and the operands rely on it.
    return {rng(), rng(), offset, count};
}

// Shift amounts stay below 32, since larger ones are undefined both in C++ and in SPIR-V.
Words ShiftInputs(Rng& rng) { return {rng(), rng() % 32, 0, 0}; }

Words DivideInputs(Rng& rng) {
    Words w = RandomWords(rng);
    // Replaces the two divisors without a defined signed quotient: zero, and -1 under the smallest
    // int32_t, whose quotient does not fit.
    if (w[1] == 0 || (w[0] == 0x80000000u && w[1] == 0xFFFFFFFFu)) w[1] = 7;
    // Two random 32-bit words tend to give a quotient close to zero, so about half the draws use a
    // divisor from 1 to 200 instead.
    if (rng() % 2 == 0) w[1] = rng() % 200 + 1;
    return w;
}

Words ClampInputs(Rng& rng, bool isSigned) {
    uint32_t a = rng(), b = rng();
    // std::clamp requires low <= high, so the bounds are ordered by the signedness of the
    // operation. For 0xFFFFFFFF and 1, the signed low bound is the first (-1), the unsigned one is
    // 1.
    bool less = isSigned ? AsI(a) <= AsI(b) : a <= b;
    return {rng(), less ? a : b, less ? b : a, 0};
}

// The position of a case in this list fixes its part of the input and output buffers. The c.back()
// edits apply to the case pushed just before, so each must stay directly behind its push.
std::vector<ScalarCase> Cases() {
    std::vector<ScalarCase> c;
    // Integer forms and the S32/U32 families.
    c.push_back(Int(
        "Absolute", I::Absolute, 1, [](const Words& w) { return U(std::abs(AsI(w[0]))); },
        [](Rng& r) {
            Words w = RandomWords(r);
            // Setting bit 0 rules out 0x80000000, whose absolute value does not fit an int32_t and
            // would make std::abs undefined.
            w[0] |= 1;
            w[0] &= 0xBFFFFFFF;
            return w;
        }));
    // The reference works on unsigned words, so overflow wraps modulo 2^32; signed arithmetic
    // would be undefined there.
    c.push_back(Int("Add", I::Add, 2, [](const Words& w) { return w[0] + w[1]; }));
    c.push_back(Int("Subtract", I::Subtract, 2, [](const Words& w) { return w[0] - w[1]; }));
    c.push_back(Int("Multiply", I::Multiply, 2, [](const Words& w) { return w[0] * w[1]; }));
    c.push_back(Int(
        "Divide", I::Divide, 2, [](const Words& w) { return U(AsI(w[0]) / AsI(w[1])); }, DivideInputs));
    c.push_back(Int("Negate", I::Negate, 1, [](const Words& w) { return 0u - w[0]; }));
    // Reads the words as signed, unlike MaximumU32: for 0xFFFFFFFF and 1 this gives 1, while the
    // unsigned form gives 0xFFFFFFFF.
    c.push_back(Int("Maximum", I::Maximum, 2, [](const Words& w) { return U(std::max(AsI(w[0]), AsI(w[1]))); }));
    c.push_back(Int("Minimum", I::Minimum, 2, [](const Words& w) { return U(std::min(AsI(w[0]), AsI(w[1]))); }));
    c.push_back(Int("MaximumU32", I::MaximumU32, 2, [](const Words& w) { return std::max(w[0], w[1]); }));
    c.push_back(Int("MinimumU32", I::MinimumU32, 2, [](const Words& w) { return std::min(w[0], w[1]); }));
    c.push_back(Int(
        "Clamp", I::Clamp, 3, [](const Words& w) { return U(std::clamp(AsI(w[0]), AsI(w[1]), AsI(w[2]))); },
        [](Rng& r) { return ClampInputs(r, true); }));
    c.push_back(Int(
        "ClampU32", I::ClampU32, 3, [](const Words& w) { return std::clamp(w[0], w[1], w[2]); },
        [](Rng& r) { return ClampInputs(r, false); }));
    c.push_back(Int("BitCount", I::BitCount, 1, [](const Words& w) { return U(std::popcount(w[0])); }));
    c.push_back(Int("BitfieldReverse", I::BitfieldReverse, 1, [](const Words& w) {
        uint32_t r = 0;
        // Bit i moves to bit 31 - i, so 1 becomes 0x80000000.
        for (int i = 0; i < 32; i++) r |= ((w[0] >> i) & 1u) << (31 - i);
        return r;
    }));
    c.push_back(Int("BitwiseNot", I::BitwiseNot, 1, [](const Words& w) { return ~w[0]; }));
    c.push_back(Int("BitwiseAnd", I::BitwiseAnd, 2, [](const Words& w) { return w[0] & w[1]; }));
    c.push_back(Int("BitwiseOr", I::BitwiseOr, 2, [](const Words& w) { return w[0] | w[1]; }));
    c.push_back(Int("BitwiseExclusiveOr", I::BitwiseExclusiveOr, 2, [](const Words& w) { return w[0] ^ w[1]; }));
    c.push_back(Int(
        "BitfieldExtractS32", I::BitfieldExtractS32, 3,
        [](const Words& w) { return ExtractBits(w[0], w[1], w[2], true); }, BitfieldInputs));
    c.push_back(Int(
        "BitfieldExtractU32", I::BitfieldExtractU32, 3,
        [](const Words& w) { return ExtractBits(w[0], w[1], w[2], false); }, BitfieldInputs));
    c.push_back(Int(
        "BitfieldInsert", I::BitfieldInsert, 4,
        [](const Words& w) {
            // Marks the bits to replace: count 8 at offset 4 gives 0xFF0. A count of 32 is handled
            // apart to avoid a shift by the full width; InsertInputs then always has offset 0.
            uint32_t mask = (w[3] == 32 ? ~0u : ((1u << w[3]) - 1)) << w[2];
            return (w[0] & ~mask) | ((w[1] << w[2]) & mask);
        },
        InsertInputs));
    c.push_back(Int(
        "ShiftLeft", I::ShiftLeft, 2, [](const Words& w) { return w[0] << w[1]; }, ShiftInputs));
    // The right shift of a signed value copies the sign bit: 0x80000000 shifted by 4 gives
    // 0xF8000000, against 0x08000000 in the unsigned form.
    c.push_back(Int(
        "ShiftRightS32", I::ShiftRightS32, 2, [](const Words& w) { return U(AsI(w[0]) >> w[1]); }, ShiftInputs));
    c.push_back(Int(
        "ShiftRightU32", I::ShiftRightU32, 2, [](const Words& w) { return w[0] >> w[1]; }, ShiftInputs));
    auto sparse = [](Rng& r) {
        Words w = RandomWords(r);
        // The random shift spreads the highest set bit over all positions; plain random words have
        // it near bit 31 nearly every time.
        w[0] >>= r() % 32;
        // Zero and all ones are forced now and then because they are the words without a bit to
        // find: zero for all three searches, all ones for the signed one. If both draws hit, all
        // ones wins.
        if (r() % 8 == 0) w[0] = 0;
        if (r() % 8 == 0) w[0] = ~0u;
        return w;
    };
    // std::countr_zero gives 32 for zero, while the expected answer is -1, so zero is handled
    // first.
    c.push_back(Int(
        "FindLSB", I::FindLSB, 1, [](const Words& w) { return w[0] == 0 ? ~0u : U(std::countr_zero(w[0])); }, sparse));
    c.push_back(Int(
        "FindMSBS32", I::FindMSBS32, 1, [](const Words& w) { return U(FindMsbSigned(AsI(w[0]))); }, sparse));
    c.push_back(Int(
        "FindMSBU32", I::FindMSBU32, 1, [](const Words& w) { return w[0] == 0 ? ~0u : U(31 - std::countl_zero(w[0])); },
        sparse));
    c.push_back(Int("MultiplyHighS32", I::MultiplyHighS32, 2, [](const Words& w) {
        // The full 64-bit product is formed before the high word is taken. For 0xFFFFFFFF and 1
        // the signed product is -1 with high word 0xFFFFFFFF; the unsigned form gives 0.
        return static_cast<uint32_t>(static_cast<uint64_t>(int64_t{AsI(w[0])} * int64_t{AsI(w[1])}) >> 32);
    }));
    c.push_back(Int("MultiplyHighU32", I::MultiplyHighU32, 2,
                    [](const Words& w) { return static_cast<uint32_t>((uint64_t{w[0]} * w[1]) >> 32); }));

    // Comparisons yield Bool, stored as the all-ones word or zero.
    auto nearInts = [](Rng& r) {
        Words w = SmallInts(r);
        // Two independent draws from 201 values are seldom equal, so about a third are made equal
        // to exercise both outcomes of the equality tests. Negative values also separate signed
        // from unsigned order: -1 is below 1, yet 0xFFFFFFFF is above it.
        if (r() % 3 == 0) w[1] = w[0];
        return w;
    };
    c.push_back(Int(
        "CompareEqual", I::CompareEqual, 2, [](const Words& w) { return B(w[0] == w[1]); }, nearInts));
    c.push_back(Int(
        "CompareNotEqual", I::CompareNotEqual, 2, [](const Words& w) { return B(w[0] != w[1]); }, nearInts));
    c.push_back(Int(
        "CompareLess", I::CompareLess, 2, [](const Words& w) { return B(AsI(w[0]) < AsI(w[1])); }, nearInts));
    c.push_back(Int(
        "CompareLessOrEqual", I::CompareLessOrEqual, 2, [](const Words& w) { return B(AsI(w[0]) <= AsI(w[1])); },
        nearInts));
    c.push_back(Int(
        "CompareGreater", I::CompareGreater, 2, [](const Words& w) { return B(AsI(w[0]) > AsI(w[1])); }, nearInts));
    c.push_back(Int(
        "CompareGreaterOrEqual", I::CompareGreaterOrEqual, 2, [](const Words& w) { return B(AsI(w[0]) >= AsI(w[1])); },
        nearInts));
    c.push_back(Int(
        "CompareLessU32", I::CompareLessU32, 2, [](const Words& w) { return B(w[0] < w[1]); }, nearInts));
    c.push_back(Int(
        "CompareLessOrEqualU32", I::CompareLessOrEqualU32, 2, [](const Words& w) { return B(w[0] <= w[1]); },
        nearInts));
    c.push_back(Int(
        "CompareGreaterU32", I::CompareGreaterU32, 2, [](const Words& w) { return B(w[0] > w[1]); }, nearInts));
    c.push_back(Int(
        "CompareGreaterOrEqualU32", I::CompareGreaterOrEqualU32, 2, [](const Words& w) { return B(w[0] >= w[1]); },
        nearInts));
    auto nearFloats = [](Rng& r) {
        Words w = Floats(r, 10.0f);
        if (r() % 3 == 0) w[1] = w[0];
        return w;
    };
    // Pushes straight into the list through the captured reference. The result is a Bool word, so
    // it goes through Int and is compared exactly even though the sources are floats.
    auto floatCompare = [&c, nearFloats](std::string name, Instruction inst, std::function<bool(float, float)> ref) {
        c.push_back(Int(
            std::move(name), inst | I::FP32, 2, [ref](const Words& w) { return B(ref(AsF(w[0]), AsF(w[1]))); },
            nearFloats));
    };
    floatCompare("CompareEqual.FP32", I::CompareEqual, [](float a, float b) { return a == b; });
    floatCompare("CompareNotEqual.FP32", I::CompareNotEqual, [](float a, float b) { return a != b; });
    floatCompare("CompareLess.FP32", I::CompareLess, [](float a, float b) { return a < b; });
    floatCompare("CompareLessOrEqual.FP32", I::CompareLessOrEqual, [](float a, float b) { return a <= b; });
    floatCompare("CompareGreater.FP32", I::CompareGreater, [](float a, float b) { return a > b; });
    floatCompare("CompareGreaterOrEqual.FP32", I::CompareGreaterOrEqual, [](float a, float b) { return a >= b; });
    c.push_back(Int(
        "IsNan.FP32", I::IsNan | I::FP32, 1, [](const Words& w) { return B(std::isnan(AsF(w[0]))); },
        [](Rng& r) {
            Words w = Floats(r, 10.0f);
            // An all-ones exponent with the top mantissa bit set is a quiet NaN, and the random
            // low bits vary its payload.
            if (r() % 2 == 0) w[0] = 0x7FC00000u | (r() & 0xFFFF);
            return w;
        }));

    // Bool sources: any non-zero word is true.
    auto bools = [](Rng& r) { return Words{r() % 2 * r(), r() % 2, r() % 2 * 4, r() % 2}; };
    c.push_back(Int(
        "LogicalAnd", I::LogicalAnd, 2, [](const Words& w) { return B(w[0] != 0 && w[1] != 0); }, bools));
    c.push_back(Int(
        "LogicalOr", I::LogicalOr, 2, [](const Words& w) { return B(w[0] != 0 || w[1] != 0); }, bools));
    c.push_back(Int(
        "LogicalExclusiveOr", I::LogicalExclusiveOr, 2, [](const Words& w) { return B((w[0] != 0) != (w[1] != 0)); },
        bools));
    c.push_back(Int(
        "LogicalNot", I::LogicalNot, 1, [](const Words& w) { return B(w[0] == 0); }, bools));
    c.push_back(Int(
        "ConditionalSelect", I::ConditionalSelect, 3, [](const Words& w) { return w[0] != 0 ? w[1] : w[2]; },
        [](Rng& r) {
            return Words{r() % 2, r(), r(), 0};
        }));
    // The chosen word is passed on with its bits unchanged, so an exact comparison fits the float
    // form too.
    c.push_back(Int(
        "ConditionalSelect.FP32", I::ConditionalSelect | I::FP32, 3,
        [](const Words& w) { return w[0] != 0 ? w[1] : w[2]; },
        [](Rng& r) {
            return Words{r() % 2, F(RandomFloat(r, 5)), F(RandomFloat(r, 5)), 0};
        }));

    // Float forms. The tolerances are the Vulkan precision requirements.
    c.push_back(Float(
        "Absolute.FP32", I::Absolute, 1, [](float a, float, float) { return std::fabs(a); }, 0));
    // Negating +0 gives -0, with different bits. The distance between them counts as 0, so a
    // tolerance of 0 accepts either sign.
    c.push_back(Float(
        "Negate.FP32", I::Negate, 1, [](float a, float, float) { return -a; }, 0));
    c.push_back(Float(
        "Add.FP32", I::Add, 2, [](float a, float b, float) { return a + b; }, 0));
    c.push_back(Float(
        "Subtract.FP32", I::Subtract, 2, [](float a, float b, float) { return a - b; }, 0));
    c.push_back(Float(
        "Multiply.FP32", I::Multiply, 2, [](float a, float b, float) { return a * b; }, 0));
    c.push_back(Float(
        "Divide.FP32", I::Divide, 2, [](float a, float b, float) { return a / b; }, 3));
    c.push_back(Float(
        "Maximum.FP32", I::Maximum, 2, [](float a, float b, float) { return std::fmax(a, b); }, 0));
    c.push_back(Float(
        "Minimum.FP32", I::Minimum, 2, [](float a, float b, float) { return std::fmin(a, b); }, 0));
    c.push_back(Float(
        "Clamp.FP32", I::Clamp, 3,
        [](float a, float b, float c2) { return std::fmin(std::fmax(a, std::fmin(b, c2)), std::fmax(b, c2)); }, 0));
    // Replaces the random bounds with ordered ones, as the high bound is the low one plus a
    // non-negative amount. A float clamp has no defined result when the bounds are reversed.
    c.back().inputs = [](Rng& r) {
        float lo = RandomFloat(r, 50), hi = lo + std::fabs(RandomFloat(r, 50));
        return Words{F(RandomFloat(r, 100)), F(lo), F(hi), 0};
    };
    c.back().reference = [](const Words& w) { return F(std::fmin(std::fmax(AsF(w[0]), AsF(w[1])), AsF(w[2]))); };
    // std::fma rounds once, after the addition. The tolerance of one unit is for the final
    // rounding.
    c.push_back(Float(
        "FusedMultiplyAdd.FP32", I::FusedMultiplyAdd, 3, [](float a, float b, float c2) { return std::fma(a, b, c2); },
        1));
    c.push_back(Float(
        "Ceiling.FP32", I::Ceiling, 1, [](float a, float, float) { return std::ceil(a); }, 0));
    c.push_back(Float(
        "Floor.FP32", I::Floor, 1, [](float a, float, float) { return std::floor(a); }, 0));
    c.push_back(Float(
        "Truncate.FP32", I::Truncate, 1, [](float a, float, float) { return std::trunc(a); }, 0));
    // Under the default rounding mode nearbyint sends ties to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4.
    c.push_back(Float(
        "Round.FP32", I::Round, 1, [](float a, float, float) { return std::nearbyint(a); }, 0));
    c.back().inputs = [](Rng& r) {
        // Gives exact ties from -19.5 to 20.5. Random floats would hardly ever land on one, and
        // ties are where rounding rules differ.
        float half = static_cast<float>(static_cast<int32_t>(r() % 41) - 20) + 0.5f;
        return Words{F(r() % 2 == 0 ? half : RandomFloat(r, 20)), 0, 0, 0};
    };
    c.push_back(Float(
        "SquareRoot.FP32", I::SquareRoot, 1, [](float a, float, float) { return std::sqrt(std::fabs(a)); }, 3));
    // Takes the absolute value in the shader as the reference does, since the inputs include
    // negative numbers with no real root.
    c.back().build = [](P& p, Nodes s) { return p.Op(I::SquareRoot | I::FP32, {p.Op(I::Absolute | I::FP32, {s[0]})}); };
    c.push_back(Float(
        "ReciprocalSquareRoot.FP32", I::ReciprocalSquareRoot, 1,
        [](float a, float, float) { return 1.0f / std::sqrt(std::fabs(a) + 1.0f); }, 3));
    c.back().build = [](P& p, Nodes s) {
        // Adding 1 keeps the argument at 1 or more, away from the division by zero at 0. The
        // reference makes the same change.
        P::IAstNode* positive = p.Op(I::Add | I::FP32, {p.Op(I::Absolute | I::FP32, {s[0]}), p.ConstF(1.0f)});
        return p.Op(I::ReciprocalSquareRoot | I::FP32, {positive});
    };
    // Inputs stay just inside one period around zero. The bound is absolute, 1/2048, because near
    // a zero of the function a count of representable floats would be far too strict.
    c.push_back(Float(
        "Sine.FP32", I::Sine, 1, [](float a, float, float) { return std::sin(a); }, 0, 3.14f, 1.0f / 2048));
    c.push_back(Float(
        "Cosine.FP32", I::Cosine, 1, [](float a, float, float) { return std::cos(a); }, 0, 3.14f, 1.0f / 2048));
    // A range of 20 keeps results between 2^-20 and 2^20, clear of overflow and denormals.
    c.push_back(Float(
        "ExponentB2.FP32", I::ExponentB2, 1, [](float a, float, float) { return std::exp2(a); }, 8, 20.0f));
    c.push_back(Float(
        "LogarithmB2.FP32", I::LogarithmB2, 1, [](float a, float, float) { return std::log2(std::fabs(a) + 2.0f); }, 0,
        100.0f, 1.0f / 2048));
    c.back().build = [](P& p, Nodes s) {
        // Adding 2 keeps the argument at 2 or more and the logarithm at 1 or more, so neither zero
        // nor a negative number reaches it.
        P::IAstNode* positive = p.Op(I::Add | I::FP32, {p.Op(I::Absolute | I::FP32, {s[0]}), p.ConstF(2.0f)});
        return p.Op(I::LogarithmB2 | I::FP32, {positive});
    };
    // Uses floor, so the result takes the sign of the divisor: -7 and 3 give -7 + 9 = 2, where a
    // truncating remainder would give -1.
    c.push_back(Float(
        "Modulo.FP32", I::Modulo, 2, [](float a, float b, float) { return a - b * std::floor(a / b); }, 0, 100.0f,
        1e-3f));
    c.back().inputs = [](Rng& r) {
        // The divisor has a magnitude from 0.5 to 10.5 and either sign, so it is never zero and
        // the quotient stays within about 200.
        float b = std::fabs(RandomFloat(r, 10)) + 0.5f;
        return Words{F(RandomFloat(r, 100)), F(r() % 2 == 0 ? b : -b), 0, 0};
    };

    // FP64 forms and conversions.
    c.push_back(Double("Add.FP64", I::Add, 2, [](double a, double b, double) { return a + b; }));
    c.push_back(Double("Multiply.FP64", I::Multiply, 2, [](double a, double b, double) { return a * b; }));
    c.push_back(Double("FusedMultiplyAdd.FP64", I::FusedMultiplyAdd, 3,
                       [](double a, double b, double c2) { return std::fma(a, b, c2); }));
    c.push_back(Double("Negate.FP64", I::Negate, 1, [](double a, double, double) { return -a; }));
    c.push_back(Double("Floor.FP64", I::Floor, 1, [](double a, double, double) { return std::floor(a); }));
    // Both flags: the FP64 form wins.
    c.push_back(
        {"Add.FP32|FP64",
         [](P& p, Nodes s) {
             P::IAstNode* a = p.Op(I::ConvertFP32ToFP64, {s[0]});
             P::IAstNode* b = p.Op(I::ConvertFP32ToFP64, {s[1]});
             return static_cast<P::IAstNode*>(p.Op(I::UnpackDouble2x32, {p.Op(I::Add | I::FP32 | I::FP64, {a, b})}));
         },
         [](Rng& r) { return Floats(r, 100.0f); },
         [](const Words& w) {
             double sum = double{AsF(w[0])} + double{AsF(w[1])};
             // The low word shows which precision was used: a sum computed as float and then
             // widened would have its lowest 29 bits zero.
             return static_cast<uint32_t>(std::bit_cast<uint64_t>(sum));
         }});

    // Values up to a million fit an int32_t, outside which the C++ cast is undefined. The
    // conversion drops the fraction, so -2.7 becomes -2.
    c.push_back(Int(
        "ConvertFP32ToS32", I::ConvertFP32ToS32, 1, [](const Words& w) { return U(static_cast<int32_t>(AsF(w[0]))); },
        [](Rng& r) { return Floats(r, 1e6f); }));
    c.push_back(Int(
        "ConvertFP32ToU32", I::ConvertFP32ToU32, 1, [](const Words& w) { return static_cast<uint32_t>(AsF(w[0])); },
        [](Rng& r) {
            // Negative values have no defined unsigned conversion, hence fabs. The limit of 4e9 is
            // below 2^32 but above 2^31, so results that would not fit a signed integer also
            // occur.
            return Words{F(std::fabs(RandomFloat(r, 4e9f))), 0, 0, 0};
        }));
    // A float cannot hold every integer beyond 2^24, so random words need rounding here, and the
    // exact comparison requires the same rounding as the C++ cast.
    c.push_back(Int("ConvertS32ToFP32", I::ConvertS32ToFP32, 1,
                    [](const Words& w) { return F(static_cast<float>(AsI(w[0]))); }));
    c.push_back(
        Int("ConvertU32ToFP32", I::ConvertU32ToFP32, 1, [](const Words& w) { return F(static_cast<float>(w[0])); }));
    // Chains two conversions so that the double exists only between them and the case still reads
    // and writes 32-bit words.
    auto through64 = [&c](std::string name, Instruction inner, Instruction outer,
                          std::function<uint32_t(const Words&)> ref, std::function<Words(Rng&)> inputs) {
        c.push_back(
            {std::move(name),
             [inner, outer](P& p, Nodes s) { return static_cast<P::IAstNode*>(p.Op(outer, {p.Op(inner, {s[0]})})); },
             std::move(inputs), std::move(ref)});
    };
    through64(
        "ConvertFP64ToS32", I::ConvertFP32ToFP64, I::ConvertFP64ToS32,
        [](const Words& w) { return U(static_cast<int32_t>(AsF(w[0]))); }, [](Rng& r) { return Floats(r, 1e6f); });
    through64(
        "ConvertFP64ToU32", I::ConvertFP32ToFP64, I::ConvertFP64ToU32,
        [](const Words& w) { return static_cast<uint32_t>(AsF(w[0])); },
        [](Rng& r) {
            return Words{F(std::fabs(RandomFloat(r, 4e9f))), 0, 0, 0};
        });
    through64(
        "ConvertS32ToFP64", I::ConvertS32ToFP64, I::ConvertFP64ToFP32,
        [](const Words& w) { return F(static_cast<float>(static_cast<double>(AsI(w[0])))); }, RandomWords);
    through64(
        "ConvertU32ToFP64", I::ConvertU32ToFP64, I::ConvertFP64ToFP32,
        [](const Words& w) { return F(static_cast<float>(static_cast<double>(w[0]))); }, RandomWords);

    // Packing: halves and the two words of a double.
    c.push_back(Int(
        "PackHalf2x16", I::PackHalf2x16, 2,
        [](const Words& w) {
            // Rounds to a 16-bit float and keeps its bits. 1.0 and 2.0 give 0x3C00 and 0x4000,
            // packed as 0x40003C00 with the first source in the low half.
            auto half = [](float f) {
                return static_cast<uint32_t>(std::bit_cast<uint16_t>(static_cast<_Float16>(f)));
            };
            return half(AsF(w[0])) | half(AsF(w[1])) << 16;
        },
        [](Rng& r) {
            // Draws multiples of 1/8 from -250 to 250. A half represents these exactly, so
            // rounding plays no part in the comparison.
            auto exact = [&r] { return F(static_cast<float>(static_cast<int32_t>(r() % 4001) - 2000) / 8); };
            return Words{exact(), exact(), 0, 0};
        }));
    for (int32_t index : {0, 1}) {
        c.push_back({"UnpackHalf2x16." + std::to_string(index),
                     [index](P& p, Nodes s) {
                         P::AstOperation* unpack = p.Op(I::UnpackHalf2x16, {s[0]});
                         // Selects which of the two results the node stands for; 0 is the low half
                         // and 1 the high half.
                         unpack->SetIndex(index);
                         return static_cast<P::IAstNode*>(unpack);
                     },
                     [](Rng& r) {
                         // Clears the sign and the top exponent bit of both halves and sets the
                         // lowest exponent bit. Each exponent field is then between 1 and 15, so
                         // both are normal numbers, never denormal, infinite or NaN.
                         return Words{(r() & 0x3FFF3FFF) | 0x04000400, 0, 0, 0};
                     },
                     [index](const Words& w) {
                         uint16_t bits = static_cast<uint16_t>(w[0] >> (16 * index));
                         return F(static_cast<float>(std::bit_cast<_Float16>(bits)));
                     }});
        c.push_back({"PackDouble2x32.Unpack." + std::to_string(index),
                     [index](P& p, Nodes s) {
                         // Packing and unpacking again must return the original words, so the
                         // reference is simply the input word at the same index.
                         P::AstOperation* unpack = p.Op(I::UnpackDouble2x32, {p.Op(I::PackDouble2x32, {s[0], s[1]})});
                         unpack->SetIndex(index);
                         return static_cast<P::IAstNode*>(unpack);
                     },
                     [](Rng& r) {
                         // A finite, normal double: the high word's exponent stays clear of 0 and 0x7FF.
                         return Words{r(), (r() & 0x800FFFFF) | 0x3FF00000, 0, 0};
                     },
                     [index](const Words& w) { return w[static_cast<size_t>(index)]; }});
    }
    return c;
}

// Puts all cases into one shader and runs it once. Inputs are laid out by case, then invocation,
// then word; the shader and the comparison loop must agree on that order.
TEST(ScalarGenerators, EveryFamilyMatchesTheReferenceOnTheDevice) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<ScalarCase> cases = Cases();
    // A fixed seed makes each run draw the same inputs, so a failure can be repeated.
    Rng rng{std::mt19937(20261217)};

    StructuredProgramBuilder p(StructuredProgramBuilder::ComputeDefinitions(Vectors));
    p.AddFunction();
    p.AddStorageBuffer(1);
    p.AddStorageBuffer(2);
    std::vector<uint32_t> input;
    P::IAstNode* id = p.GlobalIdX();
    for (size_t k = 0; k < cases.size(); k++) {
        for (int32_t i = 0; i < Vectors; i++) {
            Words w = cases[k].inputs(rng);
            input.insert(input.end(), w.begin(), w.end());
        }
        Nodes sources{};
        for (int32_t j = 0; j < InputWords; j++) {
            // Start of word j for case k. For case 2 and word 1 this is 2 * 32 * 4 + 1 = 257, and
            // invocation 3 then reads word 257 + 3 * 4 = 269.
            int32_t base = static_cast<int32_t>(k) * Vectors * InputWords + j;
            P::IAstNode* index = p.Op(I::Add, {p.Op(I::Multiply, {id, p.Const(InputWords)}), p.Const(base)});
            sources[static_cast<size_t>(j)] = p.LoadStorage(1, index);
        }
        P::IAstNode* result = cases[k].build(p, sources);
        // One word per invocation and case: case 2, invocation 3 writes word 67. No two stores
        // share a word, so the cases cannot overwrite each other.
        P::IAstNode* outIndex = p.Op(I::Add, {id, p.Const(static_cast<int32_t>(k) * Vectors)});
        p.Append(p.Main(), p.StoreStorage(2, outIndex, result));
    }

    std::vector<uint32_t> module = p.Generate();
    SpirvTools::Validation validation = SpirvTools::Validate(module);
    // Stops before the run, so an invalid module is never handed to the device.
    ASSERT_TRUE(validation.valid) << validation.messages;

    // The output starts as 0xdeadbeef, so a word the shader failed to write stands out instead of
    // passing for a zero result.
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, input),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer,
                          std::vector<uint32_t>(cases.size() * Vectors, 0xdeadbeef)),
    };
    // A single group is dispatched; the invocation count comes from the size given to
    // ComputeDefinitions.
    compute->Run(module, buffers, {1, 1, 1});
    std::vector<uint32_t> output = buffers[1].As<uint32_t>();

    for (size_t k = 0; k < cases.size(); k++) {
        const ScalarCase& sc = cases[k];
        int failures = 0;
        // Gives up on a case after three failures, so one broken operation does not flood the log,
        // and goes on with the next.
        for (int32_t i = 0; i < Vectors && failures < 3; i++) {
            // The same position the shader read from: case 2, invocation 3 starts at (64 + 3) * 4
            // = 268.
            size_t at = (k * Vectors + static_cast<size_t>(i)) * InputWords;
            Words w{input[at], input[at + 1], input[at + 2], input[at + 3]};
            uint32_t expected = sc.reference(w);
            uint32_t actual = output[k * Vectors + static_cast<size_t>(i)];
            // Identical bits pass in both modes, which also settles equal infinities, whose
            // difference would be NaN.
            bool ok = expected == actual;
            if (!ok && sc.compare == Compare::Float) {
                float e = AsF(expected), a = AsF(actual);
                // NaN payloads may differ, so any NaN matches any other. A NaN makes the absolute
                // test false, which is why that case is named separately.
                ok =
                    UlpDistance(e, a) <= sc.ulps || std::fabs(e - a) <= sc.absolute || (std::isnan(e) && std::isnan(a));
            }
            if (!ok) {
                failures++;
                ADD_FAILURE() << sc.name << " of " << std::hex << w[0] << ", " << w[1] << ", " << w[2] << ", " << w[3]
                              << ": expected " << expected << " (" << AsF(expected) << "), got " << actual << " ("
                              << AsF(actual) << ")";
            }
        }
    }
}

} // namespace
