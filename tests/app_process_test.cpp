// The real launcher binary: start-up failures, and its real window under Xvfb.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

bool dir_is_empty(const std::string &path)
{
    return std::filesystem::is_empty(path);
}

// An unknown video driver makes SDL_Init fail: one line, status 1, no file.
TEST(LauncherProcess, SdlInitFailureIsOneLineAndStatusOne)
{
    TempDir root;
    ProcessResult r = run_process({LAUNCHER_BINARY, root.path, "ignored", "args"},
                                  {{"SDL_VIDEO_DRIVER", "nosuchdriver"}}, root.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "launcher: SDL_Init failed: nosuchdriver not available\n");
    EXPECT_TRUE(dir_is_empty(root.path));
}

// Drives the real window under Xvfb; prints the window size and the exit status.
const char *kWindowScript = R"SH(
set -u
"$LAUNCHER" "$ROOT" >/dev/null 2>&1 &
pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^KESLUN$' 2>/dev/null | head -n1)
if [ -z "$win" ]; then kill "$pid"; echo "no-window"; exit 0; fi
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "size=${WIDTH}x${HEIGHT}"
case "$ACTION" in
  escape) xdotool windowfocus --sync "$win"; xdotool key Escape ;;
  close) "$CLOSER" "$win" ;;
esac
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "still-running"; fi
wait "$pid"
echo "status=$?"
)SH";

struct WindowRun {
    std::string size;
    std::string status;
};

WindowRun run_in_xvfb(const std::string &action, const std::map<std::string, std::string> &extra = {})
{
    TempDir root;
    write_file(root / "private/active-build.json", "{}"); // no disc search at start
    TempDir home;
    std::string script = root / "drive.sh";
    write_file(script, kWindowScript);
    std::map<std::string, std::string> env = {
        {"SDL_VIDEO_DRIVER", "x11"},      {"LAUNCHER", LAUNCHER_BINARY},
        {"CLOSER", LAUNCHER_X11_CLOSE_WINDOW}, {"ROOT", root.path},
        {"ACTION", action},               {"HOME", home.path},
    };
    for (const auto &[k, v] : extra)
        env[k] = v;
    ProcessResult r = run_process(
        {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "bash", script}, env, root.path);
    WindowRun run;
    size_t at = r.out.find("size=");
    if (at != std::string::npos)
        run.size = r.out.substr(at + 5, r.out.find('\n', at) - at - 5);
    at = r.out.find("status=");
    if (at != std::string::npos)
        run.status = r.out.substr(at + 7, r.out.find('\n', at) - at - 7);
    EXPECT_EQ(r.out.find("no-window"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("still-running"), std::string::npos) << r.out << r.err;
    return run;
}

// A 1280 x 800 screen is too small for scale 2 (0.9 x 800 < 800) but fits 1.5.
TEST(LauncherWindow, EscapeQuitsWithStatusOne)
{
    WindowRun run = run_in_xvfb("escape");
    EXPECT_EQ(run.size, "960x600");
    EXPECT_EQ(run.status, "1");
}

TEST(LauncherWindow, WindowCloseQuitsWithStatusOne)
{
    WindowRun run = run_in_xvfb("close");
    EXPECT_EQ(run.status, "1");
}

} // namespace
