// The program through its process boundary when the input, the output or a job is hostile:
// unreadable streams, a request line without end, huge shader files, answers that cannot be
// delivered, recursive calls and workgroups no device runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics.Shader/Decoders/Decoder.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/LsSize2.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Translation/Ssa.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::BremXlatePath;
using BremXlateTests::BremXlateSanitized;
using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::Decoders::Decoder;
using Ferrow::Graphics::Shader::Decoders::IComp;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Graphics::Shader::Decoders::LsSize2;
using Ferrow::Graphics::Shader::Decoders::PT;
using Ferrow::Graphics::Shader::Decoders::RZ;
using Ferrow::Graphics::Shader::Translation::Ssa;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using QeltXlate::Json;

const std::string ExamplesDir = std::string(FERROW_SOURCE_DIR) + "/examples";
constexpr long CapKib = static_cast<long>(QeltXlate::Files::MaxShaderFileSize / 1024);

Json ComputeJob(const std::string& key, const std::string& code) {
    return {{"key", key}, {"code", code}, {"stage", "cs"}, {"local", {4, 1, 1}}};
}

std::string Request(const Json& job, const std::string& out) { return Json{{"job", job}, {"out", out}}.dump() + "\n"; }

std::string WriteCode(const TempDir& dir, const std::string& name, const MaxwellAssembler& a) {
    std::vector<uint8_t> bytes = a.FinishBytes();
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

void ExpectValidModule(const std::string& file) {
    std::string bytes = TempDir::Read(file);
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    SpirvTools::Validation validation = SpirvTools::Validate(words);
    EXPECT_TRUE(validation.valid) << file << ": " << validation.messages;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// What the program costs answering a trivial request: sanitizers and the C++ runtime take their share.
long BaselineRssKib() {
    ProgramRun idle({"--serve"});
    idle.Write("x\n");
    EXPECT_TRUE(idle.ReadLine().has_value());
    long peak = idle.PeakRssKib();
    EXPECT_GT(peak, 0);
    EXPECT_EQ(idle.Finish(), 0);
    return peak;
}

TEST(ServeInputTest, UnreadableInputEndsWithAMessageAndStatusTwo) {
    TempDir dir;
    const struct {
        const char* name;
        ProgramRun::Redirect input;
        const char* reason;
    } cases[] = {
        {"closed", {0, std::nullopt}, "Bad file descriptor"},
        {"a directory", {0, dir.Path().string(), O_RDONLY}, "Is a directory"},
    };
    for (const auto& c : cases) {
        ProgramRun run({"--serve"}, {}, {c.input});
        EXPECT_EQ(run.Finish(), 2) << c.name;
        EXPECT_EQ(run.Stdout(), "") << c.name;
        EXPECT_EQ(run.Stderr(), std::string("无法读取标准输入：") + c.reason + "\n") << c.name;
    }
}

// The line is skipped as it streams by: the program's memory stays far below its length.
TEST(ServeInputTest, OverlongLineIsAnsweredAndSkippedWithoutBeingHeld) {
    TempDir dir;
    constexpr size_t Limit = 1024 * 1024;
    long baseline = BaselineRssKib();
    ProgramRun run({"--serve"});
    std::string limitLine(Limit, ' ');
    limitLine.replace(0, 1, "[");
    limitLine.replace(Limit - 1, 1, "]");
    run.Write(limitLine + "\n");
    EXPECT_TRUE(StartsWith(run.ReadLine().value_or(""), "fail ? InvalidCastException: ")) << "a line at the limit";

    const std::string tooLong =
        "fail ? FormatException: The request line is longer than 1048576 bytes; it was skipped.";
    std::string chunk(1024 * 1024, 'x');
    for (int i = 0; i < 48; i++) run.Write(chunk);
    run.Write("\r\n");
    EXPECT_EQ(run.ReadLine(), tooLong);
    run.Write(limitLine + "x\n");
    EXPECT_EQ(run.ReadLine(), tooLong) << "one byte over the limit";

    // The program goes on with the next line, and a last line without end is answered too.
    Json job = ComputeJob("after", ExamplesDir + "/exit.bin");
    run.Write(Request(job, dir / "out"));
    EXPECT_EQ(run.ReadLine(), "ok after");
    // The peak is read before the input ends, while the program still runs.
    run.Write(chunk + chunk + "\n");
    EXPECT_EQ(run.ReadLine(), tooLong);
    EXPECT_LT(run.PeakRssKib() - baseline, 16 * 1024) << "48 MiB of line must not be held";
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Stderr(), "");
}

TEST(ServeInputTest, AnswersEchoAtMostTheLongestKeyAFileCanHave) {
    TempDir dir;
    ProgramRun run({"--serve"});
    std::string key(100000, 'k');
    run.Write(Request(ComputeJob(key, ExamplesDir + "/exit.bin"), dir / "out"));
    std::string answer = run.ReadLine().value_or("");
    EXPECT_EQ(answer, "fail " + std::string(246, 'k') +
                          "... ArgumentException: The job key is 100000 bytes long; output file names allow at most "
                          "246. (Parameter 'key')");
    // The longest key that fits names its files; a character is never cut in half.
    std::string longest(246, 'a');
    run.Write(Request(ComputeJob(longest, ExamplesDir + "/exit.bin"), dir / "out"));
    EXPECT_EQ(run.ReadLine(), "ok " + longest);
    std::string wide;
    for (int i = 0; i < 83; i++) wide += "键";
    run.Write(Request(ComputeJob(wide, ExamplesDir + "/exit.bin"), dir / "out"));
    EXPECT_TRUE(StartsWith(run.ReadLine().value_or(""), "fail " + wide.substr(0, 246) + "... ArgumentException: "));
    // Error texts that quote outside values are cut as well.
    std::string longPath = dir / std::string(100000, 'p');
    run.Write(Request(ComputeJob("p", longPath), dir / "out"));
    std::string quoted = run.ReadLine().value_or("");
    EXPECT_TRUE(StartsWith(quoted, "fail p IOException: Could not open '" + longPath.substr(0, 100))) << quoted;
    EXPECT_EQ(quoted.size(), std::string("fail p ").size() + 4096 + 3);
    EXPECT_TRUE(quoted.ends_with("pp...")) << quoted.substr(quoted.size() - 20);
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / ("out/" + longest + ".res.json")));
}

