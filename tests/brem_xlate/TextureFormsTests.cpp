// Every texture and surface form over the values of its fields (types, flags, levels, offsets,
// array, shadow and multisample, component masks, atomic operations and sizes) and with
// destinations that are, or run into, the zero register, translated by the built program in one
// batch: each module passes the validator, and a job that fails is one the translator refuses on
// purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/EnumNames.h"
#include "ComputeCase.h"
#include "Graphics.Shader/Decoders/TexDim.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "ProgramRun.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "Support/TextureFormSweep.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::ShaderStage;
using Ferrow::Graphics::Shader::Decoders::InstFieldInfo;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::TextureFormSweep;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;
using QeltXlate::Json;

constexpr int RZ = 255;
constexpr int LastRegister = 254;

// Fields whose values change what is computed but not the kind of code: they take their values
// in turn over the combinations of the others instead of multiplying them.
std::vector<uint64_t> SecondaryValues(const InstFieldInfo& field) {
    if (field.Name == "WMask" || field.Name == "Rgba") return {1, 2, 6, 9, 0xB, 0xF, 4, 8, 0};
    if (field.Name == "Op") return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15};
    if (field.Name == "TexComp" || field.Name == "CacheOp") return TextureFormSweep::AllValues(field);
    return {};
}

// The combinations of every value of the other fields (the types, flags, levels, offsets and
// sizes), each with the next value of every secondary field, counted from `start` (so that forms
// with fewer combinations than secondary values meet the others at another start).
std::vector<uint64_t> Combinations(InstForm form, uint64_t base, size_t start) {
    auto primary = [](const InstFieldInfo& field) {
        if (!SecondaryValues(field).empty()) return std::vector<uint64_t>{0};
        if (field.Name == "Query") return std::vector<uint64_t>{0, 1, 2, 5, 16};
        return TextureFormSweep::AllValues(field);
    };
    std::vector<uint64_t> words = TextureFormSweep::Words(form, base, primary);
    for (const InstFieldInfo* field : TextureFormSweep::SweptFields(form)) {
        std::vector<uint64_t> values = SecondaryValues(*field);
        for (size_t i = 0; i < words.size() && !values.empty(); i++) {
            words[i] = TextureFormSweep::Set(words[i], *field, values[(start + i) % values.size()]);
        }
    }
    return words;
}

bool HasField(InstForm form, std::string_view name) {
    for (const InstFieldInfo& field : Ferrow::Graphics::Shader::Decoders::InstViewFields()) {
        if (field.Form == form && field.Name == name) return true;
    }
    return false;
}

bool IsSurface(InstForm form) {
    std::string name = Ferrow::Common::ToString(form);
    return name.rfind("Su", 0) == 0;
}

// A bindless handle reaches the back end only through the pass that finds its binding; the
// emitter sweep covers these forms.
bool IsBindless(InstForm form) {
    std::string name = Ferrow::Common::ToString(form);
    return name.back() == 'B' || name.ends_with("B2");
}

// The job types a form's texture is given: the forms that ask the accessor get every type.
std::vector<std::string> JobTypes(InstForm form) {
    if (form == InstForm::Txq) return {"1d", "2d", "2darray", "3d", "cube", "cubearray", "2dms", "buffer"};
    if (form == InstForm::Tld || form == InstForm::Tlds || form == InstForm::TldsF16) return {"2d", "buffer"};
    return {"2d"};
}

// The level-of-detail query has no meaning outside fragment shaders; implicit levels differ there.
std::vector<ShaderStage> Stages(InstForm form) {
    switch (form) {
    case InstForm::Tmml:
    case InstForm::TmmlB: return {ShaderStage::Fragment};
    case InstForm::Tex:
    case InstForm::TexB:
    case InstForm::Texs:
    case InstForm::Txd:
    case InstForm::Tld4: return {ShaderStage::Compute, ShaderStage::Fragment};
    default: return {ShaderStage::Compute};
    }
}

std::vector<uint8_t> Bytes(ShaderStage stage, const std::vector<uint64_t>& words) {
    MaxwellAssembler a;
    for (uint64_t word : words) a.Raw(word);
    // The destinations stay live: stored to global memory, or the fragment's colour.
    if (stage == ShaderStage::Compute) {
        BremXlateTests::Code::Address(a, 20, RZ, BremXlateTests::Code::OutWord);
        for (int r = 0; r < 4; r++) BremXlateTests::Code::Stg(a, r, 20, r * 4);
        BremXlateTests::Code::Stg(a, LastRegister, 20, 16);
    }
    a.Emit(InstForm::Exit);
    std::vector<uint64_t> code = a.Finish();
    if (stage == ShaderStage::Fragment) {
        ProgramHeaderBuilder header;
        header.Stage = ShaderStage::Fragment;
        header.OmapTargets = 0xF;
        code = header.Prepend(code);
    }
    std::vector<uint8_t> bytes(code.size() * 8);
    std::memcpy(bytes.data(), code.data(), bytes.size());
    return bytes;
}

