/*
 * Runs small compute shaders on a real Vulkan device and checks the buffers they leave behind,
 * which tests the harness as much as the shaders. A test assembles and validates its fixture,
 * describes the bindings, calls Run and then reads the results from the same binding objects it
 * passed in. Expected values are worked out again on the CPU, and spare elements filled with a
 * marker show writes past the end. Other tests give bindings that do not fit the module and expect
 * an ArgumentException.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"
#include "Support/VulkanCompute.h"

using namespace Ferrow::Tests;
using Ferrow::Common::ArgumentException;

namespace {

// Assembled at test time so the fixtures stay readable; every one must also pass the validator.
std::vector<uint32_t> Fixture(const std::string& name) {
    std::vector<uint32_t> words = SpirvTools::AssembleFile(std::string(FERROW_TEST_DATA_DIR) + "/" + name);
    SpirvTools::Validation validation = SpirvTools::Validate(words);
    // An EXPECT is used because the fatal ASSERT macros cannot return from a function with a
    // result. An invalid fixture fails the test, but its words are still returned.
    EXPECT_TRUE(validation.valid) << name << ":\n" << validation.messages;
    return words;
}

// Marks elements that no shader should write. Buffers are filled with it before a run, so a
// skipped element and a stray write both show up.
constexpr uint32_t Untouched = 0xdeadbeef;

TEST(SpirvTools, AssemblesValidatesAndDisassembles) {
    std::vector<uint32_t> words = Fixture("vulkan_bindings.spvasm");
    ASSERT_GE(words.size(), 5u);
    EXPECT_EQ(words[0], 0x07230203u);
    EXPECT_EQ(words[1], 0x00010300u) << "a SPIR-V 1.3 module";
    EXPECT_NE(SpirvTools::Disassemble(words).find("OpEntryPoint GLCompute %1 \"main\" %gl_GlobalInvocationID"),
              std::string::npos);

    // A compute shader without a workgroup size is assembled but rejected by the validator.
    std::vector<uint32_t> noSize = SpirvTools::Assemble(R"(
        OpCapability Shader
        OpMemoryModel Logical GLSL450
        OpEntryPoint GLCompute %main "main"
        %void = OpTypeVoid
        %fn = OpTypeFunction %void
        %main = OpFunction %void None %fn
        %entry = OpLabel
        OpReturn
        OpFunctionEnd)");
    SpirvTools::Validation validation = SpirvTools::Validate(noSize);
    EXPECT_FALSE(validation.valid);
    EXPECT_FALSE(validation.messages.empty());

    try {
        SpirvTools::Assemble("OpCapability NoSuchCapability");
        // Reached only if the bad text assembles. Any other exception type leaves the try block
        // uncaught and fails the test too.
        FAIL() << "expected an assembly error";
    } catch (const Ferrow::Common::InvalidOperationException& e) {
        EXPECT_NE(std::string(e.what()).find("NoSuchCapability"), std::string::npos) << e.what();
    }
}

TEST(VulkanCompute, WritesInvocationIdsThroughSetsZeroAndTwo) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<uint32_t> module = Fixture("vulkan_bindings.spvasm");
    constexpr uint32_t groupsX = 3, groupsY = 2, localX = 4, localY = 2;
    // The row is 3 * 4 = 12 invocations wide and there are 12 * 2 * 2 = 48 in all. These sizes
    // have to agree with the workgroup size in the fixture.
    constexpr uint32_t width = groupsX * localX, count = width * groupsY * localY;

    // Two runs with other parameters: nothing of the first may show through in the second.
    for (auto [scale, offset] : {std::pair{3u, 100u}, std::pair{7u, 5u}}) {
        // One element more than there are invocations; the last one must keep the marker.
        std::vector<uint32_t> fill(count + 1, Untouched);
        // Listed out of set order: the harness must not depend on it.
        std::vector<BufferBinding> buffers = {
            BufferBinding::Of(2, 0, DescriptorKind::StorageBuffer, fill),
            BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, fill),
            BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, std::vector<uint32_t>{scale, offset, 0, 0}),
        };
        compute->Run(module, buffers, {groupsX, groupsY, 1});

        // Results stay in the order the bindings were listed, so element 0 is set 2 and element 1
        // is set 0, binding 1.
        std::vector<uint32_t> ids = buffers[0].As<uint32_t>();
        std::vector<uint32_t> scaled = buffers[1].As<uint32_t>();
        for (uint32_t gy = 0; gy < groupsY; ++gy) {
            for (uint32_t gx = 0; gx < groupsX; ++gx) {
                for (uint32_t ly = 0; ly < localY; ++ly) {
                    for (uint32_t lx = 0; lx < localX; ++lx) {
                        // Numbers the invocations row by row over the whole dispatch. For gx 1, gy
                        // 1, lx 2, ly 1 the index is (1 * 2 + 1) * 12 + 1 * 4 + 2 = 42. With scale
                        // 3 and offset 100 the scaled value is 226, and the packed ids are
                        // 0x00060101: group x in the low byte, group y in the next, and local
                        // index 6 from bit 16 up.
                        uint32_t index = (gy * localY + ly) * width + gx * localX + lx;
                        EXPECT_EQ(scaled[index], index * scale + offset) << "index " << index;
                        EXPECT_EQ(ids[index], gx | gy << 8 | (ly * localX + lx) << 16) << "index " << index;
                    }
                }
            }
        }
        EXPECT_EQ(scaled[count], Untouched) << "written past the invocations";
        EXPECT_EQ(ids[count], Untouched) << "written past the invocations";
        EXPECT_EQ(buffers[2].As<uint32_t>(), (std::vector<uint32_t>{scale, offset, 0, 0}));
    }
}

TEST(VulkanCompute, ReducesInSharedMemoryWithBarriers) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<uint32_t> module = Fixture("vulkan_shared_reduction.spvasm");
    constexpr uint32_t groups = 5, local = 16;
    std::vector<uint32_t> inputs(groups * local);
    uint32_t seed = 12345;
    for (uint32_t& input : inputs) {
        // The sequence wraps modulo 2^32 and is the same on each run. The shift keeps inputs below
        // 2^24, so a sum of 16 stays below 2^28 and cannot overflow.
        seed = seed * 1664525u + 1013904223u;
        input = seed >> 8;
    }
    // The extra last element keeps the marker and is compared along with the sums.
    std::vector<uint32_t> expected(groups + 1, Untouched);
    for (uint32_t group = 0; group < groups; ++group) {
        expected[group] = 0;
        for (uint32_t i = 0; i < local; ++i) expected[group] += inputs[group * local + i];
    }

    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::StorageBuffer, inputs),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(groups + 1, Untouched)),
    };
    compute->Run(module, buffers, {groups, 1, 1});
    EXPECT_EQ(buffers[1].As<uint32_t>(), expected);
    // The input is a storage buffer too, so the shader could have changed it.
    EXPECT_EQ(buffers[0].As<uint32_t>(), inputs);
}

TEST(VulkanCompute, SubgroupSizeAndBallotMatchTheDevice) {
    FERROW_REQUIRE_VULKAN(compute);
    constexpr uint32_t local = 32;
    uint32_t size = compute->SubgroupSize();
    const VkSubgroupFeatureFlags needed = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_BALLOT_BIT;
    // Both feature bits must be present, and the compute stage must be among those that support
    // them; otherwise the device cannot run the shader and the test is skipped.
    if ((compute->SubgroupOperations() & needed) != needed ||
        !(compute->SubgroupStages() & VK_SHADER_STAGE_COMPUTE_BIT)) {
        GTEST_SKIP() << compute->DeviceName() << " has no ballot in compute shaders";
    }
    // The checks below need full subgroups that divide the 32 invocations evenly. Size 8 gives
    // four subgroups, while size 64 would leave lanes empty and is skipped. The zero test has to
    // come first, since it guards the remainder.
    if (size == 0 || size > local || local % size != 0) {
        GTEST_SKIP() << "subgroups of " << size << " do not tile a workgroup of " << local;
    }
    std::vector<uint32_t> module = Fixture("vulkan_subgroup.spvasm");
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::StorageBuffer, std::vector<uint32_t>(local * 4, Untouched))};
    compute->Run(module, buffers, {1, 1, 1});

    std::vector<uint32_t> results = buffers[0].As<uint32_t>();
    // One bit for each lane, so size 8 gives 0xff. Shifting a 32-bit value by 32 is undefined,
    // which is why size 32 has its own branch.
    uint32_t lanes = size == 32 ? ~0u : (1u << size) - 1;
    std::vector<uint32_t> idsSeen(size, 0);
    for (uint32_t i = 0; i < local; ++i) {
        const uint32_t* r = &results[i * 4];
        EXPECT_EQ(r[0], size) << "invocation " << i;
        // Has to stop the test on failure, because the value is used as an index on the next line.
        ASSERT_LT(r[1], size) << "invocation " << i;
        ++idsSeen[r[1]];
        // Only the odd lanes should be set in the ballot: for size 8 the mask is 0xaaaaaaaa & 0xff
        // = 0xaa.
        EXPECT_EQ(r[2], 0xaaaaaaaau & lanes) << "invocation " << i;
        EXPECT_EQ(r[3], size) << "invocation " << i;
    }
    // With size 8 each id from 0 to 7 must turn up 32 / 8 = 4 times.
    EXPECT_EQ(idsSeen, std::vector<uint32_t>(size, local / size)) << "each subgroup id once per subgroup";
}

// A normalised format converts on the way in; the storage texel buffers come back whole.
TEST(VulkanCompute, ReadsAndWritesTexelBuffers) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<uint32_t> module = Fixture("vulkan_texel_buffers.spvasm");
    constexpr uint32_t groups = 3, count = groups * 8, extra = 2;

    ImageBinding source;
    source.texelBuffer = true;
    source.format = VK_FORMAT_R8G8B8A8_UNORM;
    source.width = count;
    std::vector<uint8_t> bytes(count * 4);
    // The step is odd, so values repeat only after 256 bytes and the 96 bytes here all differ. A
    // shifted texel or swapped component therefore cannot pass unnoticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    source.Fill(bytes);

    ImageBinding copy;
    copy.binding = 1;
    copy.storage = true;
    copy.texelBuffer = true;
    copy.format = VK_FORMAT_R32G32B32A32_SFLOAT;
    copy.width = count + extra;
    // Four words for each texel, with two texels more than the shader should write.
    copy.Fill(std::vector<uint32_t>(copy.width * 4, Untouched));

    ImageBinding counters;
    counters.set = 1;
    counters.storage = true;
    counters.texelBuffer = true;
    counters.format = VK_FORMAT_R32_UINT;
    counters.width = 4;
    counters.Fill(std::vector<uint32_t>{1000, 2000, 3000, 4000});

    std::vector<ImageBinding> images = {source, copy, counters};
    // The vector holds copies, so results land in its elements while source, copy and counters
    // keep their initial data for the refusals below.
    compute->Run(module, {}, images, {groups, 1, 1});

    std::vector<float> copied = images[1].As<float>();
    std::vector<uint32_t> expectedCounters = {1000, 2000, 3000, 4000};
    for (uint32_t gid = 0; gid < count; ++gid) {
        for (uint32_t c = 0; c < 4; ++c) {
            // UNORM maps a byte from 0..255 to 0..1, so the first byte, 11, must read as 11 / 255.
            EXPECT_FLOAT_EQ(copied[gid * 4 + c], static_cast<float>(bytes[gid * 4 + c]) / 255.0f)
                << "texel " << gid << " component " << c;
        }
        // Eight of the 24 invocations add to each of the first three counters, so a lost update
        // would lower a sum. Counter 0 gets gids 0, 3 up to 21, each plus one, which is 92 and
        // ends at 1092. The fourth counter stays at 4000.
        expectedCounters[gid % 3] += gid + 1;
    }
    // Read again as integers so that the marker is compared bit by bit and not as a float.
    std::vector<uint32_t> past = images[1].As<uint32_t>();
    EXPECT_TRUE(std::all_of(past.begin() + count * 4, past.end(), [](uint32_t w) { return w == Untouched; }))
        << "written past the invocations";
    EXPECT_EQ(images[2].As<uint32_t>(), expectedCounters);
    EXPECT_EQ(images[0].As<uint8_t>(), bytes) << "a uniform texel buffer is not read back";

    // The kind of descriptor must match the module's.
    std::vector<ImageBinding> swapped = {source, copy, counters};
    swapped[0].storage = true;
    // This format also takes 4 bytes per texel, so the data still fits and only the descriptor
    // kind is wrong.
    swapped[0].format = VK_FORMAT_R32_UINT;
    EXPECT_THROW(compute->Run(module, {}, swapped, {groups, 1, 1}), ArgumentException);
    std::vector<ImageBinding> asImage = {source, copy, counters};
    asImage[2].texelBuffer = false;
    EXPECT_THROW(compute->Run(module, {}, asImage, {groups, 1, 1}), ArgumentException);
    std::vector<ImageBinding> tall = {source, copy, counters};
    tall[2].height = 2;
    // Two rows of four texels need eight words. The data matches the new size, which leaves the
    // height as the only thing to refuse.
    tall[2].Fill(std::vector<uint32_t>(8));
    EXPECT_THROW(compute->Run(module, {}, tall, {groups, 1, 1}), ArgumentException);
}

// Without validation layers these would be undefined behaviour inside the driver; the harness
// must refuse them before anything reaches it.
TEST(VulkanCompute, RejectsBuffersAndDispatchesTheModuleDoesNotMatch) {
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<uint32_t> module = Fixture("vulkan_bindings.spvasm");
    // Returns a fresh set that suits the module, 48 words being one for each invocation of 3 by 2
    // groups. Each case starts from it and spoils a single thing, through cases.back() where a
    // buffer has to change.
    auto bindings = [] {
        return std::vector<BufferBinding>{
            BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, std::vector<uint32_t>(4)),
            BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(48)),
            BufferBinding::Of(2, 0, DescriptorKind::StorageBuffer, std::vector<uint32_t>(48)),
        };
    };
    struct Case {
        const char* name;
        std::vector<BufferBinding> buffers;
        WorkgroupCount groups;
        const char* entryPoint;
        // A part of the expected exception text; it shows that the call was refused for the
        // intended reason and not for another one.
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"missing binding", bindings(), {3, 2, 1}, "main", "set 2 binding 0 but no buffer"});
    cases.back().buffers.pop_back();
    cases.push_back({"wrong kind", bindings(), {3, 2, 1}, "main", "declares a uniform buffer at set 0 binding 0"});
    cases.back().buffers[0].kind = DescriptorKind::StorageBuffer;
    cases.push_back({"two at one binding", bindings(), {3, 2, 1}, "main", "Two buffers are bound at set 0 binding 1"});
    cases.back().buffers.push_back(BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(4)));
    cases.push_back({"empty buffer", bindings(), {3, 2, 1}, "main", "non-zero multiple of 4 bytes"});
    cases.back().buffers[1].bytes.clear();
    cases.push_back({"set beyond the device", bindings(), {3, 2, 1}, "main", "descriptor sets"});
    // Set numbers start at 0, so the limit itself is the first number out of range.
    cases.back().buffers[2].set = compute->Limits().maxBoundDescriptorSets;
    cases.push_back({"unknown entry point", bindings(), {3, 2, 1}, "other", "no compute entry point named \"other\""});
    cases.push_back({"no workgroups", bindings(), {3, 0, 1}, "main", "workgroup count 0"});

    for (Case& c : cases) {
        try {
            compute->Run(module, c.buffers, c.groups, c.entryPoint);
            // Records the failure and goes on, so one accepted case does not hide the rest.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ArgumentException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(VulkanCompute, NamesResultsInMessages) {
    EXPECT_EQ(VulkanCompute::ResultText(VK_ERROR_DEVICE_LOST), "VK_ERROR_DEVICE_LOST (-4)");
    EXPECT_EQ(VulkanCompute::ResultText(VK_ERROR_OUT_OF_POOL_MEMORY), "VK_ERROR_OUT_OF_POOL_MEMORY (-1000069000)");
    // A code without a known name falls back to the type's name, and the number is still shown.
    EXPECT_EQ(VulkanCompute::ResultText(static_cast<VkResult>(-4242)), "VkResult (-4242)");
}

} // namespace
