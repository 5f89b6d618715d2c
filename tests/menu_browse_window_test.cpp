// Browse in the real window under Xvfb, answered by the real zenity.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "render/layout.h"
#include "render/palette.h"
#include "render/render.h"
#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

// After the prologue: Down to Browse and Return. Each picker script then
// finds its dialog window as $zw and types "$PICK" into it, Return; the rest
// (kPickedScript) runs Build game, whose stand-in script records the disc path
// it was given.
const char *const kOpenBrowse = R"SH(
key Down Return
)SH";

// The real zenity, a child of the launcher, as $z.
const std::string kFindZenity = R"SH(
z=
for _ in $(seq 100); do
  for c in $(pgrep -P "$pid" -x zenity); do
    tr '\0' '\n' <"/proc/$c/cmdline" 2>/dev/null | grep -qx -- --file-selection && z=$c
  done
  [ -n "$z" ] && break
  sleep 0.1
done
if [ -z "$z" ]; then echo "no-picker"; exit 0; fi
)SH";

// Its command line is printed. A bare file name typed into it resolves in the
// folder it opened.
const std::string kZenityScript = kFindZenity + R"SH(
echo "cmdline<<"; tr '\0' '\n' <"/proc/$z/cmdline"; echo ">>"
zw=$(timeout 10 xdotool search --sync --onlyvisible --pid "$z" 2>/dev/null | head -n1)
sleep 0.5 # the chooser takes keys only once it has listed the folder
xdotool windowfocus --sync "$zw"; xdotool type --delay 50 "$PICK"; sleep 0.3; xdotool key Return
for _ in $(seq 50); do kill -0 "$z" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$z" 2>/dev/null; then echo "picker-still-open"; kill "$z"; fi
)SH";

// The desktop portal's GTK dialog on this session bus; the call the launcher
// made is printed as the bus saw it. Ctrl+L takes a typed path, Ctrl+A
// selects what an earlier try left there. A loaded machine may give the
// dialog keys before it takes them, and nothing outside it shows when it
// does: a dialog still open 10 s after a try is given the path again.
const char *const kPortalScript = R"SH(
zw=$(timeout 20 xdotool search --sync --onlyvisible --name '^Open File$' 2>/dev/null | head -n1)
if [ -z "$zw" ]; then echo "no-picker"; exit 0; fi
picker_open() { xdotool search --onlyvisible --name '^Open File$' >/dev/null 2>&1; }
for _ in 1 2 3; do
  sleep 1
  xdotool windowfocus --sync "$zw"; xdotool key ctrl+l; sleep 0.3; xdotool key ctrl+a
  xdotool type --delay 50 "$PICK"; sleep 0.3; xdotool key Return
  for _ in $(seq 100); do picker_open || break; sleep 0.1; done
  picker_open || break
done
picker_open && echo "picker-still-open"
kill "$monitor"
echo "call<<"; sed -n '/member=OpenFile/,$p' "$ROOT/bus.txt"; echo ">>"
)SH";

// Waits for the build to have recorded its disc and prints it as "built-with=PATH", then for the
// launcher to have reaped it (a quit is refused until then).
const char *const kBuilt = R"SH(
built() { # a sanitized build's supervisor may take seconds to start under load
  for _ in $(seq 300); do [ -e "$ROOT/built-with" ] && break; sleep 0.1; done
  echo "built-with=$(cat "$ROOT/built-with" 2>/dev/null)"
  for _ in $(seq 300); do pgrep -P "$pid" >/dev/null || break; sleep 0.1; done
}
)SH";

const std::string kPickedScript = kBuilt + std::string(R"SH(
# The pick taken in: "Build game" turns white, as no search found a disc, and its
# check has answered.
await_build_game
# A picked disc selects row 0 of Build: Down twice to Build game.
key Down Down Return
built
key Escape
await_exit
)SH");

// The portal's services were started by this session's bus and would outlive it.
const char *const kStopBusServices = R"SH(
stop_bus_services() {
  for p in $(pgrep -u "$(id -u)"); do
    [ "$p" = "$$" ] && continue
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null |
      grep -qxF "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" && kill "$p" 2>/dev/null
  done
}
trap 'kill -KILL "$pid" 2>/dev/null; stop_bus_services' EXIT
)SH";

