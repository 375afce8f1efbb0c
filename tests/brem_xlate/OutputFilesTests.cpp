// The output folder as others share it, through the program's process boundary: links planted
// under the names it writes through, two runs writing one key, runs killed while writing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "ProgramRun.h"
#include "Support/SpirvTools.h"
#include "TempDir.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using Ferrow::Graphics::Shader::Decoders::InstForm;
using Ferrow::Tests::SpirvTools;
using Maxwell::Assembler::MaxwellAssembler;
using QeltXlate::Json;

const std::string ExamplesDir = std::string(FERROW_SOURCE_DIR) + "/examples";
const std::string LockName(QeltXlate::Files::LockFileName);

Json ExitJob(const std::string& key) {
    return {{"key", key}, {"code", ExamplesDir + "/exit.bin"}, {"stage", "cs"}, {"local", {4, 1, 1}}};
}

// A job of an example shader that reads a texture and writes an image.
Json TextureJob(const std::string& key, const std::string& example) {
    return {{"key", key},
            {"code", ExamplesDir + "/" + example},
            {"stage", "cs"},
            {"local", {8, 8, 1}},
            {"tex", {{"0", {{"type", "2d"}}}}},
            {"img", {{"0", {{"type", "2d"}, {"fmt", "R32Float"}}}}}};
}

std::string Request(const Json& job, const std::string& out) { return Json{{"job", job}, {"out", out}}.dump() + "\n"; }

std::string WriteCode(const TempDir& dir, const std::string& name, const MaxwellAssembler& a) {
    std::vector<uint8_t> bytes = a.FinishBytes();
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

bool IsLink(const std::string& path) { return std::filesystem::is_symlink(std::filesystem::symlink_status(path)); }

bool IsTemporaryName(const std::string& name) { return name.rfind(".brem_xlate-", 0) == 0 && name.ends_with(".tmp"); }

// The id of a process that has ended.
pid_t EndedProcess() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A module and its result, as one translation wrote them.
using Pair = std::pair<std::string, std::string>;

Pair ReadPair(const std::string& out, const std::string& key) {
    return {TempDir::Read(out + "/" + key + ".spv"), TempDir::Read(out + "/" + key + ".res.json")};
}

// The names a run of process `pid` gave its temporaries before they were made unpredictable,
// each planted as a link: to a file that must keep its contents, or to one that must not appear.
TEST(PlantedLinkTest, NoNameAnOldRunWouldHaveUsedIsWrittenThrough) {
    TempDir dir;
    std::string victim = dir.Write("victim.txt", "precious data");
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> keys = {"a", "b", "c", "d", "e", "f", "g", "h"};
    {
        ProgramRun clean({"--serve"});
        for (const std::string& key : keys) {
            clean.Write(Request(TextureJob(key, "sample.bin"), dir / "clean"));
            EXPECT_EQ(clean.ReadLine(), "ok " + key);
        }
        EXPECT_EQ(clean.Finish(), 0);
    }

    ProgramRun run({"--serve"});
    std::vector<std::pair<std::string, std::string>> links;
    for (int n = 0; n < 64; n++) {
        std::string link = dir / ("out/.brem_xlate-" + std::to_string(run.Pid()) + "-" + std::to_string(n) + ".tmp");
        std::string target = n % 2 == 0 ? victim : dir / ("created-" + std::to_string(n));
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        links.emplace_back(link, target);
    }
    for (const std::string& key : keys) {
        run.Write(Request(TextureJob(key, "sample.bin"), dir / "out"));
        EXPECT_EQ(run.ReadLine(), "ok " + key);
    }
    EXPECT_EQ(run.Finish(), 0);

    EXPECT_EQ(TempDir::Read(victim), "precious data");
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"victim.txt", "clean", "out"})) << "no link target was created";
    for (const auto& [link, target] : links) {
        ASSERT_TRUE(IsLink(link)) << link;
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), target);
    }
    for (const std::string& key : keys) {
        for (const char* extension : {".spv", ".res.json"}) {
            std::string output = dir / ("out/" + key + extension);
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(output))) << output;
            EXPECT_EQ(TempDir::Read(output), TempDir::Read(dir / ("clean/" + key + extension))) << output;
        }
    }
    EXPECT_EQ(dir.Entries("out").size(), links.size() + 2 * keys.size() + 1) << "the links, the pairs, the lock";
}

