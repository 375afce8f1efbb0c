// Seeded random jobs through the built program: every form of the opcode table in every stage, and
// mutated real programs. Each job is answered with a module the validator accepts or with one of the
// refusals below; some also go through the GLSL back end, whose text glslangValidator must accept.
// By hand: FERROW_FUZZ_SEEDS=first:count, FERROW_FUZZ_GLSL_EVERY=n (one seed in n through GLSL,
// 0 for none), FERROW_FUZZ_THREADS=n, FERROW_FUZZ_GLSL_KEEP=dir (the text glslang rejects is kept there).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exceptions.h"
#include "FuzzPrograms.h"
#include "Graphics.Shader/GlslCompiler.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/Accessor.h"

namespace {

namespace Shader = Ferrow::Graphics::Shader;
using BremXlateTests::BremXlateSanitized;
using BremXlateTests::FuzzJob;
using BremXlateTests::FuzzPrograms;
using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Tests::SpirvTools;
using QeltXlate::Json;
using Shader::ShaderStage;

// The failures the translator gives on purpose, by the pattern of their error text's start. Any
// other failure is a finding.
const struct {
    // Short label under which refused jobs are counted in the printed summary.
    const char* Reason;
    // Has to match from the first character of the error text but need not cover all of it, so a
    // pattern can end before details that vary.
    const char* Pattern;
} Refusals[] = {
    {"recursive calls", "NotSupportedException: Recursive calls are not supported"},
    {"variable texture offset", "NotSupportedException: A variable texture offset"},
    {"tessellation locations", "NotSupportedException: Per-patch attribute \\d+ needs location"},
    {"constant buffer slot", "IndexOutOfRangeException: Constant buffer slot \\d+ is outside"},
    {"branch outside the code", "IndexOutOfRangeException: The \\w+ at 0x[0-9A-F]+ targets .*, outside the code"},
    {"code ends inside a block", "IndexOutOfRangeException: The code ends at"},
    {"branch inside an instruction",
     "IndexOutOfRangeException: The \\w+ at 0x[0-9A-F]+ targets .*, which is inside an instruction"},
    {"invalid float type", "ArgumentException: Invalid floating point type"},
    {"not in this stage", "NotSupportedException: .* is (0, which is )?not supported in an? [a-z ]+ shader"},
    {"no GLSL form", "NotSupportedException: \\w+ on memory of type \\w+ has no GLSL form"},
    {"one handle, two shapes",
     "NotSupportedException: (Texture|Image) handle 0x[0-9A-F]+ .*is used as both .*, which one "
     "binding cannot declare"},
    {"atomic on a format",
     "NotSupportedException: Image handle 0x[0-9A-F]+ .*has the format \\w+, which an image atomic cannot use"},
    {"GLSL shadow and plain", "NotSupportedException: GLSL cannot sample the texture \\w+ both with and without"},
    {"instruction limit", "NotSupportedException: The shader decodes to more than \\d+ instructions"},
    {"renaming limit", "NotSupportedException: A function of \\d+ blocks"},
};

// Returns the label of the first entry that matches, or nullopt when the failure is a finding. For
// example, "IndexOutOfRangeException: The code ends at" followed by any address gives "code ends
// inside a block".
std::optional<std::string> RefusalOf(const std::string& text) {
    // Compiled once, on first use; C++ makes this initialisation safe when several workers arrive
    // together. The vector keeps the table's order, so an index here is also an index into
    // Refusals.
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> compiled;
        for (const auto& refusal : Refusals) compiled.emplace_back(refusal.Pattern);
        return compiled;
    }();
    for (size_t i = 0; i < patterns.size(); i++) {
        if (std::regex_search(text, patterns[i], std::regex_constants::match_continuous)) return Refusals[i].Reason;
    }
    return std::nullopt;
}

