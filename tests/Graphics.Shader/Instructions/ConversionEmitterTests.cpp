// F2F, F2I, I2F and I2I through the IR evaluator against C++ conversions with each rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "EmitterFixture.h"
#include "FloatEmitterFixture.h"
#include "Graphics.Shader/Decoders/DstFmt.h"
#include "Graphics.Shader/Decoders/IDstFmt.h"
#include "Graphics.Shader/Decoders/ISrcDstFmt.h"
#include "Graphics.Shader/Decoders/ISrcFmt.h"
#include "Graphics.Shader/Decoders/IntegerRound.h"
#include "Graphics.Shader/Decoders/RoundMode2.h"
#include "Support/IrFloat.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::DstFmt;
using Graphics::Shader::Decoders::IDstFmt;
using Graphics::Shader::Decoders::IntegerRound;
using Graphics::Shader::Decoders::ISrcDstFmt;
using Graphics::Shader::Decoders::ISrcFmt;
using Graphics::Shader::Decoders::RoundMode2;

using ConversionEmitterTests = FloatEmitterFixture;
using IrFloat::Rounding;

// The limits are doubles because a double holds all the 32-bit integer bounds exactly, whereas a
// float would round 4294967295 up to 4294967296.
struct IntFormat {
    IDstFmt code;
    double min;
    double max;
};

// Rounded, NaN to 0, then saturated to the format: what the console's F2I gives.
uint32_t SaturatingF2I(double value, Rounding rounding, const IntFormat& format) {
    // NaN has to leave before the clamp: it compares false with both limits, would pass through
    // unchanged, and converting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    double r = std::clamp(IrFloat::RoundIntegral(value, rounding), format.min, format.max);
    // Negative results go through int32_t because converting a negative double straight to
    // uint32_t is undefined. The others must not, since U32 results reach 4294967295. A signed
    // 16-bit result is therefore sign-extended: -40000 to S16 clamps to -32768 and gives
    // 0xFFFF8000.
    return r < 0 ? static_cast<uint32_t>(static_cast<int32_t>(r)) : static_cast<uint32_t>(r);
}

TEST_F(ConversionEmitterTests, F2iRoundsThenSaturatesWithNanGivingZero) {
    const std::vector<IntFormat> formats = {{IDstFmt::U16, 0, 65535},
                                            {IDstFmt::U32, 0, 4294967295.0},
                                            {IDstFmt::S16, -32768, 32767},
                                            {IDstFmt::S32, -2147483648.0, 2147483647.0}};
    // Ties such as 2.5 and -2.5 tell the rounding modes apart, and 0.49999997 sits just under a
    // tie. 2147483520 and 4294967040 are the largest FP32 values below 2^31 and 2^32, and
    // -2147483904 is the first one below -2^31, so saturation is tried on both sides of the
    // limits.
    std::vector<double> values = {
        -1.0, -0.0,         0.0,        1.0,           INFINITY,      -INFINITY, NAN,     2.5,          -2.5,
        3.5,  -3.5,         0.49999997, 65535.5,       65536.0,       -32768.5,  32767.6, 2147483520.0, 2147483648.0,
        3e9,  4294967040.0, 5e9,        -2147483648.0, -2147483904.0, -1e10,     1e-3,    -7.75};
    for (DstFmt srcFmt : {DstFmt::F32, DstFmt::F64}) {
        for (const IntFormat& format : formats) {
            for (int mode = 0; mode < 4; mode++) {
                Reset();
                Emit(InstForm::F2iR,
                     {{"Rd", 4}, {"Rb", 2}, {"SrcFmt", srcFmt}, {"IDstFmt", format.code}, {"RoundMode", mode}});
                // The program depends on the formats and the mode but not on the value, so it is
                // emitted once and run for the whole list.
                for (double value : values) {
                    // An FP32 source holds the value rounded to FP32 first.
                    double source = srcFmt == DstFmt::F32 ? static_cast<double>(static_cast<float>(value)) : value;
                    // An FP64 source takes the register pair R2:R3 with the low word first, while
                    // an FP32 source takes R2 alone.
                    Registers in = srcFmt == DstFmt::F32 ? Registers{{R(2), FBits(static_cast<float>(value))}}
                                                         : Registers{{R(2), Low(value)}, {R(3), High(value)}};
                    // The same number serves as the RoundMode field and as the Rounding
                    // enumerator, so the enumerators must keep the order of the instruction's
                    // encoding.
                    uint32_t expected = SaturatingF2I(source, static_cast<Rounding>(mode), format);
                    EXPECT_EQ(Run(in)[R(4)], expected)
                        << "source format " << Common::ToString(srcFmt) << " to " << Common::ToString(format.code)
                        << " rounding " << mode << " of " << source;
                }
            }
        }
    }
}

