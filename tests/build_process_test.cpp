// The real launcher, start to finish: no build present, the disc search
// finds the image in HOME, the demo port builds it, Play ends with status 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "build/build.h"
#include "data/data.h"
#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

const std::string kClickPrologue = window_prologue() + kBuildSectionWaits;

const std::string kFlowScript = kClickPrologue + R"SH(
echo "mounts=[$(find /run/media /media /mnt /Volumes -mindepth 1 2>/dev/null | head -n1)]"
await_build_game
click $BUILD_GAME # Build game
for _ in $(seq 200); do [ -e "$RECEIPT" ] && break; sleep 0.05; done
# Play only starts the game once the build has been seen to end; until
# then it keeps the Build section, so ask again.
# At a person's pace: a press within half a second of one it changed is not taken.
for _ in $(seq 17); do
  kill -0 "$pid" 2>/dev/null || break
  click $PLAY
  sleep 0.6
done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "still-running"; fi
wait "$pid"
echo "status=$?"
)SH";

std::string canonical(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The release check must not reach out: a curl on `tools` that finds nothing.
void quiet_release_check(const TempDir &tools) {
    make_executable(tools / "curl", "#!/bin/sh\nexit 6\n");
}

// Runs a window script under Xvfb with the machine's drives
// hidden and `tools` first on PATH, from `cwd`; `env` adds to what every
// script gets.
ProcessResult run_window_script(const std::string &script, const std::string &cwd,
                                const std::string &root, const std::string &home,
                                const std::string &tools,
                                std::map<std::string, std::string> env = {},
                                const std::string &screen = "1280x800x24") {
    env.insert({{"SDL_VIDEO_DRIVER", "x11"},
                {"LAUNCHER", LAUNCHER_BINARY},
                {"ROOT", root},
                {"HOME", home},
                {"PATH", tools + ":" + getenv("PATH")}});
    return run_process(with_hidden_drives(with_xvfb(screen, {"bash", script})), env, cwd);
}

// The whole user journey on the shipped binary, with the demo port's script.
TEST(LauncherFlow, FindBuildAndPlay) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools;
    std::filesystem::copy(std::string(LAUNCHER_SOURCE_DIR) + "/demo", root.path,
                          std::filesystem::copy_options::recursive);
    std::string disc = home / "Games/Lunafell (demo).iso";
    make_disc_image(disc);                       // an Xbox image: the first press builds
    make_sparse(home / "Games/other.iso", kGiB); // ranked after the title word
    quiet_release_check(tools);
    write_file(tools / "flow.sh", kFlowScript);

    ProcessResult r = run_window_script(
        tools / "flow.sh", root.path, root.path, home.path, tools.path,
        {{"RECEIPT", root / "private/setup-demo/build-receipt.json"}, {"DEMO_BUILD_QUICK", "1"}});
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("mounts=[]"), std::string::npos)
        << "the mount bases must be empty: " << r.out;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out << r.err;

    // The build got the best-ranked image, and Play saved it for the game.
    std::string log = read_file(root / "private/launcher-build.log");
    EXPECT_NE(log.find("Disc image:\t" + canonical(disc) + "\n"), std::string::npos) << log;
    JsonFields saved = scan_json_fields(read_file(root / "private/launcher.json"));
    EXPECT_EQ(json_get_string(saved, "iso"), canonical(disc));
}

// Build game, then Escape: prints the exit status.
const std::string kBuildThenQuitScript = kClickPrologue + R"SH(
await_build_game
click $BUILD_GAME # Build game
key Escape
await_exit
)SH";

// Build game without build_game.sh starts nothing: the quit that follows is
// not refused, and the old log and settings are left byte for byte.
TEST(LauncherFlow, BuildWithoutScriptStartsNothing) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    write_file(root / "private/launcher-build.log", "log of an older build\n");
    write_file(root / "private/launcher.json", "{\"height\": 720}");
    quiet_release_check(tools);
    write_file(tools / "quit.sh", kBuildThenQuitScript);
    ProcessResult r =
        run_window_script(tools / "quit.sh", root.path, root.path, home.path, tools.path);
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_file(root / "private/launcher-build.log"), "log of an older build\n");
    EXPECT_EQ(read_file(root / "private/launcher.json"), "{\"height\": 720}");
}

