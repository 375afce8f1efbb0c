// Floating-point compute shaders for the end-to-end runs: single, double and half precision
// arithmetic, the sixteen comparisons with NaN, conversions, the multi-function unit (within a
// stated error bound) and a shader mixing float and integer work, each with a C++ reference.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ComputeCase.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/DstFmt.h"
#include "Graphics.Shader/Decoders/FComp.h"
#include "Graphics.Shader/Decoders/HalfSwizzle.h"
#include "Graphics.Shader/Decoders/IDstFmt.h"
#include "Graphics.Shader/Decoders/ISrcFmt.h"
#include "Graphics.Shader/Decoders/IntegerRound.h"
#include "Graphics.Shader/Decoders/MultiplyScale.h"
#include "Graphics.Shader/Decoders/OFmt.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Decoders/RoundMode2.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"

namespace BremXlateTests {

namespace {

using Ferrow::Graphics::Shader::Decoders::BoolOp;
using Ferrow::Graphics::Shader::Decoders::Ccc;
using Ferrow::Graphics::Shader::Decoders::DstFmt;
using Ferrow::Graphics::Shader::Decoders::FComp;
using Ferrow::Graphics::Shader::Decoders::HalfSwizzle;
using Ferrow::Graphics::Shader::Decoders::IDstFmt;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::IntegerRound;
using Ferrow::Graphics::Shader::Decoders::ISrcFmt;
using Ferrow::Graphics::Shader::Decoders::MultiplyScale;
using Ferrow::Graphics::Shader::Decoders::OFmt;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RoundMode2;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Maxwell::Assembler::MaxwellAssembler;
using namespace Code;

constexpr uint32_t Local = 16;
constexpr uint32_t Groups = 4;
constexpr uint32_t Threads = Local * Groups;
// Fills the output words before the run. Mixed depends on it: each thread writes four of its eight
// words, and the other four have to keep this value.
constexpr uint32_t Sentinel = 0xDEADBEEF;
constexpr int S32 = 6, U16 = 1;

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
float Float(uint32_t v) { return std::bit_cast<float>(v); }
// Low and High split a double in the order the shaders store it, low word first, as a register
// pair holds it.
uint32_t Low(double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v)); }
uint32_t High(double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v) >> 32); }
// The shaders' integer form of true is all bits set; comparisons with BVal set give 1.0 instead.
uint32_t Bool(bool v) { return v ? 0xFFFFFFFFu : 0; }

// The chosen values first, then values spread evenly over [low, high].
std::vector<uint32_t> FloatInputs(std::vector<float> chosen, uint32_t seed, float low, float high) {
    std::vector<uint32_t> values;
    for (float v : chosen) values.push_back(Bits(v));
    uint32_t state = seed;
    while (values.size() < Threads) {
        // Unsigned wraparound is part of the generator, so a given seed yields the same inputs on
        // each run.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, and dividing by 2^24 gives a value from 0 up to
        // but not including 1.
        float unit = static_cast<float>(state >> 8) / 16777216.0f;
        values.push_back(Bits(low + (high - low) * unit));
    }
    values.resize(Threads);
    return values;
}

// R10:R11 = the address of this thread's first output word; constant buffer 3 word 0 holds the
// bytes each thread writes.
void OutputAddress(MaxwellAssembler& a) {
    // R8 = gid * stride in bytes: with 13 outputs the stride is 52, and thread 3 starts at byte
    // 156. Mixed reads R8 again later, so a shader that needs the offset must not overwrite it.
    a.Emit(InstForm::ImadC, {{"Rd", 8}, {"Ra", 2}, {"CbufSlot", 3}, {"CbufOffset", 0}, {"Rc", RZ}});
    Address(a, 10, 8, OutWord);
}

// Every case starts with R2 = gid, R6 = x, R7 = y and R10:R11 = its first output word.
void Begin(MaxwellAssembler& a) {
    // The index has to be in R2 before OutputAddress multiplies it by the stride. Shaders must
    // also leave R10:R11 alone until their last store through it.
    GlobalIndex(a);
    LoadInputs(a);
    OutputAddress(a);
}

using ThreadReference = std::function<void(uint32_t gid, uint32_t x, uint32_t y, uint32_t* out)>;

// A case over the inputs x (in) and y (in2) writing `outputs` words per thread; constant buffer
// 3 holds the output stride, then `constants`.
ComputeCase MakeCase(std::string key, MaxwellAssembler& a, uint32_t outputs, std::vector<uint32_t> x,
                     std::vector<uint32_t> y, std::vector<uint32_t> constants, ThreadReference reference) {
    ComputeCase c;
    c.Key = std::move(key);
    c.Code = a.FinishBytes();
    c.Local = Local;
    c.Groups = Groups;
    // The stride goes in front, which moves a case's own constants up by one: the first of them is
    // read at CbufOffset 1.
    constants.insert(constants.begin(), outputs * 4);
    c.ConstantBuffers = {{3, constants}};
    // The order is fixed, since the Reference and Canonical functions find x, y and the output by
    // position as buffers 0, 1 and 2.
    c.Buffers = {Buffer(InWord, std::move(x)), Buffer(In2Word, std::move(y)),
                 Buffer(OutWord, std::vector<uint32_t>(Threads * outputs, Sentinel))};
    // Captures by value because the function is called after MakeCase has returned. Each thread
    // gets a pointer to its own first word: with 13 outputs, thread 2 writes from word 26.
    c.Reference = [outputs, reference](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < Threads; gid++) {
            reference(gid, b[0].Words[gid], b[1].Words[gid], &b[2].Words[gid * outputs]);
        }
    };
    return c;
}

