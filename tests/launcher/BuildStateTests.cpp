// The build output line protocol: cutting the child's bytes into lines and applying each line to
// the shared build state.
#include <string>
#include <vector>

#include "launcher/Check.h"
#include "launcher/build_state.h"

namespace {

// Everything a line can change, times reduced to whether they are set.
std::string snapshot() {
    std::lock_guard guard(g_lock);
    std::string s = "done=" + g_done + (g_need_wsl ? " wsl" : "") + "\n";
    for (const Step& step : g_steps) {
        // The brackets make empty fields and trailing blanks visible. Clock values differ from run
        // to run, so only whether they are set goes into the text, which keeps two snapshots
        // comparable.
        s += "step [" + step.id + "] [" + step.label + "] [" + step.status + "] [" + step.detail + "]" +
             (step.t_start > 0 ? " started" : "") + (step.t_end > 0 ? " ended" : "") + "\n";
    }
    for (const std::string& line : g_log) s += "log [" + line + "]\n";
    return s;
}

// reset_build_state is called with g_lock held; the lock is released on return, before any line is
// fed.
void reset() {
    std::lock_guard guard(g_lock);
    reset_build_state();
}

// Starts from an empty state with a new splitter, so an unfinished line from an earlier stream
// cannot leak in.
std::string run(const std::string& stream) {
    reset();
    LineSplitter splitter;
    splitter.feed(stream.data(), stream.size());
    return snapshot();
}

// Covers the odd forms beside the plain ones. The id "fetch" is planned twice, and one STEP line
// updates both entries. A STEP without a status clears the status and the detail. The first
// non-empty DONE wins, so "fail" after "ok" changes nothing. A keyword in lower case, or followed
// by a tab, is ordinary log text. Only one CR is removed before a line feed, and the last line
// never shows because nothing ends it.
const std::string session =
    "starting\r\n"
    "@@PLAN fetch Download the tools\n"
    "@@PLAN shaders\r\n"
    "@@PLAN fetch again\n"
    "progress 10%\r progress 50%\r\n"
    "\n"
    "@@STEP fetch run\n"
    "@@STEP fetch fail disk  is full \r\n"
    "@@STEP shaders ok with a remark\n"
    "@@STEP nobody ok\n"
    "@@STEP shaders\n"
    "@@need wsl\n"
    "@@NEED wslx\n"
    "@@NEED other\n"
    "@@DONE\n"
    "@@DONE \n"
    "@@DONE ok\n"
    "@@DONE fail\n"
    "two crs\r\r\n"
    "@@PLAN\ttab\n"
    "unterminated";

} // namespace

CASE(LineProtocol, EventsAndLogOfASession) {
    CHECK_EQ(run(session),
             "done=ok wsl\n"
             "step [fetch] [Download the tools] [fail] [disk  is full ] started ended\n"
             "step [shaders] [shaders] [] [] ended\n"
             "step [fetch] [again] [fail] [disk  is full ] started ended\n"
             "log [starting]\n"
             "log [progress 10%\r progress 50%]\n"
             "log []\n"
             "log [@@need wsl]\n"
             "log [@@NEED other]\n"
             "log [@@DONE]\n"
             "log [two crs\r]\n"
             "log [@@PLAN\ttab]\n");
}

CASE(LineProtocol, EveryChunkingGivesTheSameState) {
    const std::string whole = run(session);
    // Tries each split point, both ends included, so cuts fall inside keywords, between CR and LF,
    // and beside an empty chunk.
    for (std::size_t cut = 0; cut <= session.size(); ++cut) {
        reset();
        LineSplitter splitter;
        splitter.feed(session.data(), cut);
        splitter.feed(session.data() + cut, session.size() - cut);
        if (snapshot() != whole) {
            ADD_FAILURE_TEXT("differs when cut at " + std::to_string(cut));
            // One failing cut is enough; neighbouring cuts would mostly repeat the same message.
            break;
        }
    }
    reset();
    LineSplitter bytewise;
    for (const char c : session) bytewise.feed(&c, 1);
    CHECK_EQ(snapshot(), whole);
}