// FIFOs at the build log and the release check's result file: the child
// used to block opening them and the launcher with it, inside posix_spawn,
// before its window or after Build game. Now neither starts and the
// launcher still answers: the window opens and Escape quits at once.
TEST(LauncherFlow, FifosAtTheLogAndTheResultFileDoNotHang) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    make_executable(root / "build_game.sh", "#!/usr/bin/env bash\necho built\n");
    write_file(root / "package.json", "{\"version\": \"1.0.0\"}");
    make_dirs(root / "private");
    for (const char *name : {"private/launcher-build.log", "private/launcher-update.txt"})
        ASSERT_EQ(mkfifo((root / name).c_str(), 0644), 0);
    make_executable(tools / "curl", "#!/bin/sh\ntouch '" + (tools / "curl-ran") + "'\n");
    write_file(tools / "quit.sh", kBuildThenQuitScript);
    ProcessResult r =
        run_window_script(tools / "quit.sh", root.path, root.path, home.path, tools.path);
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(path_exists(tools / "curl-ran"));
    for (const char *name : {"private/launcher-build.log", "private/launcher-update.txt"}) {
        struct stat st {};
        EXPECT_TRUE(stat((root / name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << name;
    }
}

// Catches files of the launcher's own written through a link put at their
// place: Build game emptied the document the log's link pointed to, and every
// start overwrote the one behind the release check's result file. Each link
// is replaced by a file of the launcher's own; the documents stay byte for byte.
TEST(LauncherFlow, LinksAtTheLaunchersFilesAreReplacedNotWrittenThrough) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools, documents;
    make_disc_image(home / "Games/Lunafell.iso");
    make_executable(root / "build_game.sh",
                    "#!/usr/bin/env bash\n"
                    "echo built\n"
                    "mkdir -p private/setup-1\n"
                    "echo '\"built-unverified\"' > private/setup-1/build-receipt.json\n");
    write_file(root / "package.json", "{\"version\": \"1.0.0\"}");
    make_executable(tools / "curl", "#!/bin/sh\nprintf 'https://example.invalid/'\n");
    std::string document(17893, 'd');
    const char *const links[] = {"private/launcher-build.log", "private/launcher-update.txt",
                                 "private/launcher-build.status"};
    for (const char *name : links) {
        std::string target = documents / std::filesystem::path(name).filename().string();
        write_file(target, document);
        make_symlink(target, root / name);
    }
    write_file(tools / "flow.sh", kFlowScript);
    ProcessResult r =
        run_window_script(tools / "flow.sh", root.path, root.path, home.path, tools.path,
                          {{"RECEIPT", root / "private/setup-1/build-receipt.json"}});
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out << r.err;
    for (const char *name : links) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(documents / std::filesystem::path(name).filename().string()) ==
                    document)
            << "the document behind the link was written";
        struct stat st {};
        EXPECT_TRUE(lstat((root / name).c_str(), &st) == 0 && S_ISREG(st.st_mode));
    }
    EXPECT_EQ(read_file(root / "private/launcher-build.log"), "built\n");
    EXPECT_EQ(read_file(root / "private/launcher-update.txt"), "https://example.invalid/");
}

// For scripts that start launchers one after another: launch starts one as
// $pid and finds its window; ends_as NAME waits for it to end by itself and
// prints NAME=STATUS. Every launcher left is killed when the script ends.
const std::string kLaunchersInTurn = window_functions() + kBuildSectionWaits + R"SH(
set -u
launch() {
  "$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
  pid=$!
  win=$(launcher_window)
  if [ -z "$win" ]; then echo "no-window"; exit 0; fi
  eval "$(xdotool getwindowgeometry --shell "$win")"
}
ends_as() { # waits up to 20 s for the launcher to end by itself
  for _ in $(seq 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo "$1 still-running"; fi
  wait "$pid"
  echo "$1=$?"
}
trap 'touch "$ROOT/go"; kill -KILL $(jobs -p) 2>/dev/null' EXIT
)SH";

// Three launchers in turn on one port directory: the first starts a build
// and is killed; the second has Build game and Play refused while that
// build runs, yet quits; the third sees it end and plays.
const std::string kOrphanBuildScript = kLaunchersInTurn + R"SH(

launch
await_color $READINESS 208 16 9af5c8 100 # "Ready to play": the Main Menu takes clicks
click $BUILD_TAB # the Build tab
await_build_game
click $BUILD_GAME # Build game
for _ in $(seq 600); do [ -e "$ROOT/private/starts" ] && break; sleep 0.05; done
kill -KILL "$pid"
wait "$pid" 2>/dev/null

launch
click $BUILD_TAB # the Build tab
await_build_log # the first launcher's build, known through its lock
click $BUILD_GAME # reads Cancel build: armed, no second build
click $PLAY # Play: refused
kill -0 "$pid" 2>/dev/null && echo "second alive"
key Escape
ends_as second

launch
click $PLAY # Play: refused, it shows the Build section
await_build_log
kill -0 "$pid" 2>/dev/null && echo "third alive"
touch "$ROOT/go"
for _ in $(seq 600); do [ -e "$ROOT/private/finished" ] && break; sleep 0.05; done
for _ in $(seq 50); do # at a person's pace: a press soon after one it changed is not taken
  kill -0 "$pid" 2>/dev/null || break
  click $PLAY
  sleep 0.6
done
ends_as third
)SH";

// A build outlives its killed launcher and is known to the next ones through
// the lock on its log: none starts a second build or cuts its log, quitting
// stays allowed, and the build's end is noticed.
TEST(LauncherFlow, BuildOfAKilledLauncherIsNotStartedTwice) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    write_file(root / "private/active-build.json", "{}"); // an earlier build: a rebuild
    make_executable(root / "build_game.sh",
                    "#!/usr/bin/env bash\n"
                    "echo run >> private/starts\n"
                    "echo first output\n"
                    "for _ in $(seq 600); do [ -e go ] && break; sleep 0.05; done\n"
                    "echo finished\n"
                    "touch private/finished\n");
    quiet_release_check(tools);
    write_file(tools / "orphan.sh", kOrphanBuildScript);
    ProcessResult r =
        run_window_script(tools / "orphan.sh", root.path, root.path, home.path, tools.path);
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("second alive\nsecond=1\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("third alive\nthird=0\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_file(root / "private/starts"), "run\n") << "a second build ran";
    EXPECT_EQ(read_file(root / "private/launcher-build.log"), "first output\nfinished\n");
}

