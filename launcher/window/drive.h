#pragma once
// Scripted input for the headless tests: FERROW_DRIVE holds steps "FRAME:ACTION" separated by ';'.
//   click:TARGET      press on the item's centre at FRAME, release a frame later
//   click?:TARGET     the same when the item is shown; nothing when it is not
//   ctrlclick:TARGET  the same with Ctrl held (a slider then takes typed text)
//   type:TEXT         text input
//   key:enter         Enter pressed and released
//   waitlog:LINE      the frame loop waits, at most 30 seconds, until the build log holds LINE
//   waitscan          the script waits, at most 60 seconds, while the frames go on, until the
//                     folder scan is done; the later steps' frames count from its end
//   shot:FILE         the frame is drawn and read back into the BMP file FILE
//   resize:WxH        the window is resized (clamped to its minimum size: resize:1x1 gives it)
//   fit               the frame just drawn must show every text whole: no item's text wider than
//                     its item, no item or window content past the edge of its window or table
//                     cell (unless that scrolls there), no two items of a window overlapping,
//                     every choice of an option's combo box fitting its preview
//   fit:all           the same, and no window scrolls but the lists that scroll sideways (the log)
//   waitend           the frame loop waits, at most 30 seconds, until no build runs
//   logtail:LINE      the build log ends with LINE, and the frame just drawn shows that last
//                     line whole inside the log's view
//   hide, show        the window is hidden or shown again
//   expect:FACT       checks the frames before this one: "idle" (the last one waited for events, as
//                     the loop does while its window is unseen, and none came), "awake" (it did
//                     not wait), "scanning" (the folder scan was under way in it), "scanned" (it
//                     was not), "paced" (no frame since the last such check began sooner than the
//                     frame rate cap allows)
//   quit              a quit event
// TARGET names an item the way its ID is made: the names pushed as ID scopes, then the label,
// joined by '/' ("RUMBLE_STRENGTH/##s", "###save", "PT"). Items are looked up among those drawn in
// the previous frame. Only the test build of the launcher reads the script. FERROW_DRIVE_SCALE
// stands in for the display's content scale. With FERROW_DRIVE_TIMES set, the run ends by writing
// each frame's start, working time, wait and scan state to that file.
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;

enum class DriveAction {
    Click,
    CtrlClick,
    Type,
    Enter,
    WaitLog,
    WaitScan,
    Shot,
    Resize,
    Fit,
    WaitEnd,
    LogTail,
    Hide,
    Show,
    Expect,
    Quit
};

struct DriveStep {
    long frame = 0;
    DriveAction action = DriveAction::Quit;
    std::string text;      // the target, the text to type, the log line, the file or the fact
    bool optional = false; // a click whose item may be missing
};

// A step that does not parse is a fault: drive_ok then fails the run.
std::vector<DriveStep> parse_drive(const std::string& text);
// The display scale to use: FERROW_DRIVE_SCALE when set to a positive number, else the given one.
float drive_scale(float scale);
// Turns on the item hooks; called once the ImGui context exists.
void drive_begin();
// Checks the frame just drawn, then pushes the events of this frame's steps. The loop counts its
// frames from 0; the script's frames stand still while a "waitscan" holds it.
void drive_frame(const std::vector<DriveStep>& steps, long loop_frame, SDL_Window* window);
// Whether this frame is drawn: the test build draws every tenth frame and those it reads back.
bool drive_draws(const std::vector<DriveStep>& steps, long loop_frame);
// Reads back the frame just drawn for this frame's shot steps.
void drive_shot(const std::vector<DriveStep>& steps, long loop_frame, SDL_Renderer* renderer);
// What the loop did in this frame: whether it waited for events, whether the folder scan was under
// way, and the seconds from the frame's start to its end (the pacing sleep not counted).
void drive_state(bool waited, bool scanning, double busy);
// Writes the frame times when asked to; called once, at the end of the run.
void drive_end();
// False when a step did not parse, a target named no item or several, two items of one frame
// shared an ID, or a check of a step failed; each fault was printed to stderr.
bool drive_ok();
