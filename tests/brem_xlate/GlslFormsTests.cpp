// Small programs of the forms whose GLSL once failed to compile, each in the stages it reaches:
// the GLSL back end gives text glslangValidator accepts in that stage, and the SPIR-V back end a
// module the validator accepts, or both refuse the program with the expected message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/GlslCompiler.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "GraphicsPrograms.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/SpirvTools.h"
#include "Support/TestAccessor.h"

namespace {

namespace Shader = Ferrow::Graphics::Shader;
using BremXlateTests::LoadAttribute;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using Shader::ShaderStage;
using Shader::Decoders::InstForm;
using Shader::Translation::TargetLanguage;
using Shader::Translation::TranslationFlags;

// Each form is a short Maxwell program that is assembled, given a header for its stage, and
// translated once to GLSL and once to SPIR-V; the texts are compiled and the modules validated,
// but nothing is run. Cases supplies the program bodies with the stages they apply to, HeaderOf
// the stage header, and Translate the program in one language. The test appends the final Exit
// itself, then finishes the code and puts the header in front, in that order.
constexpr int RZ = 255;

struct FormCase {
    std::string Name;
    std::vector<ShaderStage> Stages;
    // Called once for each stage, with a new assembler every time. It emits the body only, without
    // an Exit.
    std::function<void(MaxwellAssembler&)> Code;
};

// AST or ALD with the attribute address in a register.
void StoreIndexed(MaxwellAssembler& a, int value, int address, int words) {
    // The Size field holds the word count less one, so 4 words are encoded as 3. With an immediate
    // of 0, the address comes from the register alone.
    a.Emit(InstForm::Ast, {{"Rb2", value}, {"Ra", address}, {"Imm11", 0}, {"Size", words - 1}});
}

// With output set, the load reads back the stage's own outputs instead of its inputs.
void LoadIndexed(MaxwellAssembler& a, int rd, int address, int words, bool output = false) {
    a.Emit(InstForm::Ald,
           {{"Rd", rd}, {"Ra", address}, {"Vertex", RZ}, {"Imm11", 0}, {"Size", words - 1}, {"O", output}});
}

std::vector<FormCase> Cases() {
    const std::vector<ShaderStage> vertexStages = {ShaderStage::Vertex, ShaderStage::TessellationControl,
                                                   ShaderStage::TessellationEvaluation, ShaderStage::Geometry};
    return {
        // The outputs start from zero before the program writes them, each through the output array.
        {"store to user attributes addressed by an input", vertexStages,
         [](MaxwellAssembler& a) {
             // The address comes from an input, so it is not known at translation time and the
             // store cannot be resolved to one fixed location.
             LoadAttribute(a, 1, 0x80, 1);
             StoreIndexed(a, 0, 1, 4);
         }},
        // Addresses the constant folding turns into array indexes past the sixteen locations.
        {"store to user attributes past the last location", vertexStages,
         [](MaxwellAssembler& a) {
             // User attributes start at 0x80 with 16 bytes per location, so this address gives
             // location (0x7FFFFF80 - 0x80) / 16 = 0x7FFFFF0. Being a constant, it can be folded
             // into the array index, unlike an address read from an input.
             a.Emit(InstForm::Mov32i, {{"Rd", 1}, {"Imm32", 0x7FFFFF80}});
             a.Emit(InstForm::Mov32i, {{"Rd", 2}, {"Imm32", 0x3F800000}});
             StoreIndexed(a, 2, 1, 2);
         }},
        {"load of user outputs past the last location",
         {ShaderStage::Vertex, ShaderStage::TessellationEvaluation},
         [](MaxwellAssembler& a) {
             a.Emit(InstForm::Mov32i, {{"Rd", 1}, {"Imm32", 0x7FFFFF80}});
             // R4 to R7 are read from outputs beyond the last location and first stored back to
             // the same address.
             LoadIndexed(a, 4, 1, 4, true);
             StoreIndexed(a, 4, 1, 4);
             // R1 now points to location 0, so the loaded words also go to an output that exists
             // and the load's result stays in use.
             a.Emit(InstForm::Mov32i, {{"Rd", 1}, {"Imm32", 0x80}});
             StoreIndexed(a, 4, 1, 4);
         }},
        // Per-patch attributes keep a variable per location beside the indexed ones.
        {"per-patch attributes beside indexed ones",
         {ShaderStage::TessellationControl},
         [](MaxwellAssembler& a) {
             // Inputs of this stage are arrays over the patch's vertices, hence the explicit
             // vertex 0 for the load that supplies the address.
             LoadAttribute(a, 1, 0x80, 1, 0);
             StoreIndexed(a, 0, 1, 4);
             BremXlateTests::StoreAttribute(a, 0, 0x10, 2, true);
             // The two words stored at 0x10 cover 0x10 and 0x14, so this reads back the second of
             // them from the patch outputs. It is then stored at 0x20, another location.
             LoadAttribute(a, 4, 0x14, 1, RZ, true, true);
             BremXlateTests::StoreAttribute(a, 4, 0x20, 1, true);
         }},
        {"per-patch inputs beside indexed ones",
         {ShaderStage::TessellationEvaluation},
         [](MaxwellAssembler& a) {
             // Vertex 0 makes this a per-vertex read addressed by R1; the patch read after it has
             // a fixed address and no vertex.
             a.Emit(InstForm::Ald, {{"Rd", 4}, {"Ra", 1}, {"Vertex", 0}, {"Imm11", 0}, {"Size", 3}});
             LoadAttribute(a, 0, 0x10, 2, RZ, true);
             BremXlateTests::StoreAttribute(a, 0, 0x80, 2);
             BremXlateTests::StoreAttribute(a, 4, 0x90, 4);
         }},
        // Constant buffer reads past the end of the buffer: a double across its last word, and
        // an address below zero.
        {"double read across the end of a constant buffer", vertexStages,
         [](MaxwellAssembler& a) {
             // Offsets here count words: word 0x3FFF is at byte 0xFFFC, the last of a 64 KiB
             // buffer, so the double's high half would be word 0x4000, just past the end.
             a.Emit(InstForm::DaddC, {{"Rd", 2}, {"Ra", RZ}, {"CbufSlot", 0}, {"CbufOffset", 0x3FFF}});
             // The double fills R2 and R3, so two words are stored and both halves of the read
             // stay in use.
             a.Emit(InstForm::Ast, {{"Rb2", 2}, {"Ra", RZ}, {"Imm11", 0x80}, {"Size", 1}});
         }},
        {"constant buffer load below address zero", vertexStages,
         [](MaxwellAssembler& a) {
             // The base is the zero register, so the address is -16 itself.
             a.Emit(InstForm::Ldc, {{"Rd", 2}, {"Ra", RZ}, {"Offset", -16}, {"Slot", 1}, {"Size", 4}});
             a.Emit(InstForm::Ast, {{"Rb2", 2}, {"Ra", RZ}, {"Imm11", 0x80}, {"Size", 0}});
         }},
    };
}

// A geometry shader has to declare its output primitive and its largest vertex count, so only that
// stage sets them; 3 vertices are enough for one triangle.
ProgramHeaderBuilder HeaderOf(ShaderStage stage) {
    ProgramHeaderBuilder h;
    h.Stage = stage;
    if (stage == ShaderStage::Geometry) {
        h.OutputTopology = Shader::OutputTopology::TriangleStrip;
        h.MaxOutputVertexCount = 3;
    }
    return h;
}

Shader::ShaderProgram Translate(const std::vector<uint64_t>& code, TargetLanguage language) {
    TestAccessor accessor(code);
    // The input topology is not in the program header, so the accessor supplies it. It is set for
    // every stage, though only geometry shaders declare an input primitive.
    accessor.GraphicsState.Topology = Shader::InputTopology::Triangles;
    Shader::Translation::TranslationOptions options(language, 1, TranslationFlags::DebugMode);
    auto context = Shader::Translation::Translator::DecodeShader(0, accessor, options);
    return context->Translate(false);
}

TEST(GlslForms, GiveTextThatCompilesInTheirStageAndValidModules) {
    if (!Ferrow::Tests::GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is missing";
    for (const FormCase& c : Cases()) {
        for (ShaderStage stage : c.Stages) {
            SCOPED_TRACE(c.Name + " in " + Ferrow::Tests::GlslStageExtension(stage));
            MaxwellAssembler a;
            c.Code(a);
            a.Emit(InstForm::Exit);
            std::vector<uint64_t> code = HeaderOf(stage).Prepend(a.Finish());

            Shader::ShaderProgram glsl = Translate(code, TargetLanguage::Glsl);
            Ferrow::Tests::GlslCompileResult compiled =
                Ferrow::Tests::CompileGlsl(glsl.GlslCode(), Ferrow::Tests::GlslStageExtension(stage));
            // EXPECT, not ASSERT: a failure in GLSL still lets the SPIR-V side and the remaining
            // stages be checked.
            EXPECT_TRUE(compiled.Ok) << compiled.Log << "\n" << glsl.GlslCode();

            Shader::ShaderProgram spirv = Translate(code, TargetLanguage::Spirv);
            const std::vector<uint8_t>& bytes = spirv.SpirvBinary();
            std::vector<uint32_t> words(bytes.size() / 4);
            // Copying the bytes avoids reading them through a pointer to words, which alignment
            // and aliasing rules do not allow in general.
            if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
            SpirvTools::Validation validation = SpirvTools::ValidateInProcess(words);
            EXPECT_TRUE(validation.valid) << validation.messages;
        }
    }
}

} // namespace
