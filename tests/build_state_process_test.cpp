// The real launcher with its finished build on a FUSE share, in a mount
// namespace of the test's own: a share that stops answering must hold the
// build check's child only, never the window or the quit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

constexpr SDL_Color kMint = {154, 245, 200, 255};
constexpr SDL_Color kAmber = {255, 210, 122, 255};

// Inside the private namespace: mounts the receipt share, links private/setup-nas to it, runs the
// launcher as $MODE says and reports its end, the check children a dead share held, and whether one
// is left once the share's daemon has gone.
const char *kReceiptShareScript = R"SH(
set -u
# Apart from the mount bases, so that no disc search ever reaches it.
share_dir=$(dirname "$MARKER")/nas
mkdir "$share_dir"
/usr/bin/python3 "$FUSE_SHARE" receipt "$share_dir" "$MARKER" >"$MARKER.log" 2>&1 &
share=$!
trap 'kill -KILL "$share" 2>/dev/null' EXIT
for _ in $(seq 200); do grep -q " $share_dir " /proc/self/mountinfo && break; sleep 0.05; done
grep -q " $share_dir " /proc/self/mountinfo || { echo "no-mount"; cat "$MARKER.log"; exit 0; }
mkdir -p "$ROOT/private"
ln -s "$share_dir" "$ROOT/private/setup-nas"

checkers() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$LAUNCHER" ] || continue
    # This run's own checks only: other tests run launchers meanwhile.
    args=$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | head -n 2)
    [ "$args" = "keslun-launcher-build-check
$ROOT" ] && echo "${p#/proc/}"
  done
}
case "$MODE" in
  shots|dead-shots)
    [ "$MODE" = dead-shots ] && touch "$MARKER.stop"
    KESLUN_LAUNCHER_SCREENSHOTS="$SHOTS" "$LAUNCHER" "$ROOT" >/dev/null 2>&1 & pid=$!; finish ;;
  term)
    "$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
    pid=$!
    # Up, and its check has read the receipt: the launcher knows the build.
    for _ in $(seq 100); do [ -e "$MARKER.reads" ] && break; sleep 0.1; done
    [ -e "$MARKER.reads" ] && echo "receipt-read"
    touch "$MARKER.stop"
    # A later look reaches the share, which no longer answers.
    for _ in $(seq 150); do [ -e "$MARKER" ] && break; sleep 0.1; done
    [ -e "$MARKER" ] && echo "share-asked"
    echo "held=[$(checkers)]"
    echo "names=[$(for p in $(checkers); do cat "/proc/$p/comm"; done | sort -u)]"
    kill -TERM "$pid"
    finish
    ;;
esac
kill -KILL "$share"
wait "$share" 2>/dev/null
for _ in $(seq 100); do [ -z "$(checkers)" ] && break; sleep 0.1; done
echo "left=[$(checkers)]"
)SH";

struct ReceiptShareRun : FuseShareRun {
    void go(const std::string &mode) { run(kReceiptShareScript, {{"MODE", mode}}); }
};

// Catches the build check run on the loop's thread: once the share holding
// the receipt stops answering, the next look would hold the window and the
// quit in the kernel for good. The check's child is held instead, the
// launcher ends on SIGTERM at once, and nothing outlives the share.
TEST(ReceiptShare, AShareThatStopsAnsweringHoldsOnlyTheCheck) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    ReceiptShareRun run;
    run.go("term");
    ASSERT_FALSE(run.has("no-mount")) << run.out;
    ASSERT_TRUE(run.has("receipt-read")) << run.out;
    ASSERT_TRUE(run.has("share-asked")) << "no look reached the stopped share: " << run.out;
    EXPECT_FALSE(run.has("held=[]")) << "no check child was held by the share: " << run.out;
    // Its own name in ps and top, not "exe" (it is run as /proc/self/exe).
    EXPECT_TRUE(run.has("names=[keslun-launcher]")) << run.out;
    EXPECT_FALSE(run.has("still-running")) << run.out;
    EXPECT_TRUE(run.has("status=1\n")) << run.out;
    EXPECT_TRUE(run.has("left=[]")) << run.out;
}

// The answer as the pictures show it: a live share's receipt is a finished
// build; a share dead from the start gives no answer, which counts as none,
// and the pictures are still all saved.
TEST(ReceiptShare, PicturesShowTheAnswerOrNoBuild) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    const struct {
        const char *mode;
        ExpectedText readiness;
    } cases[] = {
        {"shots", {"Ready to play", 272, 112, 2, kMint}},
        {"dead-shots", {"Build the game first", 272, 112, 2, kAmber}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ReceiptShareRun run;
        run.go(c.mode);
        ASSERT_FALSE(run.has("no-mount")) << run.out;
        EXPECT_TRUE(run.has("status=1\n")) << run.out;
        EXPECT_TRUE(run.has("left=[]")) << run.out;
        for (int section = 0; section < 6; ++section)
            EXPECT_TRUE(path_exists(run.shots + "-" + std::to_string(section) + ".bmp")) << section;
        Canvas menu = load_bmp(run.shots + "-0.bmp");
        ASSERT_EQ(menu.w, 640);
        EXPECT_EQ(text_faults(state, menu, c.readiness), 0);
    }
}

} // namespace
