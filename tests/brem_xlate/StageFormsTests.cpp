// Instructions, built-ins and program headers that only some stages have, through the built
// program: in a stage that lacks them the job fails naming the instruction, its address and the
// stage; in a stage that has them (or a sound equivalent) the module passes the validator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ComputeCase.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Decoders/ShflMode.h"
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
using Ferrow::Graphics::Shader::Decoders::InstName;
using Ferrow::Graphics::Shader::Decoders::ShflMode;
using Ferrow::Graphics::Shader::Decoders::TexDim;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;

constexpr int RZ = 255;
const std::string ExamplesDir = std::string(FERROW_SOURCE_DIR) + "/examples";

std::string Hex(uint64_t value) {
    char digits[20];
    std::snprintf(digits, sizeof digits, "0x%llX", static_cast<unsigned long long>(value));
    return digits;
}

ProgramHeaderBuilder Header(ShaderStage stage) {
    ProgramHeaderBuilder header;
    header.Stage = stage;
    header.OmapTargets = stage == ShaderStage::Fragment ? 0xF : 0;
    header.MaxOutputVertexCount = stage == ShaderStage::Geometry ? 4 : 0;
    header.ThreadsPerInputPrimitive = 1;
    return header;
}

std::string StageText(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Compute: return "compute";
    case ShaderStage::Vertex: return "vertex";
    case ShaderStage::TessellationControl: return "tessellation control";
    case ShaderStage::TessellationEvaluation: return "tessellation evaluation";
    case ShaderStage::Geometry: return "geometry";
    default: return "fragment";
    }
}

// One program: its code (the instruction the case is about is bound to "form"), the stage its
// header gives (compute has none) and what it needs that some stages lack; an empty need means
// the stage holds it and the module must be valid.
struct Case {
    std::string Label;
    ShaderStage Stage;
    std::function<void(MaxwellAssembler&)> Code;
    std::string Form;
    std::string Needed;
    std::optional<ProgramHeaderBuilder> Header = std::nullopt;
};

std::string Refusal(const Case& c, uint64_t address) {
    return "NotSupportedException: " + c.Form + " at " + Hex(address) + " is not supported in a " + StageText(c.Stage) +
           " shader: it needs " + c.Needed + ", which that stage does not have.";
}

void Form(MaxwellAssembler& a, InstForm form, MaxwellAssembler::Fields fields = {}) {
    a.Bind("form");
    a.Emit(form, fields);
}

void Tmml(MaxwellAssembler& a) {
    Form(a, InstForm::Tmml,
         {{"Dim", TexDim::_2d},
          {"Ra", 4},
          {"Rb", RZ},
          {"Rd", 0},
          {"WMask", 3},
          {"Handle", BremXlateTests::Code::TextureHandle(0)}});
}

// The quad exchange of a screen-space derivative: SHFL.BFLY by one lane, then FSWZADD.
void DerivativeIdiom(MaxwellAssembler& a) {
    a.Emit(InstForm::Shfl, {{"Rd", 1},
                            {"Ra", 0},
                            {"LaneIsImm", true},
                            {"LaneImm", 1},
                            {"MaskIsImm", true},
                            {"MaskImm", 0x1C03},
                            {"Mode", ShflMode::Bfly},
                            {"LPd", 0}});
    Form(a, InstForm::Fswzadd, {{"Rd", 0}, {"Ra", 1}, {"Rb", 0}, {"SwizzleMask", 0x99}});
}

std::string WriteJob(const TempDir& dir, const std::string& key, const Case& c, MaxwellAssembler& a) {
    if (c.Stage == ShaderStage::Compute) {
        BremXlateTests::Code::Address(a, 20, RZ, BremXlateTests::Code::OutWord);
        BremXlateTests::Code::Stg(a, 0, 20, 0);
    } else if (c.Stage != ShaderStage::Fragment && c.Stage != ShaderStage::TessellationControl) {
        a.Emit(InstForm::Ast, {{"Rb2", 0}, {"Ra", RZ}, {"Imm11", 0x70}, {"Size", 3}});
    }
    a.Emit(InstForm::Exit);
    std::vector<uint64_t> words = a.Finish();
    if (c.Stage != ShaderStage::Compute) words = c.Header.value_or(Header(c.Stage)).Prepend(words);
    std::string bytes(words.size() * 8, '\0');
    std::memcpy(bytes.data(), words.data(), bytes.size());
    Json job = {{"key", key},
                {"code", dir.Write(key + ".bin", bytes)},
                {"stage", c.Stage == ShaderStage::Compute ? "cs" : "gfx"},
                {"local", {4, 1, 1}}};
    job["tex"]["0"] = {{"type", "2d"}};
    return Json{{"job", job}, {"out", dir / "out"}}.dump() + "\n";
}

void ExpectValidModule(const std::string& file, const std::string& label) {
    std::string bytes = TempDir::Read(file);
    ASSERT_FALSE(bytes.empty()) << label;
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << label << ": " << validation.messages;
}

