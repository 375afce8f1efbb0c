/*
 * Builds a shader's IR one operation at a time, has the translator turn it into SPIR-V and runs
 * the resulting module through the validator. Start comes first: it makes the translation context,
 * opens its arena and reserves the two storage buffer bindings. The test body then appends to the
 * shared program `main` with Read, Texture and Write, in execution order. Validate comes last,
 * because it closes `main` with a return before translating it.
 */
#pragma once
// A translation whose IR a test writes by hand (no instruction emitter involved), in any stage,
// with one input and one output storage buffer; its module is checked with spirv-val.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/FlatProgram.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/SpirvTools.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

class HandWrittenShader : public testing::Test {
protected:
    using F = FlatProgram;
    using Instruction = Graphics::Shader::IntermediateRepresentation::Instruction;
    using StorageKind = Graphics::Shader::IntermediateRepresentation::StorageKind;
    using TextureFlags = Graphics::Shader::IntermediateRepresentation::TextureFlags;
    using TextureOperation = Graphics::Shader::IntermediateRepresentation::TextureOperation;
    using SamplerType = Graphics::Shader::SamplerType;
    using TextureFormat = Graphics::Shader::TextureFormat;
    using ShaderStage = Graphics::Shader::ShaderStage;

public:
    // A decoded one-instruction shader whose IR the cases write by hand, in the given stage.
    void Start(ShaderStage stage) {
        // The lone exit instruction only gives the decoder something to build a context from. What
        // gets translated is main.Ops, handed over in Validate.
        Maxwell::Assembler::MaxwellAssembler a;
        a.Emit(Graphics::Shader::Decoders::InstForm::Exit);
        code_ = a.Finish();
        accessor.SetCode(code_);
        accessor.WorkgroupSize = {8, 1, 1};
        context = Graphics::Shader::Translation::Translator::DecodeShader(
            0, accessor,
            Graphics::Shader::Translation::TranslationOptions(
                Graphics::Shader::Translation::TargetLanguage::Spirv, 1,
                Graphics::Shader::Translation::TranslationFlags::Compute));
        // Decoding ran with the compute flag whatever `stage` is, so the wanted stage is put in
        // afterwards, ahead of the resource manager and the translation.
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

    // Addresses the output buffer as Read does the input, with the stored value as the last
    // source.
    void Write(int32_t word, F::Operand* value) {
        main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::C(word), value});
    }

    int32_t Bind(SamplerType type, int32_t handle, Instruction inst = Instruction::TextureSample) {
        return resources->GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, TextureFlags::None, 2, handle)
            .Binding;
    }

    // dests = the texture operation of sources; every destination is written out. A bindless
    // one is bound by the translation.
    void Texture(Instruction inst, SamplerType type, TextureFlags flags, int32_t index, int32_t dests,
                 std::vector<F::Operand*> sources) {
        // Bound textures share handle 4, while a bindless one asks the resource manager for
        // nothing and carries 0.
        int32_t binding = Common::HasFlag(flags, TextureFlags::Bindless) ? 0 : Bind(type, 4, inst);
        std::vector<F::Operand*> destinations;
        for (int32_t i = 0; i < dests; i++) destinations.push_back(F::R(20 + i));
        // Results land in R(20) upwards, so sources that a test reads into lower registers are not
        // overwritten.
        main.Ops.push_back(Common::Arena::Current().New<TextureOperation>(inst, type, TextureFormat::Unknown, flags, 0,
                                                                          binding, index, destinations, sources));
        // Output words 0 to dests - 1 are taken here; a second Texture call in the same test
        // overwrites them.
        for (int32_t i = 0; i < dests; i++) Write(i, destinations[static_cast<size_t>(i)]);
    }

    void Validate(const std::string& name) {
        main.Return();
        Graphics::Shader::ShaderProgram program =
            context->Translate(std::vector<std::vector<F::Operation*>>{main.Ops}, *resources,
                               Graphics::Shader::Translation::FeatureFlags::None, 0, false);
        const std::vector<uint8_t>& bytes = program.SpirvBinary();
        // SPIR-V is a stream of 32-bit words, so the bytes are copied into a vector with that
        // alignment.
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << name << "\n" << validation.messages << SpirvTools::Disassemble(words);
    }

    std::vector<uint64_t> code_;
    TestAccessor accessor;
    std::unique_ptr<Graphics::Shader::Translation::TranslatorContext> context;
    // Declared after `context` so that it is destroyed first, while the arena it refers to still
    // exists.
    std::unique_ptr<Common::ArenaScope> scope;
    // Owned by `context`; null until Start has run.
    Graphics::Shader::Translation::ResourceManager* resources = nullptr;
    int32_t input = 0;
    int32_t output = 0;
    F main;
};

} // namespace Ferrow::Tests