// (storage, binding) of the texel buffers among the textures and images the module uses, as the
// result file lists them (of the buffer type) and as the module declares them.
using TexelBuffers = std::set<std::pair<bool, int64_t>>;
std::pair<TexelBuffers, TexelBuffers> TexelBuffersOf(const Json& result, const std::vector<uint32_t>& words) {
    constexpr int64_t BufferType = 2;
    TexelBuffers listed, declared;
    SpirvResources resources = SpirvResources::Read(words);
    for (const SpirvResources::Resource& r : resources.Resources()) {
        if (!r.image) continue;
        if (r.texelBuffer) declared.insert({r.storage, r.binding});
        for (const Json& entry : result.at(r.storage ? "images" : "textures")) {
            if (entry.at("binding").get<int64_t>() == r.binding &&
                (entry.at("type").get<int64_t>() & 0xFF) == BufferType) {
                listed.insert({r.storage, r.binding});
            }
        }
    }
    return {listed, declared};
}

// The refusals: a sample (not a fetch or gather) whose offset comes from a register, which
// Vulkan has no operand for, and a 3D array texture, which no host has.
bool IsRefusal(InstForm form, const std::string& line) {
    if (line.find("it needs a 3D array texture, which that stage does not have.") != std::string::npos) return true;
    return (form == InstForm::Tex || form == InstForm::Txd) &&
           line.find("NotSupportedException: A variable texture offset") != std::string::npos;
}

TEST(TextureFormsTest, EveryFormTranslatesToAValidModuleOrIsRefused) {
    TempDir dir;
    Json jobs = Json::array();
    std::map<std::string, std::string> described; // key -> form and word, for messages
    std::map<InstForm, int> perForm;
    std::map<std::string, InstForm> forms; // key -> form
    for (InstForm form : TextureFormSweep::Forms()) {
        if (IsBindless(form)) continue;
        bool surface = IsSurface(form);
        int32_t handle = surface ? BremXlateTests::Code::ImageHandle(0) : BremXlateTests::Code::TextureHandle(0);
        // (first, second) destination: the second only for the short forms. A first destination
        // at the zero register, or one whose components run into it from R254, drops those
        // components and keeps the rest.
        using Destinations = std::vector<std::pair<int, int>>;
        Destinations destinations = HasField(form, "Rd2") ? Destinations{{0, 2}, {0, RZ}, {RZ, 2}, {LastRegister, 2}}
                                                          : Destinations{{0, 0}, {LastRegister, 0}, {RZ, 0}};
        for (size_t variant = 0; variant < destinations.size(); variant++) {
            auto [rd, rd2] = destinations[variant];
            MaxwellAssembler a;
            if (HasField(form, "Rd2")) {
                a.Emit(form, {{"Rd2", rd2}});
            } else {
                a.Emit(form);
            }
            uint64_t base = TextureFormSweep::WithRegisters(form, a.Finish().back(), 4, 8, 12,
                                                            static_cast<uint64_t>(rd), static_cast<uint64_t>(handle));
            // Each variant starts the secondary values five further on: a surface form, with
            // eight combinations, meets every component mask over its variants.
            for (uint64_t word : Combinations(form, base, 5 * variant)) {
                for (ShaderStage stage : Stages(form)) {
                    for (const std::string& type : JobTypes(form)) {
                        std::string key = "j" + std::to_string(jobs.size());
                        std::vector<uint8_t> code = Bytes(stage, {word});
                        Json job = {{"key", key},
                                    {"code", dir.Write(key + ".bin", std::string(code.begin(), code.end()))},
                                    {"stage", stage == ShaderStage::Fragment ? "fs" : "cs"},
                                    {"local", {8, 1, 1}}};
                        if (surface) {
                            job["img"]["0"] = {{"type", "2d"}, {"fmt", "R32Uint"}};
                        } else {
                            job["tex"]["0"] = {{"type", type}};
                        }
                        jobs.push_back(job);
                        char hex[17];
                        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(word));
                        described[key] = Ferrow::Common::ToString(form) + " " + hex + " (" +
                                         job.at("stage").get<std::string>() + ", " + type + ")";
                        perForm[form]++;
                        forms[key] = form;
                    }
                }
            }
        }
    }

    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    int status = run.Finish(600000);
    ASSERT_TRUE(status == 0 || status == 1) << run.Stderr();

    // Failed jobs, by key, from the lines of standard error ("...key：Type: message").
    std::map<std::string, std::string> failures;
    size_t start = 0;
    const std::string colon = "：";
    while (start < run.Stderr().size()) {
        size_t end = run.Stderr().find('\n', start);
        if (end == std::string::npos) end = run.Stderr().size();
        std::string line = run.Stderr().substr(start, end - start);
        start = end + 1;
        const std::string mark = "】";
        size_t keyStart = line.find(mark);
        size_t at = line.find(colon);
        if (keyStart == std::string::npos || at == std::string::npos || at < keyStart) continue;
        keyStart += mark.size();
        failures[line.substr(keyStart, at - keyStart)] = line;
    }

    int valid = 0, refused = 0, texelBufferModules = 0;
    for (const Json& job : jobs) {
        std::string key = job.at("key").get<std::string>();
        auto failed = failures.find(key);
        if (failed != failures.end()) {
            EXPECT_TRUE(IsRefusal(forms[key], failed->second)) << described[key] << ": " << failed->second;
            refused++;
            continue;
        }
        std::string bytes = TempDir::Read(dir / ("out/" + key + ".spv"));
        ASSERT_FALSE(bytes.empty()) << described[key] << ": no module and no failure";
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::ValidateInProcess(words);
        EXPECT_TRUE(validation.valid) << described[key] << ": " << validation.messages;
        // A host binds a texel buffer where the result file says a buffer texture or image is.
        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));
        auto [listed, declared] = TexelBuffersOf(result, words);
        EXPECT_EQ(listed, declared) << described[key];
        texelBufferModules += declared.empty() ? 0 : 1;
        valid++;
    }
    EXPECT_EQ(valid + refused, static_cast<int>(jobs.size()));
    EXPECT_GT(texelBufferModules, 0) << "no form made a texel buffer";
    for (InstForm form : TextureFormSweep::Forms()) {
        EXPECT_TRUE(IsBindless(form) || perForm[form] > 0) << Ferrow::Common::ToString(form);
    }
    std::printf("%zu jobs: %d valid modules, %d refused\n", jobs.size(), valid, refused);
}