// A sparse file of 2,000 MiB is refused from its size: nothing of it is read.
TEST(ShaderFileTest, FileOverTheCapIsRefusedBeforeItIsRead) {
    TempDir dir;
    std::string huge = dir.Write("huge.bin", "");
    ASSERT_EQ(::truncate(huge.c_str(), 2000ll * 1024 * 1024), 0);
    long baseline = BaselineRssKib();
    ProgramRun run({"--serve"});
    run.Write(Request(ComputeJob("huge", huge), dir / "out"));
    EXPECT_EQ(run.ReadLine(), "fail huge IOException: The file '" + huge +
                                  "' is too large: 2097152000 bytes, over the limit of 16777216 bytes.");
    long peak = run.PeakRssKib();
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_LT(peak - baseline, 2 * CapKib);
    if (!BremXlateSanitized()) {
        EXPECT_LT(peak, 2 * CapKib);
    }
}

TEST(ShaderFileTest, FileAtTheCapTranslatesAndOneByteMoreDoesNot) {
    TempDir dir;
    std::string exitCode = TempDir::Read(ExamplesDir + "/exit.bin");
    std::string atCap = dir.Write("cap.bin", exitCode);
    ASSERT_EQ(::truncate(atCap.c_str(), static_cast<off_t>(QeltXlate::Files::MaxShaderFileSize)), 0);
    std::string over = dir.Write("over.bin", exitCode);
    ASSERT_EQ(::truncate(over.c_str(), static_cast<off_t>(QeltXlate::Files::MaxShaderFileSize) + 1), 0);
    ProgramRun run({"--serve"});
    run.Write(Request(ComputeJob("cap", atCap), dir / "out"));
    EXPECT_EQ(run.ReadLine(30000), "ok cap");
    ExpectValidModule(dir / "out/cap.spv");
    run.Write(Request(ComputeJob("over", over), dir / "out"));
    EXPECT_EQ(run.ReadLine(), "fail over IOException: The file '" + over +
                                  "' is too large: 16777217 bytes, over the limit of 16777216 bytes.");
    EXPECT_EQ(run.Finish(), 0);
}

