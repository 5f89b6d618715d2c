// Saves of the real launcher ended part-way by SIGKILL (a preloaded shim
// kills it at the save's write, flush, rename or directory flush), and the
// members of other programs through a real Play.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "data/data.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

// Runs the launcher once per word of $STEPS, presses Play on its window and
// prints what the save left: "<step> status=N left=M same|changed".
const std::string kKillScript = window_functions() + R"SH(
set -u
for step in $STEPS; do
  SAVE_SHIM_KILL=$step SAVE_SHIM_LOG="$LOGS/$step" LD_PRELOAD="$SHIM" ${WRAP:-} "$LAUNCHER" "$ROOT" \
    >/dev/null 2>&1 &
  pid=$!
  win=$(launcher_window)
  if [ -z "$win" ]; then kill -KILL "$pid"; echo "$step no-window"; continue; fi
  key Return
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null # Play that did not end the launcher
  wait "$pid"
  status=$?
  left=$(ls "$ROOT/private" | grep -c '^launcher\.json\.tmp-')
  if cmp -s "$ROOT/private/launcher.json" "$LOGS/old.json"; then same=same; else same=changed; fi
  echo "$step status=$status left=$left $same"
done
)SH";

struct KillRun {
    TempDir root, logs, home;
    std::string out;
    void run(const std::string &steps, const std::string &wrap,
             const std::string &old = "{\"height\": 720, \"theirs\": \"\\u00e9\"}") {
        write_file(root / "private/active-build.json", "{}"); // Main Menu, no disc search
        write_file(root / "private/launcher.json", old);
        write_file(logs / "old.json", old);
        write_file(logs / "kill.sh", kKillScript);
        const char *asan = getenv("ASAN_OPTIONS");
        std::map<std::string, std::string> env = {
            {"SDL_VIDEO_DRIVER", "x11"},
            {"LAUNCHER", LAUNCHER_BINARY},
            {"SHIM", LAUNCHER_SAVE_KILL_SHIM},
            {"ROOT", root.path},
            {"LOGS", logs.path},
            {"HOME", home.path},
            {"STEPS", steps},
            {"WRAP", wrap},
            // The shim comes before the sanitizer's runtime.
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
        };
        ProcessResult r =
            run_process(with_xvfb("1280x800x24", {"bash", logs / "kill.sh"}), env, root.path);
        out = r.out;
        EXPECT_EQ(out.find("no-window"), std::string::npos) << r.out << r.err;
    }
};

// Catches leftovers of killed saves that pile up (822 after 1 000 kills), a
// killed save that damages the old file, and a rename that is not followed
// by a flush of the directory.
TEST(SaveKilled, AtEachStepLeavesAtMostOneLeftover) {
    KillRun k;
    k.run("write fsync rename dirsync none", "");
    EXPECT_EQ(k.out, "write status=137 left=1 same\n"
                     "fsync status=137 left=1 same\n"
                     "rename status=137 left=1 same\n"
                     "dirsync status=137 left=0 changed\n"
                     "none status=0 left=0 changed\n");
    EXPECT_EQ(read_file(k.logs / "none"), "write\nfsync\nrename\ndirsync\n");
    std::string saved = read_file(k.root / "private/launcher.json");
    EXPECT_TRUE(saved.starts_with("{\n  \"height\": 720,\n  \"theirs\": \"\\u00e9\",\n")) << saved;
}

// Catches saving that ends for good in a container: as process 1 every run
// tries the same names, and a hundred crashes had taken them all.
TEST(SaveKilled, AsProcessOneRepeatedCrashesDoNotEndSaving) {
    if (run_process({"unshare", "--pid", "--fork", "--mount-proc", "true"}).exit_code != 0)
        GTEST_SKIP() << "needs unshare --pid";
    KillRun k;
    for (int n = 0; n < 100; ++n)
        write_file(k.root / ("private/launcher.json.tmp-1-" + std::to_string(n)), "{\"cut");
    k.run("write write none", "unshare --pid --fork --mount-proc --kill-child");
    EXPECT_EQ(k.out, "write status=137 left=1 same\n"
                     "write status=137 left=1 same\n"
                     "none status=0 left=0 changed\n");
}

