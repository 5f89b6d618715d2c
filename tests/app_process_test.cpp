// The real launcher binary: start-up failures, its root argument, and its
// real window under Xvfb.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "render/render.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

bool dir_is_empty(const std::string &path) {
    return std::filesystem::is_empty(path);
}

// An unknown video driver, or displays that do not answer, make SDL_Init
// fail: one line naming the display variables set, status 1, no file.
TEST(LauncherProcess, SdlInitFailureIsOneLineAndStatusOne) {
    TempDir root, runtime;
    struct Case {
        std::string driver, display, wayland;
        std::string err;
    } cases[] = {
        {"nosuchdriver", "", "",
         "launcher: SDL_Init failed: nosuchdriver not available (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set)\n"},
        {"", ":no-such-display", runtime / "no-such-socket",
         "launcher: SDL_Init failed: No available video device (DISPLAY=:no-such-display and "
         "WAYLAND_DISPLAY=" +
             runtime / "no-such-socket" + " are set)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        ProcessResult r = run_process({LAUNCHER_BINARY, root.path, "ignored", "args"},
                                      {{"SDL_VIDEO_DRIVER", c.driver},
                                       {"DISPLAY", c.display},
                                       {"WAYLAND_DISPLAY", c.wayland},
                                       {"XDG_RUNTIME_DIR", runtime.path}},
                                      root.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(dir_is_empty(root.path));
    }
}

// Catches a root taken from a later argument: only the first one's custom
// background may reach the first picture of screenshot mode.
TEST(LauncherProcess, OnlyTheFirstArgumentIsTheRoot) {
    TempDir first, second, home, shots;
    ASSERT_TRUE(write_solid_png(first / "private/launcher/background.png", {200, 0, 0, 255}));
    // Big-screen mode would letter-box the canvas into the display.
    unsetenv("SteamTenfoot");
    unsetenv("SteamDeck");
    ProcessResult r = run_process({LAUNCHER_BINARY, first.path, second.path},
                                  {{"SDL_VIDEO_DRIVER", "offscreen"},
                                   {"KESLUN_LAUNCHER_SCREENSHOTS", shots / "s"},
                                   {"HOME", home.path}},
                                  shots.path);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    Canvas c = load_bmp(shots / "s-0.bmp");
    ASSERT_EQ(c.w, 640);
    EXPECT_TRUE(near(c.at(634, 1), {200, 0, 0, 255}, 1)) << "the gradient instead of the cover";
}

// Drives the real window under Xvfb; prints the window size and the exit status.
const std::string kWindowScript = window_prologue() + R"SH(
echo "size=${WIDTH}x${HEIGHT}"
# The icon as the window manager reads it: width, height, then 0xAARRGGBB pixels.
echo "icon=$(xprop -id "$win" -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON 2>/dev/null | sed 's/^[^=]*=//')"
# Window managers group windows by the class SDL takes from the app identifier.
xdotool search --class "^$(printf '%s' "$APP_ID" | sed 's/[.]/\\./g')\$" | grep -qx "$win" && echo "app-class"
case "$ACTION" in
  escape) key Escape ;;
  close) "$CLOSER" "$win" ;;
  play) key Return ;;
esac
await_exit
)SH";

struct WindowRun {
    std::string size;
    std::vector<uint32_t> icon;
    std::string status;
    bool app_class = false;
};