void RunCases(const std::vector<Case>& cases) {
    TempDir dir;
    ProgramRun run({"--serve"});
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        std::string key = "k" + std::to_string(i);
        MaxwellAssembler a;
        c.Code(a);
        run.Write(WriteJob(dir, key, c, a));
        std::optional<std::string> answer = run.ReadLine(20000);
        ASSERT_TRUE(answer.has_value()) << c.Label;
        if (c.Needed.empty()) {
            EXPECT_EQ(*answer, "ok " + key) << c.Label;
            ExpectValidModule(dir / ("out/" + key + ".spv"), c.Label);
        } else {
            EXPECT_EQ(*answer, "fail " + key + " " + Refusal(c, a.LabelAddress("form"))) << c.Label;
            EXPECT_FALSE(std::filesystem::exists(dir / ("out/" + key + ".spv"))) << c.Label;
        }
    }
    EXPECT_EQ(run.Finish(), 0);
}

TEST(StageFormsTest, FormsAStageLacksFailTheJobAndTheirOwnStagesTranslateThem) {
    auto bar = [](MaxwellAssembler& a) { Form(a, InstForm::Bar); };
    auto kil = [](MaxwellAssembler& a) { Form(a, InstForm::Kil); };
    auto out = [](MaxwellAssembler& a) { Form(a, InstForm::OutR, {{"Rd", 0}, {"Ra", 0}, {"Rb", RZ}, {"Emit", true}}); };
    auto s2r = [](int sreg) {
        return [sreg](MaxwellAssembler& a) { Form(a, InstForm::S2r, {{"Rd", 0}, {"SReg", sreg}}); };
    };
    auto ipa = [](bool indexed) {
        return [indexed](MaxwellAssembler& a) {
            Form(a, InstForm::Ipa,
                 {{"Rd", 0}, {"Ra", indexed ? 4 : RZ}, {"Imm10", indexed ? 0 : 0x80}, {"Idx", indexed}});
        };
    };
    auto ast = [](bool indexed) {
        return [indexed](MaxwellAssembler& a) {
            Form(a, InstForm::Ast, {{"Rb2", 0}, {"Ra", indexed ? 4 : RZ}, {"Imm11", indexed ? 0 : 0x80}, {"Size", 0}});
        };
    };
    constexpr int TidX = 33;
    constexpr int InvocationId = 17;
    const ShaderStage V = ShaderStage::Vertex, TC = ShaderStage::TessellationControl,
                      TE = ShaderStage::TessellationEvaluation, G = ShaderStage::Geometry, F = ShaderStage::Fragment,
                      C = ShaderStage::Compute;

    std::vector<Case> cases = {
        // A workgroup barrier: compute workgroups and tessellation patches only.
        {"BAR vertex", V, bar, "BAR", "Barrier"},
        {"BAR tessellation evaluation", TE, bar, "BAR", "Barrier"},
        {"BAR geometry", G, bar, "BAR", "Barrier"},
        {"BAR fragment", F, bar, "BAR", "Barrier"},
        {"BAR compute", C, bar, "", ""},
        {"BAR tessellation control", TC, bar, "", ""},
        // Discarding is a fragment's; emitting vertices a geometry shader's.
        {"KIL compute", C, kil, "KIL", "Discard"},
        {"KIL vertex", V, kil, "KIL", "Discard"},
        {"KIL fragment", F, kil, "", ""},
        {"OUT vertex", V, out, "OUT", "EmitVertex"},
        {"OUT fragment", F, out, "OUT", "EmitVertex"},
        {"OUT compute", C, out, "OUT", "EmitVertex"},
        {"OUT geometry", G, out, "", ""},
        // Built-ins of one stage read in another.
        {"S2R thread id vertex", V, s2r(TidX), "S2R", "input ThreadId"},
        {"S2R thread id compute", C, s2r(TidX), "", ""},
        {"S2R invocation id compute", C, s2r(InvocationId), "S2R", "input InvocationId"},
        {"S2R invocation id geometry", G, s2r(InvocationId), "", ""},
        {"IPA indexed compute", C, ipa(true), "IPA", "interpolated inputs"},
        {"IPA compute", C, ipa(false), "IPA", "interpolated inputs"},
        {"IPA fragment", F, ipa(false), "", ""},
        {"AST compute", C, ast(false), "AST", "output attributes"},
        {"AST indexed compute", C, ast(true), "AST", "output UserDefined"},
        {"AST fragment", F, ast(false), "AST", "output attributes"},
        {"AST vertex", V, ast(false), "", ""},
        // The implicit level of a texture exists where derivatives do.
        {"TMML compute", C, Tmml, "TMML", "Lod"},
        {"TMML vertex", V, Tmml, "TMML", "Lod"},
        {"TMML fragment", F, Tmml, "", ""},
        // Workgroup-scoped memory ordering becomes the device-wide one where there is no workgroup.
        {"MEMBAR.CTA fragment", F,
         [](MaxwellAssembler& a) {
             Form(a, InstForm::Membar, {{"Level", 0}});
         },
         "", ""},
        {"MEMBAR.CTA tessellation control", TC,
         [](MaxwellAssembler& a) {
             Form(a, InstForm::Membar, {{"Level", 0}});
         },
         "", ""},
        // The quad exchange is a derivative in fragments only; elsewhere it stays an exchange.
        {"derivative idiom vertex", V, DerivativeIdiom, "", ""},
        {"derivative idiom fragment", F, DerivativeIdiom, "", ""},
    };
    RunCases(cases);
}