// Each of 20,000 blocks asks for the code from its start; that must not copy the rest of the
// file each time (which took a minute and 2 GiB here).
TEST(ShaderFileTest, ManyBlocksCostTheCodeOnce) {
    TempDir dir;
    MaxwellAssembler a;
    for (int i = 0; i < 20000; i++) a.Emit(InstForm::Bra, {{"Pred", 0}, {"Imm24", 0}});
    a.Emit(InstForm::Exit);
    std::string code = WriteCode(dir, "branches.bin", a);
    ProgramRun run({"--serve"});
    Json job = ComputeJob("b", code);
    job["debug"] = false;
    run.Write(Request(job, dir / "out"));
    EXPECT_EQ(run.ReadLine(120000), "ok b");
    if (!BremXlateSanitized()) {
        long baseline = BaselineRssKib();
        EXPECT_LT(run.PeakRssKib() - baseline, 128 * 1024);
    }
    EXPECT_EQ(run.Finish(), 0);
    ExpectValidModule(dir / "out/b.spv");
}

// `instructions` in all: every register of `registers` set, then adds under a predicate (each
// its own block), then a sum of all of them stored, so none is dead. The most memory per
// instruction found: blocks times registers written is what renaming keeps.
MaxwellAssembler PredicatedAdds(int instructions, int registers) {
    MaxwellAssembler a;
    for (int r = 0; r < registers; r++) a.Emit(InstForm::Iadd32i, {{"Rd", r}, {"Ra", RZ}, {"Imm32", r}});
    a.Emit(
        InstForm::IsetpI,
        {{"Pd", 0}, {"Pdn", PT}, {"Ra", 0}, {"Imm20", 10}, {"SrcPred", PT}, {"Signed", 1}, {"Comparison", IComp::Lt}});
    int body = instructions - 2 * registers - 2;
    for (int i = 0; i < body; i++) {
        a.Emit(InstForm::Iadd32i, {{"Pred", 0}, {"Rd", i % registers}, {"Ra", (i + 1) % registers}, {"Imm32", i}});
    }
    for (int r = 1; r < registers; r++) a.Emit(InstForm::IaddR, {{"Rd", 0}, {"Ra", 0}, {"Rb", r}});
    a.Emit(InstForm::Sts, {{"Rd", 0}, {"Ra", RZ}, {"Offset", 0}, {"Size", LsSize2::B32}});
    a.Emit(InstForm::Exit);
    return a;
}

// Code reached from two functions is decoded in each, so the limit counts it twice.
TEST(ShaderSizeTest, ShadersOverTheInstructionLimitFailNamingIt) {
    TempDir dir;
    constexpr int Limit = static_cast<int>(Decoder::MaxInstructions);
    MaxwellAssembler over;
    for (int i = 0; i < Limit; i++) over.Emit(InstForm::Iadd32i, {{"Rd", i % 8}, {"Ra", (i + 1) % 8}, {"Imm32", i}});
    over.Emit(InstForm::Exit);
    MaxwellAssembler shared;
    shared.Emit(InstForm::Cal, {{"Imm24", shared.Label("f")}});
    shared.Emit(InstForm::Cal, {{"Imm24", shared.Label("g")}});
    shared.Emit(InstForm::Exit);
    shared.Bind("f");
    shared.Emit(InstForm::Iadd32i, {{"Rd", 0}, {"Ra", RZ}, {"Imm32", 1}});
    shared.Bind("g");
    for (int i = 0; i < Limit / 2; i++) shared.Emit(InstForm::Iadd32i, {{"Rd", 1}, {"Ra", 1}, {"Imm32", i}});
    shared.Emit(InstForm::Ret);
    ASSERT_LT(shared.Finish().size(), static_cast<size_t>(Limit)) << "the file itself is under the limit";
    const std::string overLimit = "NotSupportedException: The shader decodes to more than " + std::to_string(Limit) +
                                  " instructions, the limit of one shader.";

    const struct {
        std::string key;
        const MaxwellAssembler& code;
    } cases[] = {{"over", over}, {"shared", shared}};
    ProgramRun run({"--serve"});
    for (const auto& c : cases) {
        run.Write(Request(ComputeJob(c.key, WriteCode(dir, c.key + ".bin", c.code)), dir / "out"));
        EXPECT_EQ(run.ReadLine(600000), "fail " + c.key + " " + overLimit);
    }
    run.Write(Request(ComputeJob("e", ExamplesDir + "/exit.bin"), dir / "out"));
    EXPECT_EQ(run.ReadLine(), "ok e");
    EXPECT_EQ(run.Finish(), 0);
}

