// Attribute loads and stores in the stages that hold them go through the built program: each gives
// a module the validator accepts, and the one form a stage cannot hold is refused by name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/ShaderStage.h"
#include "GraphicsPrograms.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::LoadAttribute;
using BremXlateTests::ProgramRun;
using BremXlateTests::StoreAttribute;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::OutputTopology;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;

const ShaderStage GraphicsStages[] = {ShaderStage::Vertex, ShaderStage::TessellationControl,
                                      ShaderStage::TessellationEvaluation, ShaderStage::Geometry,
                                      ShaderStage::Fragment};

// The result starts each case's name, so it must stay within the lower-case letters, digits and
// underscores that the failure pattern in the test accepts.
std::string Name(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex: return "vs";
    case ShaderStage::TessellationControl: return "tcs";
    case ShaderStage::TessellationEvaluation: return "tes";
    case ShaderStage::Geometry: return "gs";
    default: return "fs";
    }
}

// Only the stage differs between headers; the output topology and vertex count are set for every
// stage, whether or not it is a geometry shader.
ProgramHeaderBuilder Header(ShaderStage stage) {
    ProgramHeaderBuilder h;
    h.Stage = stage;
    h.OutputTopology = OutputTopology::TriangleStrip;
    h.MaxOutputVertexCount = 3;
    h.OmapTargets = 0xF;
    return h;
}

// Register-indexed attribute access (the address in R1): a load of `words` words into R4.. and a
// store of R4...
void LoadIndexed(MaxwellAssembler& a, int words, bool output, int vertex = RZ) {
    // Size holds the word count less one, so 4 words are encoded as 3. Imm11 stays 0, which leaves
    // R1 alone to give the address.
    a.Emit(InstForm::Ald,
           {{"Rd", 4}, {"Ra", 1}, {"Vertex", vertex}, {"Imm11", 0}, {"Size", words - 1}, {"P", 0}, {"O", output}});
}
void StoreIndexed(MaxwellAssembler& a, int words) {
    a.Emit(InstForm::Ast, {{"Rb2", 4}, {"Ra", 1}, {"Imm11", 0}, {"Size", words - 1}, {"P", 0}});
}
void Ipa(MaxwellAssembler& a, int rd, int offset) { a.Emit(InstForm::Ipa, {{"Rd", rd}, {"Imm10", offset}}); }

struct Case {
    // Serves as job key, file name and trace text, so it must be unique among the cases.
    std::string Name;
    ShaderStage Stage;
    // Emits the body only; the test appends the Exit.
    std::function<void(MaxwellAssembler&)> Code;
    // Empty when the job must succeed; else the start its error text must have.
    std::string Refusal = "";
};

// Gives 23 cases: three for each of the four stages before the fragment stage, two id loads for
// each of the five stages, and the viewport mask.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (ShaderStage stage : GraphicsStages) {
        std::string name = Name(stage);
        if (stage != ShaderStage::Fragment) {
            // Indexed outputs are one array, which the outputs' initialisation must index as such.
            cases.push_back({name + "_indexed_store", stage, [](MaxwellAssembler& a) {
                                 // 0x94 is one word past a 16-byte boundary, so the two-word store
                                 // does not begin at the start of a vector.
                                 a.Emit(InstForm::Mov32i, {{"Rd", 1}, {"Imm32", 0x94}});
                                 StoreIndexed(a, 2);
                             }});
            cases.push_back({name + "_indexed_output_load", stage, [](MaxwellAssembler& a) {
                                 a.Emit(InstForm::Mov32i, {{"Rd", 1}, {"Imm32", 0x90}});
                                 LoadIndexed(a, 4, true);
                                 // Stores the loaded words again so that the result of the indexed
                                 // load is used.
                                 StoreAttribute(a, 4, 0x70, 4);
                             }});
            cases.push_back({name + "_ipa", stage, [](MaxwellAssembler& a) { Ipa(a, 0, 0x80); },
                             "NotSupportedException: IPA at 0x"});
        }
        // The vertex and instance ids, with and without a vertex register: only a vertex shader
        // has them. A fragment shader's R0 and R1 are its colour.
        for (int vertex : {int(RZ), 2}) {
            bool fragment = stage == ShaderStage::Fragment;
            // The lambda captures by value because it runs after this loop and function have
            // ended; references to vertex and fragment would dangle.
            cases.push_back(
                {name + "_ids_vertex_" + std::to_string(vertex), stage, [vertex, fragment](MaxwellAssembler& a) {
                     // Two words from 0x2F8 cover 0x2F8 and 0x2FC and fill R0 and R1.
                     LoadAttribute(a, 0, 0x2F8, 2, vertex);
                     if (!fragment) StoreAttribute(a, 0, 0x80, 2);
                 }});
        }
    }
    // A fragment reads its viewport mask into its colour.
    cases.push_back({"fs_viewport_mask", ShaderStage::Fragment, [](MaxwellAssembler& a) {
                         LoadAttribute(a, 0, 0x3A0, 1);
                         Ipa(a, 1, 0x80);
                     }});
    return cases;
}

TEST(AttributeFormsTest, EachStageGivesAValidModuleOrRefusesByName) {
    TempDir dir;
    std::vector<Case> cases = Cases();
    // All jobs go through one run of the program, so a refused job must not keep the others from
    // being translated.
    Json jobs = Json::array();
    for (const Case& c : cases) {
        MaxwellAssembler a;
        c.Code(a);
        a.Emit(InstForm::Exit);
        std::vector<uint64_t> code = a.Finish();
        // The header goes in front of the code and is the only place that names the real stage,
        // since every job says gfx.
        std::vector<uint64_t> words = Header(c.Stage).Prepend(code);
        std::string bytes(words.size() * 8, '\0');
        std::memcpy(bytes.data(), words.data(), bytes.size());
        jobs.push_back({{"key", c.Name}, {"code", dir.Write(c.Name + ".bin", bytes)}, {"stage", "gfx"}});
    }
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    run.Finish();
    std::map<std::string, std::string> failures;
    std::smatch match;
    // The string must be a named variable: the regex iterators point into it for the whole loop.
    std::string text = run.Stderr();
    // Captures the case name and the rest of the line as its message. A name with any other
    // character would not match, and its failure would go unseen here.
    static const std::regex Line("【红】([a-z_0-9]+)：([^\n]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), Line); it != std::sregex_iterator(); ++it) {
        failures[(*it)[1]] = (*it)[2];
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Refusal.empty()) {
            // A refusal is required, so a case that translates after all is an error too.
            if (!failures.count(c.Name)) {
                ADD_FAILURE() << "translated";
                continue;
            }
            // Finding the text at position 0 means that the message starts with it; the expected
            // start ends at 0x, which leaves the instruction's address open.
            EXPECT_EQ(failures[c.Name].rfind(c.Refusal, 0), 0u) << failures[c.Name];
            // This reason fits because the IPA cases are the only ones with a Refusal; a case
            // refused for another reason would need its own text.
            EXPECT_NE(failures[c.Name].find("shader: it needs interpolated inputs"), std::string::npos);
            continue;
        }
        // Reports the program's own message and moves on, as a failed job has no module to
        // validate.
        if (failures.count(c.Name)) {
            ADD_FAILURE() << failures[c.Name];
            continue;
        }
        std::string module = TempDir::Read(dir / ("out/" + c.Name + ".spv"));
        // The validator takes 32-bit words, so the file's bytes are copied into a word vector
        // first.
        std::vector<uint32_t> moduleWords(module.size() / 4);
        std::memcpy(moduleWords.data(), module.data(), moduleWords.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(moduleWords, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;
    }
}

} // namespace
