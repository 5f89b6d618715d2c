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
#include "support/test_support.h"

namespace {

// Clicks by canvas coordinates; the window is letter-boxed at one scale.
const std::string kClickPrologue = std::string(kLauncherWindowPrologue) + R"SH(
click() { xdotool mousemove --window "$win" $(($1 * WIDTH / 640)) $(($2 * HEIGHT / 400)) click 1; }
)SH";

const std::string kFlowScript = kClickPrologue + R"SH(
echo "mounts=[$(find /run/media /media /mnt /Volumes -mindepth 1 2>/dev/null | head -n1)]"
sleep 0.3
click 457 149 # Build game
for _ in $(seq 200); do [ -e "$RECEIPT" ] && break; sleep 0.05; done
# Play only starts the game once the build has been seen to end; until
# then it keeps the Build section, so ask again.
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  click 526 331
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "still-running"; fi
wait "$pid"
echo "status=$?"
)SH";

std::string canonical(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// Runs a window script under Xvfb (server `server`) with the machine's drives
// hidden and `tools` first on PATH, from `cwd`; `env` adds to what every
// script gets.
ProcessResult run_window_script(const std::string &script, int server, const std::string &cwd,
                                const std::string &root, const std::string &home,
                                const std::string &tools,
                                std::map<std::string, std::string> env = {}) {
    env.insert({{"SDL_VIDEO_DRIVER", "x11"},
                {"LAUNCHER", LAUNCHER_BINARY},
                {"ROOT", root},
                {"HOME", home},
                {"PATH", tools + ":" + getenv("PATH")}});
    return run_process(with_hidden_drives({"xvfb-run", "-n", std::to_string(server), "-s",
                                           "-screen 0 1280x800x24", "bash", script}),
                       env, cwd);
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
    // The release check must not reach out; a curl that finds nothing.
    make_executable(tools / "curl", "#!/bin/sh\nexit 6\n");
    write_file(tools / "flow.sh", kFlowScript);

    ProcessResult r = run_window_script(
        tools / "flow.sh", 300 + getpid() % 30000, root.path, root.path, home.path, tools.path,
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
sleep 0.3
click 457 149 # Build game
sleep 0.5
xdotool key --window "$win" Escape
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
    make_executable(tools / "curl", "#!/bin/sh\nexit 6\n");
    write_file(tools / "quit.sh", kBuildThenQuitScript);
    ProcessResult r = run_window_script(tools / "quit.sh", 400 + getpid() % 30000, root.path,
                                        root.path, home.path, tools.path);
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
    ProcessResult r = run_window_script(tools / "quit.sh", 500 + getpid() % 30000, root.path,
                                        root.path, home.path, tools.path);
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("status=1"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(path_exists(tools / "curl-ran"));
    for (const char *name : {"private/launcher-build.log", "private/launcher-update.txt"}) {
        struct stat st {};
        EXPECT_TRUE(stat((root / name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << name;
    }
}

// Three launchers in turn on one port directory: the first starts a build
// and is killed; the second has Build game and Play refused while that
// build runs, yet quits; the third sees it end and plays.
const char *kOrphanBuildScript = R"SH(
set -u
click() { xdotool mousemove --window "$win" $(($1 * WIDTH / 640)) $(($2 * HEIGHT / 400)) click 1; }
launch() {
  "$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name '^KESLUN$' 2>/dev/null | head -n1)
  if [ -z "$win" ]; then echo "no-window"; exit 0; fi
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 0.3
}
ends_as() { # waits for the launcher to end by itself
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; echo "$1 still-running"; fi
  wait "$pid"
  echo "$1=$?"
}
trap 'touch "$ROOT/go"; kill -KILL $(jobs -p) 2>/dev/null' EXIT

launch
click 100 180 # the Build tab
sleep 0.2
click 457 149 # Build game
for _ in $(seq 100); do [ -e "$ROOT/private/starts" ] && break; sleep 0.05; done
kill -KILL "$pid"
wait "$pid" 2>/dev/null

launch
click 100 180 # the Build tab
sleep 0.2
click 457 149 # Build game: refused
sleep 0.5
click 526 331 # Play: refused
sleep 0.3
kill -0 "$pid" 2>/dev/null && echo "second alive"
xdotool key --window "$win" Escape
ends_as second

launch
click 526 331
sleep 0.3
kill -0 "$pid" 2>/dev/null && echo "third alive"
touch "$ROOT/go"
for _ in $(seq 100); do [ -e "$ROOT/private/finished" ] && break; sleep 0.05; done
for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || break
  click 526 331
  sleep 0.2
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
    make_executable(tools / "curl", "#!/bin/sh\nexit 6\n");
    write_file(tools / "orphan.sh", kOrphanBuildScript);
    ProcessResult r = run_window_script(tools / "orphan.sh", 700 + getpid() % 30000, root.path,
                                        root.path, home.path, tools.path);
    ASSERT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("second alive\nsecond=1\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("third alive\nthird=0\n"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(read_file(root / "private/starts"), "run\n") << "a second build ran";
    EXPECT_EQ(read_file(root / "private/launcher-build.log"), "first output\nfinished\n");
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
    make_executable(tools / "curl", "#!/bin/sh\nexit 6\n");
    write_file(tools / "flow.sh", kFlowScript);
    struct Case {
        const char *fault;
        std::string root;
    };
    const Case cases[] = {{"a relative port directory", "ports/game"},
                          {"an absolute port directory", port}};
    int server = 300 + getpid() % 30000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        std::filesystem::remove_all(port + "/private");
        ProcessResult r =
            run_window_script(tools / "flow.sh", ++server, top.path, c.root, home.path, tools.path,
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

} // namespace
