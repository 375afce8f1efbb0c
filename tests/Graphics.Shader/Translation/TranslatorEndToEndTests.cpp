/*
 * Assembles a small compute program as Maxwell machine code, runs it through decoding and
 * translation, and checks the resulting SPIR-V. The assembler's finished words feed an accessor,
 * which also supplies the workgroup and shared memory sizes. The decoded context then yields a
 * program whose bytes are regrouped into words for the validator and the disassembler. Nothing is
 * executed, so the register values noted beside the instructions are not themselves checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/SpirvTools.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Translation;
using Decoders::IComp;
using Decoders::InstForm;
using Decoders::LsSize2;
using Decoders::PT;
using Decoders::RZ;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;

// Copying with memcpy avoids reading the byte buffer through a uint32_t pointer. The division
// rounds down, so bytes after the last full word would be dropped: 10 bytes give 2 words.
std::vector<uint32_t> Words(const ShaderProgram& program) {
    const std::vector<uint8_t>& bytes = program.SpirvBinary();
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Console code from the decoder to a valid module: a counted loop, a call whose registers become
// arguments, shared memory and a guarded instruction.
TEST(TranslatorEndToEnd, ComputeShaderWithLoopCallAndSharedMemoryGivesAValidModule) {
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", 0x21}});             // R0 = thread id x
    a.Emit(InstForm::IaddI, {{"Rd", 1}, {"Ra", RZ}, {"Imm20", 0}}); // R1 = 0
    a.Emit(InstForm::IaddI, {{"Rd", 2}, {"Ra", RZ}, {"Imm20", 0}}); // R2 = 0
    // The test sits at the end, so the body runs at least once. R0 = 3 adds 0, 1 and 2 and leaves
    // R1 = 3; R0 = 0 still makes one pass, adding 0.
    a.Bind("loop");
    a.Emit(InstForm::IaddR, {{"Rd", 1}, {"Ra", 1}, {"Rb", 2}});    // R1 += R2
    a.Emit(InstForm::IaddI, {{"Rd", 2}, {"Ra", 2}, {"Imm20", 1}}); // R2 += 1
    a.Emit(InstForm::IsetpR, {{"Pd", 0},
                              {"Pdn", PT},
                              {"Ra", 2},
                              {"Rb", 0},
                              {"SrcPred", PT},
                              {"Comparison", IComp::Lt},
                              {"Signed", 1}}); // P0 = R2 < R0
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("loop")}});
    // The label is used before it is bound, so this also covers a forward target. The callee
    // computes R6 = 2 * R1, then R1 = R6 + R1, which makes R1 both argument and result.
    a.Emit(InstForm::Cal, {{"Inc", 1}, {"Imm24", a.Label("triple")}});
    a.Emit(InstForm::IaddI, {{"Rd", 3}, {"Ra", RZ}, {"Imm20", 5}, {"Pred", 0}, {"PredInv", 1}});
    // The byte offset is x * 4. For x = 63 it is 252, and the four bytes from there end exactly at
    // the 256 declared below.
    a.Emit(InstForm::ShlI, {{"Rd", 4}, {"Ra", 0}, {"Imm20", 2}});
    a.Emit(InstForm::Sts, {{"Rd", 1}, {"Ra", 4}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Lds, {{"Rd", 5}, {"Ra", 4}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Exit);
    a.Bind("triple");
    a.Emit(InstForm::IaddR, {{"Rd", 6}, {"Ra", 1}, {"Rb", 1}});
    a.Emit(InstForm::IaddR, {{"Rd", 1}, {"Ra", 6}, {"Rb", 1}});
    a.Emit(InstForm::Ret);
    std::vector<uint64_t> code = a.Finish();

    TestAccessor accessor(code);
    accessor.WorkgroupSize = {64, 1, 1};
    accessor.SharedMemorySize = 256;
    TranslationOptions options(TargetLanguage::Spirv, 1, TranslationFlags::Compute | TranslationFlags::DebugMode);
    std::unique_ptr<TranslatorContext> context = Translator::DecodeShader(0, accessor, options);
    ShaderProgram program = context->Translate(false);

    EXPECT_EQ(program.Info().Stage(), ShaderStage::Compute);
    std::vector<uint32_t> words = Words(program);
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    ASSERT_TRUE(validation.valid) << validation.messages;

    std::string text = SpirvTools::Disassemble(words);
    EXPECT_NE(text.find("OpLoopMerge"), std::string::npos) << text;
    EXPECT_NE(text.find("OpFunctionCall"), std::string::npos) << text;
    EXPECT_NE(text.find("Workgroup"), std::string::npos) << text;
}

} // namespace
