// The format an image atomic's binding is declared with, through the built program: the image's
// own format when it is a 32-bit integer one, else the atomic default, also for the bindless image
// array, whose images no job describes. Formatted loads and stores of the same handle keep a
// binding without a format, and every module passes the validator.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ComputeCase.h"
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
namespace Code = BremXlateTests::Code;

constexpr int Surface2d = 3;
constexpr int AtomAdd = 0;
constexpr int AtomMax = 2;
constexpr int AtomU32 = 0;
constexpr int AtomOwnFormat = 6;
constexpr int BindlessArrayLength = 32;
const int Handle = Code::ImageHandle(0);

// R9 = a handle read from the input buffer, which no job can describe.
void HandleFromBuffer(MaxwellAssembler& a) {
    Code::Address(a, 20, 255, Code::InWord);
    Code::Ldg(a, 9, 20);
}

struct Case {
    std::string Label;
    std::function<void(MaxwellAssembler&)> Code;
    // The job's format of image 0 (empty: none given).
    std::string JobFormat;
    // The "images" of the result file, in order: array length and format.
    std::vector<std::pair<int64_t, std::string>> Images;
    // An instruction the module must hold (empty: none checked).
    std::string SpirvOp;
};

TEST(ImageAtomicFormatsTest, AtomicTargetsAreDeclaredWithA32BitIntegerFormat) {
    const std::vector<Case> cases = {
        {"bindless atomic of the image's own size, handle from a buffer",
         [](MaxwellAssembler& a) {
             HandleFromBuffer(a);
             a.Emit(InstForm::SuatomB, {{"Rd", 0},
                                        {"Ra", 4},
                                        {"Rb", 6},
                                        {"Rc", 9},
                                        {"Op", AtomAdd},
                                        {"Size", AtomOwnFormat},
                                        {"Dim", Surface2d}});
         },
         "",
         {{BindlessArrayLength, "R32Sint"}},
         "OpAtomicIAdd %int"},
        {"bindless 32-bit unsigned atomic, handle from a buffer",
         [](MaxwellAssembler& a) {
             HandleFromBuffer(a);
             a.Emit(
                 InstForm::SuatomB,
                 {{"Rd", 0}, {"Ra", 4}, {"Rb", 6}, {"Rc", 9}, {"Op", AtomMax}, {"Size", AtomU32}, {"Dim", Surface2d}});
         },
         "",
         {{BindlessArrayLength, "R32Uint"}},
         "OpAtomicUMax %uint"},
        {"bindless formatted load and reduction of one handle from a buffer",
         [](MaxwellAssembler& a) {
             HandleFromBuffer(a);
             a.Emit(InstForm::SuldB, {{"Rd", 0}, {"Ra", 4}, {"Rc", 9}, {"Rgba", 1}, {"Dim", Surface2d}});
             a.Emit(InstForm::SuredB,
                    {{"Rd", 6}, {"Ra", 4}, {"Rc", 9}, {"Op", AtomAdd}, {"Size", AtomOwnFormat}, {"Dim", Surface2d}});
         },
         "",
         {{BindlessArrayLength, "Unknown"}, {BindlessArrayLength, "R32Sint"}},
         ""},
        {"bound atomic on an image the job gives as RGBA8, after a formatted store",
         [](MaxwellAssembler& a) {
             a.Emit(InstForm::Sust, {{"Rd", 6}, {"Ra", 4}, {"Rgba", 15}, {"Dim", Surface2d}, {"Handle", Handle}});
             a.Emit(InstForm::Suatom, {{"Rd", 0},
                                       {"Ra", 4},
                                       {"Rb", 6},
                                       {"Op", AtomAdd},
                                       {"Size", AtomOwnFormat},
                                       {"Dim", Surface2d},
                                       {"Handle", Handle}});
         },
         "R8G8B8A8Unorm",
         {{1, "Unknown"}, {1, "R32Sint"}},
         ""},
        {"bound atomic on an R32Uint image",
         [](MaxwellAssembler& a) {
             a.Emit(InstForm::Suatom, {{"Rd", 0},
                                       {"Ra", 4},
                                       {"Rb", 6},
                                       {"Op", AtomMax},
                                       {"Size", AtomOwnFormat},
                                       {"Dim", Surface2d},
                                       {"Handle", Handle}});
         },
         "R32Uint",
         {{1, "R32Uint"}},
         "OpAtomicUMax %uint"},
    };

    TempDir dir;
    ProgramRun run({"--serve"});
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Label);
        std::string key = "a" + std::to_string(i);
        MaxwellAssembler a;
        c.Code(a);
        // The old value is stored so that the atomic is not the program's only use of it.
        Code::Address(a, 20, 255, Code::OutWord);
        Code::Stg(a, 0, 20, 0);
        a.Emit(InstForm::Exit);
        std::vector<uint8_t> code = a.FinishBytes();
        Json job = {{"key", key},
                    {"code", dir.Write(key + ".bin", std::string(code.begin(), code.end()))},
                    {"stage", "cs"},
                    {"local", {4, 1, 1}}};
        if (!c.JobFormat.empty()) job["img"]["0"] = {{"type", "2d"}, {"fmt", c.JobFormat}};
        run.Write(Json{{"job", job}, {"out", dir / "out"}}.dump() + "\n");
        std::optional<std::string> answer = run.ReadLine(20000);
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(*answer, "ok " + key);

        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));
        std::vector<std::pair<int64_t, std::string>> images;
        for (const Json& image : result.at("images")) {
            images.emplace_back(image.at("array").get<int64_t>(), image.at("format").get<std::string>());
        }
        EXPECT_EQ(images, c.Images);

        std::string bytes = TempDir::Read(dir / ("out/" + key + ".spv"));
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages;
        if (!c.SpirvOp.empty()) {
            EXPECT_NE(SpirvTools::Disassemble(words).find(c.SpirvOp), std::string::npos)
                << SpirvTools::Disassemble(words);
        }
    }
    EXPECT_EQ(run.Finish(), 0);
}

} // namespace
