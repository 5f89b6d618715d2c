/*
 * Gives tests scratch directories, child processes with captured output, and the shell code that
 * drives a real launcher window. Window scripts are put together from text: helper functions and
 * layout positions first, then the prologue that starts the launcher, then the test's own steps.
 * The script runners wrap such a script in a private mount namespace, and in an X server where a
 * window is needed, and hand it to run_process. The shell helpers report most trouble by printing
 * words such as "not-drawn" and may still exit with 0, so a test has to look at the output as well
 * as the exit code.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/state.h"
#include "render/layout.h"

extern char **environ;

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "launcher-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so the buffer must be writable. A
    // failure leaves path empty, which the destructor takes as nothing to remove.
    char *made = mkdtemp(pattern.data());
    path = made ? made : "";
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!path.empty())
        fs::remove_all(path, ec);
}

void make_dirs(const std::string &path) {
    std::error_code ec;
    fs::create_directories(path, ec);
}

void write_file(const std::string &path, const std::string &bytes) {
    fs::path p(path);
    if (p.has_parent_path())
        make_dirs(p.parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool path_exists(const std::string &path) {
    std::error_code ec;
    // symlink_status looks at the link and not its target, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

void make_executable(const std::string &path, const std::string &script) {
    write_file(path, script);
    chmod(path.c_str(), 0755);
}

ProcessResult run_process(const std::vector<std::string> &argv,
                          const std::map<std::string, std::string> &env, const std::string &cwd) {
    ProcessResult result;
    // The child's output goes to files here instead of pipes, so a child that prints a lot never
    // blocks on a full pipe while the parent sits in waitpid. The directory goes away on return,
    // after both files have been read.
    TempDir io;
    std::string out_path = io / "out";
    std::string err_path = io / "err";

    std::vector<std::string> env_strings;
    std::map<std::string, std::string> merged;
    // The child's environment starts as a copy of this process's, keyed by name so that entries of
    // env replace inherited ones instead of standing beside them.
    for (char **e = environ; *e; e++) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto &[key, value] : env) {
        // An empty value removes the variable, except for these three names, which are passed on
        // as set but empty. So {"HOME", ""} drops HOME, while {"SteamDeck", ""} hands the child
        // "SteamDeck=".
        if (value.empty() && key != "SteamDeck" && key != "SteamTenfoot" &&
            key != "KESLUN_LAUNCHER_SCREENSHOTS")
            merged.erase(key);
        else
            merged[key] = value;
    }
    for (const auto &[key, value] : merged)
        env_strings.push_back(key + "=" + value);
    // Pointers are taken only once env_strings is complete: a later push_back could move the
    // strings and leave them dangling. The list must end with a null pointer, as must argp below.
    std::vector<char *> envp;
    for (auto &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // The spawn call wants non-const char pointers, so they point into a copy of argv. argv must
    // hold at least the program's name.
    std::vector<std::string> args = argv;
    std::vector<char *> argp;
    for (auto &s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The actions run in the order they were added, so the output files are opened before the
    // child changes directory.
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A program that could not be started leaves exit_code at -1 and both outputs empty.
    if (rc != 0)
        return result;
    int status = 0;
    // A signal handled by the test process can interrupt the wait; it is then taken up again, so
    // the child is still reaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 137, the number a shell would report.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// The window scripts' wait for a drawn state: up to 10 s until the canvas
// rectangle X Y W H of window $win shows at least N pixels (default 1) near the
// colour RRGGBB. When it does not, it prints "not-drawn" and ends the script,
// so no later step acts on a state that never came.
#define AWAIT_COLOR_SH                                                                             \
    "AWAIT_COLOR='" LAUNCHER_X11_AWAIT_COLOR "'\n"                                                 \
    "GRAB_WINDOW='" LAUNCHER_X11_GRAB_WINDOW "'\n"                                                 \
    "await_color() {\n"                                                                            \
    "  \"$AWAIT_COLOR\" \"$win\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" \"${6:-1}\" 10000 ||\n"        \
    "    { echo \"not-drawn $*\"; exit 0; }\n"                                                     \
    "}\n"                                                                                          \
    "# The id of $pid's window, up to 20 s; xdotool's search may give up early\n"                  \
    "# (a window gone while it looks), so it is asked again while the launcher runs.\n"            \
    "launcher_window() {\n"                                                                        \
    "  local end=$((SECONDS + 20)) found=\n"                                                       \
    "  while [ -z \"$found\" ] && [ \"$SECONDS\" -lt \"$end\" ] && kill -0 \"$pid\" 2>/dev/null; " \
    "do\n"                                                                                         \
    "    found=$(timeout $((end - SECONDS)) xdotool search --sync --onlyvisible --name "           \
    "'^KESLUN$' \\\n"                                                                              \
    "      2>/dev/null | head -n1)\n"                                                              \
    "  done\n"                                                                                     \
    "  echo \"$found\"\n"                                                                          \
    "}\n"

// The places window scripts press and watch, each a shell variable of "X Y" in canvas
// units, from the launcher's own layout: `click $BUILD_GAME`, `await_color $STATUS_LINE ...`.
static std::string window_places() {
    // The shell value is one quoted "X Y" string. Scripts use the variable without quotes, so that
    // it splits into the two arguments click and await_color expect. Fractions are cut off.
    auto point = [](const char *name, float x, float y) {
        return std::string(name) + "='" + std::to_string(static_cast<int>(x)) + " " +
               std::to_string(static_cast<int>(y)) + "'\n";
    };
    auto centre = [&point](const char *name, SDL_FRect r) {
        return point(name, r.x + r.w / 2, r.y + r.h / 2);
    };
    // A label of n glyphs centred in its button, as the rows draw it.
    auto label = [&point](const char *name, SDL_FRect r, int glyphs) {
        // Glyphs are 8 units wide and high: ten of them in a button 100 units wide start (100 -
        // 80) / 2 = 10 units from its left edge. The glyph count passed in has to follow the
        // label's text.
        return point(name, r.x + (r.w - 8.0f * static_cast<float>(glyphs)) / 2,
                     r.y + (r.h - 8) / 2);
    };
    return "CANVAS_W=" + std::to_string(kCanvasWidth) +
           "\nCANVAS_H=" + std::to_string(kCanvasHeight) + "\n" +
           centre("BUILD_TAB", tab_hit_rect(Build)) + centre("PLAY", kPlayButton) +
           centre("BUILD_GAME", kBuildGameButton) +
           label("BUILD_GAME_LABEL", kBuildGameButton, 10) +
           label("BROWSE_LABEL", kBrowseButton, 9) + centre("LOG_PANEL", kLogPanelRect) +
           point("LOG_LINE", kLogTextX, kLogTextTop) + point("READINESS", kContentX, kReadinessY) +
           point("STATUS_LINE", kContentX, kStatusY[0]) +
           point("STATUS_LINE_2", kContentX, kStatusY[1]) +
           point("MENU_HINT", kContentX, kMenuHintY) +
           point("FOOTER_NOTE", kFooterNote.x, kFooterNote.y);
}

// What a window script does to the launcher, one name each; $win is its window.
static const char *const kWindowActions = R"SH(
# Window pixels of a canvas point; the window is letter-boxed at one scale.
at() { echo $(($1 * WIDTH / CANVAS_W)) $(($2 * HEIGHT / CANVAS_H)); }
# A mouse button (1 unless given) held at a canvas point: a press and release
# sent together read as two presses under a window manager.
click() {
  xdotool mousemove --window "$win" $(at "$1" "$2") mousedown "${3:-1}"
  sleep 0.05
  xdotool mouseup "${3:-1}"
}
# One wheel notch at a canvas point: 4 away from the user, 5 towards.
wheel() { xdotool mousemove --window "$win" $(at "$1" "$2") click "$3"; }
# Keys pressed in turn in the launcher's window, each given time to act.
key() { for k in "$@"; do xdotool windowfocus --sync "$win"; xdotool key "$k"; sleep 0.2; done; }
# A button of the virtual pad (tests/tools/virtual_pad_shim.cpp), whose fifo
# the script holds open as descriptor 3: pressed, then released.
pad_press() { echo "down $1" >&3; sleep 0.15; echo "up $1" >&3; sleep 0.15; }
# What the window shows now, saved as a BMP file.
grab() { "$GRAB_WINDOW" "$win" "$1" || echo "no-grab $1"; }
)SH";

const std::string &window_functions() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::string text = AWAIT_COLOR_SH + window_places() + kWindowActions;
    return text;
}

// The script needs LAUNCHER and ROOT in its environment, since set -u ends it on an unset
// variable. The eval of the window's geometry sets WIDTH and HEIGHT, which at() uses to scale
// canvas points, so no click can come before it. In await_exit 200 rounds of 0.05 s make the 10 s;
// a launcher killed there prints "still-running" and then "status=137".
const std::string &window_prologue() {
    static const std::string text = window_functions() + R"SH(
set -u
"$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT # never leave a launcher behind
win=$(launcher_window)
if [ -z "$win" ]; then kill "$pid"; echo "no-window"; exit 0; fi
eval "$(xdotool getwindowgeometry --shell "$win")"
# Waits up to 10 s for the launcher to end by itself and prints "status=N";
# one that does not end is killed and reported as "still-running".
await_exit() {
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo "still-running"; fi
  wait "$pid"
  echo "status=$?"
}
)SH";
    return text;
}

// The label's area is 80 units wide because its ten glyphs take 8 each, and 40 white pixels in its
// top 5 rows count as drawn. The image check is awaited second, as the search has to find an image
// before there is one to check.
const char *const kBuildSectionWaits = R"SH(
# The "Build game" label turns white once the disc search has found an image
# and no build runs. Only its top rows: the Main Menu draws white text just
# below them.
# A press before the image's check has answered only warns: once the label is
# drawn, no child of the launcher still checks it, nor has ended unreaped.
await_image_checked() {
  for _ in $(seq 200); do
    ps --ppid "$pid" -o stat=,args= 2>/dev/null | grep -qE '^ *Z|image-check' || return 0
    sleep 0.05
  done
  echo "image-check-timeout"
}
await_build_game() { await_color $BUILD_GAME_LABEL 80 5 ffffff 40; await_image_checked; }
# The log panel shows the running build's log in pale text.
await_build_log() { await_color $LOG_LINE 160 8 d9f6f7 20; }
)SH";

// The FIFO is opened for reading and writing, so the open does not block until the launcher reads
// from it, and descriptor 3 stays open for later writes. listed takes the pid from the newest
// matching "spawn" line and waits for the "reap" line with the same pid, so an earlier listing of
// the same folder does not count. Its 100 rounds of 0.1 s come to about 10 s.
const char *const kPadFunctions = R"SH(
mkfifo "$ROOT/pad"; exec 3<>"$ROOT/pad"
pad() { echo "$*" >&3; }
mark() { echo "mark $1" >>"$ROOT/log"; }
frames_between() {
  sed -n "/^mark $1\$/,/^mark $2\$/p" "$ROOT/log" | grep -c '^present '
}
listed() {
  for _ in $(seq 100); do
    c=$(grep -x "spawn [0-9]* keslun-launcher-folder-list $1" "$ROOT/log" | tail -n1 | cut -d' ' -f2)
    [ -n "$c" ] && grep -qx "reap $c" "$ROOT/log" && return 0
    sleep 0.1
  done
  echo "not-listed $1"
}
)SH";

void PadWindowRun::run(const std::string &steps, std::map<std::string, std::string> env) {
    // The shim is preloaded in a wrapper so that it reaches the launcher but not bash, xdotool or
    // the X server. exec keeps the process id, so the script's $pid is the launcher itself.
    make_executable(root / "launcher.sh", std::string("#!/bin/sh\nLD_PRELOAD=") +
                                              LAUNCHER_VIRTUAL_PAD_SHIM + " exec " +
                                              LAUNCHER_BINARY + " \"$@\"\n");
    std::string script = root / "pad.sh";
    // kPadFunctions must come before the prologue: it makes the FIFO and opens it, and the
    // prologue then starts the launcher that is given its path.
    write_file(script, std::string(kPadFunctions) + window_prologue() + kBuildSectionWaits + steps);
    // insert leaves existing keys alone, so a value the test passed in env wins over these
    // defaults.
    env.insert({{"SDL_VIDEO_DRIVER", "x11"},
                {"LAUNCHER", root / "launcher.sh"},
                {"ROOT", root.path},
                {"HOME", home.path},
                {"VPAD_FIFO", root / "pad"},
                {"VPAD_LOG", root / "log"},
                {"XDG_RUNTIME_DIR", home / "run"},
                // No session bus: a desktop dialog would be zenity, a child we can see.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    // A desktop, unless the test asks for big-screen mode.
    unsetenv("SteamTenfoot");
    unsetenv("SteamDeck");
    // A sanitized launcher takes the shim after its own runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // Options already set for the test process are kept and this one is added after a colon.
    // Unlike the defaults above, the result replaces an ASAN_OPTIONS entry passed in env.
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    make_dirs(home / "run");
    // The namespace is the outer wrapper, so the X server and the script both run inside it.
    result = run_process(with_hidden_drives(with_xvfb(screen, {"bash", script})), env, root.path);
    // The script can exit with 0 after any of these, so its output is searched for each word. A
    // match fails the test but does not stop it, and the message carries all the script printed.
    for (const char *fault : {"no-window", "not-listed", "not-drawn", "still-running", "no-grab"})
        EXPECT_EQ(result.out.find(fault), std::string::npos) << result.out << result.err;
}

const char *const kWithXvfb = LAUNCHER_WITH_XVFB;

std::vector<std::string> with_xvfb(const std::string &screen,
                                   const std::vector<std::string> &argv) {
    // The "--" parts the wrapper's own options from the command, whose arguments may begin with a
    // dash.
    std::vector<std::string> wrapped = {kWithXvfb, "-s", screen, "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// Folders that do not exist are skipped, and a mount that fails ends with 97 before the command
// runs. exec puts the command in the shell's place, so its exit status is what the caller sees.
static const char *kHideDrives = R"SH(
for d in /run/media /media /mnt /Volumes; do
  if [ -d "$d" ]; then mount -t tmpfs -o size=1m none "$d" || exit 97; fi
done
exec "$@"
)SH";

std::vector<std::string> with_hidden_drives(const std::vector<std::string> &argv) {
    // After sh -c SCRIPT the next argument becomes $0, so the second "sh" fills that place and
    // argv arrives whole as "$@".
    std::vector<std::string> wrapped = {"unshare", "--mount", "sh", "-c", kHideDrives, "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

bool can_hide_drives() {
    // Tried out with a harmless command, since a mount namespace may need rights the test does not
    // have. A missing unshare gives -1 and so also counts as no.
    return run_process(with_hidden_drives({"true"})).exit_code == 0;
}

bool can_mount_fuse() {
    return path_exists("/dev/fuse") && can_hide_drives();
}

// Long enough for a sanitized launcher on two loaded cores; one that waits for a held child
// never ends at all.
static const char *const kFinishFunction = R"SH(
finish() {
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "still-running"; else wait "$pid"; echo "status=$?"; fi
}
)SH";

void FuseShareRun::run(const std::string &script, const std::map<std::string, std::string> &env) {
    unsetenv("SteamTenfoot"); // big-screen mode would letter-box the pictures
    unsetenv("SteamDeck");
    // finish is defined ahead of the test's script, which can then call it anywhere. Its 300
    // rounds of 0.1 s make up the 30 s.
    write_file(work / "share.sh", kFinishFunction + script);
    // The script runs in root.path, so the launcher's path is made absolute first. canonical
    // throws when the binary does not exist.
    std::map<std::string, std::string> all = {
        {"FUSE_SHARE", std::string(LAUNCHER_SOURCE_DIR) + "/tests/tools/fuse_share.py"},
        {"MARKER", marker},
        {"SHOTS", shots},
        {"LAUNCHER", std::filesystem::canonical(LAUNCHER_BINARY).string()},
        {"ROOT", root.path},
        {"HOME", home.path},
        {"SDL_VIDEO_DRIVER", "offscreen"}};
    // Assigned and not inserted, so the test's values replace the ones above.
    for (const auto &[name, value] : env)
        all[name] = value;
    ProcessResult r = run_process(with_hidden_drives({"bash", work / "share.sh"}), all, root.path);
    // Errors follow the whole of the standard output, so their order in out says nothing about
    // when they were printed.
    out = r.out + r.err;
}

HeadlessSdl::HeadlessSdl() {
    // The hint has to come before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
        return;
    if (!SDL_CreateWindowAndRenderer("test", 640, 400, 0, &window, &renderer))
        return;
    SDL_SetRenderLogicalPresentation(renderer, 640, 400, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // Set only after both earlier steps succeeded; a test must check it before it draws, as the
    // pointers may still be null.
    ok = true;
}

HeadlessSdl::~HeadlessSdl() {
    // The renderer belongs to the window and goes first, and SDL_Quit comes last. The null checks
    // cover a constructor that returned early.
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
}