// The largest shader the limits admit (all the instructions, each in a block of its own, with
// as many registers as the renaming limit allows) translates well under a gigabyte; one that
// writes every register is refused by the renaming limit, before it takes the memory.
TEST(ShaderSizeTest, TheLargestAdmittedShaderStaysWellUnderAGigabyte) {
    TempDir dir;
    constexpr int Limit = static_cast<int>(Decoder::MaxInstructions);
    const std::string refused =
        "blocks writes too many registers: blocks times registers written exceeds the limit of " +
        std::to_string(Ssa::MaxDefEntries) + ".";
    const struct {
        std::string key;
        int registers;
        std::string start;
        std::string end;
    } cases[] = {
        {"largest", 60, "ok largest", ""},
        {"every", 254, "fail every NotSupportedException: A function of ", refused},
    };
    for (const auto& c : cases) {
        ProgramRun run({"--serve"});
        run.Write(Request(ComputeJob(c.key, WriteCode(dir, c.key + ".bin", PredicatedAdds(Limit, c.registers))),
                          dir / "out"));
        std::string answer = run.ReadLine(600000).value_or("");
        EXPECT_TRUE(StartsWith(answer, c.start) && answer.ends_with(c.end)) << answer;
        if (!BremXlateSanitized()) {
            EXPECT_LT(run.PeakRssKib(), 512 * 1024) << c.key;
        }
        EXPECT_EQ(run.Finish(), 0);
    }
    // Validating 16 MB of module takes minutes; its first word says what it is.
    EXPECT_EQ(TempDir::Read(dir / "out/largest.spv").substr(0, 4), "\x03\x02\x23\x07");
    EXPECT_TRUE(std::filesystem::exists(dir / "out/largest.res.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/every.spv"));
}

// Every way an answer can fail to arrive stops the program with a message and status 2.
TEST(OutputFailureTest, ServeStopsWhenAnswersCannotBeDelivered) {
    const struct {
        const char* name;
        std::optional<ProgramRun::Redirect> output;
        const char* reason;
    } cases[] = {
        {"full", ProgramRun::Redirect{1, "/dev/full", O_WRONLY}, "No space left on device"},
        {"closed", ProgramRun::Redirect{1, std::nullopt}, "Bad file descriptor"},
        {"reader gone", std::nullopt, "Broken pipe"},
    };
    for (const auto& c : cases) {
        std::vector<ProgramRun::Redirect> redirects;
        if (c.output) redirects.push_back(*c.output);
        ProgramRun run({"--serve"}, {}, redirects);
        if (!c.output) run.CloseOutput();
        run.Write("not json\n");
        EXPECT_EQ(run.Finish(), 2) << c.name;
        EXPECT_EQ(run.Stderr(), std::string("无法写出应答：") + c.reason + "\n") << c.name;
    }
}

TEST(OutputFailureTest, BatchWhoseSummaryCannotBeWrittenFails) {
    TempDir dir;
    std::string jobs = dir.Write("jobs.json", Json::array({ComputeJob("e", ExamplesDir + "/exit.bin")}).dump());
    ProgramRun run({jobs, dir / "out"}, {}, {{1, "/dev/full", O_WRONLY}});
    EXPECT_EQ(run.Finish(), 2);
    EXPECT_EQ(run.Stderr(), "无法写出结果：No space left on device\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "out/e.spv")) << "the job itself ran";
}

// A call that reaches its own function, directly or through another, fails the job; the
// program goes on serving.
TEST(RecursionTest, CallCyclesFailTheJob) {
    TempDir dir;
    ProgramRun run({"--serve"});
    for (bool direct : {true, false}) {
        MaxwellAssembler a;
        a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}});
        a.Emit(InstForm::Exit);
        a.Bind("f");
        a.Emit(InstForm::Cal, {{"Imm24", a.Label(direct ? "f" : "g")}});
        a.Emit(InstForm::Ret);
        a.Bind("g");
        a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}});
        a.Emit(InstForm::Ret);
        std::string code = WriteCode(dir, direct ? "self.bin" : "mutual.bin", a);
        auto hex = [](uint64_t address) {
            char digits[20];
            snprintf(digits, sizeof digits, "0x%llX", static_cast<unsigned long long>(address));
            return std::string(digits);
        };
        std::string f = hex(a.LabelAddress("f"));
        std::string chain = direct ? f + " -> " + f : f + " -> " + hex(a.LabelAddress("g")) + " -> " + f;
        run.Write(Request(ComputeJob("r", code), dir / "out"));
        EXPECT_EQ(run.ReadLine(), "fail r NotSupportedException: Recursive calls are not supported: " + chain + ".");
    }
    run.Write(Request(ComputeJob("e", ExamplesDir + "/exit.bin"), dir / "out"));
    EXPECT_EQ(run.ReadLine(), "ok e");
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/r.spv"));
}

