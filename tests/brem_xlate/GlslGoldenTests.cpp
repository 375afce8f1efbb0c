// GLSL sources of programs assembled from Maxwell code, one or more per stage: each must compile
// with glslangValidator in its stage and match its reviewed copy in data/glsl/ (set
// FERROW_UPDATE_GOLDEN=1 to rewrite the copies after a deliberate change, then review the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ComputeCase.h"
#include "Graphics.Shader/GlslCompiler.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "GraphicsPrograms.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/TestAccessor.h"
#include "brem_xlate/Accessor.h"

namespace {

namespace Shader = Ferrow::Graphics::Shader;
using BremXlateTests::GraphicsJob;
using BremXlateTests::GraphicsJobs;
using BremXlateTests::LoadAttribute;
using BremXlateTests::StoreAttribute;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;
using Shader::ShaderStage;
using Shader::Decoders::InstForm;
using Shader::Translation::ImapPixelType;
using Shader::Translation::PixelImap;
using Shader::Translation::TargetLanguage;
using Shader::Translation::TranslationFlags;

// A list of programs, each with a key, a stage extension and a function that produces its GLSL, is
// translated, compiled and compared with stored text. Graphics programs are either assembled in
// place or taken from the shared list by key; compute programs are taken from the compute cases.
// Both paths end in GLSL made with debug mode on. In update mode the stored files are written
// instead of compared, after the same compile check.
struct Golden {
    // Names the stored file together with the stage, as in geometry.geom, so each pair of key and
    // stage must be unique.
    std::string Key;
    // glslangValidator's stage extension.
    std::string Stage;
    // Runs when the test reaches the program, not while the list is built, so a skipped test
    // translates nothing.
    std::function<std::string()> Translate;
};

std::string TranslateGraphics(const GraphicsJob& job, const std::function<void(TestAccessor&)>& configure = {}) {
    std::vector<uint64_t> code = job.Header.Prepend(job.Code);
    TestAccessor accessor(code);
    // State such as the topology has to be set before DecodeShader is given the accessor. The
    // default argument is an empty function, which tests as false and changes nothing.
    if (configure) configure(accessor);
    Shader::Translation::TranslationOptions options(TargetLanguage::Glsl, 1, TranslationFlags::DebugMode);
    auto context = Shader::Translation::Translator::DecodeShader(0, accessor, options);
    return context->Translate(false).GlslCode();
}

// Appends the Exit and finishes the assembler, so callers pass a body without an Exit and do not
// use the assembler again. The job's key stays empty because the other overload does not read it.
std::string TranslateGraphics(const ProgramHeaderBuilder& header, MaxwellAssembler& a,
                              const std::function<void(TestAccessor&)>& configure = {}) {
    a.Emit(InstForm::Exit);
    return TranslateGraphics(GraphicsJob{"", header, a.Finish()}, configure);
}

// One of the shared stage programs.
std::string TranslateShared(const std::string& key, const std::function<void(TestAccessor&)>& configure = {}) {
    for (const GraphicsJob& job : GraphicsJobs()) {
        if (job.Key == key) return TranslateGraphics(job, configure);
    }
    // A key that matches nothing throws, which GoogleTest reports as a failure, instead of giving
    // an empty text.
    throw std::invalid_argument("no graphics program " + key);
}

std::string TranslateCompute(const std::string& key) {
    for (const BremXlateTests::ComputeCase& c : BremXlateTests::ComputeCases()) {
        if (c.Key != key) continue;
        // Only the basic keys are passed. The case's C1, SbufAlign and Subgroup are left out, so
        // the stored text does not reflect them.
        Json job = {{"key", c.Key},
                    {"code", c.Key + ".bin"},
                    {"stage", "cs"},
                    {"local", {c.Local, c.LocalY, 1}},
                    {"shared", c.SharedBytes}};
        QeltXlate::Accessor accessor(c.Code, job);
        // Compute code is passed without a program header and is marked by the Compute flag; the
        // graphics path puts a header in front and leaves the flag out.
        Shader::Translation::TranslationOptions options(TargetLanguage::Glsl, 1,
                                                        TranslationFlags::Compute | TranslationFlags::DebugMode);
        auto context = Shader::Translation::Translator::DecodeShader(0, accessor, options);
        return context->Translate(false).GlslCode();
    }
    throw std::invalid_argument("no compute case " + key);
}

std::vector<Golden> Programs() {
    std::vector<Golden> programs;
    programs.push_back({"compute_shared_atomics", "comp", [] { return TranslateCompute("memory"); }});
    programs.push_back({"compute_subgroup", "comp", [] { return TranslateCompute("warp"); }});
    programs.push_back({"vertex_draw_parameters", "vert", [] {
                            // Position and a user output from attributes; the instance and vertex numbers need the
                            // draw parameters.
                            ProgramHeaderBuilder h;
                            h.Stage = ShaderStage::Vertex;
                            MaxwellAssembler a;
                            LoadAttribute(a, 0, 0x80, 4);
                            // These two single words land in R4 and R5, next to each other, so one
                            // two-word store below can write both to user output 0.
                            LoadAttribute(a, 4, 0x2F8, 1);
                            LoadAttribute(a, 5, 0x2FC, 1);
                            // R0 to R3 still hold the attribute read at 0x80, which becomes the
                            // position.
                            StoreAttribute(a, 0, 0x70, 4);
                            StoreAttribute(a, 4, 0x80, 2);
                            // R0 is used a second time, for the word just before the position at
                            // 0x70.
                            StoreAttribute(a, 0, 0x6C, 1);
                            return TranslateGraphics(h, a);
                        }});
    programs.push_back({"fragment_outputs_flat", "frag", [] {
                            // Two colour targets from a perspective input, a flat input and the fragment position.
                            ProgramHeaderBuilder h;
                            h.Stage = ShaderStage::Fragment;
                            // The index is the location: 0 covers the attribute at 0x80, and 5 the
                            // one at 0x80 + 5 * 16 = 0xD0, which is the flat input read below.
                            // Components marked None are not read.
                            h.ImapTypes[0] = ImapPixelType(PixelImap::Perspective, PixelImap::Perspective,
                                                           PixelImap::None, PixelImap::None);
                            h.ImapTypes[5] =
                                ImapPixelType(PixelImap::Flat, PixelImap::None, PixelImap::None, PixelImap::None);
                            // Each target takes four bits, one per component, so 0xFF enables two
                            // full targets, and their colours are R0 to R3 and R4 to R7.
                            h.OmapTargets = 0xFF;
                            MaxwellAssembler a;
                            a.Emit(InstForm::Ipa, {{"Rd", 0}, {"Imm10", 0x80}});
                            // Multiplies by R0, so it has to follow the read that fills R0.
                            a.Emit(InstForm::Ipa, {{"Rd", 1}, {"Imm10", 0x84}, {"Rb", 0}, {"IpaOp", 1}});
                            a.Emit(InstForm::Ipa, {{"Rd", 2}, {"Imm10", 0xD0}, {"IpaOp", 2}, {"Sat", 1}});
                            // The position starts at 0x70, so 0x74 is its y and goes to the last
                            // component of the first target; x goes to the first component of the
                            // second.
                            a.Emit(InstForm::Ipa, {{"Rd", 3}, {"Imm10", 0x74}});
                            a.Emit(InstForm::Ipa, {{"Rd", 4}, {"Imm10", 0x70}});
                            // The rest of the second target is constant: 0.5, 0 and 1 as float
                            // bits.
                            a.Emit(InstForm::Mov32i, {{"Rd", 5}, {"Imm32", 0x3F000000}});
                            a.Emit(InstForm::Mov32i, {{"Rd", 6}, {"Imm32", 0}});
                            a.Emit(InstForm::Mov32i, {{"Rd", 7}, {"Imm32", 0x3F800000}});
                            return TranslateGraphics(
                                h, a, [](TestAccessor& accessor) { accessor.GraphicsState.EarlyFragmentTests = true; });
                        }});
    // The closures hold this by copy, because they are called after this function has returned and
    // its locals are gone.
    auto triangles = [](TestAccessor& accessor) { accessor.GraphicsState.Topology = Shader::InputTopology::Triangles; };
    programs.push_back({"geometry", "geom", [triangles] { return TranslateShared("geometry", triangles); }});
    programs.push_back(
        {"geometry_passthrough", "geom", [triangles] { return TranslateShared("geometry_passthrough", triangles); }});
    programs.push_back({"tess_control", "tesc", [] { return TranslateShared("tess_control"); }});
    programs.push_back({"tess_evaluation", "tese", [] {
                            // The patch type and the spacing are state outside the program, but
                            // GLSL declares them in the evaluation shader's input layout, so they
                            // are set here and become part of the text.
                            return TranslateShared("tess_evaluation", [](TestAccessor& accessor) {
                                accessor.GraphicsState.TessellationPatchType = Shader::TessPatchType::Triangles;
                                accessor.GraphicsState.TessellationSpacing = Shader::TessSpacing::FractionalOdd;
                            });
                        }});
    return programs;
}

// A file that cannot be opened reads as an empty string; the test therefore checks that it exists
// first.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(GlslGolden, ProgramsOfEveryStageCompileInTheirStageAndMatchTheirReviewedText) {
    if (!Ferrow::Tests::GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is missing";
    const std::filesystem::path dir = std::filesystem::path(FERROW_TEST_DATA_DIR) / "glsl";
    // Being set is enough: a value of 0 turns updating on as well.
    const bool update = std::getenv("FERROW_UPDATE_GOLDEN") != nullptr;
    for (const Golden& program : Programs()) {
        SCOPED_TRACE(program.Key);
        std::string text = program.Translate();
        Ferrow::Tests::GlslCompileResult compiled = Ferrow::Tests::CompileGlsl(text, program.Stage);
        // Checked in update mode too, so text that does not compile is reported even while the
        // copies are rewritten.
        EXPECT_TRUE(compiled.Ok) << compiled.Log << "\n" << text;
        std::filesystem::path file = dir / (program.Key + "." + program.Stage);
        if (update) {
            std::filesystem::create_directories(dir);
            // Binary mode here and in ReadFile keeps line endings as they are, so the comparison
            // is exact to the byte. The temporary stream closes at the end of the statement.
            std::ofstream(file, std::ios::binary) << text;
            continue;
        }
        // A missing copy ends the test at once, while a differing one is reported and the next
        // program is still checked.
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(text, ReadFile(file));
    }
}

} // namespace
