// Graphics shaders of every stage, written with the test assembler behind their program headers,
// go through the built program: each module passes validation and declares exactly the buffers
// its result file lists.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.Shader/Decoders/Register.h"
#include "ProgramRun.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::OutputTopology;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Translation::ImapPixelType;
using Ferrow::Graphics::Shader::Translation::PixelImap;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::SpirvTools;
using QeltXlate::Json;

struct GraphicsJob {
    // Also the base name of the job's .bin, .spv and .res.json files, so it must be unique and
    // usable in a file name.
    std::string Key;
    // Kept as settings until the test calls Prepend to put it in front of Code.
    ProgramHeaderBuilder Header;
    // Instruction words only, ending in Exit, without the header.
    std::vector<uint64_t> Code;
};

using Ferrow::Graphics::Shader::Decoders::RZ;

// perPatch and output set the P and O flags. The default vertex RZ means no vertex register is
// named; the geometry job passes 9, the register its Isberd writes.
void Load(MaxwellAssembler& a, int rd, int offset, int words, int vertex = RZ, bool perPatch = false,
          bool output = false) {
    a.Emit(InstForm::Ald, {{"Rd", rd}, {"Ra", RZ}, {"Vertex", vertex}, {"Imm11", offset}, {"Size", words - 1},
                           {"P", perPatch}, {"O", output}});
}

// value is the first of words consecutive registers, so value 4 with 2 words stores registers 4
// and 5. The same less-one Size encoding applies as in Load.
void Store(MaxwellAssembler& a, int value, int offset, int words, bool perPatch = false) {
    a.Emit(InstForm::Ast, {{"Rb2", value}, {"Ra", RZ}, {"Imm11", offset}, {"Size", words - 1}, {"P", perPatch}});
}