// Saturating float to integer conversion of an already rounded value, as the console does it.
uint32_t SaturateToInt(double rounded, double min, double max) {
    // NaN needs its own exit, as fmax would drop it and return min instead of 0.
    if (std::isnan(rounded)) return 0;
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined in C++. For S32 bounds, 3e9 becomes 2147483647.
    double r = std::fmin(std::fmax(rounded, min), max);
    // A negative value passes through int32_t first, since converting it straight to unsigned is
    // undefined; -1 ends as 0xFFFFFFFF.
    return r < 0 ? static_cast<uint32_t>(static_cast<int32_t>(r)) : static_cast<uint32_t>(r);
}

// Rounds to nearest with ties to even, independent of the host's rounding mode. For 2.5, down is 2
// and even, so 2 stays; for 3.5, down is 3 and odd, so the result is 4. For -0.5 the sum gives +0,
// and copysign restores the sign to -0.
double RoundEven(double v) {
    double down = std::floor(v), diff = v - down;
    double r = diff != 0.5 ? (diff < 0.5 ? down : down + 1) : std::fmod(down, 2.0) == 0 ? down : down + 1;
    return std::copysign(r, v);
}

// Thirteen single-precision results per thread from x (with infinities and zeros) and y (finite,
// not zero), so that no result is NaN.
ComputeCase Single() {
    constexpr uint32_t Outputs = 13;
    MaxwellAssembler a;
    Begin(a);
    // The absolute value is taken before the negation, so the first operand is -|x|.
    a.Emit(InstForm::FaddR, {{"Rd", 12}, {"Ra", 6}, {"Rb", 7}, {"AbsA", true}, {"NegA", true}});
    // D2 halves x before the product is formed, and the reference keeps that order, which matters
    // near overflow: 3e38 * 2.5 alone would exceed the float range, while the halved product does
    // not.
    a.Emit(InstForm::FmulR, {{"Rd", 13}, {"Ra", 6}, {"Rb", 7}, {"Scale", MultiplyScale::D2}});
    a.Emit(InstForm::FfmaC, {{"Rd", 14}, {"Ra", 6}, {"CbufSlot", 3}, {"CbufOffset", 1}, {"Rc", 7}});
    // BVal makes the result 1.0 or 0; without it, as in Unordered, a true comparison gives all
    // bits set.
    a.Emit(InstForm::FsetR, {{"Rd", 15},
                             {"Ra", 6},
                             {"Rb", 7},
                             {"FComp", FComp::Gt},
                             {"Bop", BoolOp::And},
                             {"SrcPred", PT},
                             {"BVal", true}});
    a.Emit(InstForm::FmnmxR, {{"Rd", 16}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}});
    // Imm20 carries the upper 20 bits of the float: 0x40000 shifted left by 12 is 0x40000000,
    // which is 2.0. The inverted predicate turns the minimum into a maximum.
    a.Emit(InstForm::FmnmxI, {{"Rd", 17}, {"Ra", 6}, {"Imm20", 0x40000}, {"SrcPred", PT}, {"SrcPredInv", true}});
    a.Emit(InstForm::FaddR, {{"Rd", 18}, {"Ra", 6}, {"Rb", 7}, {"Sat", true}});
    a.Emit(
        InstForm::F2iR,
        {{"Rd", 19}, {"Rb", 6}, {"SrcFmt", DstFmt::F32}, {"IDstFmt", IDstFmt::S32}, {"RoundMode", RoundMode2::Trunc}});
    a.Emit(
        InstForm::F2iR,
        {{"Rd", 20}, {"Rb", 7}, {"SrcFmt", DstFmt::F32}, {"IDstFmt", IDstFmt::U16}, {"RoundMode", RoundMode2::Round}});
    // Reads the bits of x as an integer rather than its value: 1.0 is 0x3F800000, so the result is
    // 1065353216.
    a.Emit(InstForm::I2fR, {{"Rd", 21}, {"Rb", 6}, {"ISrcFmt", ISrcFmt::S32}, {"DstFmt", DstFmt::F32}});
    a.Emit(
        InstForm::F2fR,
        {{"Rd", 22}, {"Rb", 7}, {"SrcFmt", DstFmt::F32}, {"DstFmt", DstFmt::F32}, {"RoundMode", IntegerRound::Round}});
    // The difference goes to RZ and is dropped; the instruction is there for its condition flags,
    // which the Cset after it reads. Nothing that writes the flags may come between the two.
    a.Emit(InstForm::FaddR, {{"Rd", RZ}, {"Ra", 6}, {"Rb", 7}, {"NegB", true}, {"WriteCC", true}});
    a.Emit(InstForm::Cset, {{"Rd", 23}, {"Ccc", Ccc::Ltu}, {"BoolOp", 3}, {"SrcPred", PT}}); // LTU
    a.Emit(
        InstForm::FsetpR,
        {{"Pd", 0}, {"Pdn", PT}, {"Ra", 6}, {"Rb", 7}, {"FComp", FComp::Geu}, {"Bop", BoolOp::And}, {"SrcPred", PT}});
    // Predicate 0 was set by the comparison above, so this picks x where x >= y and y elsewhere.
    a.Emit(InstForm::SelR, {{"Rd", 24}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", 0}});
    // Result k lives in R12 + k and goes to byte 4 * k, so register order and the reference's
    // out[] order must stay in step.
    for (int k = 0; k < static_cast<int>(Outputs); k++) Stg(a, 12 + k, 10, 4 * k);
    a.Emit(InstForm::Exit);

    // The values reach both sides of the integer limits: 2147483520 is the largest float below
    // 2^31 and converts unchanged, while 3e9 and the infinities saturate.
    std::vector<uint32_t> x = FloatInputs({0.0f, -0.0f, 1.0f, -1.0f, INFINITY, -INFINITY, 3e38f, -3e38f, 2.5f, -2.5f,
                                           0.5f, 1e-3f, 2147483520.0f, 3e9f, 65535.5f, 2.0f},
                                          5, -1000.0f, 1000.0f);
    std::vector<uint32_t> y = FloatInputs({2.0f, -3.5f, 0.25f, 1e20f, -1e-2f, 1.5f, 2.5f, 3.5f, -0.5f, 70000.0f, 4.5f,
                                           -7.0f, 0.75f, 100.0f, -100.0f, 2.0f},
                                          9, -1000.0f, 1000.0f);
    ComputeCase c =
        MakeCase("float", a, Outputs, x, y, {Bits(0.75f)}, [](uint32_t, uint32_t xb, uint32_t yb, uint32_t* out) {
            float x = Float(xb), y = Float(yb);
            out[0] = Bits(-std::fabs(x) + y);
            out[1] = Bits((x * 0.5f) * y);
            out[2] = Bits(std::fma(x, 0.75f, y));
            out[3] = x > y ? Bits(1.0f) : 0;
            out[4] = Bits(std::fmin(x, y));
            out[5] = Bits(std::fmax(x, 2.0f));
            out[6] = Bits(std::fmin(std::fmax(x + y, 0.0f), 1.0f));
            out[7] = SaturateToInt(std::trunc(x), -2147483648.0, 2147483647.0);
            // The unsigned range clamps at both ends: 70000 becomes 65535, and -3.5 rounds to -4
            // and then becomes 0.
            out[8] = SaturateToInt(RoundEven(y), 0, 65535);
            out[9] = Bits(static_cast<float>(static_cast<int32_t>(xb)));
            out[10] = Bits(static_cast<float>(RoundEven(y)));
            out[11] = Bool(x - y < 0);
            out[12] = !(x < y) ? xb : yb;
        });
    // The host may evaluate a fused multiply-add as a product and a sum rounded apart (Vulkan
    // allows it); that result stands for the fused one.
    c.Canonical = [](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < Threads; gid++) {
            float x = Float(b[0].Words[gid]), y = Float(b[1].Words[gid]);
            uint32_t& word = b[2].Words[gid * Outputs + 2];
            // A word that equals the separately rounded result is replaced; any other value stays
            // as it is and can still differ from the reference.
            if (word == Bits(x * 0.75f + y)) word = Bits(std::fma(x, 0.75f, y));
        }
    };
    return c;
}

