/*
 * Lets a test run an instruction emitter in isolation and look at the operations it produced. Make
 * builds the translator, the resource manager and the context that links them, and it has to run
 * first because the context is null until then. Word assembles an instruction, and Emit decodes
 * it, calls its emitter and returns the dump. The objects stay accessible so that tests can
 * inspect messages and operations directly.
 */
#pragma once
// A translation of one stage with a context whose current instruction the test sets, for
// calling emitters directly and reading back their operation list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/Decoders/Decoder.h"
#include "Graphics.Shader/Decoders/InstTable.h"
#include "Graphics.Shader/Instructions/InstEmitterTable.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {

using Maxwell::Assembler::MaxwellAssembler;

class EmitterFixture : public ::testing::Test {
protected:
    using EmitterContext = Graphics::Shader::Translation::EmitterContext;
    using InstForm = Graphics::Shader::Decoders::InstForm;
    using ShaderStage = Graphics::Shader::ShaderStage;

    // Without decode the program is an empty one; with it, code is read through the accessor from
    // address 0, so the accessor must be filled beforehand. A second call replaces the three
    // objects, which ends the life of the context returned earlier, but keeps the accessor and its
    // messages.
    EmitterContext& Make(ShaderStage stage = ShaderStage::Compute, bool decode = false) {
        using namespace Graphics::Shader;
        using namespace Graphics::Shader::Translation;
        definitions.Stage = stage;
        Decoders::DecodedProgram program =
            decode ? Decoders::Decoder::Decode(definitions, accessor, 0)
                   : Decoders::DecodedProgram(nullptr, {}, AttributeUsage(accessor), FeatureFlags::None, 0, 0);
        translator = std::make_unique<TranslatorContext>(
            std::make_unique<Common::Arena>(), definitions, accessor, 0, 0, 0, std::move(program),
            TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::None));
        resources = std::make_unique<ResourceManager>(stage, accessor, ResourceReservations(false, true));
        resources->SetCurrentLocalMemory(64, true);
        resources->SetCurrentSharedMemory(64, true);
        context = std::make_unique<EmitterContext>();
        context->TranslatorContext = translator.get();
        context->ResourceManager = resources.get();
        // Points at the translator's copy, since the local program was moved from above.
        context->DecodedProgram = &translator->Program;
        return *context;
    }

    // Makes the word the context's current instruction, at address 8, and runs its emitter.
    std::string Emit(uint64_t word) {
        using namespace Graphics::Shader::Decoders;
        // Must be set before the call, as the emitter receives nothing but the context.
        context->CurrentOp = InstTable::GetOp(8, word);
        Graphics::Shader::Instructions::InstEmitterTable::Get(context->CurrentOp.Emitter)(*context);
        return Dump();
    }

    // The word of one instruction as the assembler writes it.
    static uint64_t Word(InstForm form, MaxwellAssembler::Fields fields) {
        // A fresh assembler holds this one instruction, so the last word is the one wanted.
        MaxwellAssembler a;
        a.Emit(form, fields);
        return a.Finish().back();
    }

    std::string Dump() const { return Graphics::Shader::IntermediateRepresentation::IrDump::Of(context->Operations()); }

    // Declared before the scope that uses it, so that it is destroyed after it.
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    TestAccessor accessor;
    Graphics::Shader::Translation::ShaderDefinitions definitions{ShaderStage::Compute, 1, 1, 1};
    std::unique_ptr<Graphics::Shader::Translation::TranslatorContext> translator;
    std::unique_ptr<Graphics::Shader::Translation::ResourceManager> resources;
    std::unique_ptr<EmitterContext> context;
};

} // namespace Ferrow::Tests
