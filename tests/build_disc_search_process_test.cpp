// The real launcher with a FUSE file system under a mount base, in a mount
// namespace of the test's own: a share that never answers must not hold the
// window, the quit or the exit, and a live one is searched like any drive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

constexpr SDL_Color kPale = {217, 246, 247, 255};
constexpr SDL_Color kWhite = {255, 255, 255, 255};
constexpr SDL_Color kDimCyan = {150, 200, 210, 255};
constexpr SDL_Color kDisabled = {140, 170, 180, 255};

// Runs inside the private namespace, where the mount bases are empty: mounts
// $SHARE under the first base, runs the launcher as $MODE says, then reports
// whether a launcher process searching our $HOME outlived it, and whether one
// is left once the share's daemon has gone.
const char *kShareScript = R"SH(
set -u
base=
for d in /run/media /media /mnt /Volumes; do [ -d "$d" ] && { base=$d; break; }; done
[ -n "$base" ] || { echo "no-base"; exit 0; }
echo "base=$base"
mkdir "$base/$SHARE"
/usr/bin/python3 "$FUSE_SHARE" "$SHARE" "$base/$SHARE" "$MARKER" >"$MARKER.log" 2>&1 &
share=$!
# The daemon's end ends every request it holds, so nothing stays blocked.
trap 'kill -KILL "$share" 2>/dev/null' EXIT
# Only the mount table may be read: a look at the share itself would hang.
for _ in $(seq 200); do grep -q " $base/$SHARE " /proc/self/mountinfo && break; sleep 0.05; done
grep -q " $base/$SHARE " /proc/self/mountinfo || { echo "no-mount"; cat "$MARKER.log"; exit 0; }
# A stopped daemon takes no request: the asker waits for it in a killable state.
if [ "$STOP" = 1 ]; then
  # The connection's control files are named by the share's device minor.
  if [ ! -d /sys/fs/fuse/connections ] || [ -z "$(ls /sys/fs/fuse/connections)" ]; then
    mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null
  fi
  device=$(awk -v at="$base/$SHARE" '$5 == at { print $3 }' /proc/self/mountinfo)
  waiting=/sys/fs/fuse/connections/${device#*:}/waiting
  [ -r "$waiting" ] || { echo "no-fusectl"; exit 0; }
  # The mount's own first request, the daemon's start, is counted as waiting
  # until the daemon answers it: stopped before that, the count would be
  # taken for the search's request before the search even began.
  for _ in $(seq 600); do [ "$(cat "$waiting")" = 0 ] && break; sleep 0.05; done
  [ "$(cat "$waiting")" = 0 ] || { echo "no-share-start"; exit 0; }
  kill -STOP "$share"
fi

searchers() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$LAUNCHER" ] || continue
    tr '\0' '\n' <"$p/cmdline" 2>/dev/null | grep -qxF "$HOME" && echo "${p#/proc/}"
  done
}
case "$MODE" in
  shots) KESLUN_LAUNCHER_SCREENSHOTS="$SHOTS" "$LAUNCHER" "$ROOT" >/dev/null 2>&1 & pid=$!; finish ;;
  term)
    # Started by a caller that reads its output, and a descriptor it left
    # open, to the end.
    mkfifo "$MARKER.out"
    cat "$MARKER.out" >/dev/null &
    reader=$!
    "$LAUNCHER" "$ROOT" >"$MARKER.out" 2>&1 3>&1 &
    pid=$!
    # A running daemon marks the request it holds. A stopped one takes none,
    # but the kernel counts the requests waiting on the share's connection.
    if [ "$STOP" = 1 ]; then
      for _ in $(seq 600); do [ "$(cat "$waiting" 2>/dev/null)" -gt 0 ] 2>/dev/null && break; sleep 0.05; done
    else
      for _ in $(seq 600); do [ -e "$MARKER" ] && break; sleep 0.05; done
    fi
    echo "before=[$(searchers)]"
    kill -TERM "$pid"
    finish
    for _ in $(seq 50); do kill -0 "$reader" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$reader" 2>/dev/null && { echo "output-held"; kill "$reader"; }
    ;;
  window) "$WITH_XVFB" -s 1280x800x24 bash "$WINDOW_SCRIPT" ;;
esac
echo "outlived=[$(searchers)]"
kill -KILL "$share"
wait "$share" 2>/dev/null
for _ in $(seq 100); do [ -z "$(searchers)" ] && break; sleep 0.1; done
echo "left=[$(searchers)]"
)SH";

// Under Xvfb: the window must appear and Escape must end the launcher, in as long as finish
// gives it.
const std::string kEscapeScript = window_prologue() + R"SH(
key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "still-running"; else wait "$pid"; echo "status=$?"; fi
)SH";

struct ShareRun : FuseShareRun {
    std::string base() const {
        size_t at = out.find("base=");
        return at == std::string::npos ? "" : out.substr(at + 5, out.find('\n', at) - at - 5);
    }
    void go(const std::string &share, const std::string &mode, bool stop_daemon = false) {
        write_file(work / "window.sh", kEscapeScript);
        run(kShareScript, {{"SHARE", share},
                           {"STOP", stop_daemon ? "1" : "0"},
                           {"MODE", mode},
                           {"WITH_XVFB", kWithXvfb},
                           {"WINDOW_SCRIPT", work / "window.sh"},
                           {"SDL_VIDEO_DRIVER", mode == "window" ? "x11" : "offscreen"}});
    }
};