WindowRun run_in_xvfb(const std::string &action, const TempDir &root) {
    TempDir home;
    std::string script = root / "drive.sh";
    write_file(script, kWindowScript);
    std::map<std::string, std::string> env = {
        {"SDL_VIDEO_DRIVER", "x11"},
        {"LAUNCHER", LAUNCHER_BINARY},
        {"CLOSER", LAUNCHER_X11_CLOSE_WINDOW},
        {"ROOT", root.path},
        {"ACTION", action},
        {"HOME", home.path},
        {"APP_ID", LAUNCHER_APP_ID},
    };
    ProcessResult r = run_process(with_xvfb("1280x800x24", {"bash", script}), env, root.path);
    WindowRun run;
    run.app_class = r.out.find("app-class\n") != std::string::npos;
    size_t at = r.out.find("size=");
    if (at != std::string::npos)
        run.size = r.out.substr(at + 5, r.out.find('\n', at) - at - 5);
    at = r.out.find("icon=");
    if (at != std::string::npos) {
        std::istringstream values(r.out.substr(at + 5, r.out.find('\n', at) - at - 5));
        for (std::string value; std::getline(values, value, ',');)
            run.icon.push_back(static_cast<uint32_t>(std::stoul(value)));
    }
    at = r.out.find("status=");
    if (at != std::string::npos)
        run.status = r.out.substr(at + 7, r.out.find('\n', at) - at - 7);
    EXPECT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    return run;
}

// A 1280 x 800 screen is too small for scale 2 (0.9 x 800 < 800) but fits 1.5.
TEST(LauncherWindow, EscapeQuitsWithStatusOne) {
    TempDir root;
    write_file(root / "private/active-build.json", "{}"); // no disc search at start
    WindowRun run = run_in_xvfb("escape", root);
    EXPECT_EQ(run.size, "960x600");
    EXPECT_EQ(run.status, "1");
    EXPECT_TRUE(run.app_class) << "the window carries the launcher's app identifier";
    // Catches a window without the built-in icon, or one with its channels swapped.
    std::vector<uint32_t> icon = {kWindowIconSize, kWindowIconSize};
    std::vector<uint32_t> pixels = window_icon_pixels();
    icon.insert(icon.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(run.icon, icon);
}

TEST(LauncherWindow, WindowCloseQuitsWithStatusOne) {
    TempDir root;
    write_file(root / "private/active-build.json", "{}");
    WindowRun run = run_in_xvfb("close", root);
    EXPECT_EQ(run.status, "1");
    EXPECT_FALSE(path_exists(root / "private/launcher.json")) << "quitting writes nothing";
}

// Return on the Main Menu's Play row with a finished build: status 0 and the
// file the game reads, with a member of another program kept.
TEST(LauncherWindow, PlayWithAFinishedBuildExitsZeroAndSaves) {
    TempDir root;
    write_file(root / "private/active-build.json", "{}");
    write_file(root / "private/launcher.json", "{\"height\": 720, \"theirs\": [1, 2]}");
    WindowRun run = run_in_xvfb("play", root);
    EXPECT_EQ(run.status, "0");
    EXPECT_EQ(read_file(root / "private/launcher.json"),
              "{\n  \"height\": 720,\n  \"theirs\": [1, 2],\n  \"msaa\": 1,\n  \"fog\": true,\n"
              "  \"volume\": 100,\n  \"shuffle\": false,\n  \"unlock_swimsuits\": false,\n"
              "  \"demo_cut_hold\": false,\n  \"free_camera\": false,\n  \"title_idle\": "
              "\"default\"\n}\n");
}

// Catches SDL trying Wayland first in an X11 session: with no compositor (and no
// XDG_RUNTIME_DIR) Wayland's library prints a line of its own before SDL moves on.
TEST(LauncherWindow, X11SessionPrintsNothing) {
    TempDir root, home;
    write_file(root / "private/active-build.json", "{}");
    std::string script = window_functions() + R"SH(
"$LAUNCHER" "$ROOT" >"$ROOT/out" 2>"$ROOT/err" &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT
[ -n "$(launcher_window)" ] || echo "no-window"
kill -TERM "$pid"
wait "$pid"
echo "status=$?"
)SH";
    write_file(root / "drive.sh", script);
    ProcessResult r = run_process(with_xvfb("1280x800x24", {"bash", root / "drive.sh"}),
                                  {{"SDL_VIDEO_DRIVER", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"XDG_RUNTIME_DIR", ""},
                                   {"LAUNCHER", LAUNCHER_BINARY},
                                   {"ROOT", root.path},
                                   {"HOME", home.path}},
                                  root.path);
    EXPECT_EQ(r.out, "status=1\n") << r.err;
    EXPECT_EQ(read_file(root / "out"), "");
    EXPECT_EQ(read_file(root / "err"), "");
}

