// The driver self-test: GLSL compute shaders, compiled by glslangValidator, each of whose output
// words a C++ reference knows. It runs before the device tests, so a driver that miscomputes is
// named here instead of failing translator tests, or passing them, for its own sake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Support/SpirvTools.h"
#include "Support/VulkanCompute.h"

namespace {

using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::VulkanCompute;
using Ferrow::Tests::WorkgroupCount;

using Expected = std::vector<std::optional<uint32_t>>; // nullopt: the value is undefined

constexpr uint32_t Sentinel = 0xDEADBEEF; // fills output words; those a shader must not write keep it
constexpr uint32_t Threads = 64;          // every shader's workgroup size

std::string SelectedIcd() {
    const char* icd = std::getenv("VK_ICD_FILENAMES");
    return icd != nullptr ? icd : "the system's drivers";
}

// A file that is missing or cannot be opened gives an empty vector, which Run reports as a
// failure. Bytes past the last whole word are dropped.
std::vector<uint32_t> LoadShader(const std::string& name) {
    std::filesystem::path path = std::filesystem::path(FERROW_DRIVER_SHADER_DIR) / (name + ".spv");
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// Words from a fixed seed: the engine's output is the same everywhere, unlike a distribution's.
std::vector<uint32_t> RandomWords(size_t count, uint32_t seed, uint32_t modulus = 0) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(count);
    // A modulus of 0 keeps the full 32-bit range; 100 gives values 0..99.
    for (uint32_t& word : words) word = modulus != 0 ? random() % modulus : random();
    return words;
}

class DriverSelfTest : public testing::Test {
protected:
    // Without a device the test body does not run, since both FAIL and GTEST_SKIP end the test
    // here. Tests may therefore use compute_ without checking it for null.
    void SetUp() override {
        compute_ = VulkanCompute::Instance();
        if (compute_ == nullptr) {
            // A driver selected for the tests that gives no device is broken, not absent.
            if (std::getenv("VK_ICD_FILENAMES") != nullptr) {
                FAIL() << "The Vulkan driver selected for the tests (" << SelectedIcd()
                       << ") gives no device: " << VulkanCompute::UnavailableReason();
            }
            GTEST_SKIP() << VulkanCompute::UnavailableReason();
        }
        // Static, because each test gets a fresh fixture object while the driver needs naming once
        // per process.
        static bool named = false;
        if (!named) {
            std::cout << "Vulkan driver under test: " << compute_->DriverDescription() << " (" << SelectedIcd()
                      << ")\n";
            named = true;
        }
    }

    // Checks the compiled shader with spirv-val, then runs it.
    void Run(const std::string& shader, std::vector<BufferBinding>& buffers, WorkgroupCount groups = {}) {
        // The assertions below return from Run alone, not from the test that called it. Results
        // come back through the same buffers, which callers then read by position in the vector,
        // not by binding number.
        std::vector<uint32_t> words = LoadShader(shader);
        ASSERT_FALSE(words.empty()) << "no compiled shader " << shader << ".spv in " << FERROW_DRIVER_SHADER_DIR;
        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        ASSERT_TRUE(validation.valid) << shader << ": " << validation.messages;
        compute_->Run(words, buffers, groups);
    }

    // Compares every word, naming the driver and the first differences.
    void ExpectWords(const std::string& what, const std::vector<uint32_t>& actual, const Expected& expected) {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        std::string differences;
        size_t count = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            // An expectation of nullopt accepts whatever the device wrote, so a word left unset in
            // a reference goes unchecked.
            if (!expected[i] || actual[i] == *expected[i]) continue;
            // Counting goes on after the fourth difference, so the message gives the full total
            // but lists only four words.
            if (++count <= 4) {
                differences += "\n  word " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", expected " +
                               std::to_string(*expected[i]);
            }
        }
        if (count == 0) return;
        ADD_FAILURE()
            << "THE VULKAN DRIVER MISCOMPUTES " << what << ": " << count << " of " << actual.size() << " words differ."
            << differences << "\n  driver: " << compute_->DriverDescription() << "\n  selected by: " << SelectedIcd()
            << "\n  Device tests cannot be trusted on this driver; run scripts/lavapipe.sh and configure again.";
    }