// The sixteen conditions, min/max, saturation, F2I and the condition flags over every pair of
// -1, -0, 0, 1, +inf, -inf and NaN: every result is a number.
ComputeCase Unordered() {
    // Sixteen comparison masks in words 0 to 15, then seven further results in words 16 to 22.
    constexpr uint32_t Outputs = 23;
    MaxwellAssembler a;
    Begin(a);
    // The loop counter is used directly as the condition code, so condition n lands in R12 + n and
    // in output word n.
    for (int cond = 0; cond < 16; cond++) {
        a.Emit(InstForm::FsetR,
               {{"Rd", 12 + cond}, {"Ra", 6}, {"Rb", 7}, {"FComp", cond}, {"Bop", 3}, {"SrcPred", PT}});
    }
    a.Emit(InstForm::FmnmxR, {{"Rd", 28}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}});
    a.Emit(InstForm::FmnmxR, {{"Rd", 29}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", PT}, {"SrcPredInv", true}});
    a.Emit(InstForm::FmulR, {{"Rd", 30}, {"Ra", 6}, {"Rb", 7}, {"Sat", true}});
    a.Emit(
        InstForm::F2iR,
        {{"Rd", 31}, {"Rb", 6}, {"SrcFmt", DstFmt::F32}, {"IDstFmt", IDstFmt::S32}, {"RoundMode", RoundMode2::Floor}});
    // 0x3F800 stands for 1.0, so the product is x itself and the flags describe x alone. The three
    // Cset instructions below all read these flags.
    a.Emit(InstForm::FmulI, {{"Rd", RZ}, {"Ra", 6}, {"Imm20", 0x3F800}, {"WriteCC", true}});
    a.Emit(InstForm::Cset, {{"Rd", 32}, {"Ccc", Ccc::Nan}, {"BoolOp", 3}, {"SrcPred", PT}}); // NAN
    a.Emit(InstForm::Cset, {{"Rd", 33}, {"Ccc", Ccc::Gtu}, {"BoolOp", 3}, {"SrcPred", PT}}); // GTU
    a.Emit(InstForm::Cset, {{"Rd", 34}, {"Ccc", Ccc::Ne}, {"BoolOp", 3}, {"SrcPred", PT}});  // NE
    for (int k = 0; k < static_cast<int>(Outputs); k++) Stg(a, 12 + k, 10, 4 * k);
    a.Emit(InstForm::Exit);

    const float corners[] = {-1.0f, -0.0f, 0.0f, 1.0f, INFINITY, -INFINITY, std::numeric_limits<float>::quiet_NaN()};
    std::vector<uint32_t> x, y;
    for (uint32_t i = 0; i < Threads; i++) {
        x.push_back(Bits(corners[i % 7]));
        // x steps through the seven values fastest and y moves on every seventh thread, so threads
        // 0 to 48 cover all 49 pairs and the rest repeat the first 15. Thread 10 gets x = 1 and y
        // = -0.
        y.push_back(Bits(corners[(i / 7) % 7]));
    }
    ComputeCase c = MakeCase("unordered", a, Outputs, x, y, {}, [](uint32_t, uint32_t xb, uint32_t yb, uint32_t* out) {
        float x = Float(xb), y = Float(yb);
        bool un = std::isnan(x) || std::isnan(y);
        // The index is a bit set: 1 for less, 2 for equal, 4 for greater. Entry 5 is thus less or
        // greater, which is false when either side is NaN.
        bool rel[] = {false, x<y, x == y, x <= y, x> y, x < y || x > y, x >= y};
        for (int cond = 0; cond < 16; cond++) {
            // Conditions 9 to 14 are conditions 1 to 6 that also hold for NaN: 9 is x < y or
            // unordered. The other four need cases of their own. For 7 and 15 the masked index
            // would be 7, past the end of rel, and for 8 the table alone would give false.
            bool holds = cond == 0    ? false
                         : cond == 15 ? true
                         : cond == 7  ? !un
                         : cond == 8  ? un
                                      : rel[cond & 7] || (cond > 8 && un);
            out[cond] = Bool(holds);
        }
        // Zeros of either sign compare equal; the device may return either, so both become +0.
        auto canonicalZero = [](float v) { return v == 0.0f ? 0.0f : v; };
        out[16] = Bits(canonicalZero(std::fmin(x, y)));
        out[17] = Bits(canonicalZero(std::fmax(x, y)));
        float product = x * y;
        // Zero times infinity is NaN, and saturation turns that into 0.
        out[18] = std::isnan(product) ? 0 : Bits(std::fmin(std::fmax(product, 0.0f), 1.0f));
        out[19] = SaturateToInt(std::floor(x), -2147483648.0, 2147483647.0);
        out[20] = Bool(std::isnan(x));
        out[21] = Bool(std::isnan(x) || x > 0);
        // Written as two ordered comparisons so that NaN gives false; x != 0 would give true for
        // it.
        out[22] = Bool(x < 0 || x > 0);
    });
    c.Canonical = [](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < Threads; gid++) {
            // Words 16 and 17 are the minimum and maximum, the two places where the reference also
            // forces zeros to +0. Both sides have to be changed together.
            for (uint32_t k : {16u, 17u}) {
                uint32_t& word = b[2].Words[gid * Outputs + k];
                if (word == Bits(-0.0f)) word = 0;
            }
        }
    };
    return c;
}

