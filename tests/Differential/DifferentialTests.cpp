// Random compute programs go through the built program in batches, and every module it writes
// runs on the Vulkan device against the interpreter: every word of every buffer must agree.
// FERROW_DIFFERENTIAL_SEEDS="first:count" picks other seeds (the default is a fixed few hundred);
// FERROW_DIFFERENTIAL_LISTING=1 prints the instructions of a program that disagrees, and
// FERROW_DIFFERENTIAL_REDUCE=1 first drops every instruction it can while the disagreement stays.
// FERROW_DIFFERENTIAL_DUMP=DIR writes each disagreeing program's module, buffers and expected
// words to DIR/<seed>/ (with REDUCE, the reduced program's), for reduce/reduce.sh, which shrinks
// the module itself against reduce/spirv_eval.py, an evaluator of SPIR-V's rules.
// Seeds known to disagree for the device's sake (Mesa 25.0.7's lavapipe): 100170, 100262,
// 102042, 104711, 105514 and 107853, around a bit-field insert of a constant field reached by
// some threads only (104711: bits inside the field of BFI 0x715 lost), and 108551, a carry
// computed in nested loops and used after them. For each, the evaluator, which refuses any
// undefined result (shifts by 32 or more, fields past bit 32, memory read before it is written,
// indexes out of range), gives our module's words exactly as the interpreter does.
// DeviceFaultTests keeps a reduced module of each kind and fails the day the device computes it
// right. 109405 (R19 wrong in thread 3; not reduced yet, nor its kind known) is shown the
// device's in the same way.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics.Shader/SupportBuffer.h"
#include "MaxwellInterpreter.h"
#include "ProgramGenerator.h"
#include "ProgramRun.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"
#include "Support/WordsHex.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using namespace Ferrow::Tests::Differential;
using BremXlateTests::BremXlateSanitized;
using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::VulkanCompute;
using QeltXlate::Json;

constexpr uint64_t DefaultFirstSeed = 1;
// Fewer under the sanitizers, where every program takes several times as long.
constexpr uint64_t DefaultSeedCount = 300;
constexpr uint64_t SanitizedSeedCount = 40;
constexpr size_t BatchSize = 100;
constexpr uint32_t ConstantBufferWords = 16384;

struct SeedRange {
    uint64_t First = DefaultFirstSeed;
    uint64_t Count = BremXlateSanitized() ? SanitizedSeedCount : DefaultSeedCount;
};

SeedRange Seeds() {
    SeedRange range;
    const char* text = std::getenv("FERROW_DIFFERENTIAL_SEEDS");
    if (text == nullptr) return range;
    std::string_view value(text);
    size_t colon = value.find(':');
    auto parse = [](std::string_view digits, uint64_t& out) {
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        return error == std::errc{} && end == digits.data() + digits.size();
    };
    if (colon == std::string_view::npos || !parse(value.substr(0, colon), range.First) ||
        !parse(value.substr(colon + 1), range.Count)) {
        ADD_FAILURE() << "FERROW_DIFFERENTIAL_SEEDS is not first:count: " << value;
        return SeedRange{};
    }
    return range;
}

