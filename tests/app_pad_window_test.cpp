// The real launcher worked by a virtual pad under Xvfb: quick presses that
// must not chain, a worn stick, a diagonal push, taps, and Browse with a pad
// on a desktop.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

// A build script that notes each start and runs until the test ends it.
const char *const kLongBuild = "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/starts\"\n"
                               "echo $$ > \"$(dirname \"$0\")/script\"\nexec sleep 60\n";

// After the steps: how many builds started and whether the last still runs; then the
// script is ended, so nothing outlives the test. A sanitized build's supervisor may take
// seconds to start under load: the count is taken 1.5 s after the first start, time for a
// second to show.
const char *const kBuildReport = R"SH(
for _ in $(seq 300); do [ -e "$ROOT/script" ] && break; sleep 0.1; done
sleep 1.5
echo "starts=$(wc -l < "$ROOT/starts" 2>/dev/null || echo 0)"
script=$(cat "$ROOT/script" 2>/dev/null)
[ -n "$script" ] && kill -0 "$script" 2>/dev/null && echo "script-running"
[ -n "$script" ] && kill -KILL "$script" 2>/dev/null
)SH";

int count_after(const std::string &out, const std::string &name) {
    size_t at = out.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + name.size() + 1);
}

// Catches quick presses that chain: one started the build, the next armed
// its cancel (the button had become Cancel build under the finger) and the
// next stopped it; twenty at 80 ms started several builds.
TEST(PadWindow, TwentyQuickPressesOnBuildGameStartOneBuildThatRuns) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    PadWindowRun p;
    make_disc_image(p.home / "Games/Lunafell.iso"); // recognised: the first press builds
    make_executable(p.root / "build_game.sh", kLongBuild);
    p.run(R"SH(
await_build_game
pad_press dpdown; pad_press dpdown # Browse, then Build game
for _ in $(seq 20); do pad down a; sleep 0.04; pad up a; sleep 0.04; done
)SH" + std::string(kBuildReport));
    EXPECT_EQ(count_after(p.result.out, "starts"), 1) << p.result.out << p.result.err;
    EXPECT_TRUE(p.has("script-running")) << "the quick presses stopped the build\n" << p.result.out;
}

// Catches the image warning passed by a second press 90 ms after the first,
// before it can be read; a press after a pause still builds.
TEST(PadWindow, TwoPressesNinetyMsApartLeaveTheImageWarning) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    // The shim hands the launcher one line a read of the pad, and a loaded launcher may take
    // long over the pass the first press starts: the second then reaches it too late to be too
    // soon. Such a run shows nothing of presses close together, so it is made again.
    for (int attempt = 1;; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        PadWindowRun p;
        make_sparse(p.home / "Games/unsigned.iso", kGiB); // found, not recognised
        make_executable(p.root / "build_game.sh", kLongBuild);
        p.run(R"SH(
await_build_game
pad_press dpdown; pad_press dpdown # Browse, then Build game
pad down a; sleep 0.03; pad up a; sleep 0.06; pad down a; sleep 0.03; pad up a
# How far apart the launcher read the two presses.
for _ in $(seq 200); do [ "$(grep -c '^pad [0-9]* down a$' "$ROOT/log")" -ge 2 ] && break; sleep 0.05; done
apart=$(grep '^pad [0-9]* down a$' "$ROOT/log" | awk 'NR == 1 { t = $2 } NR == 2 { print $2 - t }')
if [ "${apart:-$CONFIRM_AFTER_MS}" -lt "$CONFIRM_AFTER_MS" ]; then
  sleep 1
  # The warning in the error colour on the status line, and no build.
  await_color $STATUS_LINE 300 8 ffd27a 40
  echo "before=$(wc -l < "$ROOT/starts" 2>/dev/null || echo 0)"
  pad_press a # read, and confirmed
else
  echo "read-apart=${apart:-never}"
fi
)SH" + std::string(kBuildReport),
              {{"CONFIRM_AFTER_MS", std::to_string(kConfirmAfterMs)}});
        if (p.has("read-apart=") && attempt < 3)
            continue;
        EXPECT_FALSE(p.has("read-apart=")) << p.result.out;
        EXPECT_EQ(count_after(p.result.out, "before"), 0) << p.result.out << p.result.err;
        EXPECT_EQ(count_after(p.result.out, "starts"), 1) << p.result.out;
        break;
    }
}