// The multi-function unit within the host's precision: rcp, rsq and sqrt 3 ULP; ex2 3 + 2|x|
// ULP; lg2 3 ULP, or 2^-21 absolute inside [0.5, 2]; sin and cos 2^-11 absolute on [-pi, pi].
ComputeCase MultiFunction() {
    constexpr uint32_t Outputs = 7;
    MaxwellAssembler a;
    Begin(a);
    // The position in this list is the output word, and it has to match the order of functions
    // below. Sin and cos come last because the reference and Canonical pick y as input for k >= 5.
    const int ops[Outputs] = {4, 5, 8, 2, 3, 1, 0}; // rcp rsq sqrt ex2 lg2 sin cos
    for (int k = 0; k < static_cast<int>(Outputs); k++) {
        // sin and cos read y through RRO, as the console's compiler writes them.
        int source = 6;
        // Codes 1 and 0 are sin and cos. R30 lies outside the result registers R12 to R18, so
        // reusing it for both does no harm.
        if (ops[k] <= 1) {
            a.Emit(InstForm::RroR, {{"Rd", 30}, {"Rb", 7}});
            source = 30;
        }
        a.Emit(InstForm::Mufu, {{"Rd", 12 + k}, {"Ra", source}, {"MufuOp", ops[k]}});
        Stg(a, 12 + k, 10, 4 * k);
    }
    a.Emit(InstForm::Exit);

    // All x are positive, which keeps the reciprocal, the roots and the logarithm finite. The y
    // values stay within 3.1 of zero, inside the range where the sin and cos bound applies.
    std::vector<uint32_t> x = FloatInputs({1.0f, 2.0f, 4.0f, 0.5f, 0.75f, 1.5f, 10.0f, 100.0f, 0.125f}, 3, 0.1f, 30.0f);
    std::vector<uint32_t> y = FloatInputs({0.0f, 1.0f, -1.0f, 3.0f, -3.0f, 0.5f}, 7, -3.1f, 3.1f);
    using Function = double (*)(double);
    // Static, so the two functions stored in the case can use the table without capturing it and
    // after MultiFunction has returned.
    static const Function functions[Outputs] = {
        [](double v) { return 1.0 / v; },      [](double v) { return 1.0 / std::sqrt(v); },
        [](double v) { return std::sqrt(v); }, [](double v) { return std::exp2(v); },
        [](double v) { return std::log2(v); }, [](double v) { return std::sin(v); },
        [](double v) { return std::cos(v); }};
    ComputeCase c =
        MakeCase("multifunction", a, Outputs, x, y, {}, [](uint32_t, uint32_t xb, uint32_t yb, uint32_t* out) {
            for (uint32_t k = 0; k < Outputs; k++) {
                out[k] = Bits(static_cast<float>(functions[k](k >= 5 ? Float(yb) : Float(xb))));
            }
        });
    // A device result within the bound stands for the correctly rounded one.
    c.Canonical = [](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < Threads; gid++) {
            float x = Float(b[0].Words[gid]), y = Float(b[1].Words[gid]);
            for (uint32_t k = 0; k < Outputs; k++) {
                uint32_t& word = b[2].Words[gid * Outputs + k];
                double input = k >= 5 ? y : x;
                // Computed in double, so the error is measured against a value far finer than a
                // float step, not against the rounded float.
                double exact = functions[k](input);
                float expected = static_cast<float>(exact);
                double error = std::fabs(static_cast<double>(Float(word)) - exact);
                // ilogb has no exponent for zero, infinity or NaN; the smallest normal's serves.
                int exponent = std::isnormal(expected) ? std::ilogb(expected) : -126;
                // The step between floats at the expected value: a float has 23 fraction bits, so
                // for 1.0 the exponent is 0 and the step is 2^-23.
                double ulp = std::ldexp(1.0, exponent - 23);
                // For ex2 at x = 10 the factor is 3 + 20 = 23, and the result 1024 has a step of
                // 2^-13, so the bound is about 0.0028. For lg2 near 1 the result nears zero and
                // its step shrinks with it, hence the absolute bound there.
                double bound = k <= 2   ? 3 * ulp
                               : k == 3 ? (3 + 2 * std::fabs(input)) * ulp
                               : k == 4 ? (input >= 0.5 && input <= 2.0 ? std::ldexp(1.0, -21) : 3 * ulp)
                                        : std::ldexp(1.0, -11);
                // A NaN from the device makes the error NaN, the comparison is then false, and the
                // word is left to show up as a mismatch.
                if (error <= bound) word = Bits(expected);
            }
        }
    };
    return c;
}

