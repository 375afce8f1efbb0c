// Warp instructions translate into valid modules for hosts whose subgroups are narrower or wider
// than the console's 32-thread warp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using QeltXlate::Json;

using Ferrow::Graphics::Shader::Decoders::RZ;
// All three programs start by loading R0 from this register, so the warp instructions get their
// operands from a real read rather than from a constant.
constexpr int SrTidX = 0x21;

// Emits one shuffle for each mode from 0 to 3. The destinations move with the mode, so no result
// overwrites another: mode 2 writes R3 and predicate 2.
std::vector<uint8_t> Shuffles() {
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", SrTidX}});
    for (int mode = 0; mode < 4; mode++) {
        // The immediate mask 0x1F is 31, the highest thread index in a 32-thread warp.
        a.Emit(InstForm::Shfl, {{"Rd", 1 + mode},
                                {"LPd", mode},
                                {"Ra", 0},
                                {"Rb", 0},
                                {"MaskIsImm", true},
                                {"MaskImm", 0x1F},
                                {"Mode", mode}});
    }
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

std::vector<uint8_t> Votes() {
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", SrTidX}});
    // Sets predicate 0 to R0 < 5, the input of the votes below: 4 gives true, 5 gives false.
    // Predicate 7 is the constant true one, so the second result is dropped.
    a.Emit(InstForm::IsetpI,
           {{"Pd", 0}, {"Pdn", 7}, {"Ra", 0}, {"Imm20", 5}, {"SrcPred", 7}, {"Comparison", IComp::Lt}});
    for (int mode = 0; mode < 3; mode++) {
        // Predicates 1 to 3 take the results, which keeps predicate 0 intact as the source of all
        // three votes. Mode 2 writes RZ, so that vote leaves only its predicate.
        a.Emit(InstForm::Vote,
               {{"Rd", mode == 2 ? RZ : 1 + mode}, {"VPd", 1 + mode}, {"SrcPred", 0}, {"VoteMode", mode}});
    }
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

std::vector<uint8_t> SwizzledAdds() {
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", SrTidX}});
    a.Emit(InstForm::Fswzadd, {{"Rd", 1}, {"Ra", 0}, {"Rb", 0}, {"SwizzleMask", 0xE4}, {"WriteCC", true}});
    a.Emit(InstForm::Exit);
    return a.FinishBytes();
}

// Three shaders at four subgroup sizes make twelve jobs, which one run of the program handles
// together.
TEST(WarpModulesTest, EveryHostSubgroupSizeGivesAValidModule) {
    TempDir dir;
    Json jobs = Json::array();
    std::vector<std::string> keys;
    const std::pair<const char*, std::vector<uint8_t>> shaders[] = {
        {"shfl", Shuffles()}, {"vote", Votes()}, {"fswzadd", SwizzledAdds()}};
    for (const auto& [name, code] : shaders) {
        std::string path = dir.Write(std::string(name) + ".bin", std::string(code.begin(), code.end()));
        // One size below the 32-thread warp, one equal to it and two above.
        for (int subgroup : {8, 32, 64, 128}) {
            // The key also names the output: "shfl-8" is read back from out/shfl-8.spv.
            std::string key = std::string(name) + "-" + std::to_string(subgroup);
            keys.push_back(key);
            jobs.push_back(
                {{"key", key}, {"code", path}, {"stage", "cs"}, {"local", {64, 1, 1}}, {"subgroup", subgroup}});
        }
    }
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    ASSERT_EQ(run.Finish(), 0) << run.Stderr();
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        std::string bytes = TempDir::Read(dir / ("out/" + key + ".spv"));
        ASSERT_FALSE(bytes.empty());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;
    }
}

} // namespace
