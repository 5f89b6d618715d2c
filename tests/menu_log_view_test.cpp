// The log panel's view of the kept lines: which it shows, scrolled back or following the
// newest, and holding still while the build adds lines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "menu/menu.h"
#include "support/test_support.h"

namespace {

// `n` kept lines "l1" ... "ln", as the runner would have appended them.
void fill(LauncherState &state, int n) {
    for (int i = 1; i <= n; ++i)
        state.build.log.lines.push_back("l" + std::to_string(i));
    state.build.log.lines_added = static_cast<uint64_t>(n);
}

// Catches a scroll past the oldest line or below the newest, a panel that stays scrolled at
// the bottom (and so never follows again), a scroll where every line already shows, or the
// line still arriving drawn in a scrolled panel.
TEST(LogView, ScrollsBackAndFollowsAgainAtTheBottom) {
    const struct {
        const char *what;
        int lines;
        bool partial; // a build runs with a line still arriving
        std::vector<int64_t> scrolls;
        size_t first, count;
        bool partial_shown, scrolled;
    } cases[] = {
        {"follows the newest", 30, false, {}, 21, 9, false, false},
        {"one line back", 30, false, {-1}, 20, 9, false, true},
        {"back and down again follows", 30, false, {-1, 1}, 21, 9, false, false},
        {"three back, one down", 30, false, {-3, 1}, 19, 9, false, true},
        {"to the oldest", 30, false, {-500}, 0, 9, false, true},
        {"from the oldest to the newest", 30, false, {-500, 500}, 21, 9, false, false},
        {"down while following", 30, false, {1}, 21, 9, false, false},
        {"following with a line arriving", 30, true, {}, 22, 8, true, false},
        {"one back shows complete lines only", 30, true, {-1}, 21, 9, false, true},
        {"and one down follows with it again", 30, true, {-1, 1}, 22, 8, true, false},
        {"all lines show: nothing to scroll", 5, false, {-3}, 0, 5, false, false},
        {"nine and a line arriving: one hidden", 9, true, {-1}, 0, 9, false, true},
        {"no lines", 0, false, {-1}, 0, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        fill(state, c.lines);
        if (c.partial) {
            state.build.pid = 77;
            state.build.log.partial = "[ 42%]";
        }
        for (int64_t lines : c.scrolls)
            scroll_log(state, lines);
        LogWindow window = log_window(state);
        EXPECT_EQ(window.first, c.first);
        EXPECT_EQ(window.count, c.count);
        EXPECT_EQ(window.partial, c.partial_shown);
        EXPECT_EQ(window.scrolled, c.scrolled);
        EXPECT_EQ(state.build.log.scrolled, c.scrolled);
    }
}

// The text of the top line the panel shows.
std::string top_line(const LauncherState &state) {
    LogWindow window = log_window(state);
    return window.count == 0 ? "(none)" : state.build.log.lines[window.first];
}

void append_lines(const std::string &path, int from, int to) {
    std::ofstream log(path, std::ios::app);
    for (int i = from; i <= to; ++i)
        log << "line " << i << "\n";
}

// Lines read by the runner's own tail, past its 200-line limit. Catches a scrolled panel that
// slides with every new line (or with every line dropped at the front), one that stays
// scrolled once back at the bottom, and a new build's log shown scrolled.
TEST(LogView, HoldsStillWhileTheLogGrows) {
    TempDir root;
    std::string log = root / "private/launcher-build.log";
    write_file(log, "");
    LauncherState state;
    state.root_dir = root.path;
    state.build.pid = 77;
    append_lines(log, 1, 30);
    read_log_tail(state);
    scroll_log(state, -5);
    EXPECT_EQ(top_line(state), "line 17");

    append_lines(log, 31, 40);
    read_log_tail(state);
    EXPECT_EQ(top_line(state), "line 17") << "new lines moved a scrolled panel";
    append_lines(log, 41, 200);
    read_log_tail(state);
    ASSERT_EQ(state.build.log.lines.size(), kLogLineLimit);
    EXPECT_EQ(top_line(state), "line 17") << "lines dropped at the front moved it";
    append_lines(log, 201, 220);
    read_log_tail(state);
    EXPECT_EQ(top_line(state), "line 21") << "its line is gone: the oldest kept shows";
    EXPECT_TRUE(log_window(state).scrolled);

    scroll_log(state, 500);
    append_lines(log, 221, 223);
    read_log_tail(state);
    EXPECT_FALSE(log_window(state).scrolled);
    EXPECT_EQ(state.build.log.lines[log_window(state).first + 8], "line 223") << "not following";

    // A build that starts is followed from its first line, however the last one was left.
    scroll_log(state, -5);
    state.build.pid = -1;
    track_build_clock(state, 1000);
    state.build.pid = 78;
    track_build_clock(state, 2000);
    EXPECT_FALSE(state.build.log.scrolled);
}

} // namespace