// A share whose server is gone holds the search child in a request for good.
// Catches the search run on the loop's thread (no window, no quit, no exit),
// an exit that waits for the child, a child that outlives the share, and a
// Build picture that reports a result before one arrived.
TEST(DeadShare, WindowQuitAndExitDoNotWaitForTheSearch) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    for (const std::string mode : {"shots", "window", "term"}) {
        SCOPED_TRACE(mode);
        ShareRun run;
        run.go("dead", mode);
        ASSERT_FALSE(run.has("no-base") || run.has("no-mount")) << run.out;
        EXPECT_TRUE(path_exists(run.marker)) << "the search never reached the share: " << run.out;
        EXPECT_FALSE(run.has("no-window")) << run.out;
        EXPECT_FALSE(run.has("still-running")) << run.out;
        EXPECT_TRUE(run.has("status=1\n")) << run.out;
        EXPECT_FALSE(run.has("outlived=[]")) << "the child was not held by the share: " << run.out;
        EXPECT_TRUE(run.has("left=[]")) << run.out;
        EXPECT_FALSE(run.has("before=[]")) << run.out;
        EXPECT_FALSE(run.has("output-held")) << "the child kept the caller's pipe open";
        if (mode != "shots")
            continue;
        for (int section = 0; section < 6; ++section)
            EXPECT_TRUE(path_exists(run.shots + "-" + std::to_string(section) + ".bmp")) << section;
        Canvas build = load_bmp(run.shots + "-1.bmp");
        ASSERT_EQ(build.w, 640);
        EXPECT_EQ(text_faults(state, build, {"Searching...", 508, 118, 1, kDisabled}), 0);
        EXPECT_EQ(
            text_faults(state, build, {"Pick your ISO, then build once.", 272, 166, 1, kPale}), 0)
            << "no search result may be reported before it arrives";
    }
}

// A request no daemon has taken yet can be given up: quitting kills the
// child, which then ends at once instead of waiting for the share.
TEST(DeadShare, QuitEndsAChildThatCanStillDie) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    ShareRun run;
    run.go("dead", "term", true);
    ASSERT_FALSE(run.has("no-base") || run.has("no-mount") || run.has("no-fusectl") ||
                 run.has("no-share-start"))
        << run.out;
    EXPECT_FALSE(run.has("before=[]")) << "the search was not held by the share: " << run.out;
    EXPECT_TRUE(run.has("status=1\n")) << run.out;
    EXPECT_TRUE(run.has("outlived=[]")) << run.out;
}

// A live FUSE share is searched like any drive, and its image ranked first.
TEST(LiveShare, IsSearchedAndRanked) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    ShareRun run;
    make_sparse(run.home / "other.iso", kGiB); // found first, ranked after the title word
    run.go("live", "shots");
    ASSERT_TRUE(run.has("status=1\n")) << run.out;
    EXPECT_TRUE(run.has("outlived=[]")) << run.out;
    Canvas build = load_bmp(run.shots + "-1.bmp");
    ASSERT_EQ(build.w, 640);
    EXPECT_EQ(text_faults(state, build, {"<  Lunafell.iso  >", 460, 118, 1, kWhite}), 0);
    EXPECT_EQ(
        text_faults(state, build, {run.base() + "/live/Games/Lunafell.iso", 272, 178, 1, kDimCyan}),
        0);
}

// A handheld's card at its usual place: /run/media/USER/LABEL, its images in
// Emulation/roms/xbox, an older system's link to it directly in /run/media. Catches the
// user's folder taken for the drive (the emulation folder then lies too deep), with USER set
// and without it.
TEST(HandheldCard, IsSearchedInTheUsersFolder) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount";
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    TempDir home, root, work;
    write_file(work / "card.sh", R"SH(
set -eu
# /run is the namespace's own, so /run/media can be made without touching the machine's.
mount -t tmpfs -o size=1m none /run
card=/run/media/deck/SDCARD
mkdir -p "$card/Emulation/roms/xbox"
image="$card/Emulation/roms/xbox/Game (USA).iso"
truncate -s 1G "$image"
printf 'MICROSOFT*XBOX*MEDIA' | dd of="$image" bs=65536 seek=1 conv=notrunc status=none
# Without USER no link leads to the card: its folder must be known by what it holds.
if [ -n "$4" ]; then export USER="$4"; ln -s "$card" /run/media/mmcblk0p1; else unset USER; fi
KESLUN_LAUNCHER_SCREENSHOTS="$1" "$2" "$3" >/dev/null 2>&1 || echo "status=$?"
)SH");
    unsetenv("SteamTenfoot");
    unsetenv("SteamDeck");
    for (std::string user : {"deck", ""}) {
        SCOPED_TRACE("USER=" + user);
        std::string shot = work / ("shot" + user);
        ProcessResult r = run_process(
            with_hidden_drives({"bash", work / "card.sh", shot, LAUNCHER_BINARY, root.path, user}),
            {{"HOME", home.path}, {"SDL_VIDEO_DRIVER", "offscreen"}}, root.path);
        ASSERT_EQ(r.out, "status=1\n") << r.err;
        Canvas build = load_bmp(shot + "-1.bmp");
        ASSERT_EQ(build.w, 640);
        // The only image, found once: the row cannot step, so it shows no arrows.
        EXPECT_EQ(text_faults(state, build, {"Game (USA).iso", 492, 118, 1, kDisabled}), 0);
        EXPECT_EQ(
            text_faults(state, build,
                        {"...CARD/Emulation/roms/xbox/Game (USA).iso", 272, 178, 1, kDimCyan}),
            0);
    }
}

} // namespace
