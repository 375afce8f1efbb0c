/*
 * Runs the shader decoder over small assembled Maxwell programs and checks the context it returns.
 * Each program goes from the assembler, with or without a program header in front, into a
 * TestAccessor that stands for guest memory, and Translator::DecodeShader reads it from a byte
 * address. The checks then cover stage, sizes, block layout and the reservations drawn from the
 * outputs written. The last test feeds code that is too short, badly placed or unsupported and
 * expects an exception.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/DecodedProgramChecker.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Translation;
using Decoders::InstForm;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::MaxwellAssembler;
using Maxwell::Assembler::ProgramHeaderBuilder;

// A loop with the exit after it; its last block ends at 0x30.
MaxwellAssembler LoopProgram() {
    // A scheduling word comes before each group of three instructions, so IaddI sits at 0x08, Bra
    // at 0x10, Nop at 0x18 and Exit at 0x28, after a second scheduling word at 0x20. The branch is
    // guarded by predicate 0 and can therefore fall through. That makes the code after it
    // reachable and gives it a block of its own.
    MaxwellAssembler a;
    a.Bind("loop");
    a.Emit(InstForm::IaddI, {{"Rd", 1}, {"Ra", 1}, {"Imm20", 1}});
    a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", a.Label("loop")}});
    a.Emit(InstForm::Nop);
    a.Emit(InstForm::Exit);
    return a;
}

TEST(TranslatorDecodeShader, ComputeShadersHaveNoHeader) {
    std::vector<uint64_t> code = LoopProgram().Finish();
    TestAccessor accessor(code);
    accessor.WorkgroupSize = {8, 4, 2};
    accessor.LocalMemorySize = 512;
    TranslationOptions options(TargetLanguage::Spirv, 1, TranslationFlags::Compute | TranslationFlags::DebugMode);
    std::unique_ptr<TranslatorContext> context = Translator::DecodeShader(0, accessor, options);

    EXPECT_EQ(context->Definitions.Stage, ShaderStage::Compute);
    EXPECT_EQ(context->Definitions.ComputeLocalSizeX, 8);
    EXPECT_EQ(context->Definitions.ComputeLocalSizeY, 4);
    EXPECT_EQ(context->Definitions.ComputeLocalSizeZ, 2);
    EXPECT_EQ(context->LocalMemorySize, 512);
    EXPECT_EQ(context->Size, 0x30);
    EXPECT_EQ(context->Address, 0u);
    // The context keeps a pointer to the caller's accessor, so the accessor has to outlive it.
    EXPECT_EQ(context->GpuAccessor, &accessor);
    EXPECT_EQ(context->Options.Flags, TranslationFlags::Compute | TranslationFlags::DebugMode);
    // The loop head at 8 splits the entry block, which keeps only the scheduling word.
    EXPECT_EQ(context->Program.MainFunction->Blocks().size(), 3u);
    EXPECT_TRUE(Ferrow::Tests::CheckDecodedProgram(context->Program).empty());
    // With no previous stage attached, all 32 user locations count as written.
    EXPECT_EQ(context->PreviousStageOutput.UserDefinedMap, 0xFFFFFFFFu);
    EXPECT_EQ(context->PreviousStageOutput.UsedFeatures, FeatureFlags::None);
    EXPECT_FALSE(context->IsTransformFeedbackEmulated());

    // Asking for the definitions as compute gives a fixed 32x32x1 group in place of the decoded
    // 8x4x2. Passing false returns the decoded values.
    ShaderDefinitions asCompute = context->GetDefinitions(true);
    EXPECT_EQ(asCompute.ComputeLocalSizeX, 32);
    EXPECT_EQ(asCompute.ComputeLocalSizeY, 32);
    EXPECT_EQ(asCompute.ComputeLocalSizeZ, 1);
    EXPECT_EQ(context->GetDefinitions(false).ComputeLocalSizeX, 8);
}

TEST(TranslatorDecodeShader, GraphicsShadersDecodeAfterTheHeader) {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Fragment;
    // The three sizes add up to the expected local memory, with the return stack divided by 32:
    // 0x100 + 0x20 + 2 = 290 bytes.
    header.LocalMemoryLowSize = 0x100;
    header.LocalMemoryHighSize = 0x20;
    header.ReturnStackSize = 0x40;
    header.OmapTargets = 0x3F; // target 0 whole, target 1 two components
    std::vector<uint64_t> code = LoopProgram().Finish();
    // Leading words before the header: the shader starts at an address of its own.
    std::vector<uint64_t> file(4, ~uint64_t{0});
    for (uint64_t word : header.Prepend(code)) file.push_back(word);
    // Four filler words put the header at byte 32 and the code at 32 + 80 = 112. A decoder that
    // ignored the start address would read the all-ones filler as its header.
    TestAccessor accessor(file);
    std::unique_ptr<TranslatorContext> context =
        Translator::DecodeShader(32, accessor, TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::None));

    EXPECT_TRUE(Ferrow::Tests::CheckDecodedProgram(context->Program).empty());
    EXPECT_EQ(context->Definitions.Stage, ShaderStage::Fragment);
    EXPECT_EQ(context->Address, 32u);
    EXPECT_EQ(context->LocalMemorySize, 0x100 + 0x20 + 0x40 / 32);
    // Size counts the 80 header bytes and the 0x30 code bytes, 128 in all, but not the 32 bytes
    // before the shader.
    EXPECT_EQ(context->Size, 0x30 + 80);
    // Six colour components are enabled, and the depth register is expected at 6 + 1 = 7.
    EXPECT_EQ(context->GetDepthRegister(), 7);
    // The loop branch is relative to the code after the header.
    const auto* first = context->Program.MainFunction->Blocks()[0];
    EXPECT_EQ(first->Address, 0u);
    EXPECT_EQ(first->OpCodes[0].Address, 8u);
    EXPECT_EQ(first->OpCodes[0].Emitter, InstForm::IaddI);
}

TEST(TranslatorDecodeShader, ReservationsFollowTheOutputsTheProgramWrites) {
    ProgramHeaderBuilder header;
    header.Stage = ShaderStage::Vertex;
    MaxwellAssembler a;
    // User outputs start at 0x80 with 16 bytes per location, so 0x90 is location 1, and size 3
    // writes its four components. Clip distances start at 0x2C0 with 4 bytes each, so 0x2C4 is
    // index 1. Both usage masks below are therefore 1 << 1 = 2.
    a.Emit(InstForm::Ast, {{"Ra", 255}, {"Size", 3}, {"Imm11", 0x90}});  // user output 1
    a.Emit(InstForm::Ast, {{"Ra", 255}, {"Size", 0}, {"Imm11", 0x2C4}}); // clip distance 1
    a.Emit(InstForm::Exit);
    std::vector<uint64_t> file = header.Prepend(a.Finish());
    TestAccessor accessor(file);
    std::unique_ptr<TranslatorContext> context =
        Translator::DecodeShader(0, accessor, TranslationOptions(TargetLanguage::Spirv, 1, TranslationFlags::None));
    EXPECT_TRUE(Ferrow::Tests::CheckDecodedProgram(context->Program).empty());
    EXPECT_EQ(context->Program.GetIoUsage().UserDefinedMap, 2u);
    EXPECT_EQ(context->Program.GetIoUsage().ClipDistancesWritten, 2u);

    ResourceReservations reservations = context->GetResourceReservations();
    using IntermediateRepresentation::IoVariable;
    using IntermediateRepresentation::StorageKind;
    auto has = [&](StorageKind kind, IoVariable variable, int32_t location, int32_t component) {
        return reservations.IoOffsets.Contains(StructuredIr::IoDefinition{kind, variable, location, component});
    };
    EXPECT_TRUE(has(StorageKind::Output, IoVariable::UserDefined, 1, 3));
    EXPECT_FALSE(has(StorageKind::Output, IoVariable::UserDefined, 0, 0));
    // Clip distances are reserved as components of location 0, unlike user outputs, which carry
    // their own location.
    EXPECT_TRUE(has(StorageKind::Output, IoVariable::ClipDistance, 0, 1));
    // The previous stage is taken to write every user location.
    EXPECT_TRUE(has(StorageKind::Input, IoVariable::UserDefined, 31, 0));
    EXPECT_GT(reservations.InputSize, reservations.OutputSize);
}

TEST(TranslatorDecodeShader, ShortOrMisplacedCodeFails) {
    ProgramHeaderBuilder header;
    std::array<uint64_t, 10> words = header.CodeWords();
    // Nine words are 72 bytes, one word short of the 80-byte header.
    TestAccessor shortHeader(std::span<const uint64_t>(words).first(9));
    TranslationOptions graphics(TargetLanguage::Spirv, 1, TranslationFlags::None);
    EXPECT_THROW(Translator::DecodeShader(0, shortHeader, graphics), Ferrow::Common::IndexOutOfRangeException);

    // The header is complete here, so the failure comes from reading the first code word past the
    // end.
    TestAccessor headerOnly(words);
    EXPECT_THROW(Translator::DecodeShader(0, headerOnly, graphics), Ferrow::Common::IndexOutOfRangeException);

    TestAccessor accessor(words);
    // Adding the 80 header bytes to this address wraps past 2^64 and gives 39. Only the base
    // exception type is required, which leaves the exact kind of error open.
    EXPECT_THROW(Translator::DecodeShader(~uint64_t{0} - 40, accessor, graphics), Ferrow::Common::Exception);

    // This program is long enough and has a header, so the feedback switch is what makes decoding
    // fail.
    std::vector<uint64_t> program = header.Prepend(LoopProgram().Finish());
    TestAccessor withFeedback(program);
    withFeedback.TransformFeedbackEnabled = true;
    EXPECT_THROW(Translator::DecodeShader(0, withFeedback, graphics), Ferrow::Common::NotSupportedException);
}

} // namespace
