// A bindless texture access whose handle has no known source still translates: it reads zeros,
// and the job's result file says so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using QeltXlate::Json;

constexpr int TexDim2d = 2;
constexpr int TexDimArray2d = 3;

TEST(BindlessNotesTest, AnUnresolvedHandleIsNotedAndReadsZeros) {
    struct Case {
        const char* key;
        int dim;
        const char* type;
    };
    const std::vector<Case> cases{{"tex2d", TexDim2d, "texture2D"}, {"tex2darray", TexDimArray2d, "texture2DArray"}};
    TempDir dir;
    Json jobs = Json::array();
    for (const Case& c : cases) {
        MaxwellAssembler a;
        // A handle made of an immediate names no constant-buffer word and comes from no input.
        a.Emit(InstForm::Mov32i, {{"Rd", 2}, {"Imm32", 0x00100005}});
        a.Emit(InstForm::TexB, {{"Rd", 0}, {"Ra", 4}, {"Rb", 2}, {"Dim", c.dim}, {"WMask", 1}});
        // Stored so that the sample is not dead code.
        a.Emit(InstForm::Stg, {{"Rd", 0}, {"Ra", 6}, {"E", true}});
        a.Emit(InstForm::Exit);
        std::vector<uint8_t> code = a.FinishBytes();
        std::string path = dir.Write(std::string(c.key) + ".bin", std::string(code.begin(), code.end()));
        jobs.push_back({{"key", c.key}, {"code", path}, {"stage", "cs"}, {"local", {4, 1, 1}}});
    }

    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    ASSERT_EQ(run.Finish(), 0) << run.Stderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / (std::string("out/") + c.key + ".res.json")));
        // The store to an address of no known buffer has a note of its own.
        std::string expected =
            std::string("Failed to find handle source for bindless access of type \"") + c.type + "\".";
        int found = 0;
        for (const Json& note : result.at("notes")) found += note.get<std::string>() == expected ? 1 : 0;
        EXPECT_EQ(found, 1) << result.at("notes").dump();
        EXPECT_TRUE(result.at("textures").empty()) << result.at("textures").dump();

        std::string bytes = TempDir::Read(dir / (std::string("out/") + c.key + ".spv"));
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;
        EXPECT_EQ(SpirvTools::Disassemble(words).find("OpImageSample"), std::string::npos);
    }
}

} // namespace