TEST_F(ConversionEmitterTests, F2iAbsoluteNegateAndHalfSources) {
    Emit(InstForm::F2iR, {{"Rd", 4},
                          {"Rb", 2},
                          {"SrcFmt", DstFmt::F32},
                          {"IDstFmt", IDstFmt::S32},
                          {"RoundMode", RoundMode2::Trunc},
                          {"AbsB", true},
                          {"NegB", true}});
    // The absolute value is taken before the negation, so a positive 7.9 becomes -7.9 and
    // truncates to -7. In the opposite order the result would be 7.
    EXPECT_EQ(Run({{R(2), FBits(7.9f)}})[R(4)], static_cast<uint32_t>(-7));
    Reset();
    // The high half of 0xC500'3C00 is binary16 -5.0.
    Emit(InstForm::F2iR, {{"Rd", 4},
                          {"Rb", 2},
                          {"SrcFmt", DstFmt::F16},
                          {"IDstFmt", IDstFmt::S16},
                          {"RoundMode", RoundMode2::Round},
                          {"Sh", true}});
    // Without Sh the low half would be read, and 0x3C00 is 1.0. The S16 result fills the whole
    // register as 0xFFFFFFFB.
    EXPECT_EQ(Run({{R(2), 0xC5003C00u}})[R(4)], static_cast<uint32_t>(-5));
}

TEST_F(ConversionEmitterTests, F2fRoundsIntegralOnlyBetweenEqualFormats) {
    struct Mode {
        int code;
        double (*round)(double);
    };
    // Code 0 leaves the value alone, and codes 4 to 7 round it to an integral value that stays in
    // floating point. The lambdas capture nothing, which lets them convert to the plain function
    // pointer in Mode.
    const std::vector<Mode> modes = {{0, [](double v) { return v; }},
                                     {4, [](double v) { return IrFloat::RoundIntegral(v, Rounding::NearestEven); }},
                                     {5, [](double v) { return std::floor(v); }},
                                     {6, [](double v) { return std::ceil(v); }},
                                     {7, [](double v) { return std::trunc(v); }}};
    // 1e20 lies beyond the 64-bit integers and must come back as itself, which rules out rounding
    // by way of an integer. 8388607.5 is the largest FP32 value that still has a fraction; to
    // nearest even it becomes 8388608.
    std::vector<double> values = {2.5, -2.5, 3.5, -0.5, 0.5, 1.75, -1.25, 1e20, -0.0, INFINITY, NAN, 8388607.5};
    for (const Mode& mode : modes) {
        Reset();
        Emit(InstForm::F2fR,
             {{"Rd", 4}, {"Rb", 2}, {"SrcFmt", DstFmt::F32}, {"DstFmt", DstFmt::F32}, {"RoundMode", mode.code}});
        // Both widths share one program, so their registers must not overlap: R2 to R4 for FP32,
        // and R8:R9 to R6:R7 for FP64.
        Emit(InstForm::F2fR,
             {{"Rd", 6}, {"Rb", 8}, {"SrcFmt", DstFmt::F64}, {"DstFmt", DstFmt::F64}, {"RoundMode", mode.code}});
        for (double value : values) {
            float single = static_cast<float>(value);
            Registers out = Run({{R(2), FBits(single)}, {R(8), Low(value)}, {R(9), High(value)}});
            // The FP32 reference rounds the value already narrowed to float, because that is what
            // R2 holds.
            EXPECT_TRUE(Same(AsFloat(out[R(4)]), static_cast<float>(mode.round(single)))) << mode.code << " " << value;
            EXPECT_TRUE(Same(AsDouble(out[R(6)], out[R(7)]), mode.round(value))) << mode.code << " " << value;
        }
    }
}

