/*
 * Checks what SpirvResources reads out of a SPIR-V binary: the descriptors its code uses, their
 * kind, and the names of its compute entry points. The tests splice short pieces of assembly into
 * one module skeleton, assemble it and compare the result with a table of cases. The later tests
 * expect an exception instead, NotSupportedException for well-formed modules with resources the
 * harness has no binding for, and FormatException for damaged words.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"

using namespace Ferrow::Tests;
using Ferrow::Common::FormatException;
using Ferrow::Common::NotSupportedException;

namespace {

// A compute module with one variable of the given storage class, pointee type and decorations,
// and a function body that may use it.
std::vector<uint32_t> ModuleWith(const std::string& decorations, const std::string& types,
                                 const std::string& body = "") {
    // SPIR-V fixes the order of its sections, so each piece of text has its own slot: decorations
    // before types, types and global variables before the function, and the body after the label.
    // %uint, %float and %Block are declared ahead of the types text, which may therefore refer to
    // them. Both entry points name the same function, so a reader that stops at the first one is
    // noticed.
    return SpirvTools::Assemble(R"(
        OpCapability Shader
        OpMemoryModel Logical GLSL450
        OpEntryPoint GLCompute %main "first"
        OpEntryPoint GLCompute %main "second"
        OpExecutionMode %main LocalSize 1 1 1
        OpMemberDecorate %Block 0 Offset 0
)" + decorations + R"(
        %void = OpTypeVoid
        %fn = OpTypeFunction %void
        %uint = OpTypeInt 32 0
        %float = OpTypeFloat 32
        %Block = OpTypeStruct %uint
)" + types + R"(
        %main = OpFunction %void None %fn
        %entry = OpLabel
)" + body + R"(
        OpReturn
        OpFunctionEnd)");
}

struct Bound {
    uint32_t set;
    uint32_t binding;
    bool storage;
    // Lets whole vectors be compared in one check.
    bool operator==(const Bound&) const = default;
};

std::vector<Bound> BoundOf(const SpirvResources& resources) {
    std::vector<Bound> bound;
    for (const auto& r : resources.Resources()) bound.push_back({r.set, r.binding, r.storage});
    return bound;
}

TEST(SpirvResources, TellsUniformFromStorageBuffersInBothSpellings) {
    struct Case {
        const char* name;
        const char* decorations;
        const char* types;
        std::vector<Bound> expected;
        // Cases that list only four values get this body. Copying the pointer already counts as a
        // use of the variable, with no load needed.
        const char* body = "%use = OpCopyObject %p %v";
    };
    // StorageBuffer with Block and Uniform with BufferBlock are the two spellings of a storage
    // buffer, while Uniform with Block is a uniform buffer. The BufferBlock case has no
    // DescriptorSet and expects set 0. The last two cases expect nothing: one variable is used but
    // is Private, the other has a binding but an empty body never touches it.
    const Case cases[] = {
        {"storage buffer class",
         "OpDecorate %Block Block\nOpDecorate %v DescriptorSet 2\nOpDecorate %v Binding 5",
         "%p = OpTypePointer StorageBuffer %Block\n%v = OpVariable %p StorageBuffer",
         {{2, 5, true}}},
        {"uniform block",
         "OpDecorate %Block Block\nOpDecorate %v DescriptorSet 1\nOpDecorate %v Binding 0",
         "%p = OpTypePointer Uniform %Block\n%v = OpVariable %p Uniform",
         {{1, 0, false}}},
        {"uniform buffer block",
         "OpDecorate %Block BufferBlock\nOpDecorate %v Binding 3",
         "%p = OpTypePointer Uniform %Block\n%v = OpVariable %p Uniform",
         {{0, 3, true}}},
        {"undecorated private",
         "OpDecorate %Block Block",
         "%p = OpTypePointer Private %Block\n%v = OpVariable %p Private",
         {}},
        {"declared, never used",
         "OpDecorate %Block Block\nOpDecorate %v Binding 1",
         "%p = OpTypePointer Uniform %Block\n%v = OpVariable %p Uniform",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SpirvResources resources = SpirvResources::Read(ModuleWith(c.decorations, c.types, c.body));
        EXPECT_EQ(BoundOf(resources), c.expected) << c.name;
        EXPECT_TRUE(resources.HasComputeEntryPoint("first")) << c.name;
        EXPECT_TRUE(resources.HasComputeEntryPoint("second")) << c.name;
        // "firs" fills exactly the first word of the packed name "first", so a comparison that
        // stops after one word would wrongly match.
        EXPECT_FALSE(resources.HasComputeEntryPoint("firs")) << c.name;
    }
}

// Images of buffer dimension are texel buffers: uniform ones used without a sampler, storage
// ones as storage images are.
TEST(SpirvResources, TellsTexelBuffersFromImages) {
    struct Case {
        const char* name;
        const char* image;
        bool storage;
        bool texelBuffer;
    };
    // The number before the format is the Sampled operand: 1 is for use with sampling operations,
    // 2 for storage access. Together with the Buffer dimension it decides both flags.
    const Case cases[] = {
        {"uniform texel buffer", "%image = OpTypeImage %float Buffer 0 0 0 1 Unknown", false, true},
        {"storage texel buffer", "%image = OpTypeImage %uint Buffer 0 0 0 2 R32ui", true, true},
        {"storage image", "%image = OpTypeImage %float 2D 0 0 0 2 Rgba32f", true, false},
    };
    for (const Case& c : cases) {
        SpirvResources resources = SpirvResources::Read(ModuleWith(
            "OpDecorate %v DescriptorSet 1\nOpDecorate %v Binding 4",
            std::string(c.image) + "\n%p = OpTypePointer UniformConstant %image\n%v = OpVariable %p UniformConstant",
            "%use = OpLoad %image %v"));
        // Stops the test here if the count is wrong, because the next line indexes the first
        // element.
        ASSERT_EQ(resources.Resources().size(), 1u) << c.name;
        const SpirvResources::Resource& r = resources.Resources()[0];
        EXPECT_EQ((Bound{r.set, r.binding, r.storage}), (Bound{1, 4, c.storage})) << c.name;
        EXPECT_TRUE(r.image) << c.name;
        EXPECT_EQ(r.texelBuffer, c.texelBuffer) << c.name;
    }
}

TEST(SpirvResources, RefusesWhatTheHarnessCannotBind) {
    // A sampled 2D image differs from the accepted uniform texel buffer only in its dimension.
    std::vector<uint32_t> image =
        ModuleWith("OpDecorate %v DescriptorSet 0\nOpDecorate %v Binding 0",
                   "%image = OpTypeImage %float 2D 0 0 0 1 Unknown\n%p = OpTypePointer UniformConstant %image\n"
                   "%v = OpVariable %p UniformConstant",
                   "%use = OpCopyObject %p %v");
    EXPECT_THROW(SpirvResources::Read(image), NotSupportedException);
    std::vector<uint32_t> pushed =
        ModuleWith("OpDecorate %Block Block", "%p = OpTypePointer PushConstant %Block\n%v = OpVariable %p PushConstant",
                   "%use = OpCopyObject %p %v");
    EXPECT_THROW(SpirvResources::Read(pushed), NotSupportedException);
    // No descriptor holds a texel buffer with a sampler.
    std::vector<uint32_t> sampledBuffer =
        ModuleWith("OpDecorate %v Binding 0",
                   "%image = OpTypeImage %float Buffer 0 0 0 1 Unknown\n%sampled = OpTypeSampledImage %image\n"
                   "%p = OpTypePointer UniformConstant %sampled\n%v = OpVariable %p UniformConstant",
                   "%use = OpLoad %sampled %v");
    EXPECT_THROW(SpirvResources::Read(sampledBuffer), NotSupportedException);
}

TEST(SpirvResources, RejectsMalformedWords) {
    std::vector<uint32_t> good = ModuleWith("", "");
    std::vector<uint32_t> badMagic = good;
    // This is the magic number 0x07230203 with its bytes reversed, so a module in the other byte
    // order is refused and not swapped.
    badMagic[0] = 0x03022307;
    std::vector<uint32_t> cut = good;
    cut.insert(cut.end(), {4u << 16 | 71u, 5, 33}); // an OpDecorate of four words, cut at three
    // The high half of an instruction's first word is its length. A length of zero would never
    // move a reader forward, so it has to be an error.
    std::vector<uint32_t> zeroLength = good;
    zeroLength.push_back(0);
    std::vector<uint32_t> shortEntryPoint = good;
    shortEntryPoint.insert(shortEntryPoint.end(), {2u << 16 | 15u, 5}); // OpEntryPoint GLCompute, nothing else
    std::vector<uint32_t> unterminatedName = good;
    unterminatedName.insert(unterminatedName.end(), {4u << 16 | 15u, 5, 1, 0x6e69616d}); // "main" with no NUL

    for (const auto* words : {&badMagic, &cut, &zeroLength, &shortEntryPoint, &unterminatedName}) {
        EXPECT_THROW(SpirvResources::Read(*words), FormatException);
    }
    // The magic is right, but a header takes five words and only two are here.
    EXPECT_THROW(SpirvResources::Read({0x07230203, 0x00010300}), FormatException);
    // The unchanged module is accepted, so the refusals above come from the damage alone.
    EXPECT_NO_THROW(SpirvResources::Read(good));
}

} // namespace