std::vector<GraphicsJob> Jobs() {
    std::vector<GraphicsJob> jobs;
    // Finish is called after Exit is emitted, so the stored words include it. Each block needs its
    // own assembler, since a is taken by reference and gets the Exit added.
    auto add = [&](std::string key, ProgramHeaderBuilder header, MaxwellAssembler& a) {
        a.Emit(InstForm::Exit);
        jobs.push_back({std::move(key), header, a.Finish()});
    };
    {
        // Position from attribute 0, two user outputs of which no fragment shader here reads 3,
        // point size and two clip distances.
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Vertex;
        MaxwellAssembler a;
        Load(a, 0, 0x80, 4);
        Load(a, 4, 0x90, 2);
        Load(a, 6, 0x2FC, 1);
        Store(a, 0, 0x70, 4);
        Store(a, 4, 0x90, 2);
        Store(a, 0, 0xB0, 4);
        Store(a, 6, 0x6C, 1);
        Store(a, 4, 0x2C0, 2);
        add("vertex", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::TessellationControl;
        MaxwellAssembler a;
        // 0x40000000 is the bit pattern of the float 2.0.
        a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", 0x40000000}});
        Store(a, 8, 0x00, 4, true);
        Store(a, 8, 0x10, 2, true);
        Store(a, 8, 0x18, 1, true);
        Load(a, 0, 0x70, 4, 9);
        Store(a, 0, 0x70, 4);
        // Writes only the middle of an attribute: 0x94 and 0x98 are the second and third words of
        // attribute 1, which starts at 0x90.
        Store(a, 0, 0x94, 2);
        // The output flag makes this read back the shader's own output at 0x70, so it follows the
        // store to that offset.
        Load(a, 4, 0x70, 1, RZ, false, true);
        add("tess_control", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::TessellationEvaluation;
        MaxwellAssembler a;
        Load(a, 0, 0x2F0, 2);
        Load(a, 2, 0x18, 1, RZ, true);
        Load(a, 4, 0x70, 4, 2);
        Store(a, 4, 0x70, 4);
        // Three words from register 0: the first two come from 0x2F0 and the third is the patch
        // word loaded into register 2.
        Store(a, 0, 0x80, 3);
        add("tess_evaluation", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Geometry;
        h.OutputTopology = OutputTopology::TriangleStrip;
        h.MaxOutputVertexCount = 3;
        MaxwellAssembler a;
        for (int v = 0; v < 3; v++) {
            a.Emit(InstForm::Mov32i, {{"Rd", 8}, {"Imm32", v}});
            a.Emit(InstForm::Isberd, {{"Rd", 9}, {"Ra", 8}});
            Load(a, 0, 0x70, 4, 9);
            Load(a, 4, 0x80, 4, 9);
            Store(a, 0, 0x70, 4);
            Store(a, 4, 0x80, 4);
            // One emit per pass gives three vertices, equal to MaxOutputVertexCount. Cut is set
            // only on the last pass, when v is 2, so the three form one strip.
            a.Emit(InstForm::OutR, {{"Rd", 10}, {"Ra", 10}, {"Rb", RZ}, {"Emit", 1}, {"Cut", v == 2}});
        }
        add("geometry", h, a);
    }
    {
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Geometry;
        h.GeometryPassthrough = true;
        h.OutputTopology = OutputTopology::TriangleStrip;
        h.MaxOutputVertexCount = 3;
        MaxwellAssembler a;
        add("geometry_passthrough", h, a);
    }
    {
        // Colour from a perspective user input, the fragment position, a flat input the vertex
        // shader above never writes, and the facing.
        ProgramHeaderBuilder h;
        h.Stage = ShaderStage::Fragment;
        h.ImapTypes[0] = ImapPixelType(PixelImap::Perspective, PixelImap::Perspective, PixelImap::None, PixelImap::None);
        // Declares the attribute read at 0xD0. Entry 0 above likewise covers 0x80 and 0x84, its
        // first two components, which are the two marked Perspective.
        h.ImapTypes[5] = ImapPixelType(PixelImap::Flat, PixelImap::None, PixelImap::None, PixelImap::None);
        h.OmapTargets = 0xF;
        MaxwellAssembler a;
        a.Emit(InstForm::Ipa, {{"Rd", 0}, {"Imm10", 0x80}});
        // Rb names register 0, the result of the Ipa before it, so these two must keep their
        // order.
        a.Emit(InstForm::Ipa, {{"Rd", 1}, {"Imm10", 0x84}, {"Rb", 0}, {"IpaOp", 1}});
        a.Emit(InstForm::Ipa, {{"Rd", 2}, {"Imm10", 0xD0}, {"IpaOp", 2}, {"Sat", 1}});
        a.Emit(InstForm::Ipa, {{"Rd", 3}, {"Imm10", 0x74}});
        a.Emit(InstForm::Ipa, {{"Rd", 4}, {"Imm10", 0x3FC}});
        add("fragment", h, a);
    }
    return jobs;
}

// Reinterprets the file's bytes as 32-bit words in host byte order. A trailing partial word is
// dropped: 10 bytes give 2 words. An empty file gives an empty vector, and the guard keeps memcpy
// from being called with a null pointer.
std::vector<uint32_t> ReadWords(const std::string& file) {
    std::string bytes = TempDir::Read(file);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Runs all jobs in one program call, then checks each job's output files on its own. The graphics
// list drives both loops, so each key written to jobs.json is looked up again under out.
TEST(GraphicsStagesTest, EveryStageGivesAValidModuleAndMatchingResultFile) {
    TempDir dir;
    std::vector<GraphicsJob> graphics = Jobs();
    Json jobs = Json::array();
    for (const GraphicsJob& job : graphics) {
        std::vector<uint64_t> words = job.Header.Prepend(job.Code);
        std::string bytes(words.size() * 8, '\0');
        std::memcpy(bytes.data(), words.data(), bytes.size());
        // The stage entry is the same for all jobs; the actual stage is in the header words at the
        // start of the .bin file.
        jobs.push_back({{"key", job.Key}, {"code", dir.Write(job.Key + ".bin", bytes)}, {"stage", "gfx"}});
    }
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    // Fatal on purpose of order: the checks below read files that this run has to produce first.
    ASSERT_EQ(run.Finish(), 0) << run.Stderr();

    for (const GraphicsJob& job : graphics) {
        SCOPED_TRACE(job.Key);
        std::vector<uint32_t> module = ReadWords(dir / ("out/" + job.Key + ".spv"));
        SpirvTools::Validation validation = SpirvTools::Validate(module, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;

        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + job.Key + ".res.json")));
        EXPECT_TRUE(result.at("notes").empty()) << result.at("notes").dump();
        // Pairs of storage flag and binding, so a uniform and a storage buffer with the same
        // binding number stay distinct. Being sets, both sides compare without regard to order.
        std::set<std::pair<bool, int64_t>> listed;
        for (const Json& b : result.at("cbufs")) listed.insert({false, b.at("binding").get<int64_t>()});
        for (const Json& b : result.at("sbufs")) listed.insert({true, b.at("binding").get<int64_t>()});
        EXPECT_TRUE(result.at("textures").empty());
        EXPECT_TRUE(result.at("images").empty());

        std::set<std::pair<bool, int64_t>> declared;
        SpirvResources resources = SpirvResources::Read(module);
        // The set check covers the support buffer too, as it comes before the skip. Only a uniform
        // at binding 0 is skipped; a storage buffer there still has to be listed.
        for (const SpirvResources::Resource& r : resources.Resources()) {
            EXPECT_EQ(r.set, 0u);
            // The support buffer is bound by the host at binding 0 and not listed.
            if (r.binding == 0 && !r.storage) continue;
            declared.insert({r.storage, r.binding});
        }
        // Equality works both ways: a buffer declared but not listed fails, and so does one listed
        // but not declared.
        EXPECT_EQ(declared, listed);
    }
}

} // namespace