    // Starts a reference from the fill value, so a stray write to a word the test never sets shows
    // up as a difference. A plain Expected(count) starts as nullopt instead and suits tests that
    // set each word.
    static Expected Untouched(size_t count) { return Expected(count, Sentinel); }

    VulkanCompute* compute_ = nullptr;
};

TEST_F(DriverSelfTest, LoopKeepsTheValueFromBeforeTheLoopAcrossAUniformRead) {
    std::vector<uint32_t> constants = RandomWords(4096 * 4, 1);
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 2, DescriptorKind::UniformBuffer, constants),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(Threads * 12, Sentinel)),
    };
    Run("LoopUniform", buffers);

    Expected expected = Untouched(Threads * 12);
    // Each thread owns 12 output words and sets only the first; the other 11 must keep the fill
    // value.
    for (uint32_t tid = 0; tid < Threads; ++tid) {
        uint32_t iterations = (tid & 3) + 1;
        // Thread 0 makes one pass and gets 1000 + constants[0]; thread 1 makes two and gets 5001 +
        // constants[0]. Threads that run side by side thus need different values carried out of
        // the same loop.
        expected[tid * 12] = (iterations == 1 ? 1000u : tid + 5000u) + constants[0];
    }
    ExpectWords("a loop reading a uniform with a loop-invariant back-edge value", buffers[1].As<uint32_t>(), expected);
}

TEST_F(DriverSelfTest, NestedLoopsWithUniformTripCountsBreakAndContinue) {
    std::vector<uint32_t> constants = RandomWords(256 * 4, 2);
    constants[0] = 23; // the outer trip count
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, constants),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(Threads * 2, Sentinel)),
    };
    Run("LoopNested", buffers);

    Expected expected(Threads * 2);
    for (uint32_t tid = 0; tid < Threads; ++tid) {
        uint32_t acc = tid;
        uint32_t carried = 7;
        for (uint32_t i = 0; i < constants[0]; ++i) {
            // Thread 0 skips i = 3, 11 and 19, thread 1 skips i = 2, 10 and 18. A skipped pass
            // leaves both acc and carried as they were.
            if (((i + tid) & 7) == 3) continue;
            for (uint32_t j = 0;;) {
                // Reads the second word of four-word entries 1..128, so the trip count in entry 0
                // is never mixed in: i = 2, j = 1 reads word (1 + 3) * 4 + 1 = 17. The order
                // matters too, as carried still holds the value of an earlier pass here, or 7 at
                // the start.
                acc = acc * 33 + (constants[(1 + ((i + j) & 127)) * 4 + 1] ^ carried);
                carried = i + tid;
                // The test comes after the increment, so the inner loop runs (tid & 3) + 1 times,
                // at least once and at most four times.
                if (++j > (tid & 3)) break;
            }
            // This leaves the outer loop early. The remainder is 0..96, so every thread number can
            // match it.
            if (acc % 97 == tid) break;
        }
        expected[tid] = acc;
        expected[Threads + tid] = carried;
    }
    ExpectWords("nested loops with uniform trip counts", buffers[1].As<uint32_t>(), expected);
}