// A called function that reads global memory through an address its caller computed is not
// traced to a buffer: the job still translates, and its notes say which access found none. The
// same function computing the address itself is traced and leaves no note.
TEST(UntracedAddressTest, GlobalLoadThroughACallersAddressIsNamedInTheNotes) {
    TempDir dir;
    ProgramRun run({"--serve"});
    for (bool inCaller : {true, false}) {
        MaxwellAssembler a;
        auto address = [&] {
            a.Emit(InstForm::IaddC, {{"Rd", 2}, {"Ra", 255}, {"CbufSlot", 0}, {"CbufOffset", 0x44}, {"WriteCC", 1}});
            a.Emit(InstForm::IaddC, {{"Rd", 3}, {"Ra", 255}, {"CbufSlot", 0}, {"CbufOffset", 0x45}, {"X", 1}});
        };
        auto store = [&] {
            a.Emit(InstForm::Stg, {{"Rd", 4}, {"Ra", 2}, {"Offset", 4}, {"Size", LsSize2::B32}, {"E", 1}});
        };
        if (inCaller) address();
        a.Emit(InstForm::Cal, {{"Imm24", a.Label("f")}});
        if (inCaller) store();
        a.Emit(InstForm::Exit);
        a.Bind("f");
        if (!inCaller) address();
        a.Emit(InstForm::Ldg, {{"Rd", 4}, {"Ra", 2}, {"Offset", 0}, {"Size", LsSize2::B32}, {"E", 1}});
        if (!inCaller) store();
        a.Emit(InstForm::Ret);
        std::string key = inCaller ? "caller" : "callee";
        run.Write(Request(ComputeJob(key, WriteCode(dir, key + ".bin", a)), dir / "out"));
        EXPECT_EQ(run.ReadLine(), "ok " + key);
        ExpectValidModule(dir / ("out/" + key + ".spv"));
        Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / ("out/" + key + ".res.json")));
        std::vector<std::string> notes;
        for (const Json& note : result.at("notes")) notes.push_back(note.get<std::string>());
        std::vector<std::string> expected;
        if (inCaller) expected.push_back("Failed to find storage buffer for global memory operation \"Load\".");
        EXPECT_EQ(notes, expected) << key;
    }
    EXPECT_EQ(run.Finish(), 0);
}