// Play, its failure drawn, then Escape: prints whether the launcher outlived Play and its
// status. A failed Play shows its reason in amber on the Main Menu, at y 214.
const std::string kPlayThenQuitScript = window_prologue() + R"SH(
key Return
await_color $MENU_HINT 200 8 ffd27a 20
kill -0 "$pid" 2>/dev/null && echo "alive after play"
key Escape
await_exit
)SH";

// Under a file-size limit smaller than the settings, Play's write used to
// raise SIGXFSZ and kill the launcher (status 153). It must fail like any
// other write: the launcher stays, the old file is kept, Escape quits.
TEST(LauncherWindow, PlayPastTheFileSizeLimitKeepsTheLauncher) {
    TempDir root, home, tools;
    write_file(root / "private/active-build.json", "{}");
    const std::string old = "{\"height\": 720}";
    write_file(root / "private/launcher.json", old);
    make_executable(tools / "limited", "#!/bin/sh\nexec prlimit --fsize=100 \"$REAL\" \"$@\"\n");
    write_file(tools / "play.sh", kPlayThenQuitScript);
    ProcessResult r = run_process(with_xvfb("1280x800x24", {"bash", tools / "play.sh"}),
                                  {{"SDL_VIDEO_DRIVER", "x11"},
                                   {"LAUNCHER", tools / "limited"},
                                   {"REAL", LAUNCHER_BINARY},
                                   {"ROOT", root.path},
                                   {"HOME", home.path}},
                                  root.path);
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("alive after play"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_file(root / "private/launcher.json"), old);
}

// Runs the launcher headless until `until` names an existing file (when it is
// not empty) and the launcher answers SIGTERM itself, then ends it as the
// system would. The answer, status 1, comes from the event loop, so the
// launcher has decided on its release check by then.
const char *kHeadlessScript = R"SH(
set -u
"$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT # never leave a launcher behind
if [ -n "${UNTIL:-}" ]; then
  for _ in $(seq 600); do [ -e "$UNTIL" ] && break; sleep 0.05; done
fi
# Before its handler is in place SIGTERM would just kill it (status 143).
catches_term() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (( 0x$mask & (1 << 14) ))
}
for _ in $(seq 600); do catches_term && break; sleep 0.05; done
kill -TERM "$pid"
wait "$pid"
echo "status=$?"
)SH";

struct StandInCurl {
    TempDir bin;
    std::string calls = bin / "calls";
    StandInCurl() {
        make_executable(bin / "curl", "#!/bin/sh\necho \"$@\" >> '" + calls +
                                          "'\nprintf '%s' https://nowhere/\n");
    }
    std::string path() const { return bin.path + ":" + getenv("PATH"); }
};

std::string run_headless(const TempDir &root, const StandInCurl &curl, const std::string &until) {
    TempDir home;
    std::string script = home / "run.sh";
    write_file(script, kHeadlessScript);
    ProcessResult r = run_process(with_hidden_drives({"bash", script}),
                                  {{"LAUNCHER", LAUNCHER_BINARY},
                                   {"ROOT", root.path},
                                   {"UNTIL", until},
                                   {"HOME", home.path},
                                   {"PATH", curl.path()}},
                                  root.path);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Of package.json only a text "version" starts the release check.
TEST(LauncherStartUp, ReleaseCheckOnlyWithAVersion) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    {
        SCOPED_TRACE("no version");
        TempDir root;
        write_file(root / "package.json", "{\"name\": \"port\", \"version\": 3}");
        StandInCurl curl;
        EXPECT_EQ(run_headless(root, curl, ""), "status=1\n") << "SIGTERM is a quit request";
        EXPECT_FALSE(path_exists(curl.calls)) << "curl must not run";
        EXPECT_FALSE(path_exists(root / "private")) << "nothing may be created";
    }
    {
        SCOPED_TRACE("version");
        TempDir root;
        write_file(root / "package.json", "{\"version\": \"1.0.0\"}");
        StandInCurl curl;
        EXPECT_EQ(run_headless(root, curl, curl.calls), "status=1\n");
        EXPECT_NE(read_file(curl.calls).find("/releases/latest"), std::string::npos);
        EXPECT_TRUE(path_exists(root / "private/launcher-update.txt"));
    }
}