std::vector<uint32_t> Words(const std::string& bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

std::string Key(uint64_t seed) { return "random" + std::to_string(seed); }

// Translates a batch with one run of the program; false with the reason when the run failed.
bool Translate(const TempDir& dir, const std::vector<RandomProgram>& programs, std::string& why) {
    Json jobs = Json::array();
    for (const RandomProgram& p : programs) {
        std::string code = dir.Write(Key(p.Seed) + ".bin", std::string(p.Code.begin(), p.Code.end()));
        jobs.push_back({{"key", Key(p.Seed)},
                        {"code", code},
                        {"stage", "cs"},
                        {"local", {Threads, 1, 1}},
                        {"shared", p.SharedBytes},
                        {"c1", Ferrow::Tests::WordsHex(p.C1)}});
    }
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    int status = run.Finish(600000);
    why = "exit status " + std::to_string(status) + "\n" + run.Stdout() + run.Stderr();
    return status == 0;
}

// The first word where the device and the interpreter differ, described; nothing when none.
std::optional<std::string> FirstDifference(const char* buffer, const std::vector<uint32_t>& expected,
                                           const std::vector<uint32_t>& actual, uint32_t stride) {
    for (size_t w = 0; w < expected.size(); w++) {
        if (w < actual.size() && expected[w] == actual[w]) continue;
        std::ostringstream text;
        text << buffer << " word " << w;
        if (stride != 0) text << " (thread " << w / stride << ", word " << w % stride << ")";
        text << ": expected 0x" << std::hex << expected[w] << ", got ";
        if (w < actual.size())
            text << "0x" << actual[w];
        else
            text << "nothing";
        return text.str();
    }
    return std::nullopt;
}

// Writes what DifferentialModuleRun needs to run the module again, and the words it must print.
void Dump(const std::filesystem::path& dir, const std::vector<uint32_t>& module,
          const std::vector<BufferBinding>& bindings, const std::vector<const std::vector<uint32_t>*>& expected) {
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& name, const void* data, size_t bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    };
    write("module.spv", module.data(), module.size() * 4);
    std::ofstream list(dir / "bindings.txt");
    for (const BufferBinding& b : bindings) {
        std::string name = "buffer" + std::to_string(b.binding) + ".bin";
        write(name, b.bytes.data(), b.bytes.size());
        list << b.set << " " << b.binding << " " << (b.kind == DescriptorKind::StorageBuffer ? "storage" : "uniform")
             << " " << name << "\n";
    }
    std::ofstream words(dir / "expected.txt");
    size_t first = bindings.size() - expected.size();
    for (size_t i = 0; i < expected.size(); i++) {
        words << "binding " << bindings[first + i].binding << ":" << std::hex;
        for (uint32_t w : *expected[i]) words << " " << w;
        words << std::dec << "\n";
    }
}

// Runs one translated program on the device; the first difference from the interpreter, if any.
std::optional<std::string> RunOnDevice(VulkanCompute& compute, const TempDir& dir, const RandomProgram& p) {
    // First, as a program that never ends must not reach the device.
    std::vector<uint32_t> expectedOut = p.Out, expectedAtom = p.Atom;
    try {
        MaxwellInterpreter::Run(p, expectedOut, expectedAtom);
    } catch (const std::logic_error& e) {
        return std::string("the interpreter cannot run the program: ") + e.what();
    }
    std::string key = Key(p.Seed);
    std::vector<uint32_t> module = Words(TempDir::Read(dir / ("out/" + key + ".spv")));
    SpirvTools::Validation validation = SpirvTools::Validate(module, "vulkan1.1");
    if (!validation.valid) return "spirv-val rejects the module: " + validation.messages;
    Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));

    std::vector<std::vector<uint32_t>> cbufs(18);
    cbufs[0] = ConstantBuffer0(p);
    cbufs[1] = p.C1;
    cbufs[ConstantSlot] = p.Constants;
    std::vector<BufferBinding> bindings;
    bindings.push_back(BufferBinding::Of(0, 0, DescriptorKind::UniformBuffer,
                                         std::vector<uint8_t>(Ferrow::Graphics::Shader::SupportBuffer::RequiredSize)));
    for (const Json& b : result.at("cbufs")) {
        int64_t slot = b.at("slot").get<int64_t>();
        if (slot < 0 || slot >= 18) return "a constant buffer slot out of range: " + b.dump();
        std::vector<uint32_t> words = cbufs[static_cast<size_t>(slot)];
        words.resize(ConstantBufferWords);
        bindings.push_back(BufferBinding::Of(0, b.at("binding").get<uint32_t>(), DescriptorKind::UniformBuffer, words));
    }
    std::vector<uint32_t> in = p.In, out = p.Out, atom = p.Atom;
    std::vector<std::vector<uint32_t>*> bound;
    for (const Json& s : result.at("sbufs")) {
        int64_t slot = s.at("cb_slot").get<int64_t>(), word = s.at("cb_offset").get<int64_t>();
        if (slot != 0 || word < 0 || word + 1 >= static_cast<int64_t>(cbufs[0].size())) {
            return "a storage buffer's address outside constant buffer 0's addresses: " + s.dump();
        }
        uint64_t address = cbufs[0][static_cast<size_t>(word)] | uint64_t{cbufs[0][static_cast<size_t>(word) + 1]}
                                                                     << 32;
        std::vector<uint32_t>* buffer = address == BufferAddress(InWord)     ? &in
                                        : address == BufferAddress(OutWord)  ? &out
                                        : address == BufferAddress(AtomWord) ? &atom
                                                                             : nullptr;
        if (buffer == nullptr) return "no buffer at the address a storage buffer names: " + s.dump();
        bound.push_back(buffer);
        bindings.push_back(
            BufferBinding::Of(0, s.at("binding").get<uint32_t>(), DescriptorKind::StorageBuffer, *buffer));
    }
    std::vector<BufferBinding> before;
    if (std::getenv("FERROW_DIFFERENTIAL_DUMP") != nullptr) before = bindings;
    try {
        compute.Run(module, bindings, {1, 1, 1});
    } catch (const std::exception& e) {
        return std::string("the device cannot run the module: ") + e.what();
    }
    size_t first = bindings.size() - bound.size();
    for (size_t i = 0; i < bound.size(); i++) *bound[i] = bindings[first + i].As<uint32_t>();

    std::optional<std::string> d = FirstDifference("output", expectedOut, out, OutStride);
    if (!d) d = FirstDifference("atomics", expectedAtom, atom, 0);
    if (!d) d = FirstDifference("input", p.In, in, 0);
    if (d && !before.empty()) {
        std::vector<const std::vector<uint32_t>*> expected;
        for (const std::vector<uint32_t>* b : bound) {
            expected.push_back(b == &out ? &expectedOut : b == &atom ? &expectedAtom : &p.In);
        }
        Dump(std::filesystem::path(std::getenv("FERROW_DIFFERENTIAL_DUMP")) / std::to_string(p.Seed), module, before,
             expected);
    }
    return d;
}

