/*
 * Checks that the shader binaries on disk equal what ExampleShaders builds, then translates the
 * sample job list and inspects what comes out. For each job the SPIR-V words are validated and
 * their resources read back, and the JSON result is held against them. Binding 0 is left out of
 * both the numbering check and the lookup. The lookup goes from module to result, so a result may
 * list a binding that the module does not declare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ExampleShaders.h"
#include "ProgramRun.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::SpirvTools;
using QeltXlate::Json;

const std::string ExamplesDir = std::string(FERROW_SOURCE_DIR) + "/examples";

TEST(ExamplesTest, BundledShadersAreWhatTheGeneratorMakes) {
    for (const Examples::ExampleShader& shader : Examples::ExampleShaders()) {
        std::string bytes = TempDir::Read(ExamplesDir + "/" + shader.Name + ".bin");
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), shader.Code)
            << shader.Name << ".bin is stale; run examples/regenerate.sh";
    }
}

// Every binding the result file lists, expanded by array length.
std::vector<int64_t> ListedBindings(const Json& result) {
    std::vector<int64_t> bindings;
    for (const char* member : {"cbufs", "sbufs", "textures", "images"}) {
        for (const Json& entry : result.at(member)) {
            // An entry without array takes one binding; binding 5 with array 3 yields 5, 6 and 7.
            int64_t count = entry.contains("array") ? entry.at("array").get<int64_t>() : 1;
            for (int64_t i = 0; i < count; i++) bindings.push_back(entry.at("binding").get<int64_t>() + i);
        }
    }
    std::sort(bindings.begin(), bindings.end());
    return bindings;
}

TEST(ExamplesTest, SampleJobsTranslateIntoValidModulesWithTheirBindings) {
    TempDir dir;
    Json jobs = QeltXlate::JsonRead::Parse(TempDir::Read(ExamplesDir + "/jobs.json"));
    // The code paths in jobs.json are relative to the source root, so they are made absolute here
    // and do not depend on the working directory.
    for (Json& job : jobs) job["code"] = std::string(FERROW_SOURCE_DIR) + "/" + job["code"].get<std::string>();
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    int status = run.Finish();
    ASSERT_EQ(status, 0) << run.Stderr();
    EXPECT_EQ(run.Stdout(), "翻译 " + std::to_string(jobs.size()) + " 成功，0 失败\n");

    for (const Json& job : jobs) {
        std::string key = job.at("key").get<std::string>();
        SCOPED_TRACE(key);
        std::string bytes = TempDir::Read(dir / ("out/" + key + ".spv"));
        // Must stop the test, because the division below rounds down: 10 bytes would give 2 words,
        // and the copy would then write 2 bytes past them.
        ASSERT_EQ(bytes.size() % 4, 0u);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), bytes.size());
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;

        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));
        EXPECT_EQ(result.at("key"), key);
        std::vector<int64_t> listed = ListedBindings(result);
        std::vector<int64_t> dense;
        for (int64_t b : listed) {
            if (b != 0) dense.push_back(b);
        }
        // The list is sorted, so position decides the expected value: 0, 1, 2, 4 leaves 1, 2, 4
        // and fails at the third, where 3 is due. A binding listed twice fails in the same way.
        for (size_t i = 0; i < dense.size(); i++) EXPECT_EQ(dense[i], static_cast<int64_t>(i + 1)) << "dense from 1";

        // (image, storage, binding) of every descriptor the result lists.
        std::set<std::tuple<bool, bool, int64_t>> declared;
        const std::pair<const char*, std::pair<bool, bool>> kinds[] = {
            {"cbufs", {false, false}}, {"sbufs", {false, true}}, {"textures", {true, false}}, {"images", {true, true}}};
        for (const auto& [member, kind] : kinds) {
            // An array adds just its first binding here, unlike in ListedBindings, since a SPIR-V
            // array variable carries a single binding number.
            for (const Json& b : result.at(member))
                declared.insert({kind.first, kind.second, b.at("binding").get<int64_t>()});
        }
        SpirvResources resources = SpirvResources::Read(words);
        for (const SpirvResources::Resource& r : resources.Resources()) {
            EXPECT_EQ(r.set, 0u);
            if (r.binding == 0) continue; // the support buffer is the module's own
            EXPECT_TRUE(declared.count({r.image, r.storage, r.binding}))
                << "binding " << r.binding << " missing from the result";
        }
        // The texture jobs bind what their shaders sample, fetch and store to.
        EXPECT_EQ(result.at("textures").size(), job.contains("tex") ? 1u : 0u);
        EXPECT_EQ(result.at("images").size(), job.contains("img") ? 1u : 0u);
    }
}

} // namespace