// The first launcher starts a build over an earlier finished one, then dies
// as $KILL says, the file $REMOVE names is deleted, and time passes. The next
// launcher is asked to Play and to build, then cancels with two presses.
const std::string kKilledOwnerScript = kLaunchersInTurn + R"SH(
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }

launch
await_color $READINESS 208 16 9af5c8 100 # "Ready to play": the Main Menu takes clicks
click $BUILD_TAB # the Build tab
await_build_game
click $BUILD_GAME # Build game
for _ in $(seq 600); do [ -e "$ROOT/private/script" ] && break; sleep 0.05; done
script=$(cat "$ROOT/private/script")
supervisor=$(pgrep -P "$pid" -x keslun-build)
case "$KILL" in
  both) kill -KILL "$pid" $supervisor ;; # what pkill -9 -f does
  launcher) kill -KILL "$pid" ;;
esac
wait "$pid" 2>/dev/null
[ -n "${REMOVE:-}" ] && rm -f "$ROOT/$REMOVE"
sleep 2

launch
click $PLAY # Play: refused while the build runs
sleep 1
kill -0 "$pid" 2>/dev/null && echo "play refused"
click $BUILD_GAME # Build game reads Cancel build: armed, nothing started
# Its question drawn in amber; a press of it counts from 0.5 s after the one that armed it.
await_color $STATUS_LINE 200 8 ffd27a 20
sleep 0.6
click $BUILD_GAME # and stopped
for _ in $(seq 240); do gone "$script" && break; sleep 0.05; done
gone "$script" && echo "script gone"
key Escape
ends_as second
)SH";

// Catches a build that a dead supervisor, or a log or record deleted by hand,
// made invisible: the next launcher started a second build_game.sh beside the
// first and let Play start the game on half-written files, and one whose
// launcher was killed could not be cancelled from another. Now the next
// launcher follows it, refuses Play and a second build, and stops it.
TEST(LauncherFlow, ABuildOutlivesItsLauncherAndSupervisorAndIsStoppedFromTheNext) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    quiet_release_check(tools);
    write_file(tools / "killed.sh", kKilledOwnerScript);
    const struct {
        const char *fault;
        const char *kill;
        const char *remove;
    } cases[] = {
        {"launcher and supervisor killed", "both", ""},
        {"launcher killed, log deleted", "launcher", "private/launcher-build.log"},
        {"launcher killed, record deleted", "launcher", "private/launcher-build.status"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir root;
        write_file(root / "private/active-build.json", "{}"); // an earlier build: a rebuild
        make_executable(root / "build_game.sh", "#!/usr/bin/env bash\n"
                                                "echo run >> private/starts\n"
                                                "echo $$ > private/script.part\n"
                                                "mv private/script.part private/script\n"
                                                "for _ in $(seq 1200); do sleep 0.05; done\n");
        ProcessResult r = run_window_script(tools / "killed.sh", root.path, root.path, home.path,
                                            tools.path, {{"KILL", c.kill}, {"REMOVE", c.remove}});
        ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("play refused\n"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("script gone\nsecond=1\n"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(read_file(root / "private/starts"), "run\n") << "a second build ran";
    }
}

// A launcher whose build runs gets a Ctrl+C, which it refuses like Escape,
// then $SIGNAL, which ends it; a second launcher then follows the build.
const std::string kSessionEndScript = kLaunchersInTurn + R"SH(

launch
await_build_game
click $BUILD_GAME # Build game
for _ in $(seq 600); do [ -e "$ROOT/private/starts" ] && break; sleep 0.05; done
kill -INT "$pid"
sleep 0.5
kill -0 "$pid" 2>/dev/null && echo "first alive after INT"
kill "-$SIGNAL" "$pid"
ends_as first
kill -0 "$(cat "$ROOT/private/build.pid")" 2>/dev/null && echo "build alive"

launch
await_build_log # the first launcher's build, known through its lock
click $BUILD_GAME # reads Cancel build while the build runs: armed, nothing started
touch "$ROOT/go"
for _ in $(seq 600); do [ -e "$ROOT/private/finished" ] && break; sleep 0.05; done
for _ in $(seq 50); do # at a person's pace: a press soon after one it changed is not taken
  kill -0 "$pid" 2>/dev/null || break
  click $PLAY # Play
  sleep 0.6
done
ends_as second
)SH";

// Catches a session's end that the launcher ignores while its build runs
// (log-out, systemctl and kill send SIGTERM, a closed terminal SIGHUP): it
// must end with 1 at once, its build must go on, and the next launcher must
// follow that build to its end and play. Ctrl+C is only a quit request,
// refused while the build runs.
TEST(LauncherFlow, SessionEndDuringABuildEndsTheLauncherNotTheBuild) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    quiet_release_check(tools);
    write_file(tools / "session.sh", kSessionEndScript);
    for (const char *signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        TempDir root;
        make_executable(root / "build_game.sh",
                        "#!/usr/bin/env bash\n"
                        "echo $$ > private/build.pid\n"
                        "echo run >> private/starts\n"
                        "echo first output\n"
                        "for _ in $(seq 600); do [ -e go ] && break; sleep 0.05; done\n"
                        "echo finished\n"
                        "mkdir -p private/setup-1\n"
                        "echo '\"built-unverified\"' > private/setup-1/build-receipt.json\n"
                        "touch private/finished\n");
        ProcessResult r = run_window_script(tools / "session.sh", root.path, root.path, home.path,
                                            tools.path, {{"SIGNAL", signal}});
        ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("first alive after INT\nfirst=1\nbuild alive\n"), std::string::npos)
            << r.out << r.err;
        EXPECT_NE(r.out.find("second=0\n"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(read_file(root / "private/starts"), "run\n") << "a second build ran";
        EXPECT_EQ(read_file(root / "private/launcher-build.log"), "first output\nfinished\n");
    }
}

// In a mount namespace of its own: a port directory on a small tmpfs, filled
// up or made read-only as $MODE says; Build game pressed on its window, which
// is then grabbed; what the port directory holds afterwards copied to $OUT.
const char *kUnwritablePortScript = R"SH(
set -u
mount -t tmpfs -o size=1m none "$PORT" || { echo "no-mount"; exit 0; }
cp -a "$SEED/." "$PORT/"
case "$MODE" in
  full) head -c 2M /dev/zero >"$PORT/filler" 2>/dev/null ;;
  read-only) mount -o remount,ro "$PORT" || { echo "no-remount"; exit 0; } ;;
