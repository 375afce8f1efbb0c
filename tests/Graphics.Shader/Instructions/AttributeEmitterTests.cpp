/*
 * Encodes single attribute instructions from named bit fields, runs the emitter on them and
 * compares the resulting intermediate code, as text, with an expected dump. A table row flows
 * through one helper, which resets the definitions, applies the row's setup, prepares the stage,
 * emits the word, and then compares both the dump and the diagnostics. Temporaries are numbered
 * from %0 in each dump, so the expected strings fix the instruction order as well as the operands.
 * The last two tests drive the fixture by hand, because they need state changes or calls that a
 * table row cannot express.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "EmitterFixture.h"
#include "Graphics.Shader/Instructions/AttributeMap.h"
#include "Graphics.Shader/Instructions/InstEmitAttribute.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/Translation/Translator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using Decoders::InstForm;
using Graphics::Shader::Translation::ImapPixelType;
using Graphics::Shader::Translation::PixelImap;
using Graphics::Shader::Translation::ShaderDefinitions;
using IntermediateRepresentation::IoVariable;

// Constants as the dump writes them.
std::string C(uint32_t value) {
    // The longest output is "c0x", eight hex digits and the terminator, 12 bytes in all, so 16 is
    // enough for every uint32_t. For example, 0x84 becomes "c0x00000084"; the zero padding matters
    // because dumps are compared character by character.
    char text[16];
    std::snprintf(text, sizeof text, "c0x%08X", value);
    return text;
}
// Float operands appear in the dump as their raw bit pattern, not as decimal text. Copying the
// bytes keeps the exact pattern without breaking the aliasing rules: 1.0f has the bits 0x3F800000
// and becomes "c0x3F800000", while 0.0f gives the same text as C(0).
std::string F(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return C(bits);
}
// An IO variable is written in the dump as a constant holding its enum value. Going through the
// enum keeps the expected strings right if the enumerators are renumbered.
std::string Io(IoVariable variable) { return C(Common::ToUnderlying(variable)); }

using Prepare = void (*)(ShaderDefinitions&);

// One table row. The rows are brace-initialised by position, so the member order is part of the
// format: a row that needs Setup but expects no messages must still write an empty list for
// Diagnostics.
struct Case {
    const char* Name;
    ShaderStage Stage;
    InstForm Form;
    // Size holds the number of words minus one: a row without it moves one word, 1 moves two and 3
    // moves four. Ra 255 is the zero register, which makes the immediate the whole address.
    MaxwellAssembler::Fields Fields;
    std::string Expected;
    // Left at its default, this demands that the instruction reports nothing, so the rows for
    // valid code also guard against stray diagnostics.
    std::vector<std::string> Diagnostics = {};
    // A plain function pointer, so a setup lambda must not capture anything. It may only change
    // the definitions it is handed.
    Prepare Setup = nullptr;
};

class AttributeEmitterTests : public EmitterFixture {
protected:
    // Each case from fresh definitions of its stage.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // The two expectations below share their source lines across all rows, so without the
            // trace a failure would not tell which row caused it.
            SCOPED_TRACE(c.Name);
            // Replaces whatever the previous row's Setup changed. Without it, a flag such as
            // OutputsIndexed would leak into the rows after it and alter their operand order. The
            // Compute stage here is only a starting value; the row's own stage goes to Make.
            definitions = ShaderDefinitions{ShaderStage::Compute, 1, 1, 1};
            // Runs after the reset, which would otherwise wipe its changes, and before Make, so
            // that the stage is prepared with them in place.
            if (c.Setup != nullptr) c.Setup(definitions);
            Make(c.Stage);
            // Drops messages left by earlier rows and anything recorded during Make, so the
            // comparison sees only what this one emission reports.
            accessor.Messages.clear();
            EXPECT_EQ(Emit(Word(c.Form, c.Fields)), c.Expected);
            // Compares whole vectors, so the number, wording and order of the messages all count.
            EXPECT_EQ(accessor.Messages, c.Diagnostics);
        }
    }
};

// Operands of user attributes follow as location, then component. Both come from the distance to
// the base 0x80, with 16 bytes to a location and 4 to a component: 0x98 is 24 bytes in, which
// gives location 1, component 2.
const std::string UD = Io(IoVariable::UserDefined);
const std::string Position = Io(IoVariable::Position);

// Vertex stage loads and stores, without any vertex index among the operands. A rejected load
// still writes zero to its destination, so later code reads a defined value, whereas a rejected
// store emits nothing; both leave one diagnostic.
TEST_F(AttributeEmitterTests, VertexStage) {
    // Multi-word rows advance the attribute word and the register together: a two-word load at
    // 0x84 reads components 1 and 2 into r0 and r1. A store from register 255 is the exception:
    // with Size 3 it still writes one zero, to the first component only. Clip distances are
    // indexed by word, so 0x2C4 is (0x2C4 - 0x2C0) / 4 = 1.
    Check({
        {"user attribute, two words",
         ShaderStage::Vertex,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x84}, {"Size", 1}},
         "  %0 = Load<Input> " + UD + ", " + C(0) + ", " + C(1) +
             "\n  r0 = Copy %0\n"
             "  %1 = Load<Input> " +
             UD + ", " + C(0) + ", " + C(2) + "\n  r1 = Copy %1\n"},
        {"vertex id as the Vulkan vertex index",
         ShaderStage::Vertex,
         InstForm::Ald,
         {{"Rd", 3}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x2FC}},
         "  %0 = Load<Input> " + Io(IoVariable::VertexIndex) + "\n  r3 = Copy %0\n"},
        {"instance id relative to the base instance",
         ShaderStage::Vertex,
         InstForm::Ald,
         {{"Rd", 3}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x2F8}},
         "  %0 = Load<Input> " + Io(IoVariable::InstanceIndex) + "\n  %1 = Load<Input> " +
             Io(IoVariable::BaseInstance) + "\n  %2 = Subtract %0, %1\n  r3 = Copy %2\n"},
        {"sscaled attribute without host support",
         ShaderStage::Vertex,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x98}},
         "  %0 = Load<Input> " + UD + ", " + C(1) + ", " + C(2) + "\n  %1 = ConvertS32ToFP32 %0\n  r0 = Copy %1\n",
         {},
         [](ShaderDefinitions& d) { d.GraphicsState.AttributeTypes[1] = AttributeType::Sscaled; }},
        {"point size is never an input",
         ShaderStage::Vertex,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x6C}},
         "  r0 = Copy " + C(0) + "\n",
         {"Attribute offset 0x6C (PointSize) is not valid for stage Vertex."}},
        {"offset outside the map",
         ShaderStage::Vertex,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x400}},
         "  r0 = Copy " + C(0) + "\n",
         {"Attribute offset 0x400 is not valid."}},
        {"position, four words",
         ShaderStage::Vertex,
         InstForm::Ast,
         {{"Rb2", 4}, {"Ra", 255}, {"Imm11", 0x70}, {"Size", 3}},
         "  Store<Output> " + Position + ", " + C(0) + ", r4\n  Store<Output> " + Position + ", " + C(1) +
             ", r5\n  Store<Output> " + Position + ", " + C(2) + ", r6\n  Store<Output> " + Position + ", " + C(3) +
             ", r7\n"},
        {"point size",
         ShaderStage::Vertex,
         InstForm::Ast,
         {{"Rb2", 2}, {"Ra", 255}, {"Imm11", 0x6C}},
         "  Store<Output> " + Io(IoVariable::PointSize) + ", r2\n"},
        {"clip distances 1 and 2",
         ShaderStage::Vertex,
         InstForm::Ast,
         {{"Rb2", 3}, {"Ra", 255}, {"Imm11", 0x2C4}, {"Size", 1}},
         "  Store<Output> " + Io(IoVariable::ClipDistance) + ", " + C(1) + ", r3\n  Store<Output> " +
             Io(IoVariable::ClipDistance) + ", " + C(2) + ", r4\n"},
        {"zero register stores zero once",
         ShaderStage::Vertex,
         InstForm::Ast,
         {{"Rb2", 255}, {"Ra", 255}, {"Imm11", 0x80}, {"Size", 3}},
         "  Store<Output> " + UD + ", " + C(0) + ", " + C(0) + ", " + C(0) + "\n"},
        {"frag-only input is no vertex output",
         ShaderStage::Vertex,
         InstForm::Ast,
         {{"Rb2", 1}, {"Ra", 255}, {"Imm11", 0x3FC}},
         "",
         {"Attribute offset 0x3FC (FrontFacing) is not valid for stage Vertex."}},
    });
}

// Covers how the vertex and patch spaces are told apart. With P set, the offset is looked up in
// the per-patch space and no vertex operand is emitted: user words start at 0x18, so 0x1C is
// location 0, component 1. Without P, a control shader's output access takes its vertex from the
// invocation id, and an evaluation shader's input access takes it from the Vertex register.
TEST_F(AttributeEmitterTests, TessellationStages) {
    // This load takes %0, so the rows that begin with it number their own temporaries from %1.
    const std::string invocation = "  %0 = Load<Input> " + Io(IoVariable::InvocationId) + "\n";
    // The indexed store works out location and component at run time. With r2 = 0x94, word 0 gives
    // 0x94 - 0x80 = 20, so location 20 >> 4 = 1 and component (20 >> 2) & 3 = 1. Word 1 subtracts
    // 0x7C instead, which adds 4 to the address and gives 24: location 1, component 2. The
    // sequence, invocation id included, is repeated for each word.
    Check({
        {"per-vertex store of the invocation's vertex",
         ShaderStage::TessellationControl,
         InstForm::Ast,
         {{"Rb2", 1}, {"Ra", 255}, {"Imm11", 0x84}},
         invocation + "  Store<Output> " + UD + ", " + C(0) + ", %0, " + C(1) + ", r1\n"},
        {"per-patch user store",
         ShaderStage::TessellationControl,
         InstForm::Ast,
         {{"Rb2", 1}, {"Ra", 255}, {"Imm11", 0x1C}, {"P", 1}},
         "  Store<OutputPerPatch> " + UD + ", " + C(0) + ", " + C(1) + ", r1\n"},
        {"outer levels",
         ShaderStage::TessellationControl,
         InstForm::Ast,
         {{"Rb2", 8}, {"Ra", 255}, {"Imm11", 0x8}, {"P", 1}, {"Size", 1}},
         "  Store<OutputPerPatch> " + Io(IoVariable::TessellationLevelOuter) + ", " + C(2) +
             ", r8\n  Store<OutputPerPatch> " + Io(IoVariable::TessellationLevelOuter) + ", " + C(3) + ", r9\n"},
        {"output load ignores the vertex register",
         ShaderStage::TessellationControl,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 5}, {"Imm11", 0x84}, {"O", 1}},
         invocation + "  %1 = Load<Output> " + UD + ", " + C(0) + ", %0, " + C(1) + "\n  r0 = Copy %1\n"},
        {"indexed store, word i at address + 4i",
         ShaderStage::TessellationControl,
         InstForm::Ast,
         {{"Rb2", 4}, {"Ra", 2}, {"Imm11", 0}, {"Size", 1}},
         invocation + "  %1 = Subtract r2, " + C(0x80) + "\n  %2 = ShiftRightU32 %1, " + C(4) +
             "\n  %3 = ShiftRightU32 %1, " + C(2) + "\n  %4 = BitwiseAnd %3, " + C(3) + "\n  Store<Output> " + UD +
             ", %0, %2, %4, r4\n  %5 = Load<Input> " + Io(IoVariable::InvocationId) + "\n  %6 = Subtract r2, " +
             C(0x7C) + "\n  %7 = ShiftRightU32 %6, " + C(4) + "\n  %8 = ShiftRightU32 %6, " + C(2) +
             "\n  %9 = BitwiseAnd %8, " + C(3) + "\n  Store<Output> " + UD + ", %5, %7, %9, r5\n",
         {},
         [](ShaderDefinitions& d) { d.OutputsIndexed = true; }},
        {"tessellation coordinate reads as input",
         ShaderStage::TessellationEvaluation,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x2F4}, {"O", 1}},
         "  %0 = Load<Input> " + Io(IoVariable::TessellationCoord) + ", " + C(1) + "\n  r0 = Copy %0\n"},
        {"last per-patch word",
         ShaderStage::TessellationEvaluation,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x1FC}, {"P", 1}},
         "  %0 = Load<InputPerPatch> " + UD + ", " + C(30) + ", " + C(1) + "\n  r0 = Copy %0\n"},
        {"past the per-patch space",
         ShaderStage::TessellationEvaluation,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x200}, {"P", 1}},
         "  r0 = Copy " + C(0) + "\n",
         {"Attribute offset 0x200 is not valid."}},
        {"per-vertex position of a patch vertex",
         ShaderStage::TessellationEvaluation,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 3}, {"Imm11", 0x74}},
         "  %0 = Copy r3\n  %1 = Load<Input> " + Position + ", %0, " + C(1) + "\n  r0 = Copy %1\n"},
    });
}

// Geometry inputs name a vertex of the primitive, while the layer output has no vertex operand. A
// plain user attribute puts the location before the vertex; once InputsIndexed is set, the vertex
// comes first. The primitive id belongs to the whole primitive, so its row expects the Vertex
// register not to be read at all.
TEST_F(AttributeEmitterTests, GeometryStage) {
    // Expected text for four position words read through one vertex index. The index is copied to
    // %0 before the first load, and that copy is needed: the load writes r0 to r3 while the index
    // lives in r2, so the third word overwrites it, and a fourth load reading r2 directly would
    // use the wrong vertex.
    std::string position;
    for (int i = 0; i < 4; i++) {
        // Temporaries run one ahead of the component because %0 holds the vertex index: for i = 2,
        // the text is a load of component 2 into %3 followed by a copy to r2.
        position += "  %" + std::to_string(i + 1) + " = Load<Input> " + Position + ", %0, " + C(i) + "\n  r" +
                    std::to_string(i) + " = Copy %" + std::to_string(i + 1) + "\n";
    }
    // Two rows depend on order or limits. Loading four words into r254 stops after one, since the
    // next destination would be r255, the zero register. When both Emit and Cut are set, the
    // vertex must be emitted before the primitive ends, or it would fall into the next one.
    Check({
        {"position of one vertex",
         ShaderStage::Geometry,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 2}, {"Imm11", 0x70}, {"Size", 3}},
         "  %0 = Copy r2\n" + position},
        {"user attribute per location",
         ShaderStage::Geometry,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 2}, {"Imm11", 0x84}},
         "  %0 = Copy r2\n  %1 = Load<Input> " + UD + ", " + C(0) + ", %0, " + C(1) + "\n  r0 = Copy %1\n"},
        {"user attribute of an indexed array",
         ShaderStage::Geometry,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 2}, {"Imm11", 0x84}},
         "  %0 = Copy r2\n  %1 = Load<Input> " + UD + ", %0, " + C(0) + ", " + C(1) + "\n  r0 = Copy %1\n",
         {},
         [](ShaderDefinitions& d) { d.InputsIndexed = true; }},
        {"primitive id has no vertex",
         ShaderStage::Geometry,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 2}, {"Imm11", 0x60}},
         "  %0 = Load<Input> " + Io(IoVariable::PrimitiveId) + "\n  r0 = Copy %0\n"},
        {"R254 stops the words",
         ShaderStage::Geometry,
         InstForm::Ald,
         {{"Rd", 254}, {"Ra", 255}, {"Vertex", 2}, {"Imm11", 0x70}, {"Size", 3}},
         "  %0 = Copy r2\n  %1 = Load<Input> " + Position + ", %0, " + C(0) + "\n  r254 = Copy %1\n"},
        {"ISBERD copies", ShaderStage::Geometry, InstForm::Isberd, {{"Rd", 0}, {"Ra", 1}}, "  r0 = Copy r1\n"},
        {"AL2P adds",
         ShaderStage::Geometry,
         InstForm::Al2p,
         {{"Rd", 0}, {"Ra", 1}, {"Imm11", 0x84}},
         "  %0 = Add r1, " + C(0x84) + "\n  r0 = Copy %0\n"},
        {"emit and cut",
         ShaderStage::Geometry,
         InstForm::OutR,
         {{"Rd", 0}, {"Ra", 1}, {"Emit", 1}, {"Cut", 1}},
         "  EmitVertex\n  EndPrimitive\n"},
        {"cut only", ShaderStage::Geometry, InstForm::OutI, {{"Rd", 0}, {"Ra", 1}, {"Cut", 1}}, "  EndPrimitive\n"},
        {"emit only", ShaderStage::Geometry, InstForm::OutC, {{"Rd", 0}, {"Ra", 1}, {"Emit", 1}}, "  EmitVertex\n"},
        {"neither",
         ShaderStage::Geometry,
         InstForm::OutR,
         {{"Rd", 0}, {"Ra", 1}},
         "",
         {"Out instruction without emit or cut."}},
        {"layer output",
         ShaderStage::Geometry,
         InstForm::Ast,
         {{"Rb2", 1}, {"Ra", 255}, {"Imm11", 0x64}},
         "  Store<Output> " + Io(IoVariable::Layer) + ", r1\n"},
    });
}

// Interpolated inputs pass through up to three steps in a fixed order: multiplication by the
// fragment coordinate's w, multiplication by Rb, then saturation. Each row turns on a part of that
// chain and checks that the rest stays out.
TEST_F(AttributeEmitterTests, FragmentStage) {
    // Component 3 of the fragment coordinate. The text names %1 because the user attribute has
    // already taken %0, so this string only fits directly after the one below.
    const std::string w = "  %1 = Load<Input> " + Io(IoVariable::FragmentCoord) + ", " + C(3) + "\n";
    const std::string user = "  %0 = Load<Input> " + UD + ", " + C(0) + ", " + C(1) + "\n";
    Prepare perspective = [](ShaderDefinitions& d) {
        // Marks components 0 and 1 of location 0 as perspective and leaves the other two unset.
        // The rows using it read 0x84, which is component 1, and therefore gain the multiplication
        // by w; the flat and sample rows skip this setup and do not.
        d.ImapTypes[0] =
            ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::None, PixelImap::None);
    };
    // Rb takes part only when IpaOp is 1, so the rows with 2 and 3 carry Rb = 5 and expect no r5.
    // Back colours are constants, 0 for x and 1 for w, and skip the multiplication even with IpaOp
    // 1. The indexed row multiplies by w without any setup, as its location is known only at run
    // time. With a flipped viewport, y is divided first and the quotient is then subtracted from a
    // second constant.
    Check({
        {"pass, perspective",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x84}},
         user + w + "  %2 = Multiply.FP32 %0, %1\n  r0 = Copy %2\n",
         {},
         perspective},
        {"multiply after the perspective divide",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x84}, {"Rb", 5}, {"IpaOp", 1}},
         user + w + "  %2 = Multiply.FP32 %0, %1\n  %3 = Multiply.FP32 %2, r5\n  r0 = Copy %3\n",
         {},
         perspective},
        {"constant, flat",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x84}, {"Rb", 5}, {"IpaOp", 2}},
         user + "  r0 = Copy %0\n"},
        {"sample, saturated",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x84}, {"Rb", 5}, {"IpaOp", 3}, {"Sat", 1}},
         user + "  %1 = Clamp.FP32 %0, " + F(0.0f) + ", " + F(1.0f) + "\n  r0 = Copy %1\n"},
        {"fragment coordinate x",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x70}},
         "  %0 = Load<Input> " + Io(IoVariable::FragmentCoord) + ", " + C(0) + "\n  %1 = Load<ConstantBuffer> " + C(0) +
             ", " + C(5) + ", " + C(0) + "\n  %2 = Divide.FP32 %0, %1\n  r0 = Copy %2\n"},
        {"fragment coordinate y flipped",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x74}},
         "  %0 = Load<Input> " + Io(IoVariable::FragmentCoord) + ", " + C(1) + "\n  %1 = Load<ConstantBuffer> " + C(0) +
             ", " + C(5) + ", " + C(0) + "\n  %2 = Divide.FP32 %0, %1\n  %3 = Load<ConstantBuffer> " + C(0) + ", " +
             C(3) + ", " + C(1) + "\n  %4 = Subtract.FP32 %3, %2\n  r0 = Copy %4\n",
         {},
         [](ShaderDefinitions& d) { d.GraphicsState.ViewportFlipY = true; }},
        {"front facing as read",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x3FC}},
         "  %0 = Load<Input> " + Io(IoVariable::FrontFacing) + "\n  r0 = Copy %0\n"},
        {"back colour x is 0, never multiplied",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x2A0}, {"Rb", 5}, {"IpaOp", 1}},
         "  r0 = Copy " + F(0.0f) + "\n"},
        {"back colour w is 1",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x2AC}},
         "  r0 = Copy " + F(1.0f) + "\n"},
        {"texture coordinate 0 in a free user slot",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Imm10", 0x304}, {"Rb", 5}, {"IpaOp", 1}},
         "  %0 = Load<Input> " + UD + ", " + C(5) + ", " + C(1) + "\n  r0 = Copy %0\n"},
        {"indexed",
         ShaderStage::Fragment,
         InstForm::Ipa,
         {{"Rd", 0}, {"Ra", 2}, {"Idx", 1}},
         "  %0 = Subtract r2, " + C(0x80) + "\n  %1 = ShiftRightU32 %0, " + C(4) + "\n  %2 = ShiftRightU32 %0, " +
             C(2) + "\n  %3 = BitwiseAnd %2, " + C(3) + "\n  %4 = Load<Input> " + UD + ", %1, %3\n  %5 = Load<Input> " +
             Io(IoVariable::FragmentCoord) + ", " + C(3) + "\n  %6 = Multiply.FP32 %4, %5\n  r0 = Copy %6\n"},
        {"point size not valid here",
         ShaderStage::Fragment,
         InstForm::Ald,
         {{"Rd", 0}, {"Ra", 255}, {"Vertex", 255}, {"Imm11", 0x6C}},
         "  r0 = Copy " + C(0) + "\n",
         {"Attribute offset 0x6C (PointSize) is not valid for stage Fragment."}},
    });
}

TEST_F(AttributeEmitterTests, FixedFunctionRemapWithoutFreeSlots) {
    definitions.Stage = ShaderStage::Fragment;
    Make(ShaderStage::Fragment);
    // Sets the low sixteen location bits, which leaves the remapping no free slot to hand out. It
    // has to precede the first lookup below.
    translator->Program.AttributeUsage.DirectInputLocations = 0xFFFF;
    // With no slot left, the offset comes back unchanged and a message is recorded. The caller
    // therefore gets no failure value and continues with the fixed-function offset.
    EXPECT_EQ(Instructions::InstEmit::FixedFuncToUserAttribute(*translator, 0x2E8, false), 0x2E8);
    // The unchanged 0x390 has no attribute map entry, so the load falls back to zero. This one
    // instruction reports twice, first for the failed remap and then for the invalid offset.
    EXPECT_EQ(Emit(Word(InstForm::Ipa, {{"Rd", 0}, {"Imm10", 0x390}})), "  r0 = Copy " + C(0) + "\n");
    // Nothing clears the messages in between, so the list spans both calls: one entry from the
    // direct lookup and two from the emitted instruction.
    EXPECT_EQ(accessor.Messages, (std::vector<std::string>{
                                     "No enough user attributes for fixed attribute offset 0x2E8.",
                                     "No enough user attributes for fixed attribute offset 0x390.",
                                     "Attribute offset 0x390 is not valid.",
                                 }));
}

} // namespace
} // namespace Ferrow::Tests

namespace Ferrow::Tests {
namespace {

// The outputs a tessellation-control shader initialises must be the very words its stores write:
// the same operand order for per-location and indexed outputs.
TEST_F(AttributeEmitterTests, TessellationControlInitialisationMatchesStores) {
    // Both layouts are needed because the position of the vertex operand depends on the flag, and
    // a mismatch could show in just one of them.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed outputs" : "per-location outputs");
        definitions = ShaderDefinitions{ShaderStage::Compute, 1, 1, 1};
        definitions.OutputsIndexed = indexed;
        Make(ShaderStage::TessellationControl);
        // Location 2, component 1, as a per-vertex output. The store further down has to reach the
        // same word by way of its byte offset.
        Translation::Translator::InitializeOutputComponent(*context, 2, 1, false);
        // The text must be taken before the next Make, which starts a new dump with numbering from
        // %0 again. That restart is what lets both results share one expected prefix.
        std::string initialisation = Dump();
        Make(ShaderStage::TessellationControl);
        // The offset is base 0x80 plus two locations of 16 bytes plus one component of 4 bytes,
        // 0xA4 in total, and decodes back to location 2, component 1.
        std::string store = Emit(Word(InstForm::Ast, {{"Rb2", 1}, {"Ra", 255}, {"Imm11", 0x80 + 2 * 16 + 4}}));
        // Holds everything up to the stored value. Indexed outputs expect the vertex and then the
        // location, per-location outputs the reverse; the component comes last in both.
        std::string expected = "  %0 = Load<Input> " + Io(IoVariable::InvocationId) + "\n  Store<Output> " + UD +
                               (indexed ? ", %0, " + C(2) + ", " : ", " + C(2) + ", %0, ") + C(1) + ", ";
        // The two dumps may differ only in the value at the end: 0.0 for the initialisation, r1
        // for the store.
        EXPECT_EQ(initialisation, expected + F(0.0f) + "\n");
        EXPECT_EQ(store, expected + "r1\n");
    }
}

} // namespace
} // namespace Ferrow::Tests
