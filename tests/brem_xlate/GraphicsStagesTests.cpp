// Graphics shaders of every stage, written with the test assembler behind their program headers,
// go through the built program: each module passes validation and declares exactly the buffers
// its result file lists.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GraphicsPrograms.h"
#include "ProgramRun.h"
#include "Support/SpirvInterface.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::GraphicsJob;
using BremXlateTests::GraphicsJobs;
using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Tests::SpirvInterface;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::SpirvTools;
using QeltXlate::Json;

std::vector<uint32_t> ReadWords(const std::string& file) {
    std::string bytes = TempDir::Read(file);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

TEST(GraphicsStagesTest, EveryStageGivesAValidModuleAndMatchingResultFile) {
    TempDir dir;
    std::vector<GraphicsJob> graphics = GraphicsJobs();
    Json jobs = Json::array();
    for (const GraphicsJob& job : graphics) {
        std::vector<uint64_t> words = job.Header.Prepend(job.Code);
        std::string bytes(words.size() * 8, '\0');
        std::memcpy(bytes.data(), words.data(), bytes.size());
        jobs.push_back({{"key", job.Key}, {"code", dir.Write(job.Key + ".bin", bytes)}, {"stage", "gfx"}});
    }
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    ASSERT_EQ(run.Finish(), 0) << run.Stderr();

    for (const GraphicsJob& job : graphics) {
        SCOPED_TRACE(job.Key);
        std::vector<uint32_t> module = ReadWords(dir / ("out/" + job.Key + ".spv"));
        SpirvTools::Validation validation = SpirvTools::Validate(module, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;

        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + job.Key + ".res.json")));
        EXPECT_TRUE(result.at("notes").empty()) << result.at("notes").dump();
        std::set<std::pair<bool, int64_t>> listed;
        for (const Json& b : result.at("cbufs")) listed.insert({false, b.at("binding").get<int64_t>()});
        for (const Json& b : result.at("sbufs")) listed.insert({true, b.at("binding").get<int64_t>()});
        EXPECT_TRUE(result.at("textures").empty());
        EXPECT_TRUE(result.at("images").empty());

        std::set<std::pair<bool, int64_t>> declared;
        SpirvResources resources = SpirvResources::Read(module);
        for (const SpirvResources::Resource& r : resources.Resources()) {
            EXPECT_EQ(r.set, 0u);
            // The support buffer is bound by the host at binding 0 and not listed.
            if (r.binding == 0 && !r.storage) continue;
            declared.insert({r.storage, r.binding});
        }
        EXPECT_EQ(declared, listed);
    }
}

// Per-vertex and per-patch user attributes share the locations of a tessellation interface: the
// control shader's outputs must not collide, and the evaluation shader must find both where the
// control shader put them.
TEST(GraphicsStagesTest, TessellationStagesLinkPerVertexAndPerPatchAttributes) {
    TempDir dir;
    std::vector<GraphicsJob> graphics = GraphicsJobs();
    Json jobs = Json::array();
    for (const GraphicsJob& job : graphics) {
        if (job.Key != "tess_control" && job.Key != "tess_evaluation") continue;
        std::vector<uint64_t> words = job.Header.Prepend(job.Code);
        std::string bytes(words.size() * 8, '\0');
        std::memcpy(bytes.data(), words.data(), bytes.size());
        jobs.push_back({{"key", job.Key}, {"code", dir.Write(job.Key + ".bin", bytes)}, {"stage", "gfx"}});
    }
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    ASSERT_EQ(run.Finish(), 0) << run.Stderr();
    std::vector<uint32_t> control = ReadWords(dir / "out/tess_control.spv");
    std::vector<uint32_t> evaluation = ReadWords(dir / "out/tess_evaluation.spv");
    for (const auto* module : {&control, &evaluation}) {
        SpirvTools::Validation validation = SpirvTools::Validate(*module, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;
    }

    // (patch, location) of every user variable of one side of the interface.
    auto located = [](const std::vector<uint32_t>& module, bool output) {
        std::set<std::pair<bool, uint32_t>> found;
        for (const SpirvInterface::Variable& v : SpirvInterface::Read(module).Located(output)) {
            found.insert({v.patch, *v.location});
        }
        return found;
    };
    std::set<std::pair<bool, uint32_t>> written = located(control, true);
    std::set<std::pair<bool, uint32_t>> read = located(evaluation, false);
    std::set<uint32_t> perVertex, perPatch;
    for (auto [patch, location] : written) (patch ? perPatch : perVertex).insert(location);
    EXPECT_TRUE(perVertex.contains(0)) << "the per-vertex attribute keeps its own location";
    EXPECT_EQ(perPatch.size(), 1u);
    for (uint32_t location : perPatch) EXPECT_FALSE(perVertex.contains(location));
    for (const auto& input : read) EXPECT_TRUE(written.contains(input)) << input.first << " " << input.second;
    EXPECT_EQ(read.size(), 2u) << "the evaluation shader reads one per-vertex and one per-patch attribute";
}

} // namespace