esac
"$WITH_XVFB" -s 1600x1000x24 bash "$WINDOW"
cp "$PORT/private/launcher-build.log" "$PORT/private/launcher.json" "$OUT/"
[ -e "$PORT/private/ran" ] && echo "script ran"
)SH";

const std::string kBuildAndGrabScript = kClickPrologue + R"SH(
await_build_game
click $BUILD_GAME # Build game: the room is short, which is said first
await_color $STATUS_LINE_2 200 8 ffd27a 20 # "Press Build game again to try.", in amber
sleep 0.6 # read: a second press sooner is not taken
click $BUILD_GAME # Build game again
await_color $STATUS_LINE_2 200 8 96c8d2 20 # a one-line status: the image's path under it
await_color $STATUS_LINE 200 8 ffd27a 20 # the status names the file, in amber
"$GRAB" "$win" "$OUT/window.bmp"
key Escape
await_exit
)SH";

// Every second pixel of a picture at twice the canvas size: the canvas.
Canvas halved(const Canvas &big) {
    Canvas small;
    small.w = big.w / 2;
    small.h = big.h / 2;
    for (int y = 0; y < small.h; ++y)
        for (int x = 0; x < small.w; ++x)
            small.pixels.push_back(big.at(2 * x, 2 * y));
    return small;
}

// Catches a build started after its save failed (on a full disk the script
// ran on the old settings, its output lost, and the status pointed at an
// empty log) and, on a read-only port directory, a status that blames the
// script: nothing starts, the old log and settings stay, the quit is not
// refused, and the status names the file that cannot be written (on the
// second press: the first says the room is short).
TEST(LauncherFlow, BuildOnAPortDirectoryThatTakesNoWriting) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    TempDir home, seed, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    make_executable(seed / "build_game.sh", "#!/usr/bin/env bash\ntouch private/ran\n");
    write_file(seed / "private/launcher-build.log", "log of an older build\n");
    write_file(seed / "private/launcher.json", "{\"height\": 720}");
    quiet_release_check(tools);
    write_file(tools / "port.sh", kUnwritablePortScript);
    write_file(tools / "window.sh", kBuildAndGrabScript);
    struct Case {
        const char *mode;
        const char *status;
    };
    const Case cases[] = {{"full", "Cannot write private/launcher.json."},
                          {"read-only", "Cannot write private/launcher-build.log."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir port, out;
        ProcessResult r = run_process(with_hidden_drives({"bash", tools / "port.sh"}),
                                      {{"MODE", c.mode},
                                       {"PORT", port.path},
                                       {"SEED", seed.path},
                                       {"OUT", out.path},
                                       {"WINDOW", tools / "window.sh"},
                                       {"GRAB", LAUNCHER_X11_GRAB_WINDOW},
                                       {"WITH_XVFB", kWithXvfb},
                                       {"SDL_VIDEO_DRIVER", "x11"},
                                       {"LAUNCHER", LAUNCHER_BINARY},
                                       {"ROOT", port.path},
                                       {"HOME", home.path},
                                       {"PATH", tools.path + ":" + getenv("PATH")}},
                                      port.path);
        ASSERT_EQ(r.out.find("no-"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("script ran"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(out / "launcher-build.log"), "log of an older build\n");
        EXPECT_EQ(read_file(out / "launcher.json"), "{\"height\": 720}");
        Canvas window = load_bmp(out / "window.bmp");
        ASSERT_EQ(window.w, 1280) << "the window is drawn at twice the canvas";
        EXPECT_EQ(text_faults(state, halved(window), {c.status, 272, 166, 1, {255, 210, 122, 255}}),
                  0);
    }
}

// Started from another directory on a port directory, relative or absolute,
// the launcher runs the script there: a receipt the script writes relative to
// its working directory counts, and Play then starts the game.
TEST(LauncherFlow, PortDirectoryFromAnotherDirectory) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir top, home, tools;
    std::string port = top / "ports/game";
    make_executable(
        port + "/build_game.sh",
        "#!/usr/bin/env bash\n"
        "[ -f \"$1\" ] || exit 1\n"
        "mkdir -p private/setup-1\n"
        "echo '{\"status\": \"built-unverified\"}' > private/setup-1/build-receipt.json\n");
    make_disc_image(home / "Games/Lunafell.iso");
    quiet_release_check(tools);
    write_file(tools / "flow.sh", kFlowScript);
    struct Case {
        const char *fault;
        std::string root;
    };
    const Case cases[] = {{"a relative port directory", "ports/game"},
                          {"an absolute port directory", port}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        std::filesystem::remove_all(port + "/private");
        ProcessResult r =
            run_window_script(tools / "flow.sh", top.path, c.root, home.path, tools.path,
                              {{"RECEIPT", port + "/private/setup-1/build-receipt.json"}});
        ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(is_build_present(port));
        EXPECT_TRUE(path_exists(port + "/private/launcher-build.log"));
        EXPECT_FALSE(path_exists(top / "private"))
            << "nothing may land in the launcher's directory";
    }
}

// A window of its own at scale 2 on an Xvfb that picks its own display. The log's wheel and
// L key through a real X server: a notch up over the panel scrolls it back (its marker shows),
// a notch down follows again, and L hands the log to the desktop.
const std::string kLogWindowScript = kClickPrologue + R"SH(
# Mint pixels in the panel's right edge, where a scrolled panel's marker stands.
marker() {
  "$GRAB" "$win" "$TOOLS/shot.bmp" >/dev/null 2>&1 || { echo 0; return; }
  python3 - "$TOOLS/shot.bmp" "$WIDTH" "$HEIGHT" "$CANVAS_W" "$CANVAS_H" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
w, h = struct.unpack_from("<ii", d, 18)
off, bpp = struct.unpack_from("<I", d, 10)[0], struct.unpack_from("<H", d, 28)[0] // 8
sx, sy = int(sys.argv[2]) / int(sys.argv[4]), int(sys.argv[3]) / int(sys.argv[5])
row = (w * bpp + 3) // 4 * 4
n = 0
for y in range(int(196 * sy), int(306 * sy)):
    line = off + (h - 1 - y if h > 0 else y) * row
    for x in range(int(604 * sx), int(612 * sx)):
        b, g, r = d[line + x * bpp:line + x * bpp + 3]
        n += (r, g, b) == (154, 245, 200)
print(n)
PY
}
until_marker() { # $1: "shown" or "gone"
  for _ in $(seq 100); do
    n=$(marker)
    if [ "$1" = shown ] && [ "$n" -gt 20 ]; then break; fi
    if [ "$1" = gone ] && [ "$n" -eq 0 ]; then break; fi
    sleep 0.05
  done
  echo "marker $1: $n"
}
echo "window=${WIDTH}x${HEIGHT}"
await_build_game # the disc search has found the image
click $BUILD_GAME # Build game
for _ in $(seq 600); do grep -q '^line 40$' "$ROOT/private/launcher-build.log" 2>/dev/null && break; sleep 0.05; done
until_marker gone
wheel $LOG_PANEL 4 # a notch away from the user
until_marker shown
wheel $LOG_PANEL 5
until_marker gone
key l
for _ in $(seq 200); do [ -e "$TOOLS/opened" ] && break; sleep 0.05; done
echo "opened=$(cat "$TOOLS/opened" 2>/dev/null)"
)SH";

