// The GLSL back end against the SPIR-V back end: every compute case of the end-to-end suite is
// translated to both, the GLSL compiled by glslangValidator, and both modules run on the Vulkan
// device over the same buffers. They must leave the same words, and the reference's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ComputeCase.h"
#include "Graphics.Shader/GlslCompiler.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"
#include "Support/WordsHex.h"
#include "brem_xlate/Accessor.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ComputeCase;
using BremXlateTests::GlobalBuffer;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using QeltXlate::Json;
namespace Shader = Ferrow::Graphics::Shader;
using Shader::Translation::TargetLanguage;
using Shader::Translation::TranslationFlags;

// Each compute case without images is translated to SPIR-V and to GLSL, both modules run over the
// same starting buffers, and the results are compared word by word. JobOf describes a case as the
// JSON job the accessor reads, Translate turns it into a program in one language, and RunCase
// binds buffers by a program's descriptors and runs a module. The descriptors given to RunCase
// must come from the program its module was made from. GLSL needs one more step, CompileGlsl,
// before it can run. A second test only compiles the GLSL of some image cases.
Json JobOf(const ComputeCase& c) {
    Json job = {{"key", c.Key},
                {"code", c.Key + ".bin"},
                {"stage", "cs"},
                {"local", {c.Local, c.LocalY, 1}},
                {"shared", c.SharedBytes}};
    // The optional keys are left out, not written as empty or zero, when the case does not set
    // them.
    if (!c.C1.empty()) job["c1"] = Ferrow::Tests::WordsHex(c.C1);
    if (c.SbufAlign != 0) job["sbuf_align"] = c.SbufAlign;
    if (c.Subgroup != 0) job["subgroup"] = c.Subgroup;
    return job;
}

// The two calls for a case share code and job, so the language is the only difference between the
// programs. The accessor is declared before the context and so outlives it.
Shader::ShaderProgram Translate(const ComputeCase& c, const Json& job, TargetLanguage language) {
    QeltXlate::Accessor accessor(c.Code, job);
    Shader::Translation::TranslationOptions options(language, 1,
                                                    TranslationFlags::Compute | TranslationFlags::DebugMode);
    auto context = Shader::Translation::Translator::DecodeShader(0, accessor, options);
    return context->Translate(false);
}

// A size that is not a multiple of four rounds down: 10 bytes give 2 words. The test for empty
// keeps memcpy from being called on null pointers.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Runs the module over the case's buffers, bound as the translation's descriptors say, and
// returns what the global buffers hold afterwards.
std::vector<GlobalBuffer> RunCase(Ferrow::Tests::VulkanCompute& compute, const ComputeCase& c,
                                  const Shader::ShaderProgramInfo& info, const std::vector<uint32_t>& module) {
    // These words serve twice: they are bound as uniform buffers, and they hold the addresses by
    // which the storage buffers are found.
    std::vector<std::vector<uint32_t>> cbufs = BremXlateTests::ConstantBufferContents(c);

    std::vector<BufferBinding> bindings;
    // The order of the pushes matters: support buffer, constant buffers, then storage buffers
    // last, which is how the results are located after the run.
    bindings.push_back(
        BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, BremXlateTests::SupportBufferContents(c)));
    for (const Shader::BufferDescriptor& b : info.ConstantBuffers()) {
        // EXPECT_LT reports a failure but goes on, so the modulo keeps the index below 18 all the
        // same.
        EXPECT_LT(b.Slot, 18);
        bindings.push_back(
            BufferBinding::Of(0, static_cast<uint32_t>(b.Binding), DescriptorKind::UniformBuffer, cbufs[b.Slot % 18]));
    }
    // The run works on a copy, so the case can be run again for the other module. A buffer that no
    // descriptor reaches keeps its starting words.
    std::vector<GlobalBuffer> actual = c.Buffers;
    std::vector<size_t> bound;
    std::vector<size_t> padding;
    for (const Shader::BufferDescriptor& s : info.StorageBuffers()) {
        // The address is 64 bits in two words, low word first: 0x00010000 followed by 0x5 gives
        // 0x500010000. The high word is widened before the shift, since shifting a 32-bit value by
        // 32 is undefined.
        uint64_t address = cbufs[s.CbSlot % 18][s.CbOffset] | uint64_t{cbufs[s.CbSlot % 18][s.CbOffset + 1u]} << 32;
        auto it =
            std::find_if(actual.begin(), actual.end(), [&](const GlobalBuffer& g) { return g.Address == address; });
        if (it == actual.end()) {
            ADD_FAILURE() << "no buffer at the address in constant buffer " << int{s.CbSlot} << " word " << s.CbOffset;
            return actual;
        }
        // The entries of bound and padding follow the order of the storage bindings, so one index
        // serves all three in the loop after the run.
        bound.push_back(static_cast<size_t>(it - actual.begin()));
        // The binding starts at the address rounded down to SbufAlign, with zeros up to the
        // buffer's own first word. For an alignment of 16 and an address ending in 0x18, the
        // remainder is 8 bytes, so 2 words of padding. An alignment of 0 means none and must not
        // reach the modulo.
        std::vector<uint32_t> contents(c.SbufAlign == 0 ? 0 : (address % c.SbufAlign) / 4, 0);
        padding.push_back(contents.size());
        contents.insert(contents.end(), it->Words.begin(), it->Words.end());
        bindings.push_back(
            BufferBinding::Of(0, static_cast<uint32_t>(s.Binding), DescriptorKind::StorageBuffer, contents));
    }
    compute.Run(module, bindings, {c.Groups, c.GroupsY, 1});
    // With the support buffer, two constant buffers and three storage buffers, there are 6
    // bindings and the storage ones start at 6 - 3 = 3.
    size_t first = bindings.size() - bound.size();
    for (size_t i = 0; i < bound.size(); i++) {
        std::vector<uint32_t> contents = bindings[first + i].As<uint32_t>();
        // The padding is dropped again, so word 0 is the buffer's first word whatever the
        // alignment.
        actual[bound[i]].Words.assign(contents.begin() + static_cast<std::ptrdiff_t>(padding[i]), contents.end());
    }
    // When a case has this hook, it is applied to the results of both modules before they are
    // compared.
    if (c.Canonical) c.Canonical(actual);
    return actual;
}