struct BrowseRun {
    TempDir root, home;
    ProcessResult result;
    // Opens Browse in the real window under Xvfb, `picker` answering it.
    void run(const std::string &picker, const std::string &pick, bool portal,
             const std::string &after = kPickedScript) {
        // An Xbox image too small for the search to offer: only Browse brings it in.
        make_disc_image(home / "inside.iso", 0x10800);
        make_executable(root / "build_game.sh",
                        "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/built-with\"\n");
        std::string prologue = window_prologue();
        if (portal) // watch the bus from before Browse
            prologue += std::string(kStopBusServices) +
                        "dbus-monitor \"interface='org.freedesktop.portal.FileChooser'\" "
                        ">\"$ROOT/bus.txt\" 2>&1 &\nmonitor=$!\nsleep 0.3\n";
        std::string script = root / "browse.sh";
        write_file(script, prologue + kBuildSectionWaits + kOpenBrowse + picker + after);
        std::vector<std::string> argv;
        std::map<std::string, std::string> env = {
            {"SDL_VIDEO_DRIVER", "x11"},
            {"LAUNCHER", LAUNCHER_BINARY},
            {"ROOT", root.path},
            {"HOME", home.path},
            {"PICK", pick},
            {"XDG_RUNTIME_DIR", home / "run"},
        };
        if (portal) {
            argv.insert(argv.end(), {"dbus-run-session", "--"});
            env["XDG_CURRENT_DESKTOP"] = "GNOME"; // the GTK back end serves GNOME
            env["GSETTINGS_BACKEND"] = "memory";  // no dconf service left behind
        } else {
            // No session bus, so SDL asks zenity rather than a desktop portal.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
        }
        argv.insert(argv.end(), {"bash", script});
        make_dirs(home / "run");
        result = run_process(with_hidden_drives(with_xvfb("1280x800x24", argv)), env, root.path);
        for (const char *fault : {"no-window", "no-picker", "picker-still-open", "still-running"})
            EXPECT_EQ(result.out.find(fault), std::string::npos) << result.out << result.err;
    }
};

// SDL 3.4 hands each pattern on as a glob of either letter case; 3.2 as written.
std::string pattern_glob(const std::string &extension) {
    if (SDL_GetVersion() < SDL_VERSIONNUM(3, 4, 0))
        return "*." + extension;
    std::string glob = "*.";
    for (char c : extension)
        glob += std::string("[") + c + static_cast<char>(c - 'a' + 'A') + "]";
    return glob;
}

std::string between(const std::string &text, const std::string &open, const std::string &close) {
    size_t at = text.find(open);
    if (at == std::string::npos)
        return {};
    at += open.size();
    return text.substr(at, text.find(close, at) - at);
}

// Catches a picker opened on the folder above the home folder (the home folder
// passed without its trailing "/"), asked for several files, or with the wrong filter.
TEST(BrowseWindow, RealZenityOpensInsideTheHomeFolder) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    BrowseRun b;
    b.run(kZenityScript, "inside.iso", false);
    const std::string &out = b.result.out;
    std::string cmdline = between(out, "cmdline<<\n", ">>");
    EXPECT_NE(cmdline.find("\n--filename\n" + b.home.path + "/\n"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("\n--file-filter=Xbox disc image | " + pattern_glob("iso") + " " +
                           pattern_glob("xiso") + "\n"),
              std::string::npos)
        << cmdline;
    EXPECT_EQ(cmdline.find("--file-filter"), cmdline.rfind("--file-filter")) << "one filter";
    EXPECT_EQ(cmdline.find("--multiple"), std::string::npos) << cmdline;
    EXPECT_EQ(between(out, "built-with=", "\n"), b.home / "inside.iso") << out;
    EXPECT_EQ(between(out, "status=", "\n"), "1");
}

// The launcher is ended while its dialog is open: the dialog's blocked
// signals are printed, then whether it outlived the launcher.
const std::string kEndWithDialogOpen = kFindZenity + R"SH(
echo "blocked=$(awk '/^SigBlk:/ { print $2 }' "/proc/$z/status")"
kill -TERM "$pid"
await_exit
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
for _ in $(seq 50); do gone "$z" && break; sleep 0.1; done
gone "$z" || { echo "dialog-outlived"; kill -KILL "$z"; }
)SH";