TEST(LauncherFlow, LogPanelWheelAndOpenInARealWindow) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    make_executable(root / "build_game.sh",
                    "#!/usr/bin/env bash\nfor i in $(seq 40); do echo \"line $i\"; done\nexit 1\n");
    quiet_release_check(tools);
    make_executable(tools / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$TOOLS/opened\"\n");
    write_file(tools / "log.sh", kLogWindowScript);
    // A 1280 x 800 window needs a larger screen.
    ProcessResult r = run_window_script(
        tools / "log.sh", root.path, root.path, home.path, tools.path,
        {{"GRAB", LAUNCHER_X11_GRAB_WINDOW}, {"TOOLS", tools.path}}, "1600x1000x24");
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("window=1280x800"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("marker gone: 0\n"), std::string::npos) << r.out << r.err;
    size_t shown = r.out.find("marker shown: ");
    ASSERT_NE(shown, std::string::npos) << r.out << r.err;
    EXPECT_GT(std::stoi(r.out.substr(shown + 14)), 20) << "the wheel did not scroll the panel";
    EXPECT_NE(r.out.find("marker gone: 0\nopened="), std::string::npos)
        << "a notch down must follow again: " << r.out;
    EXPECT_NE(r.out.find("opened=file://" + root.path + "/private/launcher-build.log\n"),
              std::string::npos)
        << r.out << r.err;
}

// Build game, then the window grabbed once the build has failed and its log is all in.
const std::string kLogTextScript = kClickPrologue + R"SH(
await_build_game
click $BUILD_GAME # Build game
await_color $STATUS_LINE 200 8 ffd27a 20 # "Build failed.": the log is all read
"$GRAB" "$win" "$OUT/window.bmp"
key Escape
await_exit
)SH";