// Catches a Play that writes keys of other programs from their unescaped
// form (\u4e2d\u6587 as two unrelated bytes, \r as the letter r, \u00e9 as a
// lone byte) or leaves the later copy of a duplicated key stale.
TEST(PlaySave, OtherMembersKeepTheirBytes) {
    KillRun k;
    k.run("none", "",
          "{\"\\u4e2d\\u6587\": 1, \"line\\rbreak\": \"a\\rb\",\n\"caf\\u00e9\": [1,\n 2],"
          " \"fog\": true, \"height\": 720, \"fog\": false}");
    EXPECT_EQ(k.out, "none status=0 left=0 changed\n");
    EXPECT_EQ(
        read_file(k.root / "private/launcher.json"),
        "{\n  \"\\u4e2d\\u6587\": 1,\n  \"line\\rbreak\": \"a\\rb\",\n"
        "  \"caf\\u00e9\": [1,\n 2],\n  \"fog\": true,\n  \"height\": 720,\n  \"fog\": true,\n"
        "  \"msaa\": 1,\n  \"volume\": 100,\n  \"shuffle\": false,\n"
        "  \"unlock_swimsuits\": false,\n  \"demo_cut_hold\": false,\n"
        "  \"free_camera\": false,\n  \"title_idle\": \"default\"\n}\n");
}

// Presses Play on the real window and takes a picture of it before and after.
const std::string kAmberScript = window_functions() + R"SH(
set -u
"$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null' EXIT
win=$(launcher_window)
if [ -z "$win" ]; then echo "no-window"; exit 0; fi
eval "$(xdotool getwindowgeometry --shell "$win")"
await_color $READINESS 208 16 9af5c8 100 # "Ready to play" in mint
"$GRAB" "$win" "$SHOTS/before.bmp"
key Return
await_color $MENU_HINT 200 8 ffd27a 20 # the reason in amber
"$GRAB" "$win" "$SHOTS/after.bmp"
kill -0 "$pid" 2>/dev/null && echo "running after Play"
key Escape
wait "$pid"
echo "status=$?"
)SH";

// Catches a failed Play whose reason shows nowhere: on the Main Menu of the
// real window the amber "Cannot write private/launcher.json." appears on the
// hint's line once Play has failed. The window is 960 x 600, 1.5 pixels a unit.
TEST(PlaySave, FailedPlayShowsItsReasonOnTheMainMenu) {
    TempDir root, shots, home;
    write_file(root / "private/active-build.json", "{}");
    make_dirs(root / "private/launcher.json"); // a directory: the save cannot replace it
    write_file(shots / "amber.sh", kAmberScript);
    ProcessResult r = run_process(with_xvfb("1280x800x24", {"bash", shots / "amber.sh"}),
                                  {{"SDL_VIDEO_DRIVER", "x11"},
                                   {"LAUNCHER", LAUNCHER_BINARY},
                                   {"GRAB", LAUNCHER_X11_GRAB_WINDOW},
                                   {"ROOT", root.path},
                                   {"SHOTS", shots.path},
                                   {"HOME", home.path}},
                                  root.path);
    EXPECT_EQ(r.out, "running after Play\nstatus=1\n") << r.err;
    Canvas before = load_bmp(shots / "before.bmp");
    Canvas after = load_bmp(shots / "after.bmp");
    ASSERT_EQ(before.w, 960);
    ASSERT_EQ(after.w, 960);
    const SDL_Color amber = {255, 210, 122, 255}, mint = {154, 245, 200, 255};
    for (const Canvas *c : {&before, &after}) // "Ready to play" drawn in both
        EXPECT_GT(count_color(*c, 408, 168, 312, 24, mint, 24), 100);
    EXPECT_EQ(count_color(before, 408, 321, 504, 12, amber, 24), 0);
    EXPECT_GT(count_color(after, 408, 321, 504, 12, amber, 24), 100);
    EXPECT_EQ(count_color(after, 408, 333, 504, 24, amber, 24), 0) << "one line only";
}

// Catches a start-up that takes the desktop mode's width, or no mode at all,
// for a missing height: on a 1920 x 1200 screen the height gives 1080p, the
// width 1440p and the fallback 720p. (The offscreen driver's 1024 x 768 maps
// all three to 720p, hence a real X server.) Play saves the height in use.
TEST(LoadSettings, MissingHeightTakesTheDesktopModesHeight) {
    TempDir root, home;
    write_file(root / "private/active-build.json", "{}"); // Play may end the launcher
    write_file(root / "play.sh", window_prologue() + R"SH(
key Return
await_exit
)SH");
    ProcessResult r = run_process(with_xvfb("1920x1200x24", {"bash", root / "play.sh"}),
                                  {{"SDL_VIDEO_DRIVER", "x11"},
                                   {"LAUNCHER", LAUNCHER_BINARY},
                                   {"ROOT", root.path},
                                   {"HOME", home.path}},
                                  root.path);
    ASSERT_NE(r.out.find("status=0"), std::string::npos) << r.out << r.err;
    JsonFields saved = scan_json_fields(read_file(root / "private/launcher.json"));
    EXPECT_EQ(json_get_int(saved, "height", 0), 1080);
}

} // namespace
