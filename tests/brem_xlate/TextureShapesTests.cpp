// One texture handle read as several shapes in one shader, through the built program: a binding
// has one image type, so shapes whose coordinates differ fail the job and so does a shape no host
// has (a 3D array); a depth comparison and the queries live with whatever is declared, and those
// modules pass the validator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ComputeCase.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::TexDim;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;

constexpr int RZ = 255;
const int Handle = BremXlateTests::Code::TextureHandle(0);

// A sample of the shape from R4.., into rd..rd+3; the fragment's colour is R0..R3.
void Tex(MaxwellAssembler& a, TexDim dim, bool compare = false, int rd = 0) {
    a.Emit(InstForm::Tex, {{"Dim", dim},
                           {"Ra", 4},
                           {"Rb", compare ? 8 : RZ},
                           {"Rd", rd},
                           {"WMask", 15},
                           {"Handle", Handle},
                           {"Dc", compare}});
}

void Tmml(MaxwellAssembler& a, TexDim dim, int rd) {
    a.Emit(InstForm::Tmml, {{"Dim", dim}, {"Ra", 4}, {"Rb", RZ}, {"Rd", rd}, {"WMask", 3}, {"Handle", Handle}});
}

// The size query, of the type the job gives the texture.
void Txq(MaxwellAssembler& a, int rd) {
    a.Emit(InstForm::Txq, {{"Ra", RZ}, {"Rd", rd}, {"Query", 1}, {"WMask", 7}, {"Handle", Handle}});
}

struct Case {
    std::string Label;
    ShaderStage Stage; // Compute or Fragment
    std::function<void(MaxwellAssembler&)> Code;
    // Empty: a valid module. Otherwise the text after "fail <key> "; "{at}" stands for the
    // address of the instruction marked "form".
    std::string Refusal;
    std::string JobType = "2d";
};

std::string Hex(uint64_t value) {
    char digits[20];
    std::snprintf(digits, sizeof digits, "0x%llX", static_cast<unsigned long long>(value));
    return digits;
}

TEST(TextureShapesTest, OneHandleIsDeclaredAsOneShape) {
    const std::string bothShapes = "NotSupportedException: Texture handle " + Hex(Handle) + " ";
    const std::vector<Case> cases = {
        {"3D, then 3D array", ShaderStage::Compute,
         [](MaxwellAssembler& a) {
             Tex(a, TexDim::_3d);
             Tex(a, TexDim::Array3d);
         },
         bothShapes + "is used as both 3D and 3D array, which one binding cannot declare."},
        {"2D, then 2D array", ShaderStage::Fragment,
         [](MaxwellAssembler& a) {
             Tex(a, TexDim::_2d);
             Tex(a, TexDim::Array2d);
         },
         bothShapes + "is used as both 2D and 2D array, which one binding cannot declare."},
        {"cube array, then 2D", ShaderStage::Compute,
         [](MaxwellAssembler& a) {
             Tex(a, TexDim::ArrayCube);
             Tex(a, TexDim::_2d);
         },
         bothShapes + "is used as both cube array and 2D, which one binding cannot declare."},
        {"3D array alone", ShaderStage::Compute,
         [](MaxwellAssembler& a) {
             a.Bind("form");
             Tex(a, TexDim::Array3d);
         },
         "NotSupportedException: TEX at {at} is not supported in a compute shader: it needs a 3D array texture, "
         "which that stage does not have."},
        {"2D, then with depth comparison", ShaderStage::Fragment,
         [](MaxwellAssembler& a) {
             Tex(a, TexDim::_2d);
             Tex(a, TexDim::_2d, true);
         },
         ""},
        // The declaration keeps the sample's shape whatever the query asks for later, and the
        // level query reads the declared coordinates.
        {"2D, then a size query of a 3D texture", ShaderStage::Fragment,
         [](MaxwellAssembler& a) {
             Tex(a, TexDim::_2d);
             Txq(a, 4);
         },
         "", "3d"},
        {"3D, then a 2D level query", ShaderStage::Fragment,
         [](MaxwellAssembler& a) {
             Tex(a, TexDim::_3d, false, 4);
             Tmml(a, TexDim::_2d, 0);
         },
         ""},
        {"a 1D level query, then a cube", ShaderStage::Fragment,
         [](MaxwellAssembler& a) {
             Tmml(a, TexDim::_1d, 0);
             Tex(a, TexDim::Cube, false, 4);
         },
         ""},
    };

    TempDir dir;
    ProgramRun run({"--serve"});
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Label);
        std::string key = "s" + std::to_string(i);
        MaxwellAssembler a;
        c.Code(a);
        if (c.Stage == ShaderStage::Compute) {
            BremXlateTests::Code::Address(a, 20, RZ, BremXlateTests::Code::OutWord);
            for (int r = 0; r < 4; r++) BremXlateTests::Code::Stg(a, r, 20, 4 * r);
        }
        a.Emit(InstForm::Exit);
        std::vector<uint64_t> words = a.Finish();
        if (c.Stage == ShaderStage::Fragment) {
            ProgramHeaderBuilder header;
            header.Stage = ShaderStage::Fragment;
            header.OmapTargets = 0xF;
            words = header.Prepend(words);
        }
        std::string bytes(words.size() * 8, '\0');
        std::memcpy(bytes.data(), words.data(), bytes.size());
        Json job = {{"key", key},
                    {"code", dir.Write(key + ".bin", bytes)},
                    {"stage", c.Stage == ShaderStage::Compute ? "cs" : "fs"},
                    {"local", {4, 1, 1}}};
        job["tex"]["0"] = {{"type", c.JobType}};
        run.Write(Json{{"job", job}, {"out", dir / "out"}}.dump() + "\n");
        std::optional<std::string> answer = run.ReadLine(20000);
        ASSERT_TRUE(answer.has_value());
        if (c.Refusal.empty()) {
            ASSERT_EQ(*answer, "ok " + key);
            std::string module = TempDir::Read(dir / ("out/" + key + ".spv"));
            std::vector<uint32_t> spirv(module.size() / 4);
            std::memcpy(spirv.data(), module.data(), spirv.size() * 4);
            SpirvTools::Validation validation = SpirvTools::Validate(spirv, "vulkan1.1");
            EXPECT_TRUE(validation.valid) << validation.messages;
            continue;
        }
        std::string expected = c.Refusal;
        if (size_t at = expected.find("{at}"); at != std::string::npos) {
            expected.replace(at, 4, Hex(a.LabelAddress("form")));
        }
        EXPECT_EQ(*answer, "fail " + key + " " + expected);
        EXPECT_FALSE(std::filesystem::exists(dir / ("out/" + key + ".spv")));
    }
    EXPECT_EQ(run.Finish(), 0);
}

} // namespace