// What a terminal shows of a build's output, in the real window: a progress bar that rewrote
// its line is one line at its last state, colour codes and erase-line show nothing, UTF-8
// characters keep their places, and a line wider than the panel goes on indented below.
// Catches the panel drawing one line per update, raw "[1;31m" text, dropped bytes of
// characters, or a long line cut at the panel's edge.
TEST(LauncherFlow, LogPanelShowsWhatATerminalWouldInARealWindow) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    TempDir root, home, tools, out;
    make_disc_image(home / "Games/Lunafell.iso");
    const std::string umlauts = "Gr\xc3\xb6\xc3\x9f"
                                "e: 12 MB \xe2\x80\x94 fertig \xe2\x9c\x93";
    const std::string wide =
        "ERROR: unit 9999 failed: undefined reference to lunafell_init in stage two";
    make_executable(
        root / "build_game.sh",
        "#!/usr/bin/env bash\n"
        "echo 'Building stage 1'\n"
        "for n in 0 5 10 15 20; do\n"
        "  printf '\\r[%-20s] %3d%%' \"$(printf '%*s' $n '' | tr ' ' '#')\" $((n * 5))\n"
        "  sleep 0.1\n"
        "done\n"
        "echo\n"
        "echo '" +
            umlauts +
            "'\n"
            "printf '\\033[1;31merror:\\033[0m undefined reference to main\\033[K\\n'\n"
            "echo '" +
            wide +
            "'\n"
            "exit 1\n");
    quiet_release_check(tools);
    write_file(tools / "log.sh", kLogTextScript);
    // A 1280 x 800 window needs a larger screen: every canvas unit is two pixels.
    ProcessResult r =
        run_window_script(tools / "log.sh", root.path, root.path, home.path, tools.path,
                          {{"GRAB", LAUNCHER_X11_GRAB_WINDOW}, {"OUT", out.path}}, "1600x1000x24");
    ASSERT_EQ(r.out.find("no-"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    Canvas window = load_bmp(out / "window.bmp");
    ASSERT_EQ(window.w, 1280) << "the window is drawn at twice the canvas";
    Canvas canvas = halved(window);
    const SDL_Color pale = {217, 246, 247, 255};
    const ExpectedText rows[] = {
        {"Building stage 1", 276, 200, 1, pale},
        {"[####################] 100%", 276, 211, 1, pale},
        {umlauts, 276, 222, 1, pale},
        {"error: undefined reference to main", 276, 233, 1, pale},
        {wide.substr(0, 41), 276, 244, 1, pale},
        {wide.substr(41), 292, 255, 1, pale},
    };
    for (const ExpectedText &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(text_faults(state, canvas, row), 0);
    }
    EXPECT_EQ(count_color(canvas, 276, 266, 330, 36, pale, 40), 0)
        << "the log shows more rows than it wrote lines";
}

// A wait until the launcher has no child left, neither running nor unreaped:
// its disc search, its release check and any build of its own are over.
const std::string kPressPrologue = kClickPrologue + R"SH(
settled() {
  for _ in $(seq 300); do [ -z "$(pgrep -P "$pid")" ] && return 0; sleep 0.05; done
  echo "unsettled"
}
await_file() { for _ in $(seq 300); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }
# Ended, or a zombie that whoever inherited it has not reaped.
gone() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
# Grabs the window into $1 until the status line at canvas y $2 shows the
# error colour, for up to five seconds; says "status-timeout" otherwise.
await_error_status() {
  for _ in $(seq 100); do
    "$GRAB" "$win" "$1" 2>/dev/null && python3 - "$1" "$2" <<'PY' && return 0
import struct, sys
data = open(sys.argv[1], "rb").read()
start, = struct.unpack_from("<I", data, 10)
w, h = struct.unpack_from("<ii", data, 18)
bpp, = struct.unpack_from("<H", data, 28)
step = (w * bpp // 8 + 3) & ~3
y0 = int(int(sys.argv[2]) * 1.5)
hits = 0
for y in range(y0, y0 + 12):
    row = start + step * (abs(h) - 1 - y if h > 0 else y)
    for x in range(408, 912):
        b, g, r = data[row + x * bpp // 8: row + x * bpp // 8 + 3]
        hits += abs(r - 255) < 25 and abs(g - 210) < 25 and abs(b - 122) < 25
sys.exit(0 if hits > 100 else 1)
PY
    sleep 0.05
  done
  echo "status-timeout"
}
)SH";

const std::string kCancelScript = kPressPrologue + R"SH(
settled
await_build_game # the image found and its check answered: the first press builds
click $BUILD_GAME # Build game
await_file "$ROOT/private/grandchild" || { echo "no-build"; exit 0; }
script=$(cat "$ROOT/private/script")
grandchild=$(cat "$ROOT/private/grandchild")
ps -o comm= --ppid "$pid" | grep -qx keslun-build && echo "supervisor named"
ps -o comm= --ppid "$pid" | grep -qx exe && echo "a child named exe"
sleep 0.6 # a user's pace: a press right after another on the same button is not taken
click $BUILD_GAME # Cancel build: armed
sleep 0.6
click $BUILD_GAME # and again: stopped
for _ in $(seq 300); do gone "$script" && gone "$grandchild" && break; sleep 0.05; done
gone "$script" && echo "script gone"
gone "$grandchild" && echo "grandchild gone"
settled
await_error_status "$SHOTS/cancelled.bmp" 178 # the report's second line
key Escape
await_exit
)SH";

// Catches a cancel that leaves the script or a child it started running,
// that loses the log, is reported as a failure of its own, or keeps the
// quit refused once the build has ended.
TEST(LauncherFlow, ABuildCancelledThroughTheWindow) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools, shots;
    make_disc_image(home / "Games/Lunafell.iso");
    make_executable(root / "build_game.sh", "#!/usr/bin/env bash\n"
                                            "echo $$ > private/script.part\n"
                                            "mv private/script.part private/script\n"
                                            "sleep 300 & echo $! > private/grandchild\n"
                                            "echo started\n"
                                            "wait\n");
    quiet_release_check(tools);
    write_file(tools / "cancel.sh", kCancelScript);
    ProcessResult r =
        run_window_script(tools / "cancel.sh", root.path, root.path, home.path, tools.path,
                          {{"GRAB", LAUNCHER_X11_GRAB_WINDOW}, {"SHOTS", shots.path}});
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    ASSERT_EQ(r.out.find("no-build"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("unsettled"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("script gone\ngrandchild gone\n"), std::string::npos) << r.out << r.err;
    // The build's supervisor under its own name in ps and top, not "exe".
    EXPECT_NE(r.out.find("supervisor named"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("a child named exe"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << "quit refused after the cancel\n"
                                                         << r.out << r.err;
    EXPECT_EQ(read_file(root / "private/launcher-build.log"), "started\n");
    EXPECT_EQ(read_file(root / "private/launcher-build.status"), "signal 15\ncancelled\n");
    // "Build cancelled. Log: private/launcher-build.log" on the status's two
    // lines (y 166 and 178), in the error colour; the window is 1.5 pixels a unit.
    EXPECT_EQ(r.out.find("status-timeout"), std::string::npos) << r.out << r.err;
    Canvas shot = load_bmp(shots / "cancelled.bmp");
    ASSERT_EQ(shot.w, 960);
    const SDL_Color error = {255, 210, 122, 255};
    EXPECT_GT(count_color(shot, 408, 249, 504, 12, error, 24), 100);
    EXPECT_GT(count_color(shot, 408, 267, 504, 12, error, 24), 100) << "not the two-line report";
}

// Build game; once the supervisor has written its record, $RECORD takes its
// place; two presses cancel. The launcher's CPU time over the two seconds
// after the second press is printed as a percentage of one core.
const std::string kCancelOverAFalseRecordScript = kPressPrologue + R"SH(
settled
await_build_game
click $BUILD_GAME # Build game
await_file "$ROOT/private/script" || { echo "no-build"; exit 0; }
script=$(cat "$ROOT/private/script")
record="$ROOT/private/launcher-build.status"
for _ in $(seq 100); do grep -q '^running' "$record" 2>/dev/null && break; sleep 0.05; done
rm -f "$record"
case "$RECORD" in
  exit) printf 'exit 0\n' >"$record" ;;
  folder) mkdir "$record" ;;
  sparse) truncate -s 2G "$record" ;;
esac
sleep 0.6 # a user's pace: a press right after another on the same button is not taken
click $BUILD_GAME # Cancel build: armed
sleep 0.6
click $BUILD_GAME # and again: stopped
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(cpu)
sleep 2
echo "cpu=$(( ($(cpu) - before) * 100 / (2 * $(getconf CLK_TCK)) ))"
for _ in $(seq 200); do gone "$script" && break; sleep 0.05; done
gone "$script" && echo "script gone"
key Escape
await_exit
)SH";

// Catches a cancel that trusted the record: with "exit 0" written there by
// hand, or a folder, no signal was ever sent, "Stopping the build..." stayed
// for ever with the launcher spinning a core, and quitting was refused; a
// 2 GiB file there was read whole at every poll. The script is stopped, the
// launcher idles, and the quit is taken.
TEST(LauncherFlow, ACancelStopsTheBuildWhateverStandsAtItsRecord) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir home, tools;
    make_disc_image(home / "Games/Lunafell.iso");
    quiet_release_check(tools);
    write_file(tools / "record.sh", kCancelOverAFalseRecordScript);
    for (const char *record : {"exit", "folder", "sparse"}) {
        SCOPED_TRACE(record);
        TempDir root;
        make_executable(root / "build_game.sh", "#!/usr/bin/env bash\n"
                                                "echo $$ > private/script.part\n"
                                                "mv private/script.part private/script\n"
                                                "while :; do sleep 0.05; done\n");
        ProcessResult r = run_window_script(tools / "record.sh", root.path, root.path, home.path,
                                            tools.path, {{"RECORD", record}});
        ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
        ASSERT_EQ(r.out.find("no-build"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("script gone\n"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.out.find("status=1"), std::string::npos) << "the quit was refused\n" << r.out;
        size_t cpu = r.out.find("cpu=");
        ASSERT_NE(cpu, std::string::npos) << r.out;
        EXPECT_LT(std::stoi(r.out.substr(cpu + 4)), 25) << "the launcher spun: " << r.out;
    }
}

// In a mount namespace of its own: two disc images on a share that answers
// no read, mounted at $HOME/Games; the launcher's window is then driven by $WINDOW.
const char *kStuckImageShareScript = R"SH(
set -u
mkdir -p "$HOME/Games"
/usr/bin/python3 "$FUSE_SHARE" image "$HOME/Games" "$MARKER" >"$MARKER.log" 2>&1 &
share=$!
trap 'kill -KILL "$share" 2>/dev/null' EXIT
for _ in $(seq 200); do grep -q " $HOME/Games " /proc/self/mountinfo && break; sleep 0.05; done
grep -q " $HOME/Games " /proc/self/mountinfo || { echo "no-mount"; cat "$MARKER.log"; exit 0; }
"$WITH_XVFB" -s 1280x800x24 bash "$WINDOW"
)SH";

const std::string kStuckImageWindowScript = kPressPrologue + R"SH(
checks() { ps --ppid "$pid" -o args= | grep -c '^keslun-launcher-image-check'; }
await_color 417 145 80 5 ffffff 40 # Build game: an image found
for _ in $(seq 100); do [ -e "$MARKER" ] && break; sleep 0.05; done
[ -e "$MARKER" ] || echo "share-not-asked"
xdotool windowfocus --sync "$win"
xdotool key Down; sleep 0.2; xdotool key Down; sleep 0.2 # to Build game
xdotool key Return; sleep 1 # Build game
xdotool key Return; sleep 1 # and again
await_error_status "$SHOTS/still.bmp" 166
for _ in 1 2 3 4 5 6; do xdotool key Up; sleep 0.1; done # the ISO row
for _ in 1 2 3; do xdotool key Right; sleep 0.3; xdotool key Left; sleep 0.3; done
echo "checks=$(checks)"
[ -e "$ROOT/private/ran" ] && echo "script ran"
xdotool key --window "$win" Escape
await_exit
)SH";

