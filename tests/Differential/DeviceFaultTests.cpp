// Modules the device miscomputes, each shrunk by reduce/reduce.sh from the module of a random
// program the device and the interpreter disagreed on. Each is checked against a C++ reference of
// what SPIR-V's rules make it compute, and the test holds while the device still disagrees: the
// seeds named here stay out of the differential runs for the device's sake, and the day a driver
// computes a module right this test fails, saying which seeds to take back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramGenerator.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"

namespace {

using namespace Ferrow::Tests::Differential;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::SpirvTools;

// The driver the modules were reduced on; another may compute them right, or wrong otherwise.
constexpr const char* FaultyDriver = "Mesa 25.0.7";
constexpr uint32_t ConstantBufferWords = 16384;

enum class Buffer { C1, Constants, In, Out };

struct KnownFault {
    const char* File;      // in the data folder
    uint64_t Seed;         // the program whose buffers the module runs with
    const char* AlsoSeeds; // other seeds the same fault shows in, for the message
    std::vector<std::pair<uint32_t, Buffer>> Bindings;
    uint32_t Word; // the output word of each thread that the fault is in
    // What SPIR-V's rules make that word in a thread, from the program's buffers.
    std::function<uint32_t(const RandomProgram&, uint32_t)> Reference;
    std::vector<uint32_t> FaultyThreads; // those the device gets it wrong in; the others it gets right
};

std::vector<uint32_t> Contents(const RandomProgram& p, Buffer b) {
    switch (b) {
    case Buffer::C1:
    case Buffer::Constants: {
        std::vector<uint32_t> words = b == Buffer::C1 ? p.C1 : p.Constants;
        words.resize(ConstantBufferWords);
        return words;
    }
    case Buffer::In: return p.In;
    case Buffer::Out: return p.Out;
    }
    return {};
}

// Data register r's value before the program runs, in thread t: the prologue loads R12..R23
// from the thread's words of the input buffer.
uint32_t Initial(const RandomProgram& p, uint32_t t, int r) { return p.In[t * 16 + static_cast<uint32_t>(r - 12)]; }

uint32_t BitfieldInsert(uint32_t base, uint32_t insert, uint32_t offset, uint32_t count) {
    uint32_t field = ((1u << count) - 1) << offset;
    return (base & ~field) | ((insert << offset) & field);
}

void PrintTo(const KnownFault& fault, std::ostream* os) { *os << fault.File; }

class DeviceFaultTest : public testing::TestWithParam<KnownFault> {};

TEST_P(DeviceFaultTest, DeviceStillMiscomputesTheReducedModule) {
    FERROW_REQUIRE_VULKAN(compute);
    if (compute->DriverDescription().find(FaultyDriver) == std::string::npos) {
        GTEST_SKIP() << "reduced on " << FaultyDriver << "; this device is " << compute->DriverDescription();
    }
    const KnownFault& fault = GetParam();
    std::vector<uint32_t> module =
        SpirvTools::AssembleFile(std::string(FERROW_TEST_DATA_DIR "/") + fault.File, "spv1.3", true);
    SpirvTools::Validation validation = SpirvTools::Validate(module, "vulkan1.1");
    ASSERT_TRUE(validation.valid) << validation.messages;

    RandomProgram p = ProgramGenerator::Generate(fault.Seed);
    std::vector<BufferBinding> bindings;
    size_t out = 0;
    for (auto [binding, buffer] : fault.Bindings) {
        if (buffer == Buffer::Out) out = bindings.size();
        DescriptorKind kind = buffer == Buffer::In || buffer == Buffer::Out ? DescriptorKind::StorageBuffer
                                                                            : DescriptorKind::UniformBuffer;
        bindings.push_back(BufferBinding::Of(0, binding, kind, Contents(p, buffer)));
    }
    compute->Run(module, bindings, {1, 1, 1});
    std::vector<uint32_t> actual = bindings[out].As<uint32_t>();
    ASSERT_EQ(actual.size(), size_t{Threads} * OutStride);

    // The word right in every other thread, so that a new fault is not taken for this one.
    std::vector<uint32_t> wrong;
    std::ostringstream first;
    for (uint32_t t = 0; t < Threads; t++) {
        uint32_t expected = fault.Reference(p, t), got = actual[t * OutStride + fault.Word];
        if (got == expected) continue;
        if (wrong.empty()) first << "thread " << t << ": 0x" << std::hex << got << ", SPIR-V gives 0x" << expected;
        wrong.push_back(t);
    }
    ASSERT_FALSE(wrong.empty()) << compute->DriverDescription() << " now computes " << fault.File
                                << " right: take seeds " << fault.Seed << fault.AlsoSeeds
                                << " back into the differential runs and remove this case.";
    EXPECT_EQ(wrong, fault.FaultyThreads) << "the fault has changed; first wrong word in " << first.str();
}

// The modules' own comments say what they compute and what the device returns.
const KnownFault Faults[] = {
    {"LoopExitBitfieldInsert.spvasm",
     102042,
     ", 100170, 100262, 105514, 107853",
     {{1, Buffer::C1}, {2, Buffer::In}, {3, Buffer::Out}},
     4,
     [](const RandomProgram& p, uint32_t t) {
         // The jump table entry R23 picks, 0 for the case that inserts R13 into R16 at bits 9..15.
         uint32_t entry = p.C1[21 + std::min(Initial(p, t, 23), 3u)];
         uint32_t base = Initial(p, t, 16);
         return entry == 0 ? BitfieldInsert(base, Initial(p, t, 13), 9, 7) : base;
     },
     {34, 51}},
    {"LoopCarryUsedAfterTheLoops.spvasm",
     108551,
     "",
     {{2, Buffer::In}, {3, Buffer::Out}, {4, Buffer::Constants}},
     13,
     [](const RandomProgram& p, uint32_t t) {
         // The carry out of (R12 << 14) + c[3][19], which the inner loop computes each time.
         uint32_t shifted = Initial(p, t, 12) << 14;
         return uint32_t{static_cast<uint32_t>(shifted + p.Constants[19]) < shifted};
     },
     {0,  2,  4,  5,  6,  9,  10, 11, 14, 19, 20, 24, 25, 27, 28, 29, 31, 33,
      35, 36, 39, 40, 43, 44, 47, 48, 49, 50, 52, 55, 56, 58, 59, 60, 61, 62}},
};

INSTANTIATE_TEST_SUITE_P(Reduced, DeviceFaultTest, testing::ValuesIn(Faults),
                         [](const testing::TestParamInfo<KnownFault>& info) {
                             std::string name = info.param.File;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
