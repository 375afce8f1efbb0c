#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "TempDir.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using QeltXlate::Json;

std::string Request(const Json& job, const Json& out) {
    Json request = {{"job", job}};
    if (!out.is_null()) request["out"] = out;
    return request.dump();
}

bool StartsWith(const std::optional<std::string>& line, const std::string& prefix) {
    return line && line->rfind(prefix, 0) == 0;
}

// Each request is answered before the next one is sent, as a driving process would.
TEST(ServeTest, AnswersEachRequestLineByLine) {
    TempDir dir;
    std::string out = dir / "a/b/out";
    ProgramRun run({"--serve"});

    run.Write("\n\r\n");
    run.Write("not json\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? FormatException: JSON parse error")) << "empty lines get no answer";

    run.Write(Request({{"key", "a"}, {"code", dir / "missing.bin"}}, out) + "\n");
    EXPECT_EQ(run.ReadLine(), "fail a FileNotFoundException: Could not find file '" + dir / "missing.bin" + "'.");
    EXPECT_TRUE(std::filesystem::is_directory(out)) << "the out folder is made before the job runs";

    run.Write(Request({{"key", "a"}, {"code", "x"}}, nullptr) + "\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail a ArgumentNullException: "));

    run.Write(Request({{"key", nullptr}, {"code", dir / "missing.bin"}}, out) + "\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail  FileNotFoundException: ")) << "a null key prints as nothing";

    run.Write(Request({{"key", "../evil"}, {"code", "x"}}, out) + "\n");
    EXPECT_EQ(run.ReadLine(), "fail ../evil ArgumentException: The job key contains \"/\". (Parameter 'key')");

    run.Write(Request({{"key", "two\nlines"}, {"code", "x"}}, out) + "\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? ArgumentException: The job key contains a control character."));

    run.Write(Request({{"key", 5}}, out) + "\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? InvalidOperationException: "));

    run.Write(Request(Json::array(), out) + "\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? InvalidCastException: "));
    run.Write("{\"out\": \"x\"}\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? InvalidCastException: "));
    run.Write("[1]\n");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? InvalidCastException: "));

    // A lone CR ends the line at once; the driver does not send anything after it.
    run.Write("{}\r");
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail ? InvalidCastException: "));
    run.Write("\n{\"job\": {\"key\": \"z\"}, \"out\": \"" + out + "\"}");
    run.CloseInput();
    EXPECT_TRUE(StartsWith(run.ReadLine(), "fail z ArgumentNullException: ")) << "a last line without line end";
    EXPECT_EQ(run.ReadLine(), std::nullopt);
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_TRUE(dir.Entries("a/b/out").empty());
}

TEST(ServeTest, EndOfInputRightAwayExitsCleanly) {
    ProgramRun run({"--serve"});
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Stdout(), "");
    EXPECT_EQ(run.Stderr(), "");
}

TEST(ServeTest, StackTracesOnlyForJobFailuresWhenAsked) {
    TempDir dir;
    std::string missing = Request({{"key", "a"}, {"code", dir / "missing.bin"}}, dir / "out") + "\n";
    {
        ProgramRun run({"--serve"}, {"QVRN_STACK=1"});
        run.Write("garbage\n" + missing);
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_EQ(run.Stderr().rfind("FileNotFoundException: Could not find file", 0), 0u) << run.Stderr();
        EXPECT_NE(run.Stderr().find("\n   at "), std::string::npos) << run.Stderr();
        EXPECT_EQ(run.Stderr().find("FormatException"), std::string::npos) << "no trace for a request failure";
        EXPECT_EQ(run.Stdout().find("   at"), std::string::npos);
    }
    {
        ProgramRun run({"--serve"});
        run.Write(missing);
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_EQ(run.Stderr(), "");
    }
}

// One server translates job after job in the same reused memory: nothing of a job, finished or
// failed part way, may show in the next one's answer or files.
TEST(ServeTest, JobsInOneRunMatchEachAlone) {
    TempDir dir;
    const std::string examples = std::string(FERROW_SOURCE_DIR) + "/examples/";
    Json jobs = QeltXlate::JsonRead::Parse(TempDir::Read(examples + "jobs.json"));
    for (Json& job : jobs) job["code"] = std::string(FERROW_SOURCE_DIR) + "/" + job["code"].get<std::string>();
    // Failures while decoding, and after it, with the translation's memory in use.
    std::string loop = TempDir::Read(examples + "loop.bin");
    Json cut = {{"key", "cut"}, {"code", dir.Write("cut.bin", loop.substr(0, loop.size() / 2))}, {"stage", "cs"}};
    Json badShared = jobs[3];
    badShared["key"] = "badshared";
    badShared["shared"] = -4;
    jobs.insert(jobs.begin() + 3, cut);
    jobs.insert(jobs.begin() + 6, badShared);

    std::vector<std::string> alone;
    for (const Json& job : jobs) {
        ProgramRun run({"--serve"});
        run.Write(Request(job, dir / "alone") + "\n");
        alone.push_back(run.ReadLine(60000).value_or("no answer"));
        EXPECT_EQ(run.Finish(), 0);
    }
    EXPECT_EQ(std::count_if(alone.begin(), alone.end(), [](const std::string& a) { return a.rfind("ok ", 0) == 0; }),
              static_cast<long>(jobs.size()) - 2);
    EXPECT_EQ(std::count_if(alone.begin(), alone.end(), [](const std::string& a) { return a.rfind("fail ", 0) == 0; }),
              2);

    // Forwards, then backwards, so each job follows a different one each time.
    ProgramRun run({"--serve"});
    for (size_t pass = 0; pass < 2; pass++) {
        std::string out = dir / (pass == 0 ? "forwards" : "backwards");
        for (size_t n = 0; n < jobs.size(); n++) {
            size_t i = pass == 0 ? n : jobs.size() - 1 - n;
            run.Write(Request(jobs[i], out) + "\n");
            EXPECT_EQ(run.ReadLine(60000), alone[i]) << "pass " << pass;
        }
        ASSERT_EQ(dir.Entries(pass == 0 ? "forwards" : "backwards"), dir.Entries("alone"));
        for (const std::string& name : dir.Entries("alone")) {
            EXPECT_EQ(TempDir::Read(out + "/" + name), TempDir::Read(dir / "alone/" + name))
                << name << " pass " << pass;
        }
    }
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Stderr(), "");
}