// A link under the lock file's name is refused, not followed; the job fails and leaves no
// temporary behind.
TEST(PlantedLinkTest, LinkUnderTheLockNameFailsTheJob) {
    TempDir dir;
    std::string victim = dir.Write("victim.txt", "precious data");
    std::filesystem::create_directory(dir / "out");
    std::string lock = dir / ("out/" + LockName);
    for (const std::string& target : {victim, dir / "absent"}) {
        std::filesystem::remove(lock);
        ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);
        ProgramRun run({"--serve"});
        run.Write(Request(ExitJob("k"), dir / "out"));
        EXPECT_EQ(run.ReadLine(), "fail k IOException: Could not open the lock file '" + lock +
                                      "': Too many levels of symbolic links.");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_EQ(dir.Entries("out"), std::set<std::string>{LockName}) << target;
        EXPECT_EQ(std::filesystem::read_symlink(lock).string(), target);
    }
    EXPECT_EQ(TempDir::Read(victim), "precious data");
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

// Outputs get 0644 less the umask, as they always had; the temporaries they were written under
// do not leave their owner-only or other permissions behind.
TEST(OutputPermissionsTest, OutputsFollowTheUmask) {
    TempDir dir;
    for (mode_t mask : {0022, 0027, 0077, 0002, 0000}) {
        std::string out = dir / ("out" + std::to_string(mask));
        mode_t old = ::umask(mask);
        ProgramRun run({"--serve"});
        ::umask(old);
        run.Write(Request(ExitJob("k"), out));
        EXPECT_EQ(run.ReadLine(), "ok k");
        EXPECT_EQ(run.Finish(), 0);
        for (const char* name : {"/k.spv", "/k.res.json"}) {
            struct stat info {};
            ASSERT_EQ(::stat((out + name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0644u & ~mask) << name << " umask " << std::oct << mask;
        }
    }
}

// Two servers write one key into one folder at the same moment, again and again: whenever both
// have answered, the module and the result come from the same translation.
TEST(SharedFolderTest, TwoRunsWritingOneKeyLeaveAPairOfOneTranslation) {
    TempDir dir;
    // Of like cost, so the two runs reach their writes together; both files tell them apart.
    const Json jobs[2] = {TextureJob("k", "sample.bin"), TextureJob("k", "fetch.bin")};
    Pair alone[2];
    for (int i = 0; i < 2; i++) {
        std::string out = dir / ("alone" + std::to_string(i));
        ProgramRun run({"--serve"});
        run.Write(Request(jobs[i], out));
        ASSERT_EQ(run.ReadLine(), "ok k");
        EXPECT_EQ(run.Finish(), 0);
        alone[i] = ReadPair(out, "k");
        std::vector<uint32_t> words(alone[i].first.size() / 4);
        std::memcpy(words.data(), alone[i].first.data(), words.size() * 4);
        SpirvTools::Validation validation = SpirvTools::Validate(words);
        EXPECT_TRUE(validation.valid) << validation.messages;
    }
    ASSERT_TRUE(alone[0].first != alone[1].first && alone[0].second != alone[1].second);

    constexpr int Trials = 1000;
    std::string out = dir / "shared";
    ProgramRun first({"--serve"});
    ProgramRun second({"--serve"});
    int mismatched = 0;
    int seen[2] = {0, 0};
    for (int trial = 0; trial < Trials; trial++) {
        // Each takes the lead in turn.
        std::string requests[2] = {Request(jobs[0], out), Request(jobs[1], out)};
        ProgramRun& lead = trial % 2 == 0 ? first : second;
        ProgramRun& other = trial % 2 == 0 ? second : first;
        lead.Write(requests[trial % 2]);
        other.Write(requests[1 - trial % 2]);
        ASSERT_EQ(lead.ReadLine(), "ok k");
        ASSERT_EQ(other.ReadLine(), "ok k");
        Pair pair = ReadPair(out, "k");
        if (pair == alone[0]) {
            seen[0]++;
        } else if (pair == alone[1]) {
            seen[1]++;
        } else {
            mismatched++;
        }
    }
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(mismatched, 0) << "of " << Trials << " trials";
    EXPECT_EQ(seen[0] + seen[1] + mismatched, Trials);
    EXPECT_EQ(dir.Entries("shared"), (std::set<std::string>{"k.spv", "k.res.json", LockName}));
}

// Leftovers of runs that are gone are removed from the folder a run writes into; everything
// else there stays, whatever its name looks like.
TEST(StaleTemporaryTest, OnlyRegularFilesOfEndedRunsAreRemoved) {
    TempDir dir;
    std::string victim = dir.Write("victim.txt", "precious data");
    std::string out = dir / "out";
    std::filesystem::create_directory(out);
    std::string ended = std::to_string(EndedProcess());
    std::string living = std::to_string(::getpid());
    auto file = [&](const std::string& name) { dir.Write("out/" + name, "left"); };
    auto link = [&](const std::string& name, const std::string& target) {
        ASSERT_EQ(::symlink(target.c_str(), (out + "/" + name).c_str()), 0);
    };

    const std::vector<std::string> removed = {
        ".brem_xlate-" + ended + "-0123456789abcdef.tmp",
        ".brem_xlate-" + ended + "-7.tmp",
    };
    for (const std::string& name : removed) file(name);
    const std::vector<std::string> nearMisses = {
        ".brem_xlate-" + living + "-0123456789abcdef.tmp",
        "brem_xlate-" + ended + "-1.tmp",
        ".brem_xlate-" + ended + "-1.tmp.spv",
        ".brem_xlate-" + ended + "-1.TMP",
        ".brem_xlate-" + ended + "-ABCDEF.tmp",
        ".brem_xlate-" + ended + "-.tmp",
        ".brem_xlate-" + ended + "-0123456789abcdef0.tmp",
        ".brem_xlate-" + ended + "-1-2.tmp",
        ".brem_xlate-" + ended + ".tmp",
        ".brem_xlate--1.tmp",
        ".brem_xlate-0-1.tmp",
        ".brem_xlate-+" + ended + "-1.tmp",
        ".brem_xlate-99999999999-1.tmp",
        ".brem_xlate-" + ended + "-1.tmp~",
    };
    for (const std::string& name : nearMisses) file(name);
    std::string linkToVictim = ".brem_xlate-" + ended + "-1111111111111111.tmp";
    std::string danglingLink = ".brem_xlate-" + ended + "-2222222222222222.tmp";
    std::string folder = ".brem_xlate-" + ended + "-3333333333333333.tmp";
    std::string fifo = ".brem_xlate-" + ended + "-4444444444444444.tmp";
    link(linkToVictim, victim);
    link(danglingLink, dir / "absent");
    std::filesystem::create_directory(out + "/" + folder);
    ASSERT_EQ(::mkfifo((out + "/" + fifo).c_str(), 0644), 0);

    std::string jobs = dir.Write("jobs.json", Json::array({ExitJob("k")}).dump());
    ProgramRun run({jobs, out});
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Stdout(), "翻译 1 成功，0 失败\n");

    std::set<std::string> expected = {"k.spv", "k.res.json", LockName, linkToVictim, danglingLink, folder, fifo};
    expected.insert(nearMisses.begin(), nearMisses.end());
    EXPECT_EQ(dir.Entries("out"), expected);
    EXPECT_EQ(TempDir::Read(victim), "precious data");
    EXPECT_TRUE(IsLink(out + "/" + linkToVictim));
    EXPECT_TRUE(IsLink(out + "/" + danglingLink));
}

// A run killed while it writes leaves its temporary; the next run into the folder removes it.
TEST(StaleTemporaryTest, TemporaryOfAKilledRunIsRemovedByTheNext) {
    TempDir dir;
    MaxwellAssembler a;
    for (int i = 0; i < 30000; i++) {
        a.Emit(InstForm::Iadd32i, {{"Rd", i % 200}, {"Ra", (i + 1) % 200}, {"Imm32", i}});
    }
    a.Emit(InstForm::Exit);
    Json big = ExitJob("big");
    big["code"] = WriteCode(dir, "big.bin", a);
    std::string out = dir / "out";

    // The temporary exists only while the module is written: watch for it and kill the run then.
    std::string left;
    std::string killed;
    for (int attempt = 0; attempt < 40 && left.empty(); attempt++) {
        ProgramRun run({"--serve"});
        killed = std::to_string(run.Pid());
        run.Write(Request(big, out));
        while (left.empty() && run.Stdout().empty()) {
            if (DIR* folder = ::opendir(out.c_str())) {
                while (const dirent* entry = ::readdir(folder)) {
                    if (!IsTemporaryName(entry->d_name)) continue;
                    ::kill(run.Pid(), SIGKILL);
                    left = entry->d_name;
                    break;
                }
                ::closedir(folder);
            }
            if (left.empty()) run.ReadLine(0);
        }
        run.Finish();
        if (!left.empty() && !std::filesystem::exists(out + "/" + left)) left.clear(); // renamed just before the kill
    }
    ASSERT_FALSE(left.empty()) << "no run was caught writing";
    // Named after the process, with a part no one can guess ahead.
    std::string prefix = ".brem_xlate-" + killed + "-";
    ASSERT_EQ(left.rfind(prefix, 0), 0u) << left;
    std::string random = left.substr(prefix.size(), left.size() - prefix.size() - 4);
    EXPECT_EQ(random.size(), 16u) << left;
    EXPECT_EQ(random.find_first_not_of("0123456789abcdef"), std::string::npos) << left;

    ProgramRun next({"--serve"});
    next.Write(Request(ExitJob("k"), out));
    EXPECT_EQ(next.ReadLine(), "ok k");
    EXPECT_EQ(next.Finish(), 0);
    for (const std::string& name : dir.Entries("out")) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

} // namespace