// Catches a worn stick that races: noise of 150 around the mark drew a frame
// and stepped the option on nearly every jitter, against about forty for a
// steady hold.
TEST(PadWindow, StickNoiseAtTheMarkStepsAsASteadyHold) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    PadWindowRun p;
    write_file(p.root / "private/active-build.json", "{}"); // opens on the Main Menu
    p.run(R"SH(
await_color $READINESS 208 16 9af5c8 100 # "Ready to play": the Main Menu takes the pad
pad_press leftshoulder; pad_press leftshoulder; pad_press leftshoulder; pad_press leftshoulder # Graphics
sleep 0.5
# The shim hands the launcher one line a read of the pad, so a loaded launcher reads a release
# late: each phase ends once the launcher has read its release, the Nth, and a pass more.
released() {
  for _ in $(seq 400); do
    [ "$(grep -c '^pad [0-9]* axis leftx 0$' "$ROOT/log")" -ge "$1" ] && { sleep 0.5; return; }
    sleep 0.05
  done
  echo "not-released $1"
}
mark steady; pad axis leftx 20150; sleep 5; pad axis leftx 0; released 1; mark steady-end
mark noise
# At the pace the launcher reads the pad (every 33 ms), so no line waits for the next.
for _ in $(seq 62); do pad axis leftx 19850; sleep 0.04; pad axis leftx 20150; sleep 0.04; done
pad axis leftx 0; released 2; mark noise-end
# Frames, and how long the launcher saw the stick held: from its first line read to the
# release read.
held_ms() {
  sed -n "/^mark $1\$/,/^mark $2\$/p" "$ROOT/log" | awk '/^pad .* axis leftx/ {
    if (!first) first = $2; if ($5 == 0) last = $2 } END { print last - first }'
}
echo "steady=$(frames_between steady steady-end) $(held_ms steady steady-end)"
echo "noise=$(frames_between noise noise-end) $(held_ms noise noise-end)"
# With the option changed the first B asks, in amber where the footer's note was, and a second
# at a person's pace after it quits; steps that brought the option back quit at once.
asked() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 1
    "$AWAIT_COLOR" "$win" $FOOTER_NOTE 200 8 ffd27a 20 100 >/dev/null 2>&1 && return 0
  done
  return 1
}
pad_press b
asked && { sleep 0.6; pad_press b; }
await_exit
)SH");
    EXPECT_FALSE(p.has("not-released")) << p.result.out;
    // A hold of T ms draws once at once, then after 350 ms and every 120 ms: a load that
    // stretches the noise's five seconds stretches the hold the launcher saw.
    for (const char *phase : {"steady", "noise"}) {
        SCOPED_TRACE(phase);
        int frames = 0, held = 0;
        size_t at = p.result.out.find(std::string(phase) + "=");
        ASSERT_NE(at, std::string::npos) << p.result.out << p.result.err;
        ASSERT_EQ(std::sscanf(p.result.out.c_str() + at, "%*[a-z]=%d %d", &frames, &held), 2);
        EXPECT_GE(held, 4500) << p.result.out;
        int expected = 1 + (held - 350) / 120;
        EXPECT_LE(frames, expected + 3) << p.result.out;
        EXPECT_GE(frames, expected - 3) << p.result.out;
    }
}

// Catches a push mostly across (40 degrees below the horizontal) moving rows,
// as the vertical axis always won, and d-pad taps lost between two passes.
TEST(PadWindow, ADiagonalPushStepsTheOptionAndTapsEachMoveOnce) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    PadWindowRun p;
    write_file(p.root / "private/active-build.json", "{}");
    write_file(p.root / "private/launcher.json", "{\"height\": 480, \"msaa\": 1}");
    p.run(R"SH(
await_color $READINESS 208 16 9af5c8 100
pad_press leftshoulder; pad_press leftshoulder; pad_press leftshoulder; pad_press leftshoulder # Graphics
sleep 0.5
pad axis leftx 25100; pad axis lefty 21062; sleep 0.25; pad axis lefty 0; pad axis leftx 0
sleep 0.3
pad down dpdown; pad up dpdown; sleep 0.3 # a tap: MSAA
for _ in 1 2; do pad down dpright; pad up dpright; sleep 0.3; done # two taps: 4x
pad_press start
await_exit
)SH");
    EXPECT_TRUE(p.has("status=0")) << p.result.out << p.result.err;
    std::string saved = read_file(p.root / "private/launcher.json");
    EXPECT_NE(saved.find("\"height\": 720"), std::string::npos) << "one step of Resolution\n"
                                                                << saved;
    EXPECT_NE(saved.find("\"msaa\": 4"), std::string::npos) << "one row down, two steps\n" << saved;
}

// Catches Browse from the pad opening the desktop's dialog, which no pad can
// work, and a launcher that a pad drives behind such a dialog: A opened a
// second one, B quit and left it on screen. Closing the window ends both.
TEST(PadWindow, ThePadBrowsesInTheOwnBrowserAndADesktopDialogHoldsThePad) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    PadWindowRun p;
    make_executable(p.root / "build_game.sh", "#!/bin/sh\nexit 0\n");
    p.run(R"SH(
await_color $BROWSE_LABEL 72 8 ffffff 40 # "Browse..." drawn
pad_press dpdown; pad_press a; listed "$HOME"
echo "zenity-from-pad=$(pgrep -P "$pid" -x zenity | wc -l)"
pad_press b # out of the browser
await_color $BROWSE_LABEL 72 8 ffffff 40 # the Build section drawn again
sleep 0.6
xdotool windowfocus --sync "$win"; xdotool key Return # the keyboard asks for the desktop's
# The dialog itself: SDL asks a zenity for its version first, which ends at once.
dialogs() {
  for c in $(pgrep -P "$pid" -x zenity); do
    tr '\0' '\n' <"/proc/$c/cmdline" 2>/dev/null | grep -qx -- --file-selection && echo "$c"
  done
}
for _ in $(seq 100); do z=$(dialogs) && [ -n "$z" ] && break; sleep 0.1; done
[ -n "$z" ] || echo "no-zenity"
pad_press a; pad_press b; sleep 0.5
echo "zenity-after-pad=$(dialogs | wc -l)"
kill -0 "$pid" 2>/dev/null && echo "launcher-running"
LD_PRELOAD= "$CLOSE_WINDOW" "$win"
await_exit
sleep 0.5
kill -0 "$z" 2>/dev/null && { echo "zenity-left"; kill -KILL "$z"; }
)SH",
          {{"CLOSE_WINDOW", LAUNCHER_X11_CLOSE_WINDOW}});
    const std::string &out = p.result.out;
    EXPECT_EQ(count_after(out, "zenity-from-pad"), 0) << out << p.result.err;
    EXPECT_FALSE(p.has("no-zenity")) << out;
    EXPECT_EQ(count_after(out, "zenity-after-pad"), 1) << out;
    EXPECT_TRUE(p.has("launcher-running")) << "B quit behind the dialog\n" << out;
    EXPECT_TRUE(p.has("status=1")) << out;
    EXPECT_FALSE(p.has("zenity-left")) << out;
}

} // namespace