// A cube has no texel offsets on the host: samples whose offsets are constants (so that they
// would become ConstOffset) still give valid modules.
TEST(TextureFormsTest, CubeSamplesWithConstantOffsetsAreValid) {
    using Ferrow::Graphics::Shader::Decoders::TexDim;
    struct Form {
        const char* Name;
        InstForm Form;
        std::vector<std::pair<std::string_view, MaxwellAssembler::Value>> Fields;
        int32_t OffsetRegister; // holds the packed offsets, set to a constant
        uint32_t Offsets;
    };
    const int32_t handle = BremXlateTests::Code::TextureHandle(0);
    const Form forms[] = {
        {"TEX cube", InstForm::Tex, {{"Dim", TexDim::Cube}, {"Aoffi", 1}}, 8, 0x321},
        {"TEX cube array, level, depth compare",
         InstForm::Tex,
         {{"Dim", TexDim::ArrayCube}, {"Aoffi", 1}, {"Lod", 3}, {"Dc", 1}},
         9,
         0x321},
        {"TEX cube, bias", InstForm::Tex, {{"Dim", TexDim::Cube}, {"Aoffi", 1}, {"Lod", 2}}, 9, 0xF1F},
        {"TXD cube", InstForm::Txd, {{"Dim", TexDim::Cube}, {"Toff", 1}}, 7, 0x03210000},
        {"TXD cube array", InstForm::Txd, {{"Dim", TexDim::ArrayCube}, {"Toff", 1}}, 7, 0x03210001},
    };
    TempDir dir;
    Json jobs = Json::array();
    std::vector<std::string> described;
    for (const Form& form : forms) {
        auto fields = form.Fields;
        fields.insert(fields.end(), {{"Ra", 4}, {"Rb", 8}, {"Rd", 0}, {"WMask", 0xF}, {"Handle", handle}});
        MaxwellAssembler a;
        a.Emit(InstForm::Mov32i, {{"Rd", form.OffsetRegister}, {"Imm32", form.Offsets}});
        a.Emit(form.Form, MaxwellAssembler::FieldList(fields));
        std::vector<uint64_t> words = a.Finish();
        for (ShaderStage stage : {ShaderStage::Compute, ShaderStage::Fragment}) {
            std::string key = "j" + std::to_string(jobs.size());
            std::vector<uint8_t> code = Bytes(stage, words);
            Json job = {{"key", key},
                        {"code", dir.Write(key + ".bin", std::string(code.begin(), code.end()))},
                        {"stage", stage == ShaderStage::Fragment ? "fs" : "cs"},
                        {"local", {8, 1, 1}}};
            job["tex"]["0"] = {{"type", "cube"}};
            jobs.push_back(job);
            described.push_back(std::string(form.Name) + " (" + job.at("stage").get<std::string>() + ")");
        }
    }

    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    ASSERT_EQ(run.Finish(60000), 0) << run.Stderr();
    for (size_t i = 0; i < jobs.size(); i++) {
        std::string bytes = TempDir::Read(dir / ("out/" + jobs[i].at("key").get<std::string>() + ".spv"));
        ASSERT_FALSE(bytes.empty()) << described[i];
        std::vector<uint32_t> module(bytes.size() / 4);
        std::memcpy(module.data(), bytes.data(), module.size() * 4);
        SpirvTools::Validation validation = SpirvTools::ValidateInProcess(module);
        EXPECT_TRUE(validation.valid) << described[i] << ": " << validation.messages;
    }
}

} // namespace