// Catches a build on an image whose check never answered (the first press
// said it was no Xbox image, the second built it, and the script then hung in
// the dead drive) and a check started at each selection: neither press
// builds, the status says the drive is not answering, one check per image
// runs however often it is selected, and the quit is taken.
TEST(LauncherFlow, AnImageOnADriveThatDoesNotAnswerIsNotBuilt) {
    if (!can_mount_fuse())
        GTEST_SKIP() << "needs /dev/fuse and unshare --mount";
    TempDir root, home, tools, shots;
    make_executable(root / "build_game.sh", "#!/usr/bin/env bash\ntouch private/ran\n");
    quiet_release_check(tools);
    write_file(tools / "share.sh", kStuckImageShareScript);
    write_file(tools / "window.sh", kStuckImageWindowScript);
    ProcessResult r = run_process(with_hidden_drives({"bash", tools / "share.sh"}),
                                  {{"FUSE_SHARE", LAUNCHER_SOURCE_DIR "/tests/tools/fuse_share.py"},
                                   {"MARKER", tools / "asked"},
                                   {"WINDOW", tools / "window.sh"},
                                   {"GRAB", LAUNCHER_X11_GRAB_WINDOW},
                                   {"SHOTS", shots.path},
                                   {"WITH_XVFB", kWithXvfb},
                                   {"SDL_VIDEO_DRIVER", "x11"},
                                   {"LAUNCHER", LAUNCHER_BINARY},
                                   {"ROOT", root.path},
                                   {"HOME", home.path},
                                   {"PATH", tools.path + ":" + getenv("PATH")}},
                                  root.path);
    ASSERT_EQ(r.out.find("no-"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("share-not-asked"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("script ran"), std::string::npos) << "a press built: " << r.out;
    EXPECT_EQ(r.out.find("status-timeout"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << "the quit was refused\n" << r.out;
    size_t checks = r.out.find("checks=");
    ASSERT_NE(checks, std::string::npos) << r.out;
    EXPECT_LE(std::stoi(r.out.substr(checks + 7)), 2) << "one check per image: " << r.out;
}

// A terminal's Ctrl+C and hang-up go to its foreground process group: the
// launcher started from it, as a job of its own.
const std::string kTerminalSignalsScript = "set -m\n" + kPressPrologue + R"SH(
settled
await_build_game # the image found and its check answered: the first press builds
click $BUILD_GAME # Build game
await_file "$ROOT/private/script" || { echo "no-build"; exit 0; }
script=$(cat "$ROOT/private/script")
kill -INT -- "-$pid" # Ctrl+C
# The quit it asks for is refused: the launcher says so in the error colour.
await_error_status "$SHOTS/refused.bmp" 166
kill -0 "$pid" 2>/dev/null && echo "launcher alive after INT"
kill -0 "$script" 2>/dev/null && echo "build alive after INT"
kill -HUP -- "-$pid" # the terminal hangs up
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
kill -0 "$script" 2>/dev/null && echo "build alive after HUP"
touch "$ROOT/go"
await_file "$ROOT/private/finished" && echo "build finished"
# The script has still to end, and its supervisor to record how.
for _ in $(seq 200); do grep -q '^exit' "$ROOT/private/launcher-build.status" 2>/dev/null && break; sleep 0.05; done
)SH";

// Catches a build that shares the launcher's process group: Ctrl+C in the
// launcher's terminal killed it while the launcher refused to quit, and a
// hang-up killed it with the launcher. Neither reaches it now, and the
// quit stays refused while it runs.
TEST(LauncherFlow, TerminalSignalsDoNotReachTheBuild) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home, tools, shots;
    make_disc_image(home / "Games/Lunafell.iso");
    make_executable(root / "build_game.sh",
                    "#!/usr/bin/env bash\n"
                    "echo $$ > private/script.part\n"
                    "mv private/script.part private/script\n"
                    "for _ in $(seq 600); do [ -e go ] && break; sleep 0.05; done\n"
                    "echo finished\n"
                    "echo done > private/finished\n");
    quiet_release_check(tools);
    write_file(tools / "signals.sh", kTerminalSignalsScript);
    ProcessResult r =
        run_window_script(tools / "signals.sh", root.path, root.path, home.path, tools.path,
                          {{"GRAB", LAUNCHER_X11_GRAB_WINDOW}, {"SHOTS", shots.path}});
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    ASSERT_EQ(r.out.find("no-build"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("launcher alive after INT\nbuild alive after INT\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.out.find("build alive after HUP\nbuild finished\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("status-timeout"), std::string::npos) << "the quit was not refused\n"
                                                               << r.out << r.err;
    EXPECT_EQ(read_file(root / "private/launcher-build.log"), "finished\n");
    EXPECT_EQ(read_file(root / "private/launcher-build.status"), "exit 0\n");
}

} // namespace