// Double precision from the single inputs widened: arithmetic, min/max, comparison, and the
// conversions back to single and to integers.
ComputeCase DoublePrecision() {
    constexpr uint32_t Outputs = 14;
    MaxwellAssembler a;
    Begin(a);
    // A double takes a register pair with the low word in the even register: x is in R12:R13 and y
    // in R14:R15, which is why results below are two registers apart.
    a.Emit(InstForm::F2fR, {{"Rd", 12}, {"Rb", 6}, {"SrcFmt", DstFmt::F32}, {"DstFmt", DstFmt::F64}});
    a.Emit(InstForm::F2fR, {{"Rd", 14}, {"Rb", 7}, {"SrcFmt", DstFmt::F32}, {"DstFmt", DstFmt::F64}});
    a.Emit(InstForm::DaddR, {{"Rd", 16}, {"Ra", 12}, {"Rb", 14}, {"NegB", true}});
    a.Emit(InstForm::DmulR, {{"Rd", 18}, {"Ra", 12}, {"Rb", 14}});
    // For doubles the immediate fills the top 20 bits of 64, so 0x3FF80 is 1.5. The product in R18
    // has already been rounded, and the reference likewise passes it to fma as a finished value.
    a.Emit(InstForm::DfmaI, {{"Rd", 20}, {"Ra", 18}, {"Imm20", 0x3FF80}, {"Rc", 12}}); // (x*y) * 1.5 + x
    a.Emit(InstForm::DmnmxR, {{"Rd", 22}, {"Ra", 12}, {"Rb", 14}, {"SrcPred", PT}, {"SrcPredInv", true}});
    // Compares x - y with x * y, both doubles, to choose between the original single-precision
    // inputs.
    a.Emit(
        InstForm::DsetpR,
        {{"Pd", 1}, {"Pdn", PT}, {"Ra", 16}, {"Rb", 18}, {"FComp", FComp::Lt}, {"Bop", BoolOp::And}, {"SrcPred", PT}});
    a.Emit(InstForm::SelR, {{"Rd", 24}, {"Ra", 6}, {"Rb", 7}, {"SrcPred", 1}});
    a.Emit(InstForm::F2fR, {{"Rd", 25}, {"Rb", 20}, {"SrcFmt", DstFmt::F64}, {"DstFmt", DstFmt::F32}});
    a.Emit(
        InstForm::F2iR,
        {{"Rd", 26}, {"Rb", 18}, {"SrcFmt", DstFmt::F64}, {"IDstFmt", IDstFmt::S32}, {"RoundMode", RoundMode2::Ceil}});
    a.Emit(InstForm::I2fR, {{"Rd", 28}, {"Rb", 2}, {"ISrcFmt", ISrcFmt::S32}, {"DstFmt", DstFmt::F64}, {"NegB", true}});
    // R16 to R23 hold four doubles in a row, so one loop stores them as words 0 to 7. The single
    // words and the R28:R29 pair follow one by one.
    for (int k = 0; k < 8; k++) Stg(a, 16 + k, 10, 4 * k);
    Stg(a, 24, 10, 32);
    Stg(a, 25, 10, 36);
    Stg(a, 26, 10, 40);
    Stg(a, 28, 10, 44);
    Stg(a, 29, 10, 48);
    // Stores the low word of widened x last; it would differ if an instruction in between had
    // overwritten R12.
    Stg(a, 12, 10, 52);
    a.Emit(InstForm::Exit);

    std::vector<uint32_t> x = FloatInputs({0.0f, 1.0f, -1.0f, 3e38f, 0.1f, 1e10f, -2.5f, 7.0f}, 21, -1e6f, 1e6f);
    std::vector<uint32_t> y = FloatInputs({2.0f, -3.5f, 0.25f, 3e38f, 0.3f, 1e10f, 2.5f, -7.0f}, 23, -1e6f, 1e6f);
    return MakeCase("double", a, Outputs, x, y, {}, [](uint32_t gid, uint32_t xb, uint32_t yb, uint32_t* out) {
        double x = Float(xb), y = Float(yb);
        double diff = x - y, product = x * y, fused = std::fma(product, 1.5, x), max = std::fmax(x, y);
        // The first of each pair is the output word of the double's low half; the high half goes
        // to the next word.
        for (auto [k, v] : {std::pair{0, diff}, std::pair{2, product}, std::pair{4, fused}, std::pair{6, max}}) {
            out[k] = Low(v);
            out[k + 1] = High(v);
        }
        out[8] = diff < product ? xb : yb;
        out[9] = Bits(static_cast<float>(fused));
        out[10] = SaturateToInt(std::ceil(product), -2147483648.0, 2147483647.0);
        // The negation happens on the integer, before the conversion, so thread 0 gives +0.
        // Negating the double would give -0 and different bits.
        double negated = static_cast<double>(-static_cast<int32_t>(gid));
        out[11] = Low(negated);
        out[12] = High(negated);
        out[13] = Low(x);
    });
}

