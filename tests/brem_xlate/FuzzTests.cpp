/*
 * Feeds random jobs to the translator at two levels and checks that it answers or fails in an
 * orderly way. JobMaker supplies the input for both tests from one seeded generator, so the order
 * of calls on it fixes the sequence. The first test builds an Accessor in the process and puts
 * questions to it through Ask, which tells the translator's own exceptions from foreign ones. The
 * second sends request lines to a running program and waits for one answer to each before sending
 * the next. Deadlines limit how much of each sequence a run covers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "brem_xlate/Accessor.h"

namespace {

using namespace Ferrow::Common;
using BremXlateTests::ProgramRun;
using BremXlateTests::TempDir;
using QeltXlate::Accessor;
using QeltXlate::Json;

// Jobs shaped like real ones often enough to reach every question, with wrong types, huge
// numbers and odd names mixed in.
class JobMaker {
public:
    explicit JobMaker(uint32_t seed) : random_(seed) {}

    // The upper bound of the distribution is inclusive, hence n - 1. n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // Chance(30) is true for draws 0 to 29.
    bool Chance(int percent) { return Pick(100) < percent; }

    int64_t Number() {
        // Values beside the 16-bit and 32-bit limits, where narrowing or a range check may go
        // wrong. Pick(12) below has to match the number of entries.
        static const int64_t Edges[] = {
            0, 1, -1, 2, 16, 64, 65536, 65537, 2147483647, -2147483648LL, 2147483648LL, -4294967296LL};
        // The generator gives 0 to 2^32 - 1; taking off 2^31 moves that to the range of a signed
        // 32-bit integer.
        return Chance(50) ? Edges[Pick(12)] : static_cast<int64_t>(random_()) - (1LL << 31);
    }

    std::string Text() {
        // Names of types and formats are mixed with numbers written as text, spaces around a digit
        // and an empty string. Pick(19) has to match the number of entries.
        static const char* Words[] = {
            "2d", "2darray_depth", "cube", "buffer", "2dmsarray", "sint", "uint", "r32uint",      "R99", "11",
            "-1", " 3 ",           "0",    "31",     "32",        "x",    "",     "\xE8\xAF\xBB", "1e3"};
        if (Chance(80)) return Words[Pick(19)];
        std::string text;
        int length = Pick(12);
        // Adds 0 to 94 to the space character, which stays within printable ASCII.
        for (int i = 0; i < length; i++) text += static_cast<char>(' ' + Pick(95));
        return text;
    }

    Json Value(int depth) {
        // Beyond depth 2 only the first five cases remain, none of which calls Value again, so
        // nesting ends.
        switch (Pick(depth > 2 ? 5 : 7)) {
        case 0: return nullptr;
        case 1: return Chance(50);
        case 2: return Number();
        case 3: return Chance(50) ? Json(Number() + 0.5) : Json(Text());
        case 4: return Text();
        case 5: {
            Json array = Json::array();
            for (int i = Pick(4); i > 0; i--) array.push_back(Value(depth + 1));
            return array;
        }
        default: {
            // Numeric keys run from -2 to 37, which covers slot numbers and values just outside
            // them. A repeated key overwrites the earlier value.
            Json object = Json::object();
            for (int i = Pick(4); i > 0; i--)
                object[Chance(60) ? std::to_string(Pick(40) - 2) : Text()] = Value(depth + 1);
            // Any object may get these members, so some can pass for texture or image entries.
            if (Chance(30)) object["type"] = Text();
            if (Chance(30)) object["fmt"] = Chance(80) ? Json(Text()) : Value(depth + 1);
            return object;
        }
        }
    }

    std::string Hex() {
        static const char Digits[] = "0123456789abcdefABCDEFxg";
        std::string text;
        int length = Pick(40);
        // The first 22 characters are hex digits and the last two are not, so a bad one slips in
        // now and then. Lengths run from 0 to 39, odd ones included.
        for (int i = 0; i < length; i++) text += Digits[Pick(Chance(95) ? 22 : 24)];
        return text;
    }

    Json Job() {
        static const char* Members[] = {
            "tex",         "img",         "local",   "shared",     "attr",     "fout", "early_fragment_tests",
            "softfloat64", "gather_bias", "reduced", "sbuf_align", "subgroup", "debug"};
        Json job = Json::object();
        if (Chance(90)) job["c1"] = Chance(90) ? Json(Hex()) : Value(1);
        for (const char* member : Members) {
            if (Chance(50)) job[member] = Value(0);
        }
        // Replaces whatever the loop put there, so that a usable group size turns up often. The
        // mask gives 0 to 63 even for negative numbers: -1 becomes 63.
        if (Chance(50)) job["local"] = Json::array({Number() & 63, Number() & 63, Value(1)});
        return job;
    }

    std::vector<uint8_t> Bytes() {
        // Mostly under 200 bytes and at times up to 4095. The size may be zero and need not be a
        // whole number of words.
        std::vector<uint8_t> bytes(static_cast<size_t>(Pick(Chance(20) ? 4096 : 200)));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
        return bytes;
    }

    // Half the values are cut to 32 bits, so -4294967296 becomes 0; the others run from -8 to
    // 1527.
    int32_t Int() { return static_cast<int32_t>(Chance(50) ? Number() : static_cast<int64_t>(Pick(0x600)) - 8); }

private:
    std::mt19937 random_;
};

// Runs one question; the only acceptable failures are the translator's own exceptions.
template <class F>
void Ask(F&& question, const Json& job) {
    // Handlers are tried in order, so an exception of the translator never reaches the second one,
    // even if it derives from std::exception. A foreign one is recorded with its job and the test
    // goes on.
    try {
        question();
    } catch (const Exception&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "foreign failure " << e.what() << " for " << job.dump();
    }
}

TEST(FuzzTest, AccessorAnswersOrFailsWithItsOwnExceptions) {
    JobMaker maker(20261217);
    // A fixed sequence of jobs, cut short on slow (sanitizer) builds.
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int iteration = 0; iteration < 3000 && std::chrono::steady_clock::now() < stop; iteration++) {
        // One time in twenty the job is any JSON value, perhaps not even an object.
        Json job = maker.Chance(95) ? maker.Job() : maker.Value(0);
        std::optional<Accessor> accessor;
        // Construction may fail on a bad job. The optional then stays empty and there is nothing
        // to question.
        Ask([&] { accessor.emplace(maker.Bytes(), job); }, job);
        if (!accessor) continue;
        Accessor& a = *accessor;
        for (int q = 0; q < 12; q++) {
            Ask([&] { a.QuerySamplerType(maker.Int(), maker.Chance(70) ? 2 : maker.Int()); }, job);
            Ask([&] { a.QueryTextureFormat(maker.Int(), maker.Chance(70) ? 2 : maker.Int()); }, job);
            Ask([&] { a.ConstantBuffer1Read(maker.Int()); }, job);
            // Negative numbers become huge unsigned addresses: -1 turns into 2^64 - 1.
            Ask([&] { a.GetCode(static_cast<uint64_t>(maker.Number()), 8); }, job);
            Ask([&] { a.ReserveTextureBinding(maker.Int()); }, job);
        }
        // These take no arguments, so asking once per accessor is enough.
        Ask([&] { a.QueryGraphicsState(); }, job);
        Ask([&] { a.QueryWorkgroupSizeX(); }, job);
        Ask([&] { a.QueryWorkgroupSizeY(); }, job);
        Ask([&] { a.QueryWorkgroupSizeZ(); }, job);
        Ask([&] { a.QueryComputeSharedMemorySize(); }, job);
        Ask([&] { a.QueryHostSupportsShaderFloat64(); }, job);
        Ask([&] { a.QueryHostGatherBiasPrecision(); }, job);
        Ask([&] { a.QueryHostReducedPrecision(); }, job);
        Ask([&] { a.QueryHasUnalignedStorageBuffer(); }, job);
        Ask([&] { a.QueryHostStorageBufferOffsetAlignment(); }, job);
        Ask([&] { a.QueryHostSubgroupSize(); }, job);
        for (const std::string& note : a.Notes()) {
            // A note has to stay on one line, whatever text from the job it quotes.
            ASSERT_EQ(note.find_first_of("\r\n"), std::string::npos);
        }
    }
}

// Random shader files and jobs through the program: every request gets "ok" or "fail" within
// the time limit, and the program is still answering at the end.
TEST(FuzzTest, ServeAnswersEveryRandomJob) {
    TempDir dir;
    JobMaker maker(7);
    ProgramRun run({"--serve"});
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int answered = 0;
    while (std::chrono::steady_clock::now() < stop) {
        std::string line;
        if (maker.Chance(10)) {
            for (int i = maker.Pick(60) + 1; i > 0; i--) {
                char c = static_cast<char>(maker.Pick(256));
                // A request is one line, so line breaks become spaces; otherwise one write would
                // count as several requests and the answers would no longer match.
                line += c == '\n' || c == '\r' ? ' ' : c;
            }
        } else {
            std::vector<uint8_t> bytes = maker.Bytes();
            // The running count gives each request its own shader file.
            std::string file = dir.Write("s" + std::to_string(answered), std::string(bytes.begin(), bytes.end()));
            Json job = maker.Job();
            // Only five regular keys exist, so they soon repeat, and the jobs share one output
            // directory.
            job["key"] = maker.Chance(90) ? Json("k" + std::to_string(answered % 5)) : maker.Value(1);
            job["code"] = maker.Chance(95) ? Json(file) : maker.Value(1);
            if (maker.Chance(50)) job["stage"] = maker.Chance(80) ? Json("cs") : maker.Value(1);
            line = Json{{"job", job}, {"out", dir / "out"}}.dump();
        }
        run.Write(line + "\n");
        // Waiting here keeps requests and answers in step, so a failure can be tied to the line
        // that caused it.
        std::optional<std::string> answer = run.ReadLine(20000);
        ASSERT_TRUE(answer.has_value()) << "no answer to " << line;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        ASSERT_TRUE(answer->rfind("ok ", 0) == 0 || answer->rfind("fail ", 0) == 0) << *answer;
        answered++;
    }
    EXPECT_EQ(run.Finish(), 0);
    // Guards against a run that passes after hardly any requests.
    EXPECT_GT(answered, 10);
}

} // namespace