TEST_F(ConversionEmitterTests, F2fBetweenWidths) {
    // The rounding mode (Floor) is not consulted when the formats differ.
    Emit(InstForm::F2fR, {{"Rd", 4},
                          {"Rb", 2},
                          {"SrcFmt", DstFmt::F32},
                          {"DstFmt", DstFmt::F64},
                          {"RoundMode", IntegerRound::Floor},
                          {"NegB", true}});
    // Sat has nothing to clamp here, as the value lies within 0..1; the expected result is the
    // double narrowed to FP32.
    Emit(InstForm::F2fR, {{"Rd", 6}, {"Rb", 8}, {"SrcFmt", DstFmt::F64}, {"DstFmt", DstFmt::F32}, {"Sat", true}});
    Emit(InstForm::F2fR,
         {{"Rd", 10}, {"Rb", 12}, {"SrcFmt", DstFmt::F16}, {"DstFmt", DstFmt::F32}, {"Sh", true}, {"AbsB", true}});
    // Reads the same R2 as the first conversion, but without its NegB, so 1.25 stays positive.
    // Flooring it would give 1.0, which is 0x3C00 and not the 0x3D00 expected below.
    Emit(InstForm::F2fR,
         {{"Rd", 11}, {"Rb", 2}, {"SrcFmt", DstFmt::F32}, {"DstFmt", DstFmt::F16}, {"RoundMode", IntegerRound::Floor}});
    Emit(InstForm::F2fR, {{"Rd", 14}, {"Rb", 12}, {"SrcFmt", DstFmt::F16}, {"DstFmt", DstFmt::F64}});
    double wide = 0.7500000001;
    // One run feeds all five conversions. R12 packs two binary16 values, -6.0 in the high half and
    // 0.5 in the low half, so that choosing the wrong half shows up.
    Registers out = Run({{R(2), FBits(1.25f)}, {R(8), Low(wide)}, {R(9), High(wide)}, {R(12), 0xC6003800u}});
    EXPECT_EQ(AsDouble(out[R(4)], out[R(5)]), -1.25);
    EXPECT_EQ(AsFloat(out[R(6)]), static_cast<float>(wide));
    EXPECT_EQ(AsFloat(out[R(10)]), 6.0f) << "|high half| of 0xC600'3800";
    EXPECT_EQ(out[R(11)], 0x00003D00u) << "1.25 in the low half, not floored, high half zero";
    EXPECT_EQ(AsDouble(out[R(14)], out[R(15)]), 0.5) << "low half of 0xC600'3800";

    Reset();
    Emit(InstForm::F2fR, {{"Rd", 16}, {"Rb", 8}, {"SrcFmt", DstFmt::F64}, {"DstFmt", DstFmt::F16}});
    // -0.75 is exact in binary16, so no rounding is needed and the result is defined, unlike the
    // value below.
    EXPECT_EQ(Run({{R(8), Low(-0.75)}, {R(9), High(-0.75)}})[R(16)], 0x0000BA00u);
    // 0.7501 is not a binary16 value even after rounding to FP32: the host may round it either way.
    EXPECT_THROW(Run({{R(8), Low(0.7501)}, {R(9), High(0.7501)}}), IrUndefinedBehavior);
}