// Starts the launcher under Xvfb with the pointer off its window (SDL centres it on the
// screen), says where it is in $SHOTS/window ("DISPLAY XAUTHORITY WINDOW_ID") and keeps it until
// $SHOTS/done appears (60 s at most).
const std::string kHeldWindowScript = R"SH(
xdotool mousemove 0 0
)SH" + window_prologue() +
                                      R"SH(
echo "size=${WIDTH}x${HEIGHT}"
echo "$DISPLAY $XAUTHORITY $win" > "$SHOTS/window.part" && mv "$SHOTS/window.part" "$SHOTS/window"
for _ in $(seq 600); do [ -e "$SHOTS/done" ] && break; sleep 0.1; done
)SH";

// A desktop at twice the usual text size, as the desktop's settings daemon announces it: Xft.dpi
// 192 in the server's resources. A client holds the server meanwhile: Xvfb resets, resources and
// all, when its last client leaves.
const std::string kDesktopAt192Dpi = R"SH(
exec 3< <(exec xprop -root -spy RESOURCE_MANAGER)
read -r -t 10 _ <&3 || { echo "no-xprop"; exit 0; }
printf 'Xft.dpi: 192\n' | xrdb -nocpp -merge
read -r -t 10 _ <&3 || { echo "no-resources"; exit 0; }
)SH";

// Where `picture` should be in a window grab: enlarged `scale` times with its top left at
// (x, y) of a window of w x h pixels, black around it.
struct Placement {
    int scale, x, y, w, h;
};

// Pixels of `window` that differ by more than `tolerance` in a channel from `picture` placed
// so; -1 when the window's size does not match.
int differing_pixels(const Canvas &window, const Canvas &picture, Placement at, int tolerance) {
    if (window.w != at.w || window.h != at.h)
        return -1;
    int n = 0;
    for (int y = 0; y < window.h; ++y)
        for (int x = 0; x < window.w; ++x) {
            int cx = (x - at.x) / at.scale, cy = (y - at.y) / at.scale;
            bool inside = x >= at.x && y >= at.y && cx < picture.w && cy < picture.h;
            n += !near(window.at(x, y), inside ? picture.at(cx, cy) : SDL_Color{0, 0, 0, 255},
                       tolerance);
        }
    return n;
}

// The launcher on a port with a finished build (the Main Menu, no disc search): its screenshot
// pictures in `shots`, then its window held under an Xvfb of `screen` set up by `desktop` first,
// while `look` runs with the display's environment and the window's id ("" when none came).
// Returns what the script printed ("size=WxH").
std::string hold_window(const TempDir &shots, const std::string &screen, const std::string &desktop,
                        const std::function<void(const std::map<std::string, std::string> &,
                                                 const std::string &)> &look) {
    TempDir root, home;
    write_file(root / "private/active-build.json", "{}");
    ProcessResult pictures = run_process({LAUNCHER_BINARY, root.path},
                                         {{"DISPLAY", ""},
                                          {"WAYLAND_DISPLAY", ""},
                                          {"SDL_VIDEO_DRIVER", "offscreen"},
                                          {"KESLUN_LAUNCHER_SCREENSHOTS", shots / "s"},
                                          {"HOME", home.path}},
                                         shots.path);
    EXPECT_EQ(pictures.exit_code, 1) << pictures.err;
    write_file(shots / "held.sh", desktop + kHeldWindowScript);
    ProcessResult r;
    std::atomic<bool> ended = false;
    std::thread xvfb([&] {
        r = run_process(with_xvfb(screen, {"bash", shots / "held.sh"}),
                        {{"SDL_VIDEO_DRIVER", "x11"},
                         {"LAUNCHER", LAUNCHER_BINARY},
                         {"ROOT", root.path},
                         {"SHOTS", shots.path},
                         {"HOME", home.path}},
                        root.path);
        ended = true;
    });
    // The script gives up first (the server's start, then the window's wait); this only
    // guards against one that hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!ended && !path_exists(shots / "window") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string display, authority, window;
    std::istringstream(read_file(shots / "window")) >> display >> authority >> window;
    look({{"DISPLAY", display}, {"XAUTHORITY", authority}}, window);
    write_file(shots / "done", "");
    xvfb.join();
    return r.out + r.err;
}