// Translates one program alone and runs it; the difference, or nothing when it agrees or cannot
// be translated or interpreted.
std::optional<std::string> Disagreement(VulkanCompute& compute, const RandomProgram& p) {
    TempDir dir;
    std::string why;
    if (!Translate(dir, {p}, why)) return std::nullopt;
    std::optional<std::string> difference = RunOnDevice(compute, dir, p);
    if (difference && difference->starts_with("the interpreter")) return std::nullopt;
    return difference;
}

// What a reduction keeps: the frame, and the control flow except guarded branches and pops.
bool Structural(const WrittenInst& inst) {
    using Ferrow::Graphics::Shader::Decoders::InstForm;
    if (inst.Fixed) return true;
    bool guarded = inst.Fields.count("Pred") != 0 || inst.Fields.count("Ccc") != 0;
    switch (inst.Form) {
    case InstForm::Bra:
    case InstForm::Sync:
    case InstForm::Brk:
    case InstForm::Cont:
    case InstForm::Exit: return !guarded;
    case InstForm::Brx:
    case InstForm::Ssy:
    case InstForm::Pbk:
    case InstForm::Pcnt:
    case InstForm::Cal:
    case InstForm::Ret: return true;
    default: return false;
    }
}

// Drops instructions, last first, while the program still disagrees, until a pass drops none.
RandomProgram Reduce(VulkanCompute& compute, RandomProgram p) {
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (size_t i = p.Insts.size(); i-- > 0;) {
            if (Structural(p.Insts[i])) continue;
            RandomProgram smaller = Without(p, i);
            if (!Disagreement(compute, smaller)) continue;
            p = std::move(smaller);
            dropped = true;
        }
    }
    return p;
}

TEST(DifferentialTest, RandomProgramsComputeWhatTheInterpreterComputes) {
    FERROW_REQUIRE_VULKAN(compute);
    SeedRange seeds = Seeds();
    bool listing = std::getenv("FERROW_DIFFERENTIAL_LISTING") != nullptr;
    bool reduce = std::getenv("FERROW_DIFFERENTIAL_REDUCE") != nullptr;
    uint64_t mismatches = 0;
    for (uint64_t start = seeds.First; start < seeds.First + seeds.Count; start += BatchSize) {
        std::vector<RandomProgram> programs;
        for (uint64_t seed = start; seed < std::min(start + BatchSize, seeds.First + seeds.Count); seed++) {
            programs.push_back(ProgramGenerator::Generate(seed));
        }
        TempDir dir;
        std::string why;
        ASSERT_TRUE(Translate(dir, programs, why)) << "seeds from " << start << ": " << why;
        for (const RandomProgram& p : programs) {
            std::optional<std::string> difference = RunOnDevice(*compute, dir, p);
            if (!difference) continue;
            mismatches++;
            if (reduce) {
                RandomProgram reduced = Reduce(*compute, p);
                ADD_FAILURE() << "seed " << p.Seed << ": " << *difference
                              << "\nreduced: " << Disagreement(*compute, reduced).value_or("(agrees)") << "\n"
                              << Listing(reduced);
                continue;
            }
            ADD_FAILURE() << "seed " << p.Seed << ": " << *difference << (listing ? "\n" + Listing(p) : "");
        }
    }
    std::cout << "random programs: " << seeds.Count << ", mismatches: " << mismatches << "\n";
}

} // namespace