TEST_F(ConversionEmitterTests, I2fFormatsByteSelectionAndNegation) {
    struct Case {
        int srcFmt;
        int byteSel;
        bool absolute;
        bool negate;
        uint32_t value;
        double expected;
    };
    // Adding 4 to an unsigned source code gives the signed one of the same width. ByteSel counts
    // bytes even for 16-bit sources: selector 1 shifts 0x00ABCD00 right by 8 and keeps 0xABCD,
    // which is 43981. In the negated row the whole register becomes 0xFFFFFF01 first, so byte 0 is
    // 1.
    const std::vector<Case> cases = {
        {4, 1, false, false, 0x0000FF00u, -1.0},     // S8 from byte 1
        {0, 1, false, false, 0x0000FF00u, 255.0},    // U8 from byte 1
        {0, 0, false, true, 255, 1.0},               // negated before the byte is taken: 0xFFFFFF01
        {5, 2, false, false, 0x80000000u, -32768.0}, // S16 from bits 16..31
        {1, 1, false, false, 0x00ABCD00u, 43981.0},  // U16 from bits 8..23
        {6, 0, true, false, 0xFFFFFFF9u, 7.0},       // |S32|
        {6, 0, false, false, 0x80000000u, -2147483648.0},
        {2, 0, false, false, 0xFFFFFFFFu, 4294967295.0}, // U32
        {2, 0, false, false, 0x01000001u, 16777217.0},
    };
    for (const Case& c : cases) {
        for (DstFmt dst : {DstFmt::F32, DstFmt::F64}) {
            Reset();
            Emit(InstForm::I2fR, {{"Rd", 4},
                                  {"Rb", 2},
                                  {"ISrcFmt", c.srcFmt},
                                  {"DstFmt", dst},
                                  {"ByteSel", c.byteSel},
                                  {"AbsB", c.absolute},
                                  {"NegB", c.negate}});
            Registers out = Run({{R(2), c.value}});
            // The FP32 result is in R4 alone and may be rounded, whereas FP64 holds all these
            // integers exactly in R4:R5.
            if (dst == DstFmt::F32) {
                // Rounded to nearest, ties to even: 16777217 becomes 16777216.
                EXPECT_EQ(AsFloat(out[R(4)]), static_cast<float>(c.expected)) << c.srcFmt << " " << c.value;
            } else {
                EXPECT_EQ(AsDouble(out[R(4)], out[R(5)]), c.expected) << c.srcFmt << " " << c.value;
            }
        }
    }
    Reset();
    // The 20-bit immediate is sign-extended, so 0xFFFFD is -3; read as unsigned it would be
    // 1048573.
    Emit(InstForm::I2fI, {{"Rd", 4}, {"Imm20", 0xFFFFD}, {"ISrcFmt", ISrcFmt::S32}, {"DstFmt", DstFmt::F16}});
    EXPECT_EQ(Run({})[R(4)], 0x0000C200u) << "-3 as binary16 in the low half";
}