// Catches the dialog started with the signals of SDL's thread blocked (SIGHUP,
// SIGINT, SIGTERM among them): it ignored SIGTERM, and stayed on screen after
// the launcher ended.
TEST(BrowseWindow, ADialogStillOpenEndsWithTheLauncher) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    BrowseRun b;
    b.run(kEndWithDialogOpen, "", false, "");
    const std::string &out = b.result.out;
    EXPECT_EQ(between(out, "blocked=", "\n"), "0000000000000000") << out;
    EXPECT_EQ(between(out, "status=", "\n"), "1") << out << b.result.err;
    EXPECT_EQ(out.find("dialog-outlived"), std::string::npos) << out;
}

// Catches the portal asked away from the home folder, for several files or
// with the wrong filter, and its answer not reaching the build. This portal
// version opens every dialog on its recent files whatever folder is asked
// for, so the path is typed whole.
TEST(BrowseWindow, DesktopPortalIsAskedForTheHomeFolder) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    BrowseRun b;
    b.run(kPortalScript, b.home / "inside.iso", true);
    const std::string &out = b.result.out;
    std::string call = between(out, "call<<\n", ">>");
    EXPECT_NE(
        call.find("string \"current_folder\"\n         variant             array of bytes \"" +
                  b.home.path + "/\" + \\0\n"),
        std::string::npos)
        << call;
    EXPECT_NE(call.find("string \"Xbox disc image\""), std::string::npos) << call;
    EXPECT_NE(call.find("string \"" + pattern_glob("iso") + "\""), std::string::npos) << call;
    EXPECT_NE(call.find("string \"" + pattern_glob("xiso") + "\""), std::string::npos) << call;
    EXPECT_EQ(call.find("\"multiple\""), std::string::npos) << call;
    EXPECT_EQ(between(out, "built-with=", "\n"), b.home / "inside.iso") << out;
    EXPECT_EQ(between(out, "status=", "\n"), "1");
}

// The launcher's own browser in a real window, driven through the virtual
// pad shim (or xdotool keys): each step waits until the folder asked for has
// been listed, which the shim's log shows as the listing child reaped.
struct OwnBrowserRun : PadWindowRun {
    std::string image;
    void run(const std::string &steps, std::map<std::string, std::string> env) {
        // A recognised image of 10 MB: far below the search's floor, so only browsing finds it.
        std::string bytes(10 * 1024 * 1024, '\0');
        bytes.replace(0x10000, 20, "MICROSOFT*XBOX*MEDIA");
        image = home / "isos/game.iso";
        write_file(image, bytes);
        write_file(home / "isos/readme.txt", "not an image");
        make_executable(root / "build_game.sh",
                        "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/built-with\"\n");
        PadWindowRun::run(kBuilt + steps, std::move(env));
    }
};

// Catches Browse opening the desktop's dialog in big-screen mode, a pad
// unable to reach a file there, or the picked file not reaching the build.
TEST(BrowseWindow, BigScreenModeBrowsesWithThePadAlone) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    OwnBrowserRun b;
    // Build opens on its ISO row: down to Browse, A; the home folder's first
    // entry is isos/, A; its first is the image, A; down twice to Build game, A.
    b.run(R"SH(
# "Browse..." drawn: the loop runs and has taken the pad, so no press is lost.
await_color $BROWSE_LABEL 72 8 ffffff 40
pad_press dpdown; pad_press a; listed "$HOME"
sleep 0.5 # A opened the browser: a press of it right after is not taken
pad_press a; listed "$HOME/isos"
pad_press a
# The pick taken in: "Build game" turns white, as no search found a disc, and its check has
# answered (a press before that only waits a quarter second for it).
await_build_game
pad_press dpdown; pad_press dpdown; pad_press a
built
pad_press b
await_exit
)SH",
          {{"SteamDeck", "1"}});
    EXPECT_EQ(between(b.result.out, "built-with=", "\n"), b.image) << b.result.out;
    EXPECT_EQ(between(b.result.out, "status=", "\n"), "1");
}

