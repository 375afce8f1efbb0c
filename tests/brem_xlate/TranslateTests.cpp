/*
 * Runs single translation jobs through QeltXlate::Translate and checks both what it returns and
 * what it leaves on disk. Each test builds a JSON job that points at a shader file in a temporary
 * directory, passes an output directory and a translator callback, and reads success as
 * std::nullopt or failure as one line of "Type: message" text. A fake translator normally takes
 * the library's place; its call count and last flags show how far a job got. Exact listings of the
 * output directory then show which files survive success, failure or refusal.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "Common/Exceptions.h"
#include "TempDir.h"
#include "brem_xlate/Files.h"
#include "brem_xlate/QeltXlate.h"
#include "brem_xlate/ResultFile.h"

namespace {

using namespace Ferrow::Common;
using namespace Ferrow::Graphics::Shader;
using BremXlateTests::TempDir;
using QeltXlate::Accessor;
using QeltXlate::Json;
using Translation::TranslationFlags;

// The lock file stays behind in the output directory after a job, so exact listings have to
// include it. Its absence from a listing shows that a job was turned away before the directory was
// touched.
const std::string LockName(QeltXlate::Files::LockFileName);
const std::vector<uint8_t> Module = {0x03, 0x02, 0x23, 0x07, 0x00, 0x03, 0x01, 0x00};

// Used on both sides of the success test: the fake translator fills it with the binding the
// accessor handed out, and the expected result text is formatted from it with binding 1.
ShaderProgramInfo InfoWithOneTexture(int32_t binding) {
    // Slot 2 and handle 8 are the same pair the fake passes to QuerySamplerType, so the note about
    // the handle and the listed texture describe one texture.
    TextureDescriptor texture{.Set = 0, .Binding = binding, .Type = SamplerType::Texture2D, .CbufSlot = 2, .Handle = 8};
    std::vector<BufferDescriptor> buffers(1);
    std::vector<TextureDescriptor> textures{texture};
    return ShaderProgramInfo({.ConstantBuffers = buffers,
                              .StorageBuffers = {},
                              .Textures = textures,
                              .Images = {},
                              .Stage = ShaderStage::Compute,
                              .GeometryVerticesPerPrimitive = 0,
                              .GeometryMaxOutputVertices = 0,
                              .ThreadsPerInputPrimitive = 0,
                              .UsesFragCoord = false,
                              .UsesInstanceId = false,
                              .UsesDrawParameters = false,
                              .UsesRtLayer = false,
                              .ClipDistancesWritten = 0,
                              .FragOutputMap = 0});
}

// Stands in for the library: asks what a texture-sampling shader asks and logs a diagnostic.
struct FakeTranslator {
    // Grows over all jobs of one test, so a zero at the end proves that none of them reached the
    // translator.
    int calls = 0;
    TranslationFlags flags = TranslationFlags::None;
    std::vector<uint8_t> module = Module;

    // The callback holds a pointer to this object, so the fake must outlive it. Each call
    // overwrites flags and reads module afresh, which lets a test change the module between jobs.
    QeltXlate::ShaderTranslator Get() {
        return [this](Accessor& accessor, TranslationFlags f) {
            calls++;
            flags = f;
            // The job supplies no type for this handle, so the accessor records a note and falls
            // back to 2D. The query comes before Log, and the expected notes list them in that
            // order.
            accessor.QuerySamplerType(8, 2);
            int32_t binding = accessor.ReserveTextureBinding(1);
            accessor.Log("Invalid input \"UserDefined\".");
            return ShaderProgram(InfoWithOneTexture(binding), Translation::TargetLanguage::Spirv, module);
        };
    }
};

class TranslateTest : public ::testing::Test {
protected:
    Json Job(const std::string& key) {
        // Each call writes the same shader.bin again. Its sixteen zero bytes only have to be
        // readable, since the fake translator never looks at the code.
        return Json{{"key", key}, {"code", dir.Write("shader.bin", std::string(16, '\0'))}, {"stage", "cs"}};
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are constructed in
    // declaration order.
    std::string out = dir / "out";
    FakeTranslator translator;

    // Translate does not create the output directory; without this step each job would fail with
    // DirectoryNotFoundException.
    void SetUp() override { std::filesystem::create_directory(out); }
};

TEST_F(TranslateTest, SuccessWritesTheModuleAndTheResultAndNothingElse) {
    Json job = Job("k");
    EXPECT_EQ(QeltXlate::Translate(job, out, translator.Get()), std::nullopt);
    // Comparing the whole set also catches a temporary file left behind, not just a missing
    // output.
    EXPECT_EQ(dir.Entries("out"), (std::set<std::string>{"k.spv", "k.res.json", LockName}));
    std::string spv = TempDir::Read(out + "/k.spv");
    EXPECT_EQ(std::vector<uint8_t>(spv.begin(), spv.end()), Module);

    // The expected text comes from ResultFile itself, so this checks which key, stage, notes and
    // descriptors Translate passes on, not the layout of the JSON.
    QeltXlate::ResultFile expected{
        "k", "cs", {"贴图句柄 8（常量段 2，槽 0）无 PC 类型，按 2D", "Invalid input \"UserDefined\"."}, {0}, {}};
    EXPECT_EQ(TempDir::Read(out + "/k.res.json"), expected.Format(InfoWithOneTexture(1)));
}

TEST_F(TranslateTest, FlagsFollowDebugAndStage) {
    struct Case {
        Json debug;
        Json stage;
        TranslationFlags flags;
    };
    // Debug mode is on unless debug is exactly false, so null keeps it on. The stage is compared
    // with case: "cs" sets Compute, while "CS" does not.
    const Case cases[] = {
        {nullptr, "cs", TranslationFlags::DebugMode | TranslationFlags::Compute},
        {false, "cs", TranslationFlags::Compute},
        {true, "CS", TranslationFlags::DebugMode},
        {nullptr, "vs", TranslationFlags::DebugMode},
        {false, nullptr, TranslationFlags::None},
    };
    for (const Case& c : cases) {
        Json job = Job("f");
        job["debug"] = c.debug;
        job["stage"] = c.stage;
        EXPECT_EQ(QeltXlate::Translate(job, out, translator.Get()), std::nullopt) << job.dump();
        EXPECT_EQ(translator.flags, c.flags) << job.dump();
    }
    // A JSON null and an absent member are different inputs, so absence gets its own job after the
    // loop. It gives the same flags as null.
    Json noDebug = Job("f");
    noDebug.erase("debug");
    noDebug.erase("stage");
    EXPECT_EQ(QeltXlate::Translate(noDebug, out, translator.Get()), std::nullopt);
    EXPECT_EQ(translator.flags, TranslationFlags::DebugMode);
}

TEST_F(TranslateTest, TheFinishedTranslationIsLeftToTheCallerOnlyWhenThereIsOne) {
    std::optional<QeltXlate::TranslatedShader> finished;
    // This overload also hands back the translated shader through its last argument. ASSERT stops
    // here on failure because the next lines dereference it.
    ASSERT_EQ(QeltXlate::Translate(Job("k"), out, translator.Get(), finished), std::nullopt);
    ASSERT_TRUE(finished.has_value());
    std::string spv = TempDir::Read(out + "/k.spv");
    EXPECT_EQ(finished->Program().SpirvBinary(), std::vector<uint8_t>(spv.begin(), spv.end()));

    std::optional<QeltXlate::TranslatedShader> none;
    Json noCode = Job("k");
    // Without code the job fails before there is a translation, so the caller's optional must stay
    // empty.
    noCode.erase("code");
    EXPECT_NE(QeltXlate::Translate(noCode, out, translator.Get(), none), std::nullopt);
    EXPECT_FALSE(none.has_value());
}

TEST_F(TranslateTest, EmptyOrMissingKeyNamesTheFilesByExtensionOnly) {
    Json job = Job("");
    // With no key the file names shrink to their extensions, and the result file records the key
    // as null instead of an empty string.
    job.erase("key");
    EXPECT_EQ(QeltXlate::Translate(job, out, translator.Get()), std::nullopt);
    EXPECT_EQ(dir.Entries("out"), (std::set<std::string>{".spv", ".res.json", LockName}));
    EXPECT_NE(TempDir::Read(out + "/.res.json").find("\"key\": null"), std::string::npos);
}

TEST_F(TranslateTest, KeysThatLeaveTheOutputDirectoryFailBeforeAnyWork) {
    // The explicit length keeps the NUL inside the string; built from the literal alone it would
    // end after "a". The list mixes path escapes with control characters, including one encoded in
    // two UTF-8 bytes.
    const std::string keys[] = {".",    "..",   "/tmp/abs", "a/b",  "../up",      "a\\b", std::string("a\0b", 3),
                                "a\nb", "a\rb", "tab\t",    "\x7f", "nel\xC2\x85"};
    for (const std::string& key : keys) {
        std::string error = QeltXlate::Translate(Job(key), out, translator.Get()).value_or("");
        // rfind with position 0 tests for a prefix. A job that wrongly succeeds becomes "" through
        // value_or and fails this check too.
        EXPECT_EQ(error.rfind("ArgumentException: The job key ", 0), 0u) << error;
        EXPECT_NE(error.find("(Parameter 'key')"), std::string::npos) << error;
        // Some of these keys hold line breaks, yet the error must remain a single line.
        EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_EQ(translator.calls, 0);
    EXPECT_TRUE(dir.Entries("out").empty());
    // Also lists the parent directory, where a key such as "../up" would have put its files.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out", "shader.bin"}));
}

TEST_F(TranslateTest, FailedTranslationKeepsTheEarlierPairAndWritesNothing) {
    Json job = Job("k");
    ASSERT_EQ(QeltXlate::Translate(job, out, translator.Get()), std::nullopt);
    std::string oldResult = TempDir::Read(out + "/k.res.json");
    auto failing = [](Accessor&, TranslationFlags) -> ShaderProgram {
        throw InvalidOperationException("first line\nsecond line");
    };
    // Only the first line of the exception's message reaches the error text.
    EXPECT_EQ(QeltXlate::Translate(job, out, failing), "InvalidOperationException: first line");
    EXPECT_EQ(TempDir::Read(out + "/k.res.json"), oldResult);
    EXPECT_EQ(dir.Entries("out"), (std::set<std::string>{"k.spv", "k.res.json", LockName}));
}

TEST_F(TranslateTest, EveryFailureBecomesOneErrorText) {
    Json job = Job("k");
    struct Case {
        std::function<ShaderProgram()> fail;
        const char* text;
    };
    // The type name comes from the exception: std::out_of_range gets a name of its own, other
    // standard exceptions become "Exception", and a thrown non-exception gets a fixed text.
    // Messages are cut at the first line break, so "x\r\ny" gives "x", and the bell character is
    // replaced by "?".
    const Case cases[] = {
        {[]() -> ShaderProgram { throw NotImplementedException("GLSL"); }, "NotImplementedException: GLSL"},
        {[]() -> ShaderProgram { throw std::out_of_range("vector"); }, "ArgumentOutOfRangeException: vector"},
        {[]() -> ShaderProgram { throw std::runtime_error("x\r\ny"); }, "Exception: x"},
        {[]() -> ShaderProgram { throw 42; }, "Exception: An unknown failure."},
        {[]() -> ShaderProgram { throw FormatException("bell\a"); }, "FormatException: bell?"},
    };
    for (const Case& c : cases) {
        // Adapts the argument-free table entries to the translator's signature.
        auto translate = [&](Accessor&, TranslationFlags) { return c.fail(); };
        EXPECT_EQ(QeltXlate::Translate(job, out, translate), c.text);
    }
}

TEST_F(TranslateTest, ShaderFileProblemsFailTheJob) {
    // Opening a FIFO for reading normally blocks until a writer appears, so a job that opened it
    // like a plain file would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        Json code;
        const char* type;
    };
    // A missing parent directory is reported like a missing file. Empty, null and non-string paths
    // each have their own exception type.
    const Case cases[] = {
        {dir / "missing.bin", "FileNotFoundException: Could not find file '"},
        {dir / "nodir/x.bin", "FileNotFoundException: "},
        {dir.Path().string(), "UnauthorizedAccessException: "},
        {dir / "fifo", "IOException: "},
        {"", "ArgumentException: "},
        {nullptr, "ArgumentNullException: "},
        {7, "InvalidOperationException: "},
    };
    for (const Case& c : cases) {
        Json job = Job("k");
        job["code"] = c.code;
        std::string error = QeltXlate::Translate(job, out, translator.Get()).value_or("");
        EXPECT_EQ(error.rfind(c.type, 0), 0u) << error;
    }
    EXPECT_EQ(translator.calls, 0);
}

TEST_F(TranslateTest, JobsThatAreNotObjectsOrHaveWrongMemberTypesFail) {
    struct Case {
        Json job;
        const char* type;
    };
    Json wrongKey = Job("k");
    wrongKey["key"] = 5;
    Json wrongStage = Job("k");
    wrongStage["stage"] = true;
    Json wrongDebug = Job("k");
    // The string "false" is not taken for the boolean.
    wrongDebug["debug"] = "false";
    Json badC1 = Job("k");
    // The member has the right JSON type but its text cannot be parsed, hence FormatException and
    // not InvalidOperationException.
    badC1["c1"] = "0g";
    const Case cases[] = {
        {Json(nullptr), "InvalidCastException"},
        {Json::array(), "InvalidCastException"},
        {Json(3), "InvalidCastException"},
        {wrongKey, "InvalidOperationException"},
        {wrongStage, "InvalidOperationException"},
        {wrongDebug, "InvalidOperationException"},
        {badC1, "FormatException"},
    };
    for (const Case& c : cases) {
        std::string error = QeltXlate::Translate(c.job, out, translator.Get()).value_or("");
        EXPECT_EQ(error.rfind(std::string(c.type) + ": ", 0), 0u) << error;
    }
}

// A file-size limit makes the second write fail the way a full disk does.
TEST_F(TranslateTest, FailedWriteFailsTheJobAndLeavesNoStaleResult) {
    Json job = Job("k");
    translator.module = std::vector<uint8_t>(16, 0xAA);
    ASSERT_EQ(QeltXlate::Translate(job, out, translator.Get()), std::nullopt);
    // Differs from the first module in length and content, so the final read can tell which of the
    // two is on disk.
    translator.module = std::vector<uint8_t>(32, 0xBB);

    // By default SIGXFSZ ends the process; ignored, it lets the oversized write return an error
    // instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The 32-byte module fits under 100 bytes and the longer result text does not, so the second
    // write is the one that fails. Only the soft limit is lowered, because an unprivileged process
    // could not raise the hard one again.
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // No ASSERT may stand between setting and restoring the limit: it would return early and leave
    // the limit on the tests that follow.
    std::optional<std::string> error = QeltXlate::Translate(job, out, translator.Get());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->rfind("IOException: Could not write '", 0), 0u) << *error;
    // The old result is gone although the new one failed, since it would otherwise sit beside a
    // module it does not describe.
    EXPECT_EQ(dir.Entries("out"), (std::set<std::string>{"k.spv", LockName}))
        << "no result of the earlier module, no temporary";
    EXPECT_EQ(TempDir::Read(out + "/k.spv"), std::string(32, '\xBB'));
}

// An earlier result that cannot be removed must not stay beside a new module unannounced; when
// the module cannot be written either, that failure is the one the user needs to see.
TEST_F(TranslateTest, UnremovableEarlierResultFailsTheJobAfterTheModuleIsWritten) {
    // A directory that is not empty cannot be deleted as a file, which makes the earlier result
    // unremovable even for a privileged user.
    std::filesystem::create_directories(out + "/k.res.json/inside");
    std::string error = QeltXlate::Translate(Job("k"), out, translator.Get()).value_or("");
    EXPECT_EQ(error, "IOException: Could not delete '" + out + "/k.res.json': Is a directory.");
    EXPECT_TRUE(std::filesystem::is_regular_file(out + "/k.spv"));

    std::filesystem::remove(out + "/k.spv");
    // Now both paths are blocked, and the module's error has to win over the one about deleting
    // the result.
    std::filesystem::create_directories(out + "/k.spv/inside");
    error = QeltXlate::Translate(Job("k"), out, translator.Get()).value_or("");
    EXPECT_EQ(error.rfind("IOException: Could not replace '" + out + "/k.spv': ", 0), 0u) << error;
}

TEST_F(TranslateTest, MissingOutputDirectoryFailsTheJob) {
    std::string error = QeltXlate::Translate(Job("k"), dir / "absent", translator.Get()).value_or("");
    EXPECT_EQ(error.rfind("DirectoryNotFoundException: ", 0), 0u) << error;
}

} // namespace
