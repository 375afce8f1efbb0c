/*
 * Drives the translator program with a job file in one test and through --serve in the other,
 * comparing exit status, console text and the output directory with fixed expectations. ExitJob
 * supplies the JSON that both tests start from and then alter. A temporary directory for each test
 * keeps the directory listings exact.
 */
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "TempDir.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/JsonRead.h"

namespace {

using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using QeltXlate::Json;

const std::string LockName(QeltXlate::Files::LockFileName);
const std::string ExamplesDir = std::string(FERROW_SOURCE_DIR) + "/examples";

Json ExitJob(const std::string& key) {
    return {{"key", key}, {"code", ExamplesDir + "/exit.bin"}, {"stage", "cs"}, {"local", {4, 1, 1}}};
}

TEST(EndToEndTest, BatchOfThreeWithOneFailure) {
    TempDir dir;
    Json loop = ExitJob("loop");
    loop["code"] = ExamplesDir + "/loop.bin";
    // The missing file sits in the middle, so the two outputs expected for loop show that a failed
    // job does not stop the one after it.
    Json jobs = {ExitJob("exit"), {{"key", "gone"}, {"code", dir / "missing.bin"}, {"stage", "cs"}}, loop};
    ProgramRun run({dir.Write("jobs.json", jobs.dump()), dir / "out"});
    int status = run.Finish();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.Stdout(), "翻译 2 成功，1 失败\n");
    EXPECT_EQ(run.Stderr().rfind("【红】gone：FileNotFoundException: ", 0), 0u) << run.Stderr();
    EXPECT_EQ(std::count(run.Stderr().begin(), run.Stderr().end(), '\n'), 1);
    EXPECT_EQ(dir.Entries("out"),
              (std::set<std::string>{"exit.spv", "exit.res.json", "loop.spv", "loop.res.json", LockName}));
}

TEST(EndToEndTest, ServeWritesBothFilesAndAResourceFreeResult) {
    TempDir dir;
    ProgramRun run({"--serve"});
    run.Write(Json{{"job", ExitJob("e")}, {"out", dir / "out"}}.dump() + "\n");
    std::optional<std::string> answer = run.ReadLine();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer, "ok e");

    Json job = ExitJob("");
    job.erase("key");
    // The keyless job goes to the same process and directory; without a key the files get the bare
    // names .spv and .res.json, and the answer ends in a space.
    run.Write(Json{{"job", job}, {"out", dir / "out"}}.dump() + "\n");
    EXPECT_EQ(run.ReadLine(), "ok ") << "a job without key";
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_EQ(dir.Entries("out"), (std::set<std::string>{"e.spv", "e.res.json", ".spv", ".res.json", LockName}));

    Json result = QeltXlate::JsonRead::Parse(TempDir::Read(dir / "out/e.res.json"));
    for (const char* member : {"notes", "cbufs", "sbufs", "textures", "images", "tex_queried", "img_queried"}) {
        EXPECT_EQ(result.at(member), Json::array()) << member;
    }
    EXPECT_EQ(result.at("stage"), "cs");
    // Compared as text, which also pins the indentation and the place of key as first member.
    EXPECT_EQ(TempDir::Read(dir / "out/.res.json").rfind("{\n  \"key\": null,\n", 0), 0u);
}

} // namespace