TEST(JobLimitsTest, WorkgroupAndSubgroupSizesNoDeviceRunsFailTheJob) {
    TempDir dir;
    // S2R of the lane index asks for the host's subgroup size.
    MaxwellAssembler a;
    a.Emit(InstForm::S2r, {{"Rd", 0}, {"SReg", 0}});
    a.Emit(InstForm::Exit);
    std::string lane = WriteCode(dir, "lane.bin", a);
    const struct {
        Json local;
        Json subgroup;
        const char* answer; // the failure's message, or nothing for success
    } cases[] = {
        {{2147483647, 1, 1}, nullptr, "The workgroup size 2147483647 along x is over the limit of 1024."},
        {{65536, 65536, 65536}, nullptr, "The workgroup size 65536 along x is over the limit of 1024."},
        {{1, 1025, 1}, nullptr, "The workgroup size 1025 along y is over the limit of 1024."},
        {{1, 1, 65}, nullptr, "The workgroup size 65 along z is over the limit of 64."},
        {{32, 32, 2}, nullptr, "The workgroup of 2048 threads is over the limit of 1024."},
        {{1024, 1, 1}, nullptr, nullptr},
        {{1, 1024, 1}, nullptr, nullptr},
        {{16, 1, 64}, nullptr, nullptr},
        {{4, 1, 1}, 0, "The subgroup size 0 is not a power of two from 8 to 128."},
        {{4, 1, 1}, -32, "The subgroup size -32 is not a power of two from 8 to 128."},
        {{4, 1, 1}, 48, "The subgroup size 48 is not a power of two from 8 to 128."},
        {{4, 1, 1}, 4, "The subgroup size 4 is not a power of two from 8 to 128."},
        {{4, 1, 1}, 256, "The subgroup size 256 is not a power of two from 8 to 128."},
        {{4, 1, 1}, 8, nullptr},
        {{4, 1, 1}, 128, nullptr},
    };
    ProgramRun run({"--serve"});
    for (const auto& c : cases) {
        Json job = ComputeJob("j", lane);
        job["local"] = c.local;
        if (!c.subgroup.is_null()) job["subgroup"] = c.subgroup;
        run.Write(Request(job, dir / "out"));
        std::string parameter = c.subgroup.is_null() ? "local" : "subgroup";
        std::string expected = "ok j";
        if (c.answer) {
            expected =
                "fail j ArgumentOutOfRangeException: " + std::string(c.answer) + " (Parameter '" + parameter + "')";
        }
        EXPECT_EQ(run.ReadLine(), expected) << job.dump();
        if (!c.answer) {
            ExpectValidModule(dir / "out/j.spv");
            std::filesystem::remove(dir / "out/j.spv");
        }
    }
    EXPECT_EQ(run.Finish(), 0);
}

// Failures that used to be reported as something else name what went wrong.
TEST(MessagesTest, FailuresSayWhatFailed) {
    TempDir dir;
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    std::string plainFile = dir.Write("plain", "");
    std::string exitCode = ExamplesDir + "/exit.bin";
    Json huge = ComputeJob("n", exitCode);
    huge["local"] = Json::parse("[100000000000000000000000, 1, 1]");
    Json exponent = ComputeJob("n", exitCode);
    exponent["local"] = Json::parse("[1e1, 1, 1]");
    const struct {
        std::string request;
        std::string answer;
    } cases[] = {
        {Request(ComputeJob("d", exitCode), dir / "dangling"),
         "fail d IOException: Could not create the directory '" + dir / "dangling" + "': '" + dir / "dangling" +
             "' is a symbolic link to '" + dir / "nowhere" + "', which does not exist."},
        {Request(ComputeJob("d", exitCode), dir / "dangling/sub"),
         "fail d IOException: Could not create the directory '" + dir / "dangling/sub" + "': '" + dir / "dangling" +
             "' is a symbolic link to '" + dir / "nowhere" + "', which does not exist."},
        {Request(ComputeJob("p", exitCode), plainFile), "fail p IOException: Could not create the directory '" +
                                                            plainFile + "': '" + plainFile +
                                                            "' exists and is not a directory."},
        {Request(huge, dir / "out"),
         "fail n OverflowException: The JSON value of \"local\" is too large or too small for a 32-bit integer."},
        {Request(exponent, dir / "out"),
         "fail n FormatException: The JSON value of \"local\" is not an integer: it has a fraction or an exponent."},
    };
    ProgramRun run({"--serve"});
    for (const auto& c : cases) {
        run.Write(c.request);
        EXPECT_EQ(run.ReadLine(), c.answer);
    }
    EXPECT_EQ(run.Finish(), 0);
}

// A read-only output folder: the answer names the write that failed. The folder is made
// read-only in a mount namespace of its own, which needs the privilege to create one.
TEST(MessagesTest, ReadOnlyOutputFolderNamesTheFailedWrite) {
    TempDir dir;
    std::filesystem::create_directory(dir / "ro");
    std::string request = Request(ComputeJob("e", ExamplesDir + "/exit.bin"), dir / "ro");
    std::string requestFile = dir.Write("request", request);
    std::string folder = dir / "ro";
    std::string command = "unshare -m --propagation private sh -c 'mount --bind " + folder + " " + folder +
                          " && mount -o remount,bind,ro " + folder + " && echo mounted && " + BremXlatePath() +
                          " --serve < " + requestFile + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    if (!StartsWith(output, "mounted\n")) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(output, "mounted\nfail e IOException: Could not create '" + folder + "/e.spv': Read-only file system.\n");
}

} // namespace
