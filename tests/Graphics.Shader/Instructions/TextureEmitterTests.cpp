/*
 * Encodes texture and surface instructions one at a time, translates each, and compares the IR
 * dump and the accessor's log with exact text. EmitNormalised first removes what varies between
 * translations, and Run drives tables of cases through it. In the dumps the copies show the order
 * in which registers are read, while the operand list follows a fixed layout: bindless handle,
 * coordinates, array index, depth reference, derivatives, level or sample index, offsets, bias,
 * gather component. Most expectations exist to pin down the mapping between those two orders. A
 * sampler type that a test depends on must be given to the accessor before emission.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "EmitterFixture.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Graphics.Shader/Decoders/TexQuery.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::InstForm;
using Decoders::TexDim;
using Decoders::TexQuery;

class TextureEmitterTests : public EmitterFixture {
protected:
    // The dump with integer constants in decimal and any binding of a bound texture as "bound"
    // (the accessor hands out new bindings on every translation).
    std::string EmitNormalised(uint64_t word) {
        // The dump writes integer constants as c0x and eight hex digits. The loop below rebuilds
        // the text with each one in decimal, so that c0x00000004 becomes 4 and the expected
        // strings stay readable.
        std::string text = Emit(word);
        std::string out;
        // Static, so the pattern is compiled once and not for each row. The fixed width of eight
        // digits guarantees that the value fits in 32 bits.
        static const std::regex constant("c0x([0-9A-Fa-f]{8})");
        // The iterators point into text, so it must stay alive and unmodified during the loop;
        // that is why the result is built in a separate string.
        std::sregex_iterator it(text.begin(), text.end(), constant), end;
        // Position in text just after the previous match, which is where the next stretch to copy
        // verbatim begins.
        size_t last = 0;
        for (; it != end; ++it) {
            out += text.substr(last, it->position() - last);
            // Parsed as unsigned and then cast, so that values with the top bit set come out
            // negative: c0xFFFFFFFF becomes -1. Parsing straight into a signed int would throw for
            // those.
            out += std::to_string(static_cast<int32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
            last = it->position() + it->length();
        }
        // Copies what follows the last constant, or the whole text when there was none, since last
        // is then still 0.
        out += text.substr(last);
        // Only a nonzero binding is replaced. Bindless operations print 0:0, which the pattern
        // cannot match, so mistaking a bound texture for a bindless one still fails the
        // comparison.
        return std::regex_replace(out, std::regex("; 0:[1-9][0-9]*\\)"), "; bound)");
    }

    // A table row: the instruction by form and fields, the normalised dump, and the message it
    // must log. An empty Expected means that the instruction emits no operations.
    struct Case {
        InstForm Form;
        MaxwellAssembler::Fields Fields;
        std::string Expected;
        // Empty demands an empty log; otherwise this must be the sole message.
        std::string Diagnostic;
    };

    void Run(std::span<const Case> cases) {
        for (const Case& c : cases) {
            // Rows have no index and many share a form, so the trace adds the expected text to
            // tell them apart.
            SCOPED_TRACE(Common::ToString(c.Form) + " -> " + c.Expected);
            Make();
            // Cleared after Make and before emission, so the exact log comparison below sees
            // nothing but this row's messages.
            accessor.Messages.clear();
            EXPECT_EQ(EmitNormalised(Word(c.Form, c.Fields)), c.Expected);
            // The empty case needs its own branch: the comparison below would otherwise expect a
            // log holding one empty string.
            if (c.Diagnostic.empty()) {
                EXPECT_TRUE(accessor.Messages.empty());
            } else {
                // Compares the whole log, so a repeated message or an additional one fails as
                // well.
                EXPECT_EQ(accessor.Messages, std::vector<std::string>{c.Diagnostic});
            }
        }
    }
};

// Short forms: A = R4, B = R8, destination R0 with the second destination the zero register and
// write mask 0 (R only), so that only the sources differ between rows.
TEST_F(TextureEmitterTests, TexsTargets) {
    // Target is the one field that varies. Register 255 as Rd2 is the zero register, meaning no
    // second destination.
    auto texs = [](int target) {
        return Word(InstForm::Texs, {{"Target", target}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 255}, {"Handle", 1}});
    };
    // Prefixes for one to four register reads. The third read goes to A+1 and the fourth to B+1,
    // but temporaries are numbered in reading order: with three, r4 and r5 come before r8.
    const std::string x1 = "  %0 = Copy r4\n", x2 = "  %0 = Copy r4\n  %1 = Copy r8\n",
                      x3 = "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n",
                      x4 = "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n  %3 = Copy r9\n";
    const std::string t = "  r0 = TextureSample#1 tex(";
    // The first three operands depend on the target. Array targets read the layer first, from r4,
    // yet pass it after the coordinates: target 7 gives %1, %2, %0. Target 0 is one-dimensional
    // but samples a 2D texture, so it gets a zero y followed by a zero level. Where the level is
    // fixed at zero it appears as a literal 0 after the depth reference, as in target 9.
    const struct {
        int Target;
        std::string Expected;
    } cases[] = {
        {0, x1 + t + "Texture2D; Unknown; LodLevel; bound) %0, 0, 0\n"},
        {1, x2 + t + "Texture2D; Unknown; None; bound) %0, %1\n"},
        {2, x2 + t + "Texture2D; Unknown; LodLevel; bound) %0, %1, 0\n"},
        {3, x3 + t + "Texture2D; Unknown; LodLevel; bound) %0, %1, %2\n"},
        {4, x3 + t + "Texture2D, Shadow; Unknown; None; bound) %0, %1, %2\n"},
        {5, x4 + t + "Texture2D, Shadow; Unknown; LodLevel; bound) %0, %1, %2, %3\n"},
        {6, x3 + t + "Texture2D, Shadow; Unknown; LodLevel; bound) %0, %1, %2, 0\n"},
        {7, x3 + t + "Texture2D, Array; Unknown; None; bound) %1, %2, %0\n"},
        {8, x3 + t + "Texture2D, Array; Unknown; LodLevel; bound) %1, %2, %0, 0\n"},
        {9, x4 + t + "Texture2D, Array, Shadow; Unknown; LodLevel; bound) %1, %2, %0, %3, 0\n"},
        {10, x3 + t + "Texture3D; Unknown; None; bound) %0, %1, %2\n"},
        {11, x3 + t + "Texture3D; Unknown; LodLevel; bound) %0, %1, %2, 0\n"},
        {12, x3 + t + "TextureCube; Unknown; None; bound) %0, %1, %2\n"},
        {13, x4 + t + "TextureCube; Unknown; LodLevel; bound) %0, %1, %2, %3\n"},
        {14, ""},
        {15, ""},
    };
    // Words come from the lambda and the message from the target number, so the loop repeats the
    // steps of Run without using Case rows.
    for (const auto& c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.Target));
        Make();
        accessor.Messages.clear();
        EXPECT_EQ(EmitNormalised(texs(c.Target)), c.Expected);
        std::vector<std::string> diagnostics;
        // An empty expected dump doubles as the mark of an invalid target; other targets must log
        // nothing.
        if (c.Expected.empty()) diagnostics.push_back("Invalid TEXS target " + std::to_string(c.Target) + ".");
        EXPECT_EQ(accessor.Messages, diagnostics);
    }
}

TEST_F(TextureEmitterTests, TldsTargets) {
    // Same registers and handle as in the TEXS test, so the two tables can be compared target by
    // target.
    auto tlds = [](int target) {
        return Word(InstForm::Tlds, {{"Target", target}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 255}, {"Handle", 1}});
    };
    // The same read orders as for TEXS. Target 8 spells out its copies because it takes one
    // register from A and two from B.
    const std::string x1 = "  %0 = Copy r4\n", x2 = "  %0 = Copy r4\n  %1 = Copy r8\n",
                      x3 = "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n",
                      x4 = "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n  %3 = Copy r9\n";
    const std::string t = "  r0 = TextureSample#1 tex(";
    // Fetches use integer coordinates and, on these targets, always carry a level operand or a
    // sample index in its place. Target 1 passes r8 as the level after a zero y, while target 2
    // passes it as y with level 0. Targets 4 and 12 unpack two signed 4-bit offsets from the last
    // register read: 0x2F gives x = -1 and y = 2. In target 6 the third register is the sample
    // index. The unassigned targets are listed last and emit nothing.
    const struct {
        int Target;
        std::string Expected;
    } cases[] = {
        {0, x1 + t + "Texture2D; Unknown; IntCoords, LodLevel; bound) %0, 0, 0\n"},
        {1, x2 + t + "Texture2D; Unknown; IntCoords, LodLevel; bound) %0, 0, %1\n"},
        {2, x2 + t + "Texture2D; Unknown; IntCoords, LodLevel; bound) %0, %1, 0\n"},
        {4, x3 + "  %3 = BitfieldExtractS32 %2, 0, 4\n  %4 = BitfieldExtractS32 %2, 4, 4\n" + t +
                "Texture2D; Unknown; IntCoords, LodLevel, Offset; bound) %0, %1, 0, %3, %4\n"},
        {5, x3 + t + "Texture2D; Unknown; IntCoords, LodLevel; bound) %0, %1, %2\n"},
        {6, x3 + t + "Texture2D, Multisample; Unknown; IntCoords, LodLevel; bound) %0, %1, %2\n"},
        {7, x3 + t + "Texture3D; Unknown; IntCoords, LodLevel; bound) %0, %1, %2, 0\n"},
        {8, "  %0 = Copy r4\n  %1 = Copy r8\n  %2 = Copy r9\n" + t +
                "Texture2D, Array; Unknown; IntCoords, LodLevel; bound) %1, %2, %0, 0\n"},
        {12, x4 + "  %4 = BitfieldExtractS32 %3, 0, 4\n  %5 = BitfieldExtractS32 %3, 4, 4\n" + t +
                 "Texture2D; Unknown; IntCoords, LodLevel, Offset; bound) %0, %1, %2, %4, %5\n"},
        {3, ""},
        {9, ""},
        {10, ""},
        {11, ""},
        {13, ""},
        {14, ""},
        {15, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.Target));
        Make();
        accessor.Messages.clear();
        EXPECT_EQ(EmitNormalised(tlds(c.Target)), c.Expected);
        std::vector<std::string> diagnostics;
        // As with TEXS, the message is required exactly when the row expects no IR.
        if (c.Expected.empty()) diagnostics.push_back("Invalid TLDS target " + std::to_string(c.Target) + ".");
        EXPECT_EQ(accessor.Messages, diagnostics);
    }
    // Target 0 on a handle the accessor calls a buffer: one coordinate and no level.
    Make();
    // Must precede the emission, which looks up the sampler type by handle; 1 is the handle that
    // the lambda encodes.
    accessor.SetSamplerType(1, SamplerType::TextureBuffer);
    // Compared with the first row of the table, both literal zeros and the LodLevel flag are gone,
    // because a buffer has neither a y axis nor levels.
    EXPECT_EQ(EmitNormalised(tlds(0)), x1 + t + "TextureBuffer; Unknown; IntCoords; bound) %0\n");
}

// Rows pair the order of register reads with the order of operands. In the first, A supplies the
// layer and then x and y (r4 to r6), and B supplies the bias and then the reference (r8, r9). The
// operation takes x, y, layer, reference, bias, so it lists %1, %2, %0, %4, %3.
TEST_F(TextureEmitterTests, TextureOperandLists) {
    // Selected components go to consecutive registers: mask 10 has bits 1 and 3, written to r10
    // and r11. The list ends before the zero register, so R254 with mask 15 keeps one result, and
    // R255 emits nothing, not even the copies. Short forms encode a mask selector, not a mask: 5
    // stands for components 0 and 3 (mask 9) without a second destination, and for none with one.
    // With two destinations, a pair aimed at R255 goes to temporaries so that the remaining
    // results keep their positions.
    const Case cases[] = {
        // 2D array with bias and depth compare.
        {InstForm::Tex,
         {{"Dim", TexDim::Array2d},
          {"Lod", 2},
          {"Dc", 1},
          {"Ra", 4},
          {"Rb", 8},
          {"Rd", 0},
          {"WMask", 1},
          {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = Copy r8\n  %4 = Copy r9\n"
         "  r0 = TextureSample#1 tex(Texture2D, Array, Shadow; Unknown; LodBias; bound) %1, %2, %0, %4, %3\n",
         ""},
        // 1D with offsets: a zero y coordinate and a zero y offset.
        {InstForm::Tex,
         {{"Dim", TexDim::_1d}, {"Aoffi", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n  %2 = BitfieldExtractS32 %1, 0, 4\n"
         "  r0 = TextureSample#1 tex(Texture2D; Unknown; Offset; bound) %0, 0, %2, 0\n",
         ""},
        // Explicit level, 3D, mask G and A to consecutive registers.
        {InstForm::Tex,
         {{"Dim", TexDim::_3d}, {"Lod", 3}, {"Ra", 4}, {"Rb", 8}, {"Rd", 10}, {"WMask", 10}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = Copy r8\n"
         "  r10, r11 = TextureSample#10 tex(Texture3D; Unknown; LodLevel; bound) %0, %1, %2, %3\n",
         ""},
        // Level-of-detail modes 4 and 5 read a level register and use it nowhere.
        {InstForm::TexB,
         {{"Dim", TexDim::_2d}, {"Lod", 4}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}},
         "  %0 = Copy r8\n  %1 = Copy r4\n  %2 = Copy r5\n  %3 = Copy r9\n"
         "  r0 = TextureSample#1 tex(Texture2D; Unknown; Bindless; 0:0) %0, %1, %2\n",
         ""},
        // A destination at R254 keeps only R254.
        {InstForm::Tex,
         {{"Dim", TexDim::_2d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 254}, {"WMask", 15}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n"
         "  r254 = TextureSample#15 tex(Texture2D; Unknown; None; bound) %0, %1\n",
         ""},
        {InstForm::Tex, {{"Dim", TexDim::_2d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 255}, {"WMask", 15}}, "", ""},
        // Bindless 1D fetch at level zero is a buffer fetch without asking the accessor.
        {InstForm::TldB,
         {{"Dim", TexDim::_1d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}},
         "  %0 = Copy r8\n  %1 = Copy r4\n"
         "  r0 = TextureSample#1 tex(TextureBuffer; Unknown; Bindless, IntCoords; 0:0) %0, %1\n",
         ""},
        // A multisample fetch gives its sample index in the level's place, ahead of the offsets.
        {InstForm::Tld,
         {{"Dim", TexDim::_2d}, {"Ms", 1}, {"Toff", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %2, 0, 4\n  %5 = BitfieldExtractS32 %2, 4, 4\n"
         "  r0 = TextureSample#1 tex(Texture2D, Multisample; Unknown; IntCoords, Offset; bound) %0, %1, %3, %4, %5\n",
         ""},
        // Short form, write mask 5 with a second destination: mask 0, so no sample at all.
        {InstForm::Texs,
         {{"Target", 1}, {"WMask", 5}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 2}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n",
         ""},
        // Without it: R and A to D and D+1.
        {InstForm::Texs,
         {{"Target", 1}, {"WMask", 5}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 255}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n  r0, r1 = TextureSample#9 tex(Texture2D; Unknown; None; bound) %0, %1\n",
         ""},
        // RGBA with a second destination: components 2 and 3 go to it.
        {InstForm::Texs,
         {{"Target", 1}, {"WMask", 4}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 6}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n"
         "  r0, r1, r6, r7 = TextureSample#15 tex(Texture2D; Unknown; None; bound) %0, %1\n",
         ""},
        // Half precision packs pairs; a component not produced packs as 0, and a copy to the zero
        // register is dropped.
        {InstForm::TexsF16,
         {{"Target", 1}, {"WMask", 4}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 6}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n"
         "  %2, %3, %4, %5 = TextureSample#15 tex(Texture2D; Unknown; None; bound) %0, %1\n"
         "  %6 = PackHalf2x16 %2, %3\n  r0 = Copy %6\n  %7 = PackHalf2x16 %4, %5\n  r6 = Copy %7\n",
         ""},
        {InstForm::TexsF16,
         {{"Target", 1}, {"WMask", 0}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 255}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n"
         "  %2 = TextureSample#1 tex(Texture2D; Unknown; None; bound) %0, %1\n"
         "  %3 = PackHalf2x16 %2, 0\n  r0 = Copy %3\n  %4 = PackHalf2x16 0, 0\n",
         ""},
        {InstForm::Texs, {{"Target", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 255}, {"Rd2", 255}}, "", ""},
        // The pair of a zero-register destination is dropped; the other pair is written.
        {InstForm::Texs,
         {{"Target", 1}, {"WMask", 4}, {"Ra", 4}, {"Rb", 8}, {"Rd", 255}, {"Rd2", 6}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n"
         "  %2, %3, r6, r7 = TextureSample#15 tex(Texture2D; Unknown; None; bound) %0, %1\n",
         ""},
        {InstForm::Tlds,
         {{"Target", 2}, {"WMask", 4}, {"Ra", 4}, {"Rb", 8}, {"Rd", 254}, {"Rd2", 6}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n"
         "  r254, %2, r6, r7 = TextureSample#15 tex(Texture2D; Unknown; IntCoords, LodLevel; bound) %0, %1, 0\n",
         ""},
        // Gather short form with depth compare and offsets: x, y from A, reference B+1, offsets from B.
        {InstForm::Tld4s,
         {{"Dc", 1}, {"Aoffi", 1}, {"TexComp", 2}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 255}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %2, 0, 6\n  %5 = BitfieldExtractS32 %2, 8, 6\n"
         "  r0, r1 = TextureSample#3 tex(Texture2D, Shadow; Unknown; Gather, Offset; bound) %0, %1, %3, %4, %5\n",
         ""},
        {InstForm::Tld4s,
         {{"TexComp", 2}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"Rd2", 255}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n"
         "  r0, r1 = TextureSample#3 tex(Texture2D; Unknown; Gather; bound) %0, %1, 2\n",
         ""},
    };
    // The array converts to a span, so rows can be added without changing a count. Each row starts
    // from a fresh context, and their order does not matter.
    Run(cases);
}

// Covers forms with long or unusual operand lists. One-dimensional textures are handled as 2D
// throughout, so a zero y follows the coordinate and also each offset or derivative. The gather
// component comes last and is left out under depth compare. Bindless handles come first in the
// operand list whichever register held them: the Tld4B row reads the layer before the handle and
// still passes the handle first.
TEST_F(TextureEmitterTests, GatherDerivativeAndQueryOperandLists) {
    // Packed registers are worth tracing. For Txd, r6 = 0x00210003 means layer 3 (low 16 bits), x
    // offset 1 (bits 16 to 19) and y offset 2 (bits 20 to 23). Query results advance one register
    // per selected component, even past components that write nothing: the sample count lands in
    // r2 under mask 7 but in r0 under mask 4. Rejected forms differ in what they leave behind:
    // most emit nothing, the 3D depth compare has already copied its registers, and cube offsets
    // are dropped with a message while the sample is still made.
    const Case cases[] = {
        // Four offset vectors on 2D: four 6-bit fields from each of the two offset registers.
        {InstForm::Tld4,
         {{"Dim", TexDim::_2d},
          {"TexOffset", 2},
          {"TexComp", 1},
          {"Ra", 4},
          {"Rb", 8},
          {"Rd", 0},
          {"WMask", 1},
          {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %2, 0, 6\n  %5 = BitfieldExtractS32 %2, 8, 6\n"
         "  %6 = BitfieldExtractS32 %2, 16, 6\n  %7 = BitfieldExtractS32 %2, 24, 6\n"
         "  %8 = BitfieldExtractS32 %3, 0, 6\n  %9 = BitfieldExtractS32 %3, 8, 6\n"
         "  %10 = BitfieldExtractS32 %3, 16, 6\n  %11 = BitfieldExtractS32 %3, 24, 6\n"
         "  r0 = TextureSample#1 tex(Texture2D; Unknown; Gather, Offsets; bound) %0, %1, %4, %5, %6, %7, %8, %9, "
         "%10, %11, 1\n",
         ""},
        // On 1D every offset vector gets its zero y.
        {InstForm::Tld4,
         {{"Dim", TexDim::_1d},
          {"TexOffset", 2},
          {"TexComp", 3},
          {"Ra", 4},
          {"Rb", 8},
          {"Rd", 0},
          {"WMask", 1},
          {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r8\n  %2 = Copy r9\n"
         "  %3 = BitfieldExtractS32 %1, 0, 6\n  %4 = BitfieldExtractS32 %1, 8, 6\n"
         "  %5 = BitfieldExtractS32 %1, 16, 6\n  %6 = BitfieldExtractS32 %1, 24, 6\n"
         "  r0 = TextureSample#1 tex(Texture2D; Unknown; Gather, Offsets; bound) %0, 0, %3, 0, %4, 0, %5, 0, %6, 0, "
         "3\n",
         ""},
        // Bindless 2D array with depth compare and one offset: no component operand.
        {InstForm::Tld4B,
         {{"Dim", TexDim::Array2d},
          {"Dc", 1},
          {"TexOffset", 1},
          {"TexComp", 2},
          {"Ra", 4},
          {"Rb", 8},
          {"Rd", 0},
          {"WMask", 1}},
         "  %0 = Copy r4\n  %1 = Copy r8\n  %2 = Copy r5\n  %3 = Copy r6\n  %4 = Copy r9\n  %5 = Copy r10\n"
         "  %6 = BitfieldExtractS32 %4, 0, 6\n  %7 = BitfieldExtractS32 %4, 8, 6\n"
         "  r0 = TextureSample#1 tex(Texture2D, Array, Shadow; Unknown; Bindless, Gather, Offset; 0:0) %1, %2, %3, %0, "
         "%5, %6, %7\n",
         ""},
        // Derivatives: the array index in the low half of the register after the coordinates,
        // the offsets in its high half.
        {InstForm::Txd,
         {{"Dim", TexDim::Array2d}, {"Toff", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = BitwiseAnd %2, 65535\n"
         "  %4 = Copy r8\n  %5 = Copy r9\n  %6 = Copy r10\n  %7 = Copy r11\n"
         "  %8 = BitfieldExtractS32 %2, 16, 4\n  %9 = BitfieldExtractS32 %2, 20, 4\n"
         "  r0 = TextureSample#1 tex(Texture2D, Array; Unknown; Derivatives, Offset; bound) %0, %1, %3, %4, %5, %6, "
         "%7, %8, %9\n",
         ""},
        // Bindless 1D: handle from A, a zero after every derivative.
        {InstForm::TxdB,
         {{"Dim", TexDim::_1d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = Copy r8\n  %4 = Copy r9\n"
         "  r0 = TextureSample#1 tex(Texture2D; Unknown; Bindless, Derivatives; 0:0) %0, %1, 0, %3, 0, %4, 0\n",
         ""},
        // Sample count of a bindless texture to D+2.
        {InstForm::TxqB,
         {{"Query", TexQuery::TexHeaderTextureType}, {"Ra", 4}, {"Rd", 0}, {"WMask", 7}},
         "  %0 = Copy r4\n  %1 = Copy r5\n"
         "  %2 = TextureQuerySamples tex(Texture2D, Multisample; Unknown; Bindless; 0:0) %0, %1\n  r2 = Copy %2\n",
         ""},
        // Width and depth of a 2D texture: the axis it lacks has size 1.
        {InstForm::Txq,
         {{"Query", TexQuery::TexHeaderDimension}, {"Ra", 4}, {"Rd", 0}, {"WMask", 5}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = TextureQuerySize tex(Texture2D; Unknown; None; bound) %0\n  r0 = Copy %1\n"
         "  r1 = Copy 1\n",
         ""},
        // The sample count of a texture that is not multisampled is 1.
        {InstForm::Txq,
         {{"Query", TexQuery::TexHeaderTextureType}, {"Ra", 4}, {"Rd", 0}, {"WMask", 4}, {"Handle", 9}},
         "  %0 = Copy r4\n  r0 = Copy 1\n",
         ""},
        // Forms Vulkan has no instruction for: a gather of a 3D texture, offsets on a cube
        // gather, a fetch from a cube, a depth compare of a 3D texture, offsets on a cube sample.
        {InstForm::Tld4,
         {{"Dim", TexDim::_3d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "",
         "Invalid TLD4 on a 3D texture."},
        {InstForm::Tld4,
         {{"Dim", TexDim::Cube}, {"TexOffset", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "",
         "Invalid TLD4 offsets on a cube texture."},
        {InstForm::Tld,
         {{"Dim", TexDim::Cube}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "",
         "Invalid TLD on a cube texture."},
        {InstForm::Tex,
         {{"Dim", TexDim::_3d}, {"Dc", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = Copy r8\n",
         "Invalid depth compare on a 3D texture."},
        // Offsets on a cube sample are dropped; their register still comes before the reference.
        {InstForm::Tex,
         {{"Dim", TexDim::ArrayCube},
          {"Dc", 1},
          {"Aoffi", 1},
          {"Ra", 4},
          {"Rb", 8},
          {"Rd", 0},
          {"WMask", 1},
          {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = Copy r7\n  %4 = Copy r8\n  %5 = Copy r9\n"
         "  r0 = TextureSample#1 tex(TextureCube, Array, Shadow; Unknown; None; bound) %1, %2, %3, %0, %5\n",
         "Texel offsets on a cube texture are ignored."},
        {InstForm::Txd,
         {{"Dim", TexDim::Cube}, {"Toff", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r6\n  %3 = Copy r7\n  %4 = Copy r8\n  %5 = Copy r9\n"
         "  %6 = Copy r10\n  %7 = Copy r11\n  %8 = Copy r12\n  %9 = Copy r13\n"
         "  r0 = TextureSample#1 tex(TextureCube; Unknown; Derivatives; bound) %0, %1, %2, %4, %5, %6, %7, %8, %9\n",
         "Texel offsets on a cube texture are ignored."},
        // A depth compare writes its one value to the first register of the mask.
        {InstForm::Tex,
         {{"Dim", TexDim::_2d}, {"Dc", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 6}, {"Handle", 9}},
         "  %0 = Copy r4\n  %1 = Copy r5\n  %2 = Copy r8\n"
         "  r0 = TextureSample#2 tex(Texture2D, Shadow; Unknown; None; bound) %0, %1, %2\n",
         ""},
        {InstForm::Txq,
         {{"Query", TexQuery::TexSamplerFilter}, {"Ra", 4}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}},
         "",
         "Invalid or unsupported query type \"TexSamplerFilter\"."},
        {InstForm::TxqB,
         {{"Query", TexQuery::TexSamplerBorderColor}, {"Ra", 4}, {"Rd", 0}, {"WMask", 1}},
         "",
         "Invalid or unsupported query type \"TexSamplerBorderColor\"."},
    };
    // Rows with a diagnostic check the dump as well, so they also fix how far translation gets
    // before it gives up.
    Run(cases);
}

// Components R and G of the level query swapped and in 8.8 fixed point; z and w are zero.
TEST_F(TextureEmitterTests, LevelOfDetailQuery) {
    // The implicit level exists in fragment shaders only.
    Make(ShaderStage::Fragment);
    // The factor 1132462080 is the bit pattern of 256.0f, which gives eight fractional bits: a
    // level of 1.5 becomes 384, or 0x180. Lod#1 feeds r0 and the query without an index feeds r1,
    // which is the swap. The two unsupported components still write zero, so all four registers of
    // mask 15 are defined.
    EXPECT_EQ(
        EmitNormalised(Word(InstForm::Tmml,
                            {{"Dim", TexDim::_2d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 15}, {"Handle", 9}})),
        "  %0 = Copy r4\n  %1 = Copy r5\n"
        "  %2 = Lod#1 tex(Texture2D; Unknown; None; bound) %0, %1\n"
        "  %3 = Multiply.FP32 %2, 1132462080\n  %4 = ConvertFP32ToS32 %3\n  r0 = Copy %4\n"
        "  %5 = Lod tex(Texture2D; Unknown; None; bound) %0, %1\n"
        "  %6 = Multiply.FP32 %5, 1132462080\n  %7 = ConvertFP32ToS32 %6\n  r1 = Copy %7\n"
        "  // Unsupported component z or w found\n  r2 = Copy 0\n"
        "  // Unsupported component z or w found\n  r3 = Copy 0\n");
}

// Surface forms take their coordinates from A with the layer after them, not before as in texture
// samples, so reads and operands share one order here. A bindless handle comes from Rc and leads
// the list. Stored or atomic data follows the coordinates; compare-and-swap takes two values, r6
// and r7.
TEST_F(TextureEmitterTests, SurfaceOperandLists) {
    // With Ba set, x is a byte offset and is shifted right by the log2 of the texel size: 3 for
    // the 8-byte R32G32Uint, so byte 24 is texel 3. The other coordinates are not scaled. Loads
    // narrower than 32 bits are then extended in place, by sign for R8Sint and by a mask for
    // R16Uint. The formatted store passes four components, with 0 where the mask has no bit. A
    // load to R255 or with an empty mask vanishes, but an atomic to R255 stays, because it still
    // changes the surface.
    const Case cases[] = {
        // Formatted store, mask R and A: values from consecutive registers to components 0 and 3.
        {InstForm::Sust,
         {{"Dim", 3}, {"Rgba", 9}, {"Ra", 2}, {"Rd", 6}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r6\n"
         "  %3 = Copy r7\n"
         "  ImageStore tex(Texture2D; Unknown; None; bound) %0, %1, %2, 0, 0, %3\n",
         ""},
        // Signed byte, byte addressed, on 1D.
        {InstForm::SuldD,
         {{"Dim", 0}, {"Size", 1}, {"Ba", 1}, {"Ra", 2}, {"Rd", 0}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = ShiftRightS32 %0, 0\n"
         "  r0 = ImageLoad#1 tex(Texture2D; R8Sint; None; bound) %1, 0\n"
         "  %2 = BitfieldExtractS32 r0, 0, 8\n"
         "  r0 = Copy %2\n",
         ""},
        {InstForm::SuldD,
         {{"Dim", 3}, {"Size", 6}, {"Ra", 2}, {"Rd", 0}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r0, r1, r2, r3 = ImageLoad#15 tex(Texture2D; R32G32B32A32Uint; None; bound) %0, %1\n",
         ""},
        {InstForm::SuldD,
         {{"Dim", 3}, {"Size", 2}, {"Ra", 2}, {"Rd", 0}, {"Handle", 9}, {"CacheOp", 1}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r0 = ImageLoad#1 tex(Texture2D; R16Uint; Coherent; bound) %0, %1\n"
         "  %2 = BitwiseAnd r0, 65535\n"
         "  r0 = Copy %2\n",
         ""},
        {InstForm::SuldB,
         {{"Dim", 5}, {"Rgba", 6}, {"Ra", 2}, {"Rd", 0}, {"Rc", 9}},
         "  %0 = Copy r9\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r4\n"
         "  r0, r1 = ImageLoad#6 tex(Texture3D; Unknown; Bindless; 0:0) %0, %1, %2, %3\n",
         ""},
        {InstForm::SustD,
         {{"Dim", 4}, {"Size", 5}, {"Ba", 1}, {"Ra", 2}, {"Rd", 6}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = ShiftRightS32 %0, 3\n"
         "  %4 = Copy r6\n"
         "  %5 = Copy r7\n"
         "  ImageStore tex(Texture2D, Array; R32G32Uint; None; bound) %3, %1, %2, %4, %5\n",
         ""},
        {InstForm::SuatomCasB,
         {{"Dim", 4}, {"Size", 0}, {"Ra", 2}, {"Rb", 6}, {"Rc", 9}, {"Rd", 0}},
         "  %0 = Copy r9\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r4\n"
         "  %4 = Copy r6\n"
         "  %5 = Copy r7\n"
         "  %6 = ImageAtomic tex(Texture2D, Array; R32Uint; Bindless, CAS; 0:0) %0, %1, %2, %3, %4, %5\n"
         "  r0 = Copy %6\n",
         ""},
        {InstForm::Suatom,
         {{"Dim", 3}, {"Op", 12}, {"Size", 1}, {"Ba", 1}, {"Ra", 2}, {"Rb", 6}, {"Rd", 0}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = ShiftRightS32 %0, 2\n"
         "  %3 = Copy r6\n"
         "  %4 = ImageAtomic tex(Texture2D; R32Sint; None; bound) %2, %1, %3\n"
         "  r0 = Copy %4\n",
         ""},
        {InstForm::Suatom,
         {{"Dim", 3}, {"Op", 8}, {"Size", 0}, {"Ra", 2}, {"Rb", 6}, {"Rd", 255}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r6\n"
         "  %3 = ImageAtomic tex(Texture2D; R32Uint; Swap; bound) %0, %1, %2\n",
         ""},
        {InstForm::Sured,
         {{"Dim", 1}, {"Op", 5}, {"Size", 0}, {"Ra", 2}, {"Rd", 6}, {"Handle", 9}},
         "  %0 = Copy r2\n"
         "  %1 = Copy r6\n"
         "  %2 = ImageAtomic tex(TextureBuffer; R32Uint; BitwiseAnd; bound) %0, %1\n",
         ""},
        {InstForm::SuredB,
         {{"Dim", 3}, {"Op", 1}, {"Size", 6}, {"Ra", 2}, {"Rd", 6}, {"Rc", 9}},
         "  %0 = Copy r9\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r6\n"
         "  %4 = ImageAtomic tex(Texture2D; Unknown; Bindless, Minimum; 0:0) %0, %1, %2, %3\n",
         ""},
        {InstForm::Suld, {{"Dim", 3}, {"Rgba", 15}, {"Ra", 2}, {"Rd", 255}, {"Handle", 9}}, "", ""},
        {InstForm::Suld, {{"Dim", 3}, {"Rgba", 0}, {"Ra", 2}, {"Rd", 0}, {"Handle", 9}}, "", ""},
        {InstForm::Suld,
         {{"Dim", 6}, {"Rgba", 15}, {"Ra", 2}, {"Rd", 0}, {"Handle", 9}},
         "",
         "Invalid surface dimensions \"6\"."},
        {InstForm::Suatom,
         {{"Dim", 3}, {"Op", 0}, {"Size", 3}, {"Ra", 2}, {"Rb", 6}, {"Rd", 0}, {"Handle", 9}},
         "",
         "Unsupported surface atomic size \"3\"."},
        {InstForm::SuatomB,
         {{"Dim", 3}, {"Op", 2}, {"Size", 2}, {"Ra", 2}, {"Rb", 6}, {"Rc", 9}, {"Rd", 0}},
         "",
         "Unsupported surface atomic size \"2\"."},
        {InstForm::SuredB,
         {{"Dim", 3}, {"Op", 0}, {"Size", 7}, {"Ra", 2}, {"Rd", 6}, {"Rc", 9}},
         "",
         "Unsupported surface atomic size \"7\"."},
    };
    // The rows with unsupported sizes or dimensions expect an empty dump, so those checks have to
    // come before the first register is read.
    Run(cases);
}

// A 1D fetch can mean either a 1D texture or a texel buffer, and the instruction alone does not
// settle it, so the emitter asks the accessor for the sampler type.
TEST_F(TextureEmitterTests, BufferFetchAsksTheAccessor) {
    Make();
    // Handle 9 matches the one encoded below; the type has to be known before the emitter asks for
    // it.
    accessor.SetSamplerType(9, SamplerType::TextureBuffer);
    // The buffer answer reduces the operands to the one coordinate: no zero y, no level and no
    // LodLevel flag.
    EXPECT_EQ(EmitNormalised(Word(
                  InstForm::Tld, {{"Dim", TexDim::_1d}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}, {"Handle", 9}})),
              "  %0 = Copy r4\n  r0 = TextureSample#1 tex(TextureBuffer; Unknown; IntCoords; bound) %0\n");
    // The bindless form with an explicit level asks about handle 0.
    Make();
    // Drops any queries recorded so far, so the count below covers this one instruction.
    accessor.SamplerTypeQueries.clear();
    // The dump is ignored because the query itself is under test. With Lod left at 0, the same
    // form becomes a buffer fetch without a query, as a row in TextureOperandLists shows.
    Emit(Word(InstForm::TldB, {{"Dim", TexDim::_1d}, {"Lod", 1}, {"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 1}}));
    // An assertion that stops the test, since the next line indexes the first element and must not
    // run on an empty list.
    ASSERT_EQ(accessor.SamplerTypeQueries.size(), 1u);
    // The bindless form has no handle field to pass on; its handle is a register value known at
    // run time.
    EXPECT_EQ(accessor.SamplerTypeQueries[0].Handle, 0);
}

} // namespace
} // namespace Ferrow::Tests