// The ASSERT here leaves only this function; the caller notices through HasFailure.
void ExpectSameWords(const std::vector<GlobalBuffer>& expected, const std::vector<GlobalBuffer>& actual,
                     const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t b = 0; b < expected.size(); b++) {
        int mismatches = 0;
        for (size_t w = 0; w < expected[b].Words.size() && w < actual[b].Words.size(); w++) {
            if (expected[b].Words[w] == actual[b].Words[w]) continue;
            // Four differing words are reported per buffer; the fifth ends the loop for that
            // buffer, and the next one is still compared.
            if (++mismatches > 4) break;
            ADD_FAILURE() << what << ": buffer at c0 word " << expected[b].CbWord << ", word " << w << ": expected 0x"
                          << std::hex << expected[b].Words[w] << ", got 0x" << actual[b].Words[w] << std::dec;
        }
    }
}

TEST(GlslComputeResults, GlslAndSpirvModulesOfEveryComputeCaseComputeTheSameBuffers) {
    if (!Ferrow::Tests::GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is missing";
    FERROW_REQUIRE_VULKAN(compute);
    for (const ComputeCase& c : BremXlateTests::ComputeCases()) {
        // Textures and images: the GLSL back end leaves out the console fixes the SPIR-V one
        // makes, so the two are not expected to agree there.
        if (!c.Images.empty()) continue;
        SCOPED_TRACE(c.Key);
        Json job = JobOf(c);
        Shader::ShaderProgram spirv = Translate(c, job, TargetLanguage::Spirv);
        Shader::ShaderProgram glsl = Translate(c, job, TargetLanguage::Glsl);
        // Without this check, a translator that ignored the language could have SPIR-V compared
        // with itself.
        ASSERT_EQ(glsl.Language(), TargetLanguage::Glsl);

        Ferrow::Tests::GlslCompileResult compiled = Ferrow::Tests::CompileGlsl(glsl.GlslCode(), "comp");
        ASSERT_TRUE(compiled.Ok) << compiled.Log << "\n" << glsl.GlslCode();

        std::vector<uint32_t> spirvWords = Words(spirv.SpirvBinary());
        Ferrow::Tests::SpirvTools::Validation validation = Ferrow::Tests::SpirvTools::ValidateInProcess(spirvWords);
        // Running an invalid module is undefined in Vulkan, so validation comes before the device
        // sees it.
        ASSERT_TRUE(validation.valid) << validation.messages;
        std::vector<GlobalBuffer> fromSpirv = RunCase(*compute, c, spirv.Info(), spirvWords);
        std::vector<GlobalBuffer> fromGlsl = RunCase(*compute, c, glsl.Info(), compiled.Words);
        ExpectSameWords(fromSpirv, fromGlsl, "GLSL against SPIR-V");
        // HasFailure also sees failures reported inside RunCase and ExpectSameWords. The first
        // failing case prints its GLSL and ends the test.
        if (!testing::Test::HasFailure()) continue;
        ADD_FAILURE() << glsl.GlslCode();
        return;
    }
}

// Image cases the comparison above leaves out give GLSL that compiles: short-form texture reads
// into the zero register and a surface load without components; fetches and size and level
// queries of a buffer texture; depth comparisons at a level of a 2D array texture.
TEST(GlslComputeResults, GlslOfDiscardedTextureAndSurfaceWritesCompiles) {
    if (!Ferrow::Tests::GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is missing";
    const struct {
        const char* Key;
        const char* Type;
    } cases[] = {
        {"texdiscard", "2d"}, {"texbuffer", "buffer"}, {"pcss", "2darray_depth"}, {"pcssoff", "2darray_depth"}};
    for (const auto& wanted : cases) {
        SCOPED_TRACE(wanted.Key);
        bool found = false;
        for (const ComputeCase& c : BremXlateTests::ComputeCases()) {
            if (c.Key != wanted.Key) continue;
            found = true;
            Json job = JobOf(c);
            // JobOf writes no texture entry, so the type of texture 0 is added before the
            // translation.
            job["tex"]["0"] = {{"type", wanted.Type}};
            Shader::ShaderProgram glsl = Translate(c, job, TargetLanguage::Glsl);
            Ferrow::Tests::GlslCompileResult compiled = Ferrow::Tests::CompileGlsl(glsl.GlslCode(), "comp");
            EXPECT_TRUE(compiled.Ok) << compiled.Log << "\n" << glsl.GlslCode();
        }
        // If a case were renamed, the inner loop would match nothing and the test would pass
        // without compiling anything; this makes it fail.
        EXPECT_TRUE(found) << "no case " << wanted.Key;
    }
}

} // namespace