TEST_F(DriverSelfTest, SubgroupOperationsInUniformAndDivergentControlFlow) {
    const uint32_t size = compute_->SubgroupSize();
    // The reference relies on both conditions: size - 1 serves as a lane mask, which needs a power
    // of two, and lane ^ 2 stays inside the subgroup only from size 4 up.
    ASSERT_TRUE(size >= 4 && size <= Threads && (size & (size - 1)) == 0) << "subgroup size " << size;
    // Values of 0..99 keep the test for "all below 1000" true, except in the subgroup given 5000
    // below.
    std::vector<uint32_t> values = RandomWords(Threads, 3, 100);
    const uint32_t subgroups = Threads / size;
    for (uint32_t t = 0; t < Threads; ++t) {
        if (t / size == 0 && values[t] == 5) values[t] = 6; // no 5 in the first subgroup
    }
    values[size + 1] = 5;                      // one in the second
    values[(subgroups - 1) * size + 2] = 5000; // not every value of the last is below 1000
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::StorageBuffer, values),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(Threads * 16, Sentinel)),
    };
    Run("Subgroup", buffers);

    // Threads fill subgroups in order, as the translated modules assume.
    auto ballot = [&](uint32_t subgroup, auto predicate) {
        // Bit n stands for lane n, and lanes from 32 up are left out because the result is a
        // single word. Values 3, 4, 6, 8 with the test v % 3 == 0 set bits 0 and 2, giving 5.
        uint32_t bits = 0;
        for (uint32_t lane = 0; lane < std::min(size, 32u); ++lane) {
            if (predicate(lane, values[subgroup * size + lane])) bits |= 1u << lane;
        }
        return bits;
    };
    Expected expected = Untouched(Threads * 16);
    for (uint32_t tid = 0; tid < Threads; ++tid) {
        const uint32_t lane = tid % size;
        const uint32_t sg = tid / size;
        const uint32_t first = sg * size;
        std::optional<uint32_t>* o = &expected[tid * 16];
        o[0] = lane;
        o[1] = sg;
        o[2] = size;
        o[3] = ballot(sg, [](uint32_t, uint32_t v) { return v % 3 == 0; });
        // A shuffle in which each lane reads a different one, as 5 is odd and size a power of two.
        // With size 8, lane 0 reads lane 3 and lane 1 reads lane (5 + 3) & 7 = 0.
        o[4] = values[first + ((lane * 5 + 3) & (size - 1))];
        o[5] = values[first + (lane ^ 1)];
        // The last lane has no neighbour above it, and in the next line the first two have none
        // two below, so their results are undefined and left unchecked.
        o[6] = lane + 1 < size ? std::optional(values[tid + 1]) : std::nullopt;
        o[7] = lane >= 2 ? std::optional(values[tid - 2]) : std::nullopt;
        o[8] = values[first];
        o[9] = std::any_of(&values[first], &values[first] + size, [](uint32_t v) { return v == 5; }) ? 1u : 0u;
        o[10] = std::all_of(&values[first], &values[first] + size, [](uint32_t v) { return v < 1000; }) ? 1u : 0u;
        o[11] = static_cast<uint32_t>(
            std::count_if(&values[first], &values[first] + size, [](uint32_t v) { return (v & 1) != 0; }));
        // The subgroup size is even, so even threads are exactly the even lanes. Only those are
        // active in this branch: lane 0 is the first of them, and lane ^ 2 is even too, so the
        // partner read is active as well.
        if ((tid & 1) == 0) {
            o[12] = ballot(sg, [](uint32_t l, uint32_t) { return (l & 1) == 0; });
            o[13] = values[first];
            o[14] = values[first + (lane ^ 2)];
        } else {
            o[12] = ballot(sg, [](uint32_t l, uint32_t v) { return (l & 1) != 0 && v > 50; });
            // Lane 1 is the lowest active lane in the odd branch, so it alone is the elected one.
            // Odd threads leave o[14] at the fill value, and o[15] keeps it in every thread.
            o[13] = lane == 1 ? 1u : 0u;
        }
    }
    ExpectWords("subgroup operations (subgroup size " + std::to_string(size) + ")", buffers[1].As<uint32_t>(),
                expected);
}

TEST_F(DriverSelfTest, SharedMemoryWithBarriersInALoop) {
    constexpr uint32_t Groups = 2;
    // Values below 2^20 keep the sum of 64 of them below 2^26, so nothing wraps.
    std::vector<uint32_t> values = RandomWords(Groups * Threads, 4, 1u << 20);
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::StorageBuffer, values),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>(Groups * 128, Sentinel)),
    };
    Run("SharedMemory", buffers, {Groups, 1, 1});

    Expected expected(Groups * 128);
    for (uint32_t g = 0; g < Groups; ++g) {
        const uint32_t* v = &values[g * Threads];
        uint32_t sum = std::accumulate(v, v + Threads, 0u);
        for (uint32_t tid = 0; tid < Threads; ++tid) {
            // Each group has 128 output words, 64 copies of its sum and then 64 mixed words. For
            // tid 0 the reader is 63, which takes v[(63 + 17) & 63] = v[16], a value another
            // thread supplied.
            uint32_t reader = 63 - tid;
            expected[g * 128 + tid] = sum;
            expected[g * 128 + 64 + tid] = (v[(reader + 17) & 63] * 3 + 1) ^ sum;
        }
    }
    ExpectWords("shared memory with barriers", buffers[1].As<uint32_t>(), expected);
}