// Catches the no-picker answer ending in a message instead of the browser.
TEST(BrowseWindow, NoDesktopDialogOpensTheLaunchersOwnBrowser) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    OwnBrowserRun b;
    b.run(R"SH(
key Down; key Return; listed "$HOME"
key Return; listed "$HOME/isos"
key Return
await_build_game # the pick taken in and its check answered
key Down; key Down; key Return
built
key Escape
await_exit
)SH",
          {{"SDL_FILE_DIALOG_DRIVER", "none"}});
    EXPECT_EQ(between(b.result.out, "built-with=", "\n"), b.image) << b.result.out;
    EXPECT_EQ(between(b.result.out, "status=", "\n"), "1");
}

// A share whose server has gone, mounted under /mnt beside a live drive once the search is
// over, and reached from /media by a link too. Catches places that wait for the dead drive
// (the link, which must be asked, is listed by its name instead), a listing child started on
// every visit of the dead folder (each held by the share for good, all outliving the launcher),
// a second search of the drives while one is held, and a child that outlives the launcher
// without being held in the kernel.
TEST(BrowseWindow, ADeadShareHoldsOneChildHoweverOftenItIsOpened) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    OwnBrowserRun b;
    b.run(R"SH(
spawned() { grep "^spawn [0-9]* $1" "$ROOT/log" | cut -d' ' -f2; }
alive() { for c in $(spawned "$1"); do grep -qx "reap $c" "$ROOT/log" || echo "$c"; done; }
await_color $BROWSE_LABEL 72 8 ffffff 40
for _ in $(seq 200); do [ -z "$(alive keslun-launcher-disc-search)" ] && break; sleep 0.05; done
mkdir /mnt/dead /mnt/live
/usr/bin/python3 "$FUSE_SHARE" dead /mnt/dead "$ROOT/asked" >"$ROOT/share.log" 2>&1 &
share=$!
# The daemon's end ends every request it holds.
trap 'kill -KILL "$pid" "$share" 2>/dev/null' EXIT
for _ in $(seq 200); do grep -q " /mnt/dead " /proc/self/mountinfo && break; sleep 0.05; done
grep -q " /mnt/dead " /proc/self/mountinfo || echo "no-mount"
ln -s /mnt/dead /media/share
key Down; key Return; listed "$HOME"
sleep 1 # the drives' answer, a quarter second late for the link
# The places: Home, share (/media), dead and live (/mnt).
key Home; key Down; key Down; key Down; key Return; listed /mnt/live
for visit in 1 2 3 4 5; do
  sleep 0.6; key BackSpace # at a drive's top: closes the browser
  sleep 0.6; key Return; listed "$HOME"
  sleep 0.6; key Home; key Down; key Down; key Return # the dead drive: Reading...
done
sleep 0.6
echo "dead-lists=$(spawned 'keslun-launcher-folder-list /mnt/dead$' | wc -l)"
echo "lists-alive=$(alive keslun-launcher-folder-list | wc -l)"
echo "places-started=$(spawned keslun-launcher-places | wc -l)"
children=$(spawned keslun-launcher-)
key Escape; sleep 0.6; key Escape
await_exit
sleep 1
for c in $children; do
  [ -d "/proc/$c" ] || continue
  if cat /proc/$c/task/*/stat 2>/dev/null | grep -q ') D '; then echo "held=$c"; else echo "outlived=$c"; fi
done
)SH",
          {{"SDL_FILE_DIALOG_DRIVER", "none"},
           {"FUSE_SHARE", std::string(LAUNCHER_SOURCE_DIR) + "/tests/tools/fuse_share.py"}});
    const std::string &out = b.result.out;
    ASSERT_EQ(out.find("no-mount"), std::string::npos) << out;
    EXPECT_TRUE(path_exists(b.root / "asked")) << "the share was never asked: " << out;
    EXPECT_EQ(between(out, "dead-lists=", "\n"), "1") << out;
    EXPECT_LE(std::stoi("0" + between(out, "lists-alive=", "\n")), 2) << out;
    EXPECT_EQ(between(out, "places-started=", "\n"), "1") << "held by the link: " << out;
    EXPECT_EQ(between(out, "status=", "\n"), "1") << out;
    EXPECT_EQ(out.find("outlived="), std::string::npos) << out;
    size_t held = 0;
    for (size_t at = out.find("held="); at != std::string::npos; at = out.find("held=", at + 1))
        ++held;
    EXPECT_LE(held, 2u) << out;
}

// The browser's rows in a 1280 x 800 window (scale 2), its pointer moved off them so no hover
// moves the selection: `selected SLOT` waits until the row shown in that slot is the selected
// one (its mint bar), `thumb_at_top` until a folder too long for the rows is listed.
const char *const kBrowserRows = R"SH(
xdotool mousemove --window "$win" 2 2
row_y() { echo $((ROW_TOP + ROW_PITCH * $1)); }
selected() { await_color "$ROW_X" "$(row_y "$1")" 3 "$ROW_H" 9af5c8 60; }
thumb_at_top() { await_color "$TRACK_X" "$ROW_TOP" 3 4 9af5c8 12; }
)SH";

struct BrowserWindowRun : PadWindowRun {
    BrowserWindowRun() { screen = "1600x1000x24"; }
    void run(const std::string &steps, std::map<std::string, std::string> env = {}) {
        SDL_FRect row = browser_row_rect(0);
        auto number = [](float v) { return std::to_string(static_cast<int>(v)); };
        env.insert({{"ROW_X", number(row.x)},
                    {"ROW_TOP", number(row.y)},
                    {"ROW_H", number(row.h)},
                    {"ROW_PITCH", number(browser_row_rect(1).y - row.y)},
                    {"TRACK_X", number(kBrowserTrackX)}});
        PadWindowRun::run(kBrowserRows + steps, std::move(env));
    }
    Canvas shot(const std::string &name) const { return window_canvas(root / name, 2); }
};

using OwnBrowserWindow = DrawingTest;

// A row's label and detail where the browser draws them.
ExpectedText row_label(int slot, const std::string &text, SDL_Color face) {
    SDL_FRect r = browser_row_rect(slot);
    return {text, r.x + kBrowserTextInset, centred_y(r.y, r.h), 1, face};
}
ExpectedText row_detail(int slot, const std::string &text) {
    SDL_FRect r = browser_row_rect(slot);
    return {text, right_aligned_x(r.x + r.w - kBrowserTextInset, text_width(text, 1)),
            centred_y(r.y, r.h), 1, color_channels(kDimCyan)};
}

// A folder of 300 dumps in the real window, worked by keys. Catches long names cut from the
// front (two dumps that differ only at the start read the same), a small image's size given
// in GiB ("0.0 GiB"), and End or a typed letter that leaves the selection where it was.
TEST_F(OwnBrowserWindow, ABigFolderOfLongNamesReadsAndMovesFast) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    BrowserWindowRun b;
    // A folder first, so both long names show unselected; the tracks sort after them.
    make_dirs(b.home / "dumps/Extras");
    make_sparse(b.home / "dumps/Kestravo Lunafell (Europe) (En,Fr,De,Es,It) (Rev 1).iso", 10 << 20);
    make_sparse(b.home / "dumps/Other Game (Europe) (En,Fr,De,Es,It) (Rev 1).iso", 10 << 20);
    for (int i = 1; i <= 297; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "dumps/Track %03d.iso", i);
        write_file(b.home / name, "");
    }
    // Build opens on its ISO row: Down to Browse. The home folder's first entry is dumps/.
    b.run(R"SH(
await_color $BROWSE_LABEL 72 8 ffffff 40
key Down; sleep 0.4; key Return; listed "$HOME"
sleep 0.6
key Return; listed "$HOME/dumps"; thumb_at_top; selected 2
grab "$ROOT/listed.bmp"
sleep 0.6; key End; selected 11
grab "$ROOT/end.bmp"
sleep 0.6; key k; selected 0
grab "$ROOT/letter.bmp"
)SH",
          {{"SDL_FILE_DIALOG_DRIVER", "none"}});
    SDL_Color white = {255, 255, 255, 255};
    // Home, "..", Extras/, then the two dumps: each keeps its first 22 glyphs and last 8.
    Canvas listed = b.shot("listed.bmp");
    ASSERT_EQ(listed.w, kCanvasWidth) << b.result.out;
    EXPECT_EQ(text_faults(state, listed, row_label(3, "Kestravo Lunafell (Eur...v 1).iso", white)),
              0);
    EXPECT_EQ(text_faults(state, listed, row_label(4, "Other Game (Europe) (E...v 1).iso", white)),
              0);
    EXPECT_EQ(text_faults(state, listed, row_detail(3, "10 MiB")), 0);
    EXPECT_EQ(text_faults(state, listed, row_detail(4, "10 MiB")), 0);
    // End: the last of the 302 rows, selected in the last slot.
    Canvas end = b.shot("end.bmp");
    ASSERT_EQ(end.w, kCanvasWidth);
    EXPECT_EQ(text_faults(state, end, row_label(11, "Track 297.iso", white)), 0);
    // k, from there: on round to the first dump, now the top row, read from its start.
    Canvas letter = b.shot("letter.bmp");
    ASSERT_EQ(letter.w, kCanvasWidth);
    EXPECT_EQ(text_faults(state, letter, row_label(0, "Kestravo Lunafell (Europe) (En...", white)),
              0);
    EXPECT_EQ(text_faults(state, letter, row_label(1, "Other Game (Europe) (E...v 1).iso", white)),
              0);
}

// A folder of the home folder on a share that never answers, so it is read for good.
const char *const kDeadFolder = R"SH(
mkdir "$HOME/dead"
/usr/bin/python3 "$FUSE_SHARE" dead "$HOME/dead" "$ROOT/asked" >"$ROOT/share.log" 2>&1 &
share=$!
# The daemon's end ends every request it holds, so no helper stays blocked.
trap 'kill -KILL "$pid" 2>/dev/null; kill -KILL "$share" 2>/dev/null' EXIT
for _ in $(seq 200); do grep -q " $HOME/dead " /proc/self/mountinfo && break; sleep 0.05; done
grep -q " $HOME/dead " /proc/self/mountinfo || { echo "no-mount"; cat "$ROOT/share.log"; exit 0; }
)SH";

// Catches a second press while a folder is read acting on the rows being replaced: there the
// selection sits on "..", so a double A (or Return) opened the folder and left it again. A
// press that follows (Down: Home, the only other row) shows both were taken.
TEST_F(OwnBrowserWindow, ADoublePressOnAFolderBeingReadStaysInIt) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    BrowserWindowRun b;
    b.run(kDeadFolder + std::string(R"SH(
await_color $BROWSE_LABEL 72 8 ffffff 40
pad_press dpdown; pad_press a; listed "$HOME"; selected 2 # dead/, the first entry
sleep 0.6
pad down a; sleep 0.05; pad up a; sleep 0.1; pad down a; sleep 0.05; pad up a
sleep 0.6; pad_press dpdown; selected 0
grab "$ROOT/pad.bmp"
sleep 0.6; pad_press b; listed "$HOME"; selected 2 # back to dead/
sleep 0.6
xdotool windowfocus --sync "$win"; xdotool key --delay 120 Return Return
sleep 0.6; key Down; selected 0
grab "$ROOT/keys.bmp"
[ -e "$ROOT/asked" ] && echo "share-asked"
)SH"),
          {{"FUSE_SHARE", std::string(LAUNCHER_SOURCE_DIR) + "/tests/tools/fuse_share.py"}});
    EXPECT_FALSE(b.has("no-mount")) << b.result.out;
    EXPECT_TRUE(b.has("share-asked")) << "the folder was never read: " << b.result.out;
    for (const char *name : {"pad.bmp", "keys.bmp"}) {
        SCOPED_TRACE(name);
        Canvas shot = b.shot(name);
        ASSERT_EQ(shot.w, kCanvasWidth) << b.result.out;
        EXPECT_EQ(text_faults(state, shot,
                              {fit_text_tail(b.home / "dead", kFolderLineGlyphs), kContentX,
                               kSubtitleY, 1, color_channels(kMint)}),
                  0);
        EXPECT_EQ(text_faults(state, shot, row_label(2, "Reading...", color_channels(kPaleText))),
                  0);
    }
}

} // namespace