TEST_F(ConversionEmitterTests, I2iSaturatesByTheSourcesSignedness) {
    using enum ISrcDstFmt;
    struct Case {
        ISrcDstFmt srcFmt;
        ISrcDstFmt dstFmt;
        bool sat;
        uint32_t value;
        uint32_t expected;
    };
    // Without Sat the destination format does not even truncate: 300 to U8 stays 300 and does not
    // become 44. With it, the source is first read in its own format, so 0x8000 as S16 is -32768
    // and clamps to 0 for U16, while 0xFFFF as U16 is 65535 and clamps to 127 for S8.
    const std::vector<Case> cases = {
        {U32, U8, false, 300, 300}, // without saturation nothing changes
        {U32, U8, true, 300, 255},
        {S32, U8, true, static_cast<uint32_t>(-5), 0},
        {S32, S8, true, 200, 127},
        {S32, S8, true, static_cast<uint32_t>(-200), static_cast<uint32_t>(-128)},
        {S32, U32, true, static_cast<uint32_t>(-1), 0}, // a negative signed value is below every unsigned one
        {U32, S32, true, 0xFFFFFFFFu, 0x7FFFFFFFu},     // and an unsigned maximum above every signed one
        {U32, S16, true, 0x00012345u, 32767},
        {U16, S8, true, 0x0000FFFFu, 127},
        {S16, U16, true, 0x00008000u, 0},
        {S8, S32, false, 0x000000F0u, static_cast<uint32_t>(-16)},
    };
    for (const Case& c : cases) {
        Reset();
        Emit(InstForm::I2iR,
             {{"Rd", 4}, {"Rb", 2}, {"ISrcFmt", c.srcFmt}, {"IDstFmt", c.dstFmt}, {"Sat", c.sat}, {"WriteCC", true}});
        Registers out = Run({{R(2), c.value}});
        EXPECT_EQ(out[R(4)], c.expected) << Common::ToString(c.srcFmt) << " -> " << Common::ToString(c.dstFmt) << " of "
                                         << c.value;
        // The negative flag follows bit 31 of the final result and not the source: -5 saturated to
        // U8 is 0 and leaves it clear, while -200 saturated to S8 is -128 and sets it.
        EXPECT_EQ(out[F(1)], static_cast<int32_t>(c.expected) < 0 ? True : 0u);
    }
    Reset();
    // The byte is extracted first, then negated: S8 255 is -1, negated 1.
    Emit(InstForm::I2iR,
         {{"Rd", 4}, {"Rb", 2}, {"ISrcFmt", ISrcDstFmt::S8}, {"IDstFmt", ISrcDstFmt::S32}, {"NegB", true}});
    EXPECT_EQ(Run({{R(2), 255}})[R(4)], 1u);
}

// Built on EmitterFixture because these checks read the logged messages and the operation count
// and do not evaluate the operations.
class ConversionDiagnosticsTests : public EmitterFixture {};

TEST_F(ConversionDiagnosticsTests, WideFormatsAreReportedAndUnknownFloatFormatsRejected) {
    Make();
    for (IDstFmt format : {IDstFmt::U64, IDstFmt::S64}) {
        Emit(Word(InstForm::F2iR, {{"Rd", 4}, {"Rb", 2}, {"SrcFmt", DstFmt::F32}, {"IDstFmt", format}}));
    }
    // The message counts are running totals over the whole test, so an added or reordered Emit
    // shifts the ones that follow.
    EXPECT_EQ(accessor.Messages.size(), 2u);
    Emit(Word(InstForm::I2fR, {{"Rd", 4}, {"Rb", 2}, {"ISrcFmt", ISrcFmt::S64}, {"DstFmt", DstFmt::F32}}));
    EXPECT_EQ(accessor.Messages.size(), 3u);
    // Taken after the earlier emits, so the comparison below covers the I2I alone.
    size_t before = context->Operations().size();
    Emit(Word(InstForm::I2iR, {{"Rd", 4}, {"Rb", 2}, {"ISrcFmt", 3}, {"IDstFmt", ISrcDstFmt::U32}}));
    EXPECT_EQ(context->Operations().size(), before) << "I2I with a 64-bit format emits nothing";
    EXPECT_EQ(accessor.Messages.size(), 4u);

    // A try block is used here because the message text is checked too, which EXPECT_THROW cannot
    // do. FAIL covers the case where nothing is thrown.
    try {
        Emit(Word(InstForm::F2fR, {{"Rd", 4}, {"Rb", 2}, {"SrcFmt", 0}, {"DstFmt", DstFmt::F32}}));
        FAIL() << "source format 0 accepted";
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point type \"0\".");
    }
    // The source is valid this time, so the exception has to come from the destination format.
    EXPECT_THROW(Emit(Word(InstForm::I2fR, {{"Rd", 4}, {"Rb", 2}, {"ISrcFmt", ISrcFmt::S32}, {"DstFmt", 0}})),
                 Common::ArgumentException);
}

} // namespace
} // namespace Ferrow::Tests