TEST_F(DriverSelfTest, SixtyFourBitIntegerArithmetic) {
    // Pairs of a and b, chosen for edges. ~0 and 1 wrap to 0 when added and compare differently by
    // sign: not less as unsigned, less as signed. 2^63 shifted right by 63 gives 1 logically and
    // all ones arithmetically.
    std::vector<uint64_t> operands = {
        0,
        0, //
        ~0ull,
        1, //
        1ull << 63,
        63, //
        1ull << 63,
        ~0ull, //
        0x7FFFFFFFFFFFFFFFull,
        2, //
        0x123456789ABCDEF0ull,
        0x0FEDCBA987654321ull,
        5,
        0, //
        ~0ull,
        ~0ull, //
        0xFFFFFFFF80000000ull,
        0x100000020ull, //
    };
    std::mt19937_64 random(5);
    while (operands.size() < Threads * 2) {
        uint64_t a = random();
        uint64_t b = random();
        // Reached on every fourth pair, and leaves b at most 24 bits so that quotients are large.
        // The list starts with 18 operands and grows by two, so it ends at exactly 128.
        if (operands.size() % 8 == 0) b >>= 40; // some small divisors
        operands.push_back(a);
        operands.push_back(b);
    }
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::StorageBuffer, operands),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint64_t>(Threads * 10, Sentinel)),
    };
    Run("Int64", buffers);

    std::vector<uint64_t> wanted;
    for (uint32_t tid = 0; tid < Threads; ++tid) {
        uint64_t a = operands[tid * 2];
        uint64_t b = operands[tid * 2 + 1];
        auto sa = static_cast<int64_t>(a);
        auto sb = static_cast<int64_t>(b);
        // C++ leaves shifts by 64 or more undefined, so the count is kept to 0..63; b = ~0 shifts
        // by 63.
        uint32_t shift = b & 63;
        // Sign-extends the low half of a: 0xFFFFFFFF80000000 has low half 0x80000000, which widens
        // back to the same value. Adding the low half of its b, 0x20, gives 0xFFFFFFFF80000020.
        uint64_t widened = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(a))));
        // Ten results per thread, in the order of the output buffer. The two comparisons share one
        // result, unsigned in the low half and signed in the high, and a zero divisor is given the
        // result 0.
        wanted.insert(wanted.end(),
                      {a + b, a - b, a * b, a << shift, a >> shift, static_cast<uint64_t>(sa >> shift),
                       (a < b ? 1u : 0u) | (static_cast<uint64_t>(sa < sb ? 1u : 0u) << 32), b == 0 ? 0 : a / b,
                       widened + static_cast<uint32_t>(b), a ^ (b | (a & 0xF0F0F0F0F0F0F0F0ull))});
    }
    // ExpectWords compares 32-bit words, so each result becomes two, low half first. Word w of a
    // failure message belongs to result w / 2.
    Expected expected(wanted.size() * 2);
    for (size_t i = 0; i < wanted.size(); ++i) {
        expected[i * 2] = static_cast<uint32_t>(wanted[i]);
        expected[i * 2 + 1] = static_cast<uint32_t>(wanted[i] >> 32);
    }
    ExpectWords("64-bit integer arithmetic", buffers[1].As<uint32_t>(), expected);
}