// The counts the host declares as array lengths and execution modes must not be 0.
TEST(StageFormsTest, HeaderCountsOfZeroFailTheJobNamingTheField) {
    struct HeaderCase {
        std::string Label;
        ProgramHeaderBuilder Header;
        std::string Refusal; // empty: a valid module
    };
    std::vector<HeaderCase> cases;
    auto header = [](ShaderStage stage, uint32_t threads, uint32_t maxVertices, bool passthrough) {
        ProgramHeaderBuilder h = Header(stage);
        h.ThreadsPerInputPrimitive = threads;
        h.MaxOutputVertexCount = maxVertices;
        h.GeometryPassthrough = passthrough;
        return h;
    };
    auto refusal = [](const std::string& field, const std::string& stage, const std::string& meaning) {
        return "NotSupportedException: The program header's " + field + " is 0, which is not supported in a " + stage +
               " shader: it is the " + meaning + ".";
    };
    cases.push_back({"control, no output vertices", header(ShaderStage::TessellationControl, 0, 0, false),
                     refusal("ThreadsPerInputPrimitive", "tessellation control", "number of output vertices")});
    cases.push_back({"control, three", header(ShaderStage::TessellationControl, 3, 0, false), ""});
    cases.push_back({"geometry, no invocations", header(ShaderStage::Geometry, 0, 4, false),
                     refusal("ThreadsPerInputPrimitive", "geometry", "number of invocations")});
    cases.push_back({"geometry, no output vertices", header(ShaderStage::Geometry, 1, 0, false),
                     refusal("MaxOutputVertexCount", "geometry", "largest number of output vertices")});
    cases.push_back({"passthrough geometry", header(ShaderStage::Geometry, 1, 0, true), ""});
    cases.push_back({"vertex, counts unused", header(ShaderStage::Vertex, 0, 0, false), ""});

    TempDir dir;
    ProgramRun run({"--serve"});
    for (size_t i = 0; i < cases.size(); i++) {
        const HeaderCase& c = cases[i];
        std::string key = "h" + std::to_string(i);
        Case program{c.Label, c.Header.Stage, [](MaxwellAssembler&) {}, "", "", c.Header};
        MaxwellAssembler a;
        run.Write(WriteJob(dir, key, program, a));
        std::optional<std::string> answer = run.ReadLine(20000);
        ASSERT_TRUE(answer.has_value()) << c.Label;
        if (c.Refusal.empty()) {
            EXPECT_EQ(*answer, "ok " + key) << c.Label;
            ExpectValidModule(dir / ("out/" + key + ".spv"), c.Label);
        } else {
            EXPECT_EQ(*answer, "fail " + key + " " + c.Refusal) << c.Label;
        }
    }
    EXPECT_EQ(run.Finish(), 0);
}

// The compute example with a workgroup barrier, given as a graphics job: the words after its
// first 80 bytes are the code, and the barrier among them fails the job where it lies.
TEST(StageFormsTest, BarrierExampleAsAGraphicsJobIsRefused) {
    std::string bytes = TempDir::Read(ExamplesDir + "/barrier.bin");
    ASSERT_GT(bytes.size(), 80u);
    std::optional<uint64_t> bar;
    for (size_t at = 80; at + 8 <= bytes.size() && !bar; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        if (Ferrow::Graphics::Shader::Decoders::InstTable::GetOp(at - 80, word).Name == InstName::Bar) bar = at - 80;
    }
    ASSERT_TRUE(bar.has_value());

    TempDir dir;
    ProgramRun run({"--serve"});
    for (const char* stage : {"vs", "fs", "gs"}) {
        Json job = {{"key", "b"}, {"code", ExamplesDir + "/barrier.bin"}, {"stage", stage}};
        run.Write(Json{{"job", job}, {"out", dir / "out"}}.dump() + "\n");
        std::optional<std::string> answer = run.ReadLine(20000);
        ASSERT_TRUE(answer.has_value()) << stage;
        EXPECT_EQ(answer->rfind("fail b NotSupportedException: BAR at " + Hex(*bar) + " is not supported in a ", 0), 0u)
            << stage << ": " << *answer;
        EXPECT_NE(answer->find("it needs Barrier, which that stage does not have."), std::string::npos) << *answer;
    }
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/b.spv"));
}

} // namespace