TEST(BatchTest, FailedJobsAreReportedAndCounted) {
    TempDir dir;
    std::string jobs = R"([
        {"key": "a", "code": ")" +
                       dir / "missing.bin" + R"("},
        null,
        {"code": ")" + dir / "missing.bin" +
                       R"("},
        {"key": 7},
        {"key": "a/b", "code": "x"}
    ])";
    // A byte-order mark is accepted.
    std::string file = dir.Write("jobs.json", "\xEF\xBB\xBF" + jobs);
    ProgramRun run({file, dir / "out/nested"});
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_EQ(run.Stdout(), "翻译 0 成功，5 失败\n");
    std::string err = run.Stderr();
    EXPECT_EQ(err.rfind("【红】a：FileNotFoundException: Could not find file '", 0), 0u) << err;
    EXPECT_NE(err.find("\n【红】?：InvalidCastException: "), std::string::npos) << err;
    EXPECT_NE(err.find("\n【红】：FileNotFoundException: "), std::string::npos) << err;
    EXPECT_NE(err.find("\n【红】?：InvalidOperationException: "), std::string::npos) << err;
    EXPECT_NE(err.find("\n【红】a/b：ArgumentException: The job key contains \"/\"."), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/nested"));
}

// The jobs are read one at a time, but a file that is not one sound array still runs no job:
// it is checked whole first, with the failures of reading it whole.
TEST(BatchTest, AJobsFileBrokenAfterItsFirstJobRunsNone) {
    TempDir dir;
    std::string job = R"({"key": "a", "code": ")" + dir / "missing.bin" + R"("})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[" + job + ", }", "FormatException: JSON parse error"},
        {"[" + job + ", " + std::string(200, '[') + std::string(200, ']') + "]",
         "FormatException: JSON nesting deeper"},
        {"[" + job + "] x", "FormatException: JSON parse error"},
        {"[" + job + ", 1e999]", "FormatException: JSON number overflow"},
        {"{\"jobs\": [" + job + "]}", "InvalidCastException: The JSON value of \"jobs\" is an object, not an array."},
    };
    for (const auto& [text, error] : cases) {
        ProgramRun run({dir.Write("jobs.json", text), dir / "out"});
        EXPECT_EQ(run.Finish(), 2) << text;
        EXPECT_EQ(run.Stdout(), "") << text;
        EXPECT_EQ(run.Stderr().rfind("无法读取任务文件：" + error, 0), 0u) << run.Stderr();
        EXPECT_EQ(run.Stderr().find("【红】"), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(dir / "out")) << text;
    }
}

TEST(BatchTest, EveryKindOfElementIsOneJobInOrder) {
    TempDir dir;
    ProgramRun run({dir.Write("jobs.json",
                              R"([[{"key": "x"}], 5, "s", {"key": "k", "code": ")" + dir / "none.bin" + R"("}, true])"),
                    dir / "out"});
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_EQ(run.Stdout(), "翻译 0 成功，5 失败\n");
    std::string err = run.Stderr();
    size_t array = err.find("【红】?：InvalidCastException: The JSON value of \"job\" is an array");
    size_t named = err.find("【红】k：FileNotFoundException");
    EXPECT_EQ(array, 0u) << err;
    EXPECT_NE(named, std::string::npos) << err;
    EXPECT_LT(err.find("is a number"), named) << err;
    EXPECT_GT(err.find("is a boolean"), named) << err;
}

TEST(BatchTest, EmptyArraySucceeds) {
    TempDir dir;
    ProgramRun run({dir.Write("jobs.json", " [ ] "), dir / "out", "ignored"});
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(run.Stdout(), "翻译 0 成功，0 失败\n");
    EXPECT_EQ(run.Stderr(), "");
}

TEST(BatchTest, BadArgumentsAndUnusableJobsFilesExitWithTwo) {
    TempDir dir;
    std::string notArray = dir.Write("object.json", "{}");
    std::string notJson = dir.Write("bad.json", "[1,]");
    std::string good = dir.Write("good.json", "[]");
    std::string aFile = dir.Write("file", "");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--serve", "extra"},
        {good},
        {dir / "missing.json", dir / "out"},
        {notArray, dir / "out"},
        {notJson, dir / "out"},
        {dir.Path().string(), dir / "out"},
        {good, aFile + "/out"},
    };
    for (const auto& args : cases) {
        ProgramRun run(args);
        EXPECT_EQ(run.Finish(), 2) << ::testing::PrintToString(args);
        EXPECT_EQ(run.Stdout(), "") << ::testing::PrintToString(args);
        EXPECT_NE(run.Stderr(), "") << ::testing::PrintToString(args);
    }
}

} // namespace