// An unset or empty variable gives the default, while an explicit "0" gives 0, which is how the
// GLSL share is switched off.
uint64_t EnvNumber(const char* name, uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// A finding's kind and its message without numbers, so that one fault found many times is listed
// once. The validator's call-graph complaint names the cause on its second line.
std::string Signature(const std::string& channel, const std::string& message) {
    // Matches a run of hex digits only if it holds at least one decimal digit. "0x1A0" becomes "#"
    // and "Float32" becomes "Float#", but a word such as "bad" stays. Messages that differ only in
    // ids, offsets or widths therefore share a signature.
    static const std::regex Numbers("(0x)?[0-9A-Fa-f]*[0-9][0-9A-Fa-f]*");
    // The temporary directory's name varies between runs and would otherwise split one fault into
    // many signatures.
    static const std::regex GlslFile("/tmp/[^:]*/shader");
    std::string line = message.substr(0, message.find('\n'));
    // The size test makes sure that there is text after the first line break before the second
    // line is taken.
    if (line.find("callgraph contains function") != std::string::npos && line.size() + 1 < message.size()) {
        std::string next = message.substr(line.size() + 1);
        line = next.substr(0, next.find('\n'));
    }
    line = std::regex_replace(line, GlslFile, "shader");
    return channel + ": " + std::regex_replace(line, Numbers, "#");
}

// Seed, Origin and Message describe the first job recorded with this signature; Count and Where
// cover all of them. Under several threads the first recorded is not necessarily the lowest seed.
struct Finding {
    int Count = 0;
    uint64_t Seed = 0;
    std::string Origin;
    std::string Message;
    std::map<std::string, int> Where; // form (or "mutation") and stage
};

// Shared by all workers and changed only under Lock. Invalid also includes findings from the GLSL
// pass, so Ok, Refused and Invalid can add up to more than Jobs.
struct Tally {
    std::mutex Lock;
    int Jobs = 0, Ok = 0, Refused = 0, Invalid = 0;
    int GlslJobs = 0, GlslOk = 0, GlslRefused = 0;
    std::map<std::string, int> RefusedBy, InvalidBy;
    std::map<std::string, Finding> Findings;

    // The caller must already hold Lock. Taking it here would lock a non-recursive mutex twice on
    // one thread.
    void Find(const FuzzJob& job, const std::string& channel, const std::string& message) {
        Invalid++;
        InvalidBy[channel]++;
        Finding& f = Findings[Signature(channel, message)];
        // The map creates a missing entry with Count 0, so the details are stored exactly once, by
        // the first job.
        if (f.Count++ == 0) {
            f.Seed = job.Seed;
            f.Origin = job.Origin;
            f.Message = message.substr(0, 600);
        }
        f.Where[(job.Form.empty() ? "mutation" : job.Form) + " " + FuzzPrograms::StageName(job.Stage)]++;
    }
};

// The error text of each failed job of a batch's standard error ("【红】key：text").
std::map<std::string, std::string> FailuresOf(const std::string& stderrText) {
    std::map<std::string, std::string> failures;
    const std::string mark = "【红】", colon = "：";
    size_t start = 0;
    while (start < stderrText.size()) {
        size_t end = stderrText.find('\n', start);
        if (end == std::string::npos) end = stderrText.size();
        std::string line = stderrText.substr(start, end - start);
        start = end + 1;
        // The mark has to open the line. Its size is in bytes, which is also what substr counts.
        size_t keyStart = line.rfind(mark, 0) == 0 ? mark.size() : std::string::npos;
        // Splits at the first full-width colon, so later ones stay in the error text. The keys
        // here are "s" and digits and never contain one.
        size_t at = line.find(colon);
        if (keyStart == std::string::npos || at == std::string::npos) continue;
        failures[line.substr(keyStart, at - keyStart)] = line.substr(at + colon.size());
    }
    return failures;
}

// Seeds are distinct within a run, so this names a job's files and finds its line in the error
// output without clashes.
std::string Key(const FuzzJob& job) { return "s" + std::to_string(job.Seed); }

// The GLSL back end over the job in process: its text, or the failure's error text.
std::mutex TranslatorLock;
// Returns either the text with an empty error, or nullopt with the error text that RefusalOf can
// classify. The lock is held for the whole translation, so workers take turns here; compiling the
// text happens outside it.
std::pair<std::optional<std::string>, std::string> TranslateGlsl(const FuzzJob& job) {
    std::lock_guard<std::mutex> guard(TranslatorLock);
    try {
        QeltXlate::Accessor accessor(job.Code, job.Job);
        auto flags = Shader::Translation::TranslationFlags::DebugMode;
        // Debug mode stays on unless the job says exactly false, the rule jobs follow in the
        // program as well.
        if (job.Job.contains("debug") && job.Job.at("debug") == false) {
            flags = Shader::Translation::TranslationFlags::None;
        }
        if (job.Stage == ShaderStage::Compute) flags = flags | Shader::Translation::TranslationFlags::Compute;
        Shader::Translation::TranslationOptions options(Shader::Translation::TargetLanguage::Glsl, 1, flags);
        auto context = Shader::Translation::Translator::DecodeShader(0, accessor, options);
        return {context->Translate(false).GlslCode(), ""};
    } catch (const std::exception& e) {
        return {std::nullopt, Ferrow::Common::ErrorText(e)};
    }
}

// Takes the first "ERROR: " line up to its end. If no line break follows, the count is huge and
// substr simply stops at the end of the log.
std::string FirstError(const std::string& log) {
    size_t at = log.find("ERROR: ");
    if (at == std::string::npos) return log.substr(0, 300);
    return log.substr(at, log.find('\n', at) - at);
}

// Divides the seed range into blocks of jobs and lets worker threads draw them until none are
// left. Each block runs as one batch through the program, is judged job by job, and adds its
// verdicts to the shared tally.
class Fuzz {
public:
    Fuzz(uint64_t first, uint64_t count) : first_(first), count_(count) {}

    void Run() {
        // hardware_concurrency may return 0 when the number is unknown, so the default is kept
        // between 1 and 8.
        unsigned threads = static_cast<unsigned>(
            EnvNumber("FERROW_FUZZ_THREADS", std::max(1u, std::min(8u, std::thread::hardware_concurrency()))));
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; t++) {
            workers.emplace_back([this] {
                // The atomic increment gives each block to exactly one worker. With 450 jobs,
                // blocks 0, 1 and 2 start at 0, 200 and 400 and are run; block 3 would start at
                // 600, so the worker that draws it stops.
                for (uint64_t block; (block = nextBlock_++) * BlockSize < count_;) RunBlock(block);
            });
        }
        for (std::thread& worker : workers) worker.join();
    }

    // Hands out the tally without locking, so it may be read only after Run has joined the
    // workers.
    Tally& Result() { return tally_; }

private:
    static constexpr uint64_t BlockSize = 200;

    void RunBlock(uint64_t block) {
        TempDir dir;
        std::vector<FuzzJob> jobs;
        Json list = Json::array();
        // The last block is cut at the count: with 450 jobs, block 2 covers indices 400 to 449.
        for (uint64_t i = block * BlockSize; i < std::min(count_, (block + 1) * BlockSize); i++) {
            // All workers call Make on the one shared generator without a lock, so it must stay
            // usable from several threads at once.
            jobs.push_back(programs_.Make(first_ + i));
            // This reference is valid only until the next push_back, which may move the vector's
            // elements.
            FuzzJob& job = jobs.back();
            Json entry = job.Job;
            entry["key"] = Key(job);
            entry["code"] = dir.Write(Key(job) + ".bin", std::string(job.Code.begin(), job.Code.end()));
            entry["stage"] = FuzzPrograms::StageName(job.Stage);
            list.push_back(entry);
        }
        std::map<std::string, std::string> failures;
        std::map<std::string, std::string> crashes;
        // A batch that ends abnormally is run again from the job after the one it stopped at.
        for (size_t from = 0; from < jobs.size();) {
            // jobs and list are filled in step, so the same index cuts both. The output directory
            // is kept between reruns, and answers already given still count.
            Json rest(list.begin() + static_cast<std::ptrdiff_t>(from), list.end());
            ProgramRun run({dir.Write("jobs.json", rest.dump()), dir / "out"});
            int status = run.Finish(BremXlateSanitized() ? 1800000 : 600000);
            std::map<std::string, std::string> found = FailuresOf(run.Stderr());
            failures.insert(found.begin(), found.end());
            // Status 0 and 1 both mean the batch ran to its end, 1 being the case with failed
            // jobs. Anything else is treated as a crash.
            if (status == 0 || status == 1) break;
            // Skips each job that has an error line or a result file; the first with neither is
            // blamed. If jobs 0 to 41 were answered, job 42 is recorded as the crash and the next
            // run starts at 43.
            while (from < jobs.size() && (failures.count(Key(jobs[from])) ||
                                          std::filesystem::exists(dir / ("out/" + Key(jobs[from]) + ".res.json")))) {
                from++;
            }
            // False when all jobs were answered before the abnormal end; then no job is blamed and
            // the loop finishes.
            if (from < jobs.size()) {
                crashes[Key(jobs[from])] =
                    "brem_xlate ended with status " + std::to_string(status) + ": " + run.Stderr().substr(0, 300);
            }
            // Steps over the blamed job, so each rerun is shorter and the loop must end.
            from++;
        }
        static const bool glslTools = Ferrow::Tests::GlslToolsAvailable();
        uint64_t glslEvery = glslTools ? EnvNumber("FERROW_FUZZ_GLSL_EVERY", BremXlateSanitized() ? 256 : 64) : 0;
        for (const FuzzJob& job : jobs) {
            Check(job, dir, failures, crashes);
            // Zero is tested first because it would be a division by zero. Choosing by seed and
            // not by position means that rerunning a single seed with the same setting picks the
            // same jobs: with 64, seeds 0, 64, 128 and so on.
            if (glslEvery != 0 && job.Seed % glslEvery == 0) CheckGlsl(job);
        }
    }

    void Check(const FuzzJob& job, const TempDir& dir, const std::map<std::string, std::string>& failures,
               const std::map<std::string, std::string>& crashes) {
        std::string key = Key(job);
        std::optional<std::string> invalid;
        std::string channel, refusal;
        // A crash outranks the other outcomes, then comes a reported failure; only a job with
        // neither is expected to have a module.
        if (auto crash = crashes.find(key); crash != crashes.end()) {
            channel = "crash";
            invalid = crash->second;
        } else if (auto failure = failures.find(key); failure != failures.end()) {
            if (auto reason = RefusalOf(failure->second)) {
                refusal = *reason;
            } else {
                channel = "failure";
                invalid = failure->second;
            }
        } else {
            std::string bytes = TempDir::Read(dir / ("out/" + key + ".spv"));
            std::vector<uint32_t> words(bytes.size() / 4);
            // An empty vector may return a null pointer, which memcpy must not be given even for
            // zero bytes.
            if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
            SpirvTools::Validation validation = SpirvTools::ValidateInProcess(words);
            if (bytes.empty() || !validation.valid) {
                channel = "spirv-val";
                invalid = bytes.empty() ? "no module and no failure" : validation.messages;
            }
        }
        // Taken only after the validator has finished, so workers wait for each other just for the
        // counting.
        std::lock_guard<std::mutex> guard(tally_.Lock);
        tally_.Jobs++;
        if (invalid) {
            tally_.Find(job, channel, *invalid);
        } else if (!refusal.empty()) {
            tally_.Refused++;
            tally_.RefusedBy[refusal]++;
        } else {
            tally_.Ok++;
        }
    }

    // Judges the same job a second time through the GLSL back end, independently of its SPIR-V
    // verdict. Refusals are recognised by the same table.
    void CheckGlsl(const FuzzJob& job) {
        auto [text, error] = TranslateGlsl(job);
        std::optional<std::string> invalid;
        std::string channel = "glsl failure";
        bool refused = false;
        if (!text) {
            refused = RefusalOf(error).has_value();
            if (!refused) invalid = error;
        } else {
            Ferrow::Tests::GlslCompileResult compiled =
                Ferrow::Tests::CompileGlsl(*text, Ferrow::Tests::GlslStageExtension(job.Stage));
            if (!compiled.Ok) {
                channel = "glslang";
                invalid = FirstError(compiled.Log);
                // The rejected text is stored as the seed plus the stage's extension, so a kept
                // file leads straight back to its job.
                if (const char* keep = std::getenv("FERROW_FUZZ_GLSL_KEEP")) {
                    std::string name = std::to_string(job.Seed) + "." + Ferrow::Tests::GlslStageExtension(job.Stage);
                    std::ofstream(std::filesystem::path(keep) / name) << *text;
                }
            }
        }
        std::lock_guard<std::mutex> guard(tally_.Lock);
        tally_.GlslJobs++;
        if (invalid) {
            // The tally has no separate counter for these; they are GlslJobs less GlslOk and
            // GlslRefused.
            tally_.Find(job, channel, *invalid);
        } else if (refused) {
            tally_.GlslRefused++;
        } else {
            tally_.GlslOk++;
        }
    }

    FuzzPrograms programs_;
    uint64_t first_, count_;
    std::atomic<uint64_t> nextBlock_{0};
    Tally tally_;
};

