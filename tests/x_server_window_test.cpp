// The X servers of the window tests, started by tests/tools/with_xvfb.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

// Each command notes its display, the screen size that server shows, and the
// server's process (a child of the helper, as the command is), then holds its
// server until every other helper has noted its own, so all are up at once.
const char *kAtOnceScript = R"SH(
set -u
note='
  xvfb=$(pgrep -P "$PPID" -x Xvfb)
  echo "$DISPLAY $(xdotool getdisplaygeometry | tr " " x) $xvfb" >"$DIR/$1.seen"
  for _ in $(seq 400); do [ "$(ls "$DIR" | grep -c "seen$")" -ge "$COUNT" ] && break; sleep 0.05; done
'
i=0
for size in $SIZES; do
  i=$((i + 1))
  "$WITH_XVFB" -s "${size}x24" bash -c "$note" sh "$i" &
done
wait
)SH";

// Catches helpers that meet on one display when started at the same moment,
// as tests under ctest -j do, and a server left running after its command:
// four start together, each with a screen of its own size, and each must reach
// a display of its own that shows its own size.
TEST(XServerHelper, ServersStartedAtOnceNeverShareADisplay) {
    TempDir dir;
    const std::string sizes[] = {"1024x768", "1100x700", "1200x800", "1300x900"};
    std::string list;
    for (const std::string &size : sizes)
        list += size + " ";
    write_file(dir / "at_once.sh", kAtOnceScript);
    ProcessResult r =
        run_process({"bash", dir / "at_once.sh"},
                    {{"WITH_XVFB", kWithXvfb}, {"DIR", dir.path}, {"SIZES", list}, {"COUNT", "4"}});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::set<std::string> displays;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        std::istringstream seen(read_file(dir / (std::to_string(i + 1) + ".seen")));
        std::string display, geometry, xvfb;
        seen >> display >> geometry >> xvfb;
        EXPECT_EQ(display.rfind(':', 0), 0u) << display;
        EXPECT_EQ(geometry, sizes[i]) << "reached another helper's server on " << display;
        displays.insert(display);
        ASSERT_FALSE(xvfb.empty());
        EXPECT_FALSE(path_exists("/proc/" + xvfb)) << "the server outlived its command";
    }
    EXPECT_EQ(displays.size(), std::size(sizes)) << "two servers on one display";
}

// Catches a helper that hides its command's status, hands it no standard input,
// or starts it when no server came up.
TEST(XServerHelper, CommandGetsItsInputAndGivesItsStatus) {
    struct Case {
        const char *command;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"kill -TERM $$", 128 + 15},
        {"[ -n \"$DISPLAY\" ] && xdotool getdisplaygeometry >/dev/null", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run_process(with_xvfb("640x480x24", {"sh", "-c", c.command})).exit_code,
                  c.status);
    }
    TempDir dir;
    write_file(dir / "in", "line\n");
    ProcessResult piped = run_process({"sh", "-c", "\"$WITH_XVFB\" -s 640x480x24 cat < \"$IN\""},
                                      {{"WITH_XVFB", kWithXvfb}, {"IN", dir / "in"}});
    EXPECT_EQ(piped.out, "line\n") << piped.err;
    // A screen Xvfb refuses: no server, and the command never runs.
    ProcessResult refused = run_process(with_xvfb("0x0x7", {"touch", dir / "ran"}));
    EXPECT_EQ(refused.exit_code, 125);
    EXPECT_FALSE(path_exists(dir / "ran"));
}

} // namespace
