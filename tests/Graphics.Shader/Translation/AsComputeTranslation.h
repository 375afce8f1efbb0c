#pragma once
// A vertex or geometry shader assembled with its program header and translated to run as a
// compute shader; its module is checked with spirv-val.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.Shader/Translation/Translator.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/SpirvTools.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests::AsComputeTranslation {

constexpr int RZ = 255;

// ALD and AST of `words` consecutive registers at an attribute byte offset; a geometry shader
// names the input vertex by register.
inline void Load(Maxwell::Assembler::MaxwellAssembler& a, int rd, int offset, int words, int vertex = RZ) {
    a.Emit(Graphics::Shader::Decoders::InstForm::Ald,
           {{"Rd", rd}, {"Ra", RZ}, {"Vertex", vertex}, {"Imm11", offset}, {"Size", words - 1}});
}

inline void Store(Maxwell::Assembler::MaxwellAssembler& a, int value, int offset, int words) {
    a.Emit(Graphics::Shader::Decoders::InstForm::Ast,
           {{"Rb2", value}, {"Ra", RZ}, {"Imm11", offset}, {"Size", words - 1}});
}

struct Translated {
    Graphics::Shader::ShaderProgram Program;
    std::vector<uint32_t> Words;
    std::vector<std::string> Messages;
    // What the shader writes, for the stage after it.
    Graphics::Shader::Translation::IoUsage Outputs;
};

// Ends the code with EXIT, translates it with the accessor as `configure` leaves it and, when
// given, what the stage before writes.
inline Translated Translate(const Maxwell::Assembler::ProgramHeaderBuilder& header,
                            Maxwell::Assembler::MaxwellAssembler& a,
                            const std::function<void(TestAccessor&)>& configure = {},
                            const Graphics::Shader::Translation::IoUsage* previousStageOutput = nullptr) {
    using namespace Graphics::Shader;
    using namespace Graphics::Shader::Translation;
    a.Emit(Decoders::InstForm::Exit);
    std::vector<uint64_t> code = header.Prepend(a.Finish());
    TestAccessor accessor(code);
    if (configure) configure(accessor);
    std::unique_ptr<TranslatorContext> context =
        Translator::DecodeShader(0, accessor, TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::None));
    if (previousStageOutput != nullptr) context->PreviousStageOutput = *previousStageOutput;
    ShaderProgram program = context->Translate(true);
    const std::vector<uint8_t>& bytes = program.SpirvBinary();
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    EXPECT_TRUE(validation.valid) << validation.messages << SpirvTools::Disassemble(words);
    IoUsage outputs = context->Program.GetIoUsage();
    return {std::move(program), std::move(words), accessor.Messages, outputs};
}

} // namespace Ferrow::Tests::AsComputeTranslation