// Gives a list such as " (crash 1, failure 2)", sorted by name as the map is, or nothing at all
// when there are no counts.
std::string Counts(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [name, count] : counts) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return text.empty() ? "" : " (" + text + ")";
}

TEST(ValidityFuzzTest, EveryJobIsAValidModuleOrARefusal) {
    // Eight sweeps of every form in every stage; one under the sanitizers.
    uint64_t first = 0, count = FuzzPrograms().SweepSeeds() * (BremXlateSanitized() ? 1 : 8);
    // Replaces the default range: "500:200" runs seeds 500 to 699, and "500" without a colon runs
    // that seed alone.
    if (const char* seeds = std::getenv("FERROW_FUZZ_SEEDS")) {
        first = std::strtoull(seeds, nullptr, 10);
        const char* colon = std::strchr(seeds, ':');
        count = colon ? std::strtoull(colon + 1, nullptr, 10) : 1;
    }
    Fuzz fuzz(first, count);
    fuzz.Run();
    Tally& t = fuzz.Result();
    std::printf(
        "validity fuzz, seeds %llu:%llu: %d jobs: ok %d, refused %d%s, invalid %d%s; GLSL: %d jobs, ok %d, "
        "refused %d\n",
        static_cast<unsigned long long>(first), static_cast<unsigned long long>(count), t.Jobs, t.Ok, t.Refused,
        Counts(t.RefusedBy).c_str(), t.Invalid, Counts(t.InvalidBy).c_str(), t.GlslJobs, t.GlslOk, t.GlslRefused);
    // Crashed and refused jobs are counted as well, so a difference means that some job was never
    // judged.
    EXPECT_EQ(t.Jobs, static_cast<int>(count));
    // One test failure per signature, not per job, with the seed to set for running its first
    // example alone.
    for (const auto& [signature, f] : t.Findings) {
        std::string where;
        for (const auto& [name, n] : f.Where) where += " " + name + (n > 1 ? " x" + std::to_string(n) : "");
        ADD_FAILURE() << signature << "\n  " << f.Count << " jobs:" << where << "\n  first: seed " << f.Seed
                      << " (FERROW_FUZZ_SEEDS=" << f.Seed << ":1), " << f.Origin << "\n  " << f.Message;
    }
}

// A pattern that another takes whole would never be swept.
TEST(ValidityFuzzTest, EveryRegistrationHasRandomEncodings) {
    // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
    // entries concerned.
    EXPECT_EQ(FuzzPrograms().Unreachable(), std::vector<std::string>{});
}

} // namespace