TEST_F(DriverSelfTest, AtomicsOnStorageAndSharedMemory) {
    constexpr uint32_t Groups = 4;
    constexpr uint32_t Count = Groups * Threads;
    std::vector<uint32_t> values = RandomWords(Count, 6, 1u << 16);
    // Each counter starts at a value that does not affect its operation, which is ~0 for the
    // minimum and the AND, and 0 for the others. Eight counters come first, then one slot for each
    // thread.
    std::vector<uint32_t> counters = {0, ~0u, 0, ~0u, 0, 0, 0};
    counters.resize(counters.size() + 1 + Count, 0);
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::StorageBuffer, values),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, counters),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer, std::vector<uint32_t>(Count, Sentinel)),
    };
    Run("Atomics", buffers, {Groups, 1, 1});

    Expected expected(counters.size());
    expected[0] = std::accumulate(values.begin(), values.end(), 0u);
    expected[1] = *std::min_element(values.begin(), values.end());
    expected[2] = *std::max_element(values.begin(), values.end());
    uint32_t andValue = ~0u, orValue = 0, xorValue = 0;
    for (uint32_t g = 0; g < Count; ++g) {
        // Each thread can clear only bit g & 31, and does so when that bit of its value is 0.
        // Thread 33 decides on bit 1, as do seven others, so the bit survives only if all eight
        // have it set.
        andValue &= ~(1u << (g & 31)) | values[g];
        orValue |= values[g] << (g & 7);
        xorValue ^= values[g];
    }
    expected[3] = andValue;
    expected[4] = orValue;
    expected[5] = xorValue;
    // The sum of 1..256, which is 32896.
    expected[6] = Count * (Count + 1) / 2;
    expected[7] = Count;
    std::vector<uint32_t> result = buffers[1].As<uint32_t>();
    // Which thread gets which ticket depends on scheduling, so the slots are sorted before
    // comparing. A repeated or lost ticket still shows, as the sorted list then departs from
    // 1..256.
    std::vector<uint32_t> slots(result.begin() + 8, result.end());
    std::sort(slots.begin(), slots.end());
    std::vector<uint32_t> everyThread(Count);
    std::iota(everyThread.begin(), everyThread.end(), 1u);
    for (size_t i = 0; i < Count; ++i) result[8 + i] = slots[i];
    for (size_t i = 0; i < Count; ++i) expected[8 + i] = everyThread[i]; // each thread's ticket, once
    ExpectWords("storage buffer atomics", result, expected);

    Expected sums(Count);
    for (uint32_t g = 0; g < Count; ++g) {
        uint32_t group = g / Threads;
        // Shared memory belongs to one workgroup, so each thread expects the sum of its own
        // group's 64 values, not of all 256.
        sums[g] = std::accumulate(&values[group * Threads], &values[group * Threads] + Threads, 0u);
    }
    ExpectWords("shared memory atomics", buffers[2].As<uint32_t>(), sums);
}

TEST_F(DriverSelfTest, StorageBufferRuntimeArraysInSeveralSets) {
    constexpr uint32_t Groups = 4;
    constexpr uint32_t Count = Groups * Threads;
    constexpr uint32_t SourceLength = 1000;
    std::vector<uint32_t> table = RandomWords(64 * 4, 7);
    std::vector<uint32_t> indices = RandomWords(Count, 8);
    std::vector<uint32_t> source = RandomWords(SourceLength, 9);
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer, table),
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, indices),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer, source),
        BufferBinding::Of(1, 0, DescriptorKind::StorageBuffer, std::vector<uint32_t>(2 + Count, Sentinel)),
    };
    Run("StorageBuffers", buffers, {Groups, 1, 1});

    Expected expected(2 + Count);
    expected[0] = SourceLength;
    expected[1] = Count;
    for (uint32_t tid = 0; tid < Count; ++tid) {
        // The indices span the full 32-bit range, so they are reduced by the array's length, which
        // is also expected back in word 0.
        uint32_t gathered = source[indices[tid] % SourceLength];
        // 7 and 256 share no factor, so every slot is written exactly once: thread 37 writes slot
        // 259 % 256 = 3. The table is read at the third word of one of its 64 entries, at most
        // word 254 of 256.
        expected[2 + (tid * 7) % Count] = gathered + table[((gathered ^ tid) & 63) * 4 + 2];
    }
    ExpectWords("storage buffer runtime arrays", buffers[3].As<uint32_t>(), expected);
}

} // namespace
