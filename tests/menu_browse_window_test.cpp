// Browse in the real window under Xvfb, answered by the real zenity.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/test_support.h"

namespace {

// After the prologue: Down to Browse, Return; find the picker among the
// launcher's children and print its command line; type a bare file name into
// it, which the picker resolves in the folder it opened; then Build game, whose
// stand-in script records the disc path it was given.
const std::string kBrowseScript = std::string(kLauncherWindowPrologue) + R"SH(
xdotool windowfocus --sync "$win"; xdotool key Down; sleep 0.2; xdotool key Return
z=
for _ in $(seq 100); do
  for c in $(pgrep -P "$pid" -x zenity); do
    tr '\0' '\n' <"/proc/$c/cmdline" 2>/dev/null | grep -qx -- --file-selection && z=$c
  done
  [ -n "$z" ] && break
  sleep 0.1
done
if [ -z "$z" ]; then echo "no-picker"; exit 0; fi
echo "cmdline<<"; tr '\0' '\n' <"/proc/$z/cmdline"; echo ">>"
zw=$(timeout 10 xdotool search --sync --onlyvisible --pid "$z" 2>/dev/null | head -n1)
sleep 0.5 # the chooser takes keys only once it has listed the folder
xdotool windowfocus --sync "$zw"; xdotool type --delay 50 "$PICK"; sleep 0.3; xdotool key Return
for _ in $(seq 50); do kill -0 "$z" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$z" 2>/dev/null; then echo "picker-still-open"; kill "$z"; fi
sleep 0.3
# A picked disc selects row 0 of Build: Down twice to Build game.
xdotool windowfocus --sync "$win"; xdotool key Down; sleep 0.2; xdotool key Down; sleep 0.2; xdotool key Return
for _ in $(seq 50); do [ -e "$ROOT/built-with" ] && break; sleep 0.1; done
echo "built-with=$(cat "$ROOT/built-with" 2>/dev/null)"
xdotool windowfocus --sync "$win"; xdotool key Escape
wait "$pid"
echo "status=$?"
)SH";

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
    TempDir root, home;
    write_file(home / "inside.iso", "not a whole disc, so the search skips it");
    make_executable(root / "build_game.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname "
                                            "\"$0\")/built-with\"\n");
    std::string script = root / "browse.sh";
    write_file(script, kBrowseScript);
    std::string server = std::to_string(200 + (getpid() + 7919) % 30000);
    ProcessResult r =
        run_process(with_hidden_drives(
                        {"xvfb-run", "-n", server, "-s", "-screen 0 1280x800x24", "bash", script}),
                    {{"SDL_VIDEO_DRIVER", "x11"},
                     {"LAUNCHER", LAUNCHER_BINARY},
                     {"ROOT", root.path},
                     {"HOME", home.path},
                     {"PICK", "inside.iso"},
                     // No session bus, so SDL asks zenity rather than a desktop portal.
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
                    root.path);
    for (const char *fault : {"no-window", "no-picker", "picker-still-open"})
        EXPECT_EQ(r.out.find(fault), std::string::npos) << r.out << r.err;

    std::string cmdline = between(r.out, "cmdline<<\n", ">>");
    EXPECT_NE(cmdline.find("\n--filename\n" + home.path + "/\n"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("\n--file-filter=Xbox disc image | *.[iI][sS][oO] *.[xX][iI][sS][oO]\n"),
              std::string::npos)
        << cmdline;
    EXPECT_EQ(cmdline.find("--file-filter"), cmdline.rfind("--file-filter")) << "one filter";
    EXPECT_EQ(cmdline.find("--multiple"), std::string::npos) << cmdline;
    EXPECT_EQ(between(r.out, "built-with=", "\n"), home / "inside.iso") << r.out;
    EXPECT_EQ(between(r.out, "status=", "\n"), "1");
}

} // namespace