CASE(LineProtocol, StepTimesAndStatusWords) {
    run("@@PLAN a A\n@@STEP a run\n");
    double started;
    {
        // The block releases the lock before the next feed and carries the start time out in a
        // local.
        std::lock_guard guard(g_lock);
        REQUIRE_TRUE(g_steps.size() == 1);
        CHECK_EQ(g_steps[0].status, "run");
        CHECK_TRUE(g_steps[0].t_start > 0 && g_steps[0].t_end == 0);
        started = g_steps[0].t_start;
    }
    LineSplitter splitter;
    const std::string more = "@@STEP a ok\n@@STEP a weird\n";
    splitter.feed(more.data(), more.size());
    std::lock_guard guard(g_lock);
    // A status word with no special meaning is stored as it came. The start time from "run" must
    // survive both later lines.
    CHECK_EQ(g_steps[0].status, "weird");
    CHECK_TRUE(g_steps[0].t_start == started && g_steps[0].t_end >= started);
}

CASE(LineProtocol, LogKeepsTheLast4000Lines) {
    std::string stream;
    for (int i = 1; i <= 4500; ++i) stream += "line " + std::to_string(i) + "\n";
    run(stream);
    std::lock_guard guard(g_lock);
    CHECK_EQ(g_log.size(), LOG_MAX_LINES);
    CHECK_EQ(g_log.front(), "line 501");
    CHECK_EQ(g_log.back(), "line 4500");
}

CASE(LineProtocol, EndlessLinesAreCut) {
    reset();
    LineSplitter splitter;
    const std::string carriage_returns(100000, '\r');
    // Two million bytes without a line feed. Nothing reaches the log yet, so the splitter's own
    // buffer is what shows whether memory stays bounded.
    for (int i = 0; i < 20; ++i) splitter.feed(carriage_returns.data(), carriage_returns.size());
    CHECK_TRUE(splitter.buf.size() <= LINE_MAX_BYTES);
    const std::string tail = "\n@@DONE ok\n";
    splitter.feed(tail.data(), tail.size());
    const std::string long_line = "@@PLAN big " + std::string(LINE_MAX_BYTES * 3, 'x') + "\n";
    splitter.feed(long_line.data(), long_line.size());
    std::lock_guard guard(g_lock);
    REQUIRE_TRUE(g_log.size() == 1);
    CHECK_EQ(g_log[0], std::string(LINE_MAX_BYTES, '\r'));
    CHECK_EQ(g_done, "ok"); // the line after a cut one is whole again
    REQUIRE_TRUE(g_steps.size() == 1);
    CHECK_EQ(g_steps[0].id, "big");
    // The limit applies to the whole line, and "@@PLAN big " takes 11 bytes of it; the label gets
    // the rest.
    CHECK_EQ(g_steps[0].label.size(), LINE_MAX_BYTES - 11);
    const std::string long_log(LINE_MAX_BYTES + 10, 'y');
    // Called directly, with g_lock still held by the guard above: log_line cuts the 10 extra bytes
    // itself, without a splitter.
    log_line(long_log);
    CHECK_EQ(g_log.back().size(), LINE_MAX_BYTES);
}

CASE(LineProtocol, SettlingTheResult) {
    // Settling turns a missing result into "fail" and gives a step still in "run" the final
    // result. A step that never started stays "pending", even when the build failed.
    const struct {
        const char* stream;
        const char* cancel; // set the result as a cancellation does, before settling
        const char* done;
        const char* status;
    } cases[] = {
        {"@@PLAN a\n@@STEP a run\n", nullptr, "fail", "fail"},
        {"@@PLAN a\n@@STEP a run\n@@DONE ok\n", "cancel", "cancel", "cancel"},
        {"@@PLAN a\n@@STEP a run\n@@STEP a ok\n@@DONE ok\n", nullptr, "ok", "ok"},
        {"@@PLAN a\n", nullptr, "fail", "pending"},
    };
    for (const auto& c : cases) {
        TRACE(c.stream);
        run(c.stream);
        std::lock_guard guard(g_lock);
        // Replaces the "ok" that the stream had already set, so the second row shows a
        // cancellation outlasting a reported success.
        if (c.cancel) g_done = c.cancel;
        settle_build_state();
        CHECK_EQ(g_done, c.done);
        REQUIRE_TRUE(g_steps.size() == 1);
        CHECK_EQ(g_steps[0].status, c.status);
    }
    // An empty stream has no result either, and settling must cope with an empty step list.
    run("");
    std::lock_guard guard(g_lock);
    settle_build_state();
    CHECK_EQ(g_done, "fail");
    CHECK_TRUE(g_steps.empty());
}
