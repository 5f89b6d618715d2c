// Helpers shared by the launcher's tests: temporary directories, files,
// child processes and a headless SDL renderer.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/state.h"

// A fresh directory under the system's temporary folder, removed afterwards.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &bytes); // makes parent directories
std::string read_file(const std::string &path);                     // "" when missing
bool path_exists(const std::string &path);
void make_dirs(const std::string &path);
void make_executable(const std::string &path, const std::string &script); // writes and chmods 0755

struct ProcessResult {
    int exit_code = -1; // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv with the current environment plus `env` (an empty value unsets),
// standard input at end of file, in `cwd` when it is not empty.
ProcessResult run_process(const std::vector<std::string> &argv,
                          const std::map<std::string, std::string> &env = {},
                          const std::string &cwd = {});

// argv run in a mount namespace of its own with empty file systems over the
// mount bases, so the machine's own drives stay out of a disc search.
std::vector<std::string> with_hidden_drives(const std::vector<std::string> &argv);
bool can_hide_drives();
bool can_mount_fuse(); // /dev/fuse, and drives that can be hidden

// A bash script run with the drives hidden beside a share that
// tests/tools/fuse_share.py mounts (its path handed in as FUSE_SHARE). The
// script also gets MARKER (a file the share makes when asked), SHOTS (a
// screenshot prefix), LAUNCHER, ROOT, HOME and SDL_VIDEO_DRIVER=offscreen,
// with `env` over them, and a shell function finish that waits up to 30 s for
// $pid and prints "status=N", or "still-running" when it does not end.
struct FuseShareRun {
    TempDir home, root, work;
    std::string marker = work / "asked";
    std::string shots = work / "shot";
    std::string out; // the script's output and errors
    bool has(const std::string &text) const { return out.find(text) != std::string::npos; }
    void run(const std::string &script, const std::map<std::string, std::string> &env);
};

// Window tests run under an X server of their own, started by tests/tools/with_xvfb:
// Xvfb picks a free display itself (-displayfd), so tests run at once (ctest -j)
// never meet on one display, and the server ends with the command. Never choose
// a display number. From C++, in place of xvfb-run:
//   run_process(with_xvfb("1280x800x24", {"bash", script}), env, cwd);
// From a shell script, with kWithXvfb handed in as WITH_XVFB:
//   "$WITH_XVFB" -s 1280x800x24 bash "$SCRIPT"
extern const char *const kWithXvfb;
std::vector<std::string> with_xvfb(const std::string &screen, const std::vector<std::string> &argv);

// The functions of a window script, for one that finds its window ($win, $WIDTH, $HEIGHT)
// itself. Waits: await_color X Y W H RRGGBB [N] until N pixels of that colour are drawn in
// that rectangle of the canvas; launcher_window, the id of $pid's window (empty when none
// appears). Actions, at canvas points: click X Y [BUTTON] (held), wheel X Y NOTCH, key NAME...,
// pad_press BUTTON (the virtual pad's fifo open as descriptor 3); grab FILE saves what the
// window shows (window_canvas in support/render_probe.h reads it back). Places, from the launcher's
// layout, as "X Y": $BUILD_TAB, $PLAY, $BUILD_GAME, $BUILD_GAME_LABEL and $BROWSE_LABEL (the
// top left of those labels), $LOG_PANEL, $LOG_LINE (the first), $READINESS, $STATUS_LINE,
// $STATUS_LINE_2 (its second line), $MENU_HINT, $FOOTER_NOTE. Functions, not constants: other
// files' constants are built from them.
const std::string &window_functions();
// Start of a shell script run under Xvfb: those functions, then "$LAUNCHER" "$ROOT" started
// as $pid and its window found, or "no-window" printed. The launcher is killed when the
// script ends; await_exit waits for it to end by itself and prints its status.
const std::string &window_prologue();

// The Build section's waits, for a script after window_prologue():
// await_build_game (the "Build game" label drawn white, so an image was found
// and no build runs, and the image's check answered), await_image_checked and
// await_build_log (the log panel shows the running build's log).
extern const char *const kBuildSectionWaits;

// A launcher worked by the virtual pad shim (tests/tools/virtual_pad_shim.cpp)
// under Xvfb. PadWindowRun::run writes the script kPadFunctions + the window
// prologue + `steps` and runs it with $LAUNCHER starting the real binary with
// the shim, the pad's FIFO at $ROOT/pad (pad_press BUTTON) and the shim's log at $ROOT/log,
// under an X server of `screen`.
// kPadFunctions: pad LINE (one line
// to the shim, as its comment says); mark NAME (a line "mark NAME" in the log);
// frames_between A B (frames presented between two marks); listed FOLDER (waits
// until the launcher's own browser has listed it, or prints "not-listed").
extern const char *const kPadFunctions;
struct PadWindowRun {
    TempDir root, home;
    std::string screen = "1280x800x24"; // 1600x1000x24 shows the canvas at scale 2
    ProcessResult result;
    bool has(const std::string &text) const { return result.out.find(text) != std::string::npos; }
    void run(const std::string &steps, std::map<std::string, std::string> env = {});
};

// An SDL video subsystem on the offscreen driver with a 640 x 400 canvas
// renderer, for tests that draw or push events.
struct HeadlessSdl {
    HeadlessSdl();
    ~HeadlessSdl();
    bool ok = false;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    void attach(LauncherState &state) const {
        state.window = window;
        state.renderer = renderer;
    }
};

// A test that holds a window's pictures up to the launcher's own drawing (text_faults in
// support/render_probe.h): `state` draws on a HeadlessSdl.
struct DrawingTest : ::testing::Test {
    HeadlessSdl sdl;
    LauncherState state;
    void SetUp() override {
        ASSERT_TRUE(sdl.ok) << SDL_GetError();
        sdl.attach(state);
    }
};
