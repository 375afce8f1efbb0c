// The processor check before the game starts. Leaf 7 and XGETBV are only used once the processor
// says they exist: on an older one they fault, which would end the launcher itself.
#include <cpuid.h>

#include "launcher/platform/platform.h"

namespace platform {

namespace {

constexpr std::uint32_t osxsave_bit = 1u << 27;
constexpr std::uint32_t fma_bit = 1u << 12;
constexpr std::uint32_t avx2_bit = 1u << 5;
constexpr std::uint32_t bmi2_bit = 1u << 8;
// XCR0: the system saves the SSE (bit 1) and AVX (bit 2) register state.
constexpr std::uint64_t avx_state = 0x6;

std::uint64_t xgetbv0() {
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

} // namespace

CpuidWords read_cpuid() {
    CpuidWords words;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return words;
    words.max_leaf = a;
    if (words.max_leaf >= 1) {
        __cpuid(1, a, b, c, d);
        words.leaf1_ecx = c;
    }
    if (words.max_leaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        words.leaf7_ebx = b;
    }
    if (words.leaf1_ecx & osxsave_bit) words.xcr0 = xgetbv0();
    return words;
}

CpuFeatures cpu_features(const CpuidWords& words) {
    const bool os_avx = (words.leaf1_ecx & osxsave_bit) && (words.xcr0 & avx_state) == avx_state;
    const std::uint32_t leaf7 = words.max_leaf >= 7 ? words.leaf7_ebx : 0;
    CpuFeatures f;
    f.avx2 = os_avx && (leaf7 & avx2_bit);
    f.fma = os_avx && (words.leaf1_ecx & fma_bit);
    f.bmi2 = (leaf7 & bmi2_bit) != 0;
    return f;
}

} // namespace platform