// The result is the 16-bit pattern widened to 32 bits with zeros above, which lets Halves combine
// two of them by shift and or.
uint32_t Half(float v) { return std::bit_cast<uint16_t>(static_cast<_Float16>(v)); }
uint32_t Halves(float low, float high) { return Half(high) << 16 | Half(low); }

// Paired halves whose results binary16 holds exactly: small multiples of 1/4.
ComputeCase HalfPrecision() {
    constexpr uint32_t Outputs = 5;
    MaxwellAssembler a;
    Begin(a);
    // H1H1 feeds the high half of y to both lanes, so the sums are a0 + b1 and a1 + b1.
    a.Emit(InstForm::Hadd2R, {{"Rd", 12}, {"Ra", 6}, {"Rb", 7}, {"BSwizzle", HalfSwizzle::H1H1}});
    // R13 needs a known value first, because the merge in the next instruction leaves its low half
    // in place.
    a.Emit(InstForm::Mov32i, {{"Rd", 13}, {"Imm32", 0}});
    a.Emit(InstForm::Hmul2R, {{"Rd", 13}, {"Ra", 6}, {"Rb", 7}, {"OFmt", OFmt::MrgH1}}); // MrgH1 keeps R13's low half
    a.Emit(InstForm::Hfma2R, {{"Rd", 14}, {"Ra", 6}, {"Rb", 7}, {"Rc", 6}, {"NegC", true}, {"Sat", true}});
    a.Emit(InstForm::Hset2R, {{"Rd", 15},
                              {"Ra", 6},
                              {"Rb", 7},
                              {"FComp", FComp::Le},
                              {"Bop", BoolOp::And},
                              {"SrcPred", PT},
                              {"Bval", true}});
    // Each half immediate holds the upper bits of a binary16 value: 0x0F0 shifted left by 6 is
    // 0x3C00, or 1.0. The F32 format returns the low lane alone, widened to single, so the
    // reference checks just a0 + 1.
    a.Emit(InstForm::Hadd2I, {{"Rd", 16}, {"Ra", 6}, {"BimmH0", 0x0F0}, {"BimmH1", 0x2F0}, {"OFmt", OFmt::F32}});
    for (int k = 0; k < static_cast<int>(Outputs); k++) Stg(a, 12 + k, 10, 4 * k);
    a.Emit(InstForm::Exit);

    std::vector<uint32_t> x, y;
    for (uint32_t i = 0; i < Threads; i++) {
        // p runs from -1 to 1 in quarters and q from -2 to 2 in whole steps. Their periods 9 and 5
        // share no factor, so the first 45 threads cover every combination. Thread 0 has p = -1
        // and q = -2, which makes x the halves (-1, -2) and y the halves (-1, 0).
        float p = static_cast<float>(static_cast<int>(i % 9) - 4) * 0.25f,
              q = static_cast<float>(static_cast<int>(i % 5) - 2);
        x.push_back(Halves(p, q));
        y.push_back(Halves(q * 0.5f, p + 1.0f));
    }
    ComputeCase c = MakeCase("half", a, Outputs, x, y, {}, [](uint32_t, uint32_t xb, uint32_t yb, uint32_t* out) {
        auto lane = [](uint32_t w, int i) {
            return static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(i ? w >> 16 : w & 0xFFFF)));
        };
        float a0 = lane(xb, 0), a1 = lane(xb, 1), b0 = lane(yb, 0), b1 = lane(yb, 1);
        auto sat = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
        out[0] = Halves(a0 + b1, a1 + b1);
        out[1] = Half(a1 * b1) << 16; // the low half kept from R13 = 0
        // Saturation may give a zero of either sign; both become +0.
        auto satZero = [&](float v) { return sat(v) == 0.0f ? 0.0f : sat(v); };
        // For thread 0 the low lane is (-1) * (-1) + 1 = 2, which saturates to 1.
        out[2] = Halves(satZero(std::fma(a0, b0, -a0)), satZero(std::fma(a1, b1, -a1)));
        out[3] = Halves(a0 <= b0 ? 1.0f : 0.0f, a1 <= b1 ? 1.0f : 0.0f);
        out[4] = Bits(a0 + 1.0f);
    });
    c.Canonical = [](std::vector<GlobalBuffer>& b) {
        for (uint32_t gid = 0; gid < Threads; gid++) {
            uint32_t& word = b[2].Words[gid * Outputs + 2];
            // 0x8000 is -0 in binary16. The lanes are tested one at a time so that clearing one
            // leaves the other untouched.
            if ((word & 0xFFFF) == 0x8000) word &= 0xFFFF0000u;
            if ((word >> 16) == 0x8000) word &= 0x0000FFFFu;
        }
    };
    return c;
}

