// Whole translations of the texture pass's cases: each module must be valid SPIR-V.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.Shader/Translation/FlatProgram.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Support/MaxwellAssembler.h"
#include "Support/SpirvTools.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::StorageKind;
using IntermediateRepresentation::TextureFlags;
using IntermediateRepresentation::TextureOperation;
using F = FlatProgram;

class TexturePassModuleTests : public testing::Test {
public:
    // A decoded one-instruction shader whose IR the cases write by hand, in the given stage.
    void Start(ShaderStage stage) {
        MaxwellAssembler a;
        a.Emit(Decoders::InstForm::Exit);
        code_ = a.Finish();
        accessor.SetCode(code_);
        accessor.WorkgroupSize = {8, 1, 1};
        context = Translator::DecodeShader(0, accessor,
                                           TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::Compute));
        context->Definitions.Stage = stage;
        scope = std::make_unique<Common::ArenaScope>(context->Arena());
        resources = &context->CreateResourceManager(false);
        ASSERT_TRUE(resources->TryGetStorageBufferBinding(0, 0x110, false, input));
        ASSERT_TRUE(resources->TryGetStorageBufferBinding(0, 0x120, true, output));
        main = F();
    }

    // R(index) = input word `word`.
    F::Operand* Read(int32_t index, int32_t word) {
        main.Load(StorageKind::StorageBuffer, F::R(index), {F::C(input), F::C(0), F::C(word)});
        return F::R(index);
    }

    void Write(int32_t word, F::Operand* value) {
        main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::C(word), value});
    }

    int32_t Bind(SamplerType type, int32_t handle, Instruction inst = Instruction::TextureSample) {
        return resources->GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, TextureFlags::None, 2, handle)
            .Binding;
    }

    // dests = the texture operation of sources; every destination is written out.
    void Texture(Instruction inst, SamplerType type, TextureFlags flags, int32_t index, int32_t dests,
                 std::vector<F::Operand*> sources) {
        int32_t binding = Bind(type, 4, inst);
        std::vector<F::Operand*> destinations;
        for (int32_t i = 0; i < dests; i++) destinations.push_back(F::R(20 + i));
        main.Ops.push_back(Common::Arena::Current().New<TextureOperation>(inst, type, TextureFormat::Unknown, flags, 0,
                                                                          binding, index, destinations, sources));
        for (int32_t i = 0; i < dests; i++) Write(i, destinations[static_cast<size_t>(i)]);
    }

    void Validate(const std::string& name) {
        main.Return();
        ShaderProgram program =
            context->Translate(std::vector<std::vector<F::Operation*>>{main.Ops}, *resources, FeatureFlags::None, 0,
                               false);
        const std::vector<uint8_t>& bytes = program.SpirvBinary();
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << name << "\n" << validation.messages << SpirvTools::Disassemble(words);
    }

    std::vector<uint64_t> code_;
    TestAccessor accessor;
    std::unique_ptr<TranslatorContext> context;
    std::unique_ptr<Common::ArenaScope> scope;
    ResourceManager* resources = nullptr;
    int32_t input = 0;
    int32_t output = 0;
    F main;
};

TEST_F(TexturePassModuleTests, EveryRewrittenAccessMakesAValidModule) {
    const SamplerType t2d = SamplerType::Texture2D;
    struct Case {
        const char* name;
        ShaderStage stage;
        int32_t gatherBiasPrecision;
        std::function<void(TexturePassModuleTests&)> build;
    };
    auto x = [](TexturePassModuleTests& t) { return t.Read(1, 0); };
    auto y = [](TexturePassModuleTests& t) { return t.Read(2, 1); };
    auto o = [](TexturePassModuleTests& t) { return t.Read(3, 2); };
    const std::vector<Case> cases{
        {"fragment texel fetch with a variable offset", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::IntCoords | TextureFlags::LodLevel |
                                                            TextureFlags::Offset,
                       0xF, 4, {x(t), y(t), F::C(0), o(t), F::C(1)});
         }},
        {"compute texel fetch", ShaderStage::Compute, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::IntCoords | TextureFlags::LodLevel, 0x3, 2,
                       {x(t), y(t), F::C(0)});
         }},
        {"multisample fetch with a variable offset", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d | SamplerType::Multisample,
                       TextureFlags::IntCoords | TextureFlags::Offset, 0x1, 1, {x(t), y(t), F::C(1), o(t), F::C(1)});
         }},
        {"image load", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             int32_t image = t.resources
                                 ->GetTextureOrImageBinding(Instruction::ImageLoad, t2d, TextureFormat::R32Float,
                                                            TextureFlags::None, 2, 8)
                                 .Binding;
             F::Operand* dest = F::R(20);
             t.main.Ops.push_back(Common::Arena::Current().New<TextureOperation>(
                 Instruction::ImageLoad, t2d, TextureFormat::R32Float, TextureFlags::None, 0, image, 1,
                 std::vector<F::Operand*>{dest}, std::vector<F::Operand*>{x(t), y(t)}));
             t.Write(0, dest);
         }},
        {"size query", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureQuerySize, t2d, TextureFlags::None, 1, 1, {x(t)});
         }},
        {"gather with a bias", ShaderStage::Fragment, 2,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Gather, 0xF, 4, {x(t), y(t), F::C(1)});
         }},
        {"cube gather with a bias", ShaderStage::Compute, 3,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, SamplerType::TextureCube, TextureFlags::Gather, 0x3, 2,
                       {x(t), y(t), o(t), F::C(0)});
         }},
        {"gather with four variable offsets", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             std::vector<F::Operand*> sources{x(t), y(t)};
             for (int32_t i = 0; i < 8; i++) sources.push_back(i == 5 ? o(t) : F::C(i - 4));
             sources.push_back(F::C(2));
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Gather | TextureFlags::Offsets, 0b0101, 2,
                       sources);
         }},
        {"depth gather with four variable offsets", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             std::vector<F::Operand*> sources{x(t), y(t), o(t)};
             for (int32_t i = 0; i < 8; i++) sources.push_back(i == 5 ? o(t) : F::C(i - 4));
             t.Texture(Instruction::TextureSample, t2d | SamplerType::Shadow,
                       TextureFlags::Gather | TextureFlags::Offsets, 0xF, 4, sources);
         }},
        {"fragment sample with a variable offset", ShaderStage::Fragment, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d, TextureFlags::Offset, 0xF, 4, {x(t), y(t), o(t), F::C(-1)});
         }},
        {"compute sample of an array with a bias and a variable offset", ShaderStage::Compute, 0,
         [&](TexturePassModuleTests& t) {
             t.Texture(Instruction::TextureSample, t2d | SamplerType::Array,
                       TextureFlags::Offset | TextureFlags::LodBias, 0x1, 1, {x(t), y(t), o(t), o(t), F::C(2), x(t)});
         }},
    };
    for (const Case& c : cases) {
        Start(c.stage);
        accessor.Host.GatherBiasPrecision = c.gatherBiasPrecision;
        c.build(*this);
        Validate(c.name);
        scope.reset();
    }
}

} // namespace
} // namespace Ferrow::Tests