// How many pixels of the window differ from `picture` placed `at`, once they all match or
// after 10 s.
int shown(const std::map<std::string, std::string> &on_display, const std::string &window,
          const TempDir &shots, const Canvas &picture, Placement at) {
    int differing = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        run_process({LAUNCHER_X11_GRAB_WINDOW, window, shots / "window.bmp"}, on_display);
        differing = differing_pixels(load_bmp(shots / "window.bmp"), picture, at, 1);
        if (differing == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return differing;
}

// The window at scale 2 shows every canvas unit as a 2 x 2 square of the screenshot's
// colour: a frame drawn at the window's size rasterises its edges and glyphs anew, and a
// smoothing filter blurs them. A gradient's colour may round one step apart.
TEST(LauncherWindow, ScaleTwoShowsTheScreenshotDoubled) {
    TempDir shots;
    std::string out = hold_window(
        shots, "1600x1000x24", "", [&](const auto &on_display, const std::string &window) {
            if (window.empty())
                return;
            EXPECT_EQ(
                shown(on_display, window, shots, load_bmp(shots / "s-0.bmp"), {2, 0, 0, 1280, 800}),
                0)
                << "Main Menu";
            run_process({"xdotool", "windowfocus", "--sync", window}, on_display);
            run_process({"xdotool", "key", "shift+Tab"}, on_display);
            EXPECT_EQ(
                shown(on_display, window, shots, load_bmp(shots / "s-5.bmp"), {2, 0, 0, 1280, 800}),
                0)
                << "Help";
        });
    EXPECT_NE(out.find("size=1280x800\n"), std::string::npos) << out;
}

// On an X desktop at 192 dpi (content scale 2) the window is twice the size a 96-dpi desktop
// gets, 2560 x 1600 on a 3840 x 2160 screen, each canvas unit a 4 x 4 square. Made a few pixels
// larger, as window managers make windows, it keeps a whole scale, centred between thin bars,
// instead of blending every glyph edge.
TEST(LauncherWindow, HighDensityX11DesktopGetsAWindowTwiceAsLarge) {
    TempDir shots;
    std::string out = hold_window(
        shots, "3840x2160x24", kDesktopAt192Dpi,
        [&](const auto &on_display, const std::string &window) {
            if (window.empty())
                return;
            Canvas menu = load_bmp(shots / "s-0.bmp");
            EXPECT_EQ(shown(on_display, window, shots, menu, {4, 0, 0, 2560, 1600}), 0);
            run_process({"xdotool", "windowsize", "--sync", window, "1290", "806"}, on_display);
            EXPECT_EQ(shown(on_display, window, shots, menu, {2, 5, 3, 1290, 806}), 0)
                << "a window 10 x 6 pixels past twice the canvas";
        });
    EXPECT_NE(out.find("size=2560x1600\n"), std::string::npos) << out;
}

// Starts a headless Weston whose one output is 2560 x 1600 pixels at scale 2 (1280 x 800 in
// the desktop's units) in $XDG_RUNTIME_DIR, then the launcher on it with the protocol logged
// to $LOG, until its window has been configured and has shown a buffer; then ends both.
const char *const kWestonAtScaleTwoScript = R"SH(
set -u
weston --backend=headless-backend.so --socket=launcher-test --width=1280 --height=800 \
  --scale=2 --no-config >"$WORK/weston.log" 2>&1 &
weston=$!
trap 'kill -KILL "$weston" ${pid:+"$pid"} 2>/dev/null' EXIT
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/launcher-test" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/launcher-test" ] || { echo "no-weston"; cat "$WORK/weston.log"; exit 0; }
: >"$LOG"
WAYLAND_DISPLAY=launcher-test WAYLAND_DEBUG=1 "$LAUNCHER" "$ROOT" >/dev/null 2>"$LOG" &
pid=$!
for _ in $(seq 400); do
  kill -0 "$pid" 2>/dev/null || break
  surface=$(sed -n 's/.*get_xdg_surface(new id xdg_surface@[0-9]*, wl_surface@\([0-9]*\)).*/\1/p' "$LOG" | head -n1)
  [ -n "$surface" ] && grep -q -- "-> wl_surface@$surface\.attach(wl_buffer@" "$LOG" && break
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid"
echo "status=$?"
)SH";