// Per thread: a cubic by Horner through FFMA, a dot product of four products through FFMA, a
// float comparison that picks one of two branches, and F2I of the result as the index of the
// output word it lands in.
ComputeCase Mixed() {
    constexpr uint32_t Outputs = 8;
    MaxwellAssembler a;
    Begin(a);
    // p = ((c3 * x + c2) * x + c1) * x + c0, coefficients in constant buffer 3 words 1..4
    a.Emit(InstForm::MovC, {{"Rd", 12}, {"CbufSlot", 3}, {"CbufOffset", 4}});
    for (int k = 3; k >= 1; k--) {
        // Here the constant is the addend and R6 the factor, the reverse of FfmaC in Single. The
        // steps k = 3, 2, 1 add c2, c1 and c0.
        a.Emit(InstForm::FfmaRc, {{"Rd", 12}, {"Ra", 12}, {"Rc", 6}, {"CbufSlot", 3}, {"CbufOffset", k}});
    }
    // d = x*y + x*x + y*y + gid*y, the integer gid converted first
    a.Emit(InstForm::I2fR, {{"Rd", 13}, {"Rb", 2}, {"ISrcFmt", ISrcFmt::S32}, {"DstFmt", DstFmt::F32}});
    a.Emit(InstForm::FmulR, {{"Rd", 14}, {"Ra", 6}, {"Rb", 7}});
    a.Emit(InstForm::FfmaR, {{"Rd", 14}, {"Ra", 6}, {"Rb", 6}, {"Rc", 14}});
    a.Emit(InstForm::FfmaR, {{"Rd", 14}, {"Ra", 7}, {"Rb", 7}, {"Rc", 14}});
    a.Emit(InstForm::FfmaR, {{"Rd", 14}, {"Ra", 13}, {"Rb", 7}, {"Rc", 14}});
    // if (p < d) r = p - d else r = sqrt-free (p * 0.5), joined by SYNC
    a.Emit(
        InstForm::FsetpR,
        {{"Pd", 0}, {"Pdn", PT}, {"Ra", 12}, {"Rb", 14}, {"FComp", FComp::Lt}, {"Bop", BoolOp::And}, {"SrcPred", PT}});
    // Names the point where the two paths meet again, and must run before the branch. Each path
    // then ends in its own Sync, which leads there.
    a.Emit(InstForm::Ssy, {{"Imm24", a.Label("join")}});
    // The predicate is inverted, so threads where p < d does not hold jump and the others fall
    // through.
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"PredInv", true}, {"Imm24", a.Label("else")}});
    a.Emit(InstForm::FaddR, {{"Rd", 15}, {"Ra", 12}, {"Rb", 14}, {"NegB", true}});
    // R16 records which path ran, 1 or 2, and is stored as word 2, so a wrong branch shows even if
    // r happens to match.
    a.Emit(InstForm::Mov32i, {{"Rd", 16}, {"Imm32", 1}});
    a.Emit(InstForm::Sync);
    a.Bind("else");
    a.Emit(InstForm::FmulI, {{"Rd", 15}, {"Ra", 12}, {"Imm20", 0x3F000}});
    a.Emit(InstForm::Mov32i, {{"Rd", 16}, {"Imm32", 2}});
    a.Emit(InstForm::Sync);
    a.Bind("join");
    // k = clamp(F2I.floor(|r| / 64), 0, 4) + 3: the word the result goes to
    a.Emit(InstForm::FmulI, {{"Rd", 17}, {"Ra", 15}, {"Imm20", 0x3C800}}); // * 1/64
    a.Emit(InstForm::F2iR, {{"Rd", 18},
                            {"Rb", 17},
                            {"SrcFmt", DstFmt::F32},
                            {"IDstFmt", IDstFmt::S32},
                            {"RoundMode", RoundMode2::Floor},
                            {"AbsB", true}});
    // A minimum is enough for the clamp, because the absolute value in the conversion has already
    // ruled out negative numbers. With r = -200, 200 / 64 is 3.125, the floor is 3, and the result
    // goes to word 6.
    a.Emit(InstForm::ImnmxI, {{"Rd", 18}, {"Ra", 18}, {"Imm20", 4}, {"SrcPred", PT}, {"Signed", true}});
    a.Emit(InstForm::Iadd32i, {{"Rd", 18}, {"Ra", 18}, {"Imm32", 3}});
    // For word 6 of thread 2 this is 6 * 4 + 2 * 32 = 88 bytes from the start of the output
    // buffer.
    a.Emit(InstForm::IscaddR, {{"Rd", 19}, {"Ra", 18}, {"Rb", 8}, {"Shift", 2}}); // k * 4 + this thread's offset
    Address(a, 20, 19, OutWord);
    Stg(a, 15, 20, 0);
    // Words 0 to 2 are fixed and go through R10, while r went through R20 to one of words 3 to 7,
    // so the two can never overlap.
    Stg(a, 12, 10, 0);
    Stg(a, 14, 10, 4);
    Stg(a, 16, 10, 8);
    a.Emit(InstForm::Exit);

    const float coefficients[] = {1.5f, -2.0f, 0.25f, 0.125f}; // c0..c3
    // Multiples of 1/8: every product and sum below is exact, so a host that does not fuse the
    // multiply-adds computes the same values.
    auto eighths = [](std::vector<uint32_t> values) {
        // Scaling by 8, rounding and scaling back snaps each value to the grid: 3.3 becomes 26.4,
        // then 26, then 3.25. The chosen values are on the grid already and pass unchanged.
        for (uint32_t& v : values) v = Bits(std::round(Float(v) * 8.0f) / 8.0f);
        return values;
    };
    std::vector<uint32_t> x = eighths(FloatInputs({0.0f, 1.0f, -1.0f, 10.0f, -10.0f, 3.5f}, 31, -12.0f, 12.0f));
    std::vector<uint32_t> y = eighths(FloatInputs({0.0f, 2.0f, 2.0f, -3.0f, 5.0f, -0.5f}, 37, -8.0f, 8.0f));
    std::vector<uint32_t> constants;
    for (float c : coefficients) constants.push_back(Bits(c));
    return MakeCase("mixed", a, Outputs, x, y, constants,
                    [coefficients](uint32_t gid, uint32_t xb, uint32_t yb, uint32_t* out) {
                        float x = Float(xb), y = Float(yb);
                        // Starts from c3 and folds in c2, c1 and c0, the same order as the
                        // shader's loop, whose constant indices are one higher.
                        float p = coefficients[3];
                        for (int k = 2; k >= 0; k--) p = std::fma(p, x, coefficients[k]);
                        float d = x * y;
                        d = std::fma(x, x, d);
                        d = std::fma(y, y, d);
                        d = std::fma(static_cast<float>(gid), y, d);
                        bool less = p < d;
                        float r = less ? p - d : p * 0.5f;
                        int32_t k = static_cast<int32_t>(std::floor(std::fabs(r * 0.015625f)));
                        // Bounds the index to 3 through 7, which keeps the write below inside this
                        // thread's eight words.
                        k = std::min(k, 4) + 3;
                        out[0] = Bits(p);
                        out[1] = Bits(d);
                        out[2] = less ? 1 : 2;
                        out[k] = Bits(r);
                    });
}

} // namespace

// Each call assembles the shaders and builds the buffers anew, so cases from one call share no
// buffers with those from another.
std::vector<ComputeCase> FloatComputeCases() {
    return {Single(), Unordered(), MultiFunction(), DoublePrecision(), HalfPrecision(), Mixed()};
}

} // namespace BremXlateTests