// The window's size in the desktop's units (its viewport's destination) and the size of the
// last buffer shown in it, from a protocol log of the launcher.
struct WaylandWindow {
    int w = 0, h = 0;
    int buffer_w = 0, buffer_h = 0;
};

WaylandWindow wayland_window(const std::string &log) {
    std::smatch m;
    std::string surface;
    if (std::regex_search(
            log, m, std::regex(R"(get_xdg_surface\(new id xdg_surface@\d+, wl_surface@(\d+)\))")))
        surface = m[1];
    std::string viewport;
    if (std::regex_search(log, m,
                          std::regex(R"(get_viewport\(new id wp_viewport@(\d+), wl_surface@)" +
                                     surface + R"(\))")))
        viewport = m[1];
    // wl_shm pools and dma-buf parameters both name the buffer, then its width and height.
    const std::regex created(
        R"((?:create_buffer\(new id wl_buffer@(\d+), \d+|create_immed\(new id wl_buffer@(\d+)), (\d+), (\d+))");
    const std::regex destination("wp_viewport@" + viewport +
                                 R"(\.set_destination\((\d+), (\d+)\))");
    const std::regex attached("wl_surface@" + surface + R"(\.attach\(wl_buffer@(\d+))");
    std::map<std::string, std::pair<int, int>> buffers;
    WaylandWindow window;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, created))
            buffers[m[1].matched ? m[1] : m[2]] = {std::stoi(m[3]), std::stoi(m[4])};
        else if (!viewport.empty() && std::regex_search(line, m, destination))
            window.w = std::stoi(m[1]), window.h = std::stoi(m[2]);
        else if (!surface.empty() && std::regex_search(line, m, attached) && buffers.count(m[1]))
            std::tie(window.buffer_w, window.buffer_h) = buffers[m[1]];
    }
    return window;
}

// On a Wayland desktop at scale 2 the window keeps the size the desktop's units give it (960 x
// 600 of a 1280 x 800 output) and draws a buffer of twice that, one pixel of the panel each:
// not half as many pixels that the compositor stretches.
TEST(LauncherWindow, WaylandAtScaleTwoDrawsEveryPixel) {
    TempDir root, home, runtime, work;
    write_file(root / "private/active-build.json", "{}");
    ProcessResult r = run_process({"bash", "-c", kWestonAtScaleTwoScript},
                                  {{"XDG_RUNTIME_DIR", runtime.path},
                                   {"WORK", work.path},
                                   {"LOG", work / "wayland.log"},
                                   {"LAUNCHER", LAUNCHER_BINARY},
                                   {"ROOT", root.path},
                                   {"HOME", home.path},
                                   {"DISPLAY", ""},
                                   {"SDL_VIDEO_DRIVER", "wayland"}},
                                  root.path);
    ASSERT_EQ(r.out, "status=1\n") << r.err;
    WaylandWindow window = wayland_window(read_file(work / "wayland.log"));
    EXPECT_EQ(window.w, 960);
    EXPECT_EQ(window.h, 600);
    EXPECT_EQ(window.buffer_w, 2 * window.w);
    EXPECT_EQ(window.buffer_h, 2 * window.h);
}

} // namespace
