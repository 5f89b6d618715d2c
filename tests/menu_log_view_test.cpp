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
        size_t first, rows; // the top line, and the rows shown (the partial's among them)
        bool partial_shown, scrolled;
    } cases[] = {
        {"follows the newest", 30, false, {}, 21, 9, false, false},
        {"one line back", 30, false, {-1}, 20, 9, false, true},
        {"back and down again follows", 30, false, {-1, 1}, 21, 9, false, false},
        {"three back, one down", 30, false, {-3, 1}, 19, 9, false, true},
        {"to the oldest", 30, false, {-500}, 0, 9, false, true},
        {"from the oldest to the newest", 30, false, {-500, 500}, 21, 9, false, false},
        {"down while following", 30, false, {1}, 21, 9, false, false},
        {"following with a line arriving", 30, true, {}, 22, 9, true, false},
        {"one back shows complete lines only", 30, true, {-1}, 21, 9, false, true},
        {"and one down follows with it again", 30, true, {-1, 1}, 22, 9, true, false},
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
        EXPECT_EQ(window.rows, c.rows);
        EXPECT_EQ(window.partial, c.partial_shown);
        EXPECT_EQ(window.scrolled, c.scrolled);
        EXPECT_EQ(state.build.log.scrolled, c.scrolled);
    }
}

// Lines wider than the panel take a row for every 41 glyphs, then 39 (the continuation's
// indent): catches scrolling by lines where the panel shows rows, a wrapped line at the bottom
// pushed below the panel, a scroll that skips a wrapped line's rows, and an anchor that loses
// its row as lines arrive.
TEST(LogView, ScrollsByPanelRows) {
    const std::string wide(100, 'w'); // 41 + 39 + 20: three rows
    const struct {
        const char *what;
        std::vector<std::string> lines;
        std::string partial; // with a build running
        std::vector<int64_t> scrolls;
        size_t first, first_row, rows;
        bool scrolled;
    } cases[] = {
        {"the newest rows end with the wide line's end",
         {"a", "b", "c", "d", "e", "f", "g", wide},
         "",
         {},
         1,
         0,
         9,
         false},
        {"its first row at the top when rows run short",
         {"f", "g", "h", "i", "j", "k", wide},
         "",
         {},
         0,
         0,
         9,
         false},
        {"part of a wide line at the top",
         {wide, "1", "2", "3", "4", "5", "6", "7", "8"},
         "",
         {},
         0,
         2,
         9,
         false},
        {"one row back shows its second row",
         {wide, "1", "2", "3", "4", "5", "6", "7", "8"},
         "",
         {-1},
         0,
         1,
         9,
         true},
        {"the oldest row",
         {wide, "1", "2", "3", "4", "5", "6", "7", "8"},
         "",
         {-50},
         0,
         0,
         9,
         true},
        {"a wide partial ends the rows",
         {"1", "2", "3", "4", "5", "6", "7", "8"},
         wide,
         {},
         2,
         0,
         9,
         false},
        {"back from a wide partial: the complete lines' last rows",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         wide,
         {-1},
         1,
         0,
         9,
         true},
        {"down from the oldest over a wide line",
         {wide, wide, wide, wide, wide, "x"},
         "",
         {-50, 4},
         1,
         1,
         9,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        state.build.log.lines.assign(c.lines.begin(), c.lines.end());
        state.build.log.lines_added = c.lines.size();
        if (!c.partial.empty()) {
            state.build.pid = 77;
            state.build.log.partial = c.partial;
        }
        for (int64_t rows : c.scrolls)
            scroll_log(state, rows);
        LogWindow window = log_window(state);
        EXPECT_EQ(window.first, c.first);
        EXPECT_EQ(window.first_row, c.first_row);
        EXPECT_EQ(window.rows, c.rows);
        EXPECT_EQ(window.scrolled, c.scrolled);
    }

    // Held on the second row of a wide line while lines arrive, and some go at the front.
    LauncherState state;
    for (int i = 0; i < 190; ++i)
        state.build.log.lines.push_back(i == 100 ? wide : "l" + std::to_string(i));
    state.build.log.lines_added = 190;
    scroll_log(state, -82); // 192 rows: from row 183, the bottom's top, to the wide line's second
    LogWindow held = log_window(state);
    ASSERT_EQ(held.first, 100u);
    ASSERT_EQ(held.first_row, 1u);
    for (int i = 190; i < 230; ++i)
        state.build.log.lines.push_back("l" + std::to_string(i));
    while (state.build.log.lines.size() > kLogLineLimit)
        state.build.log.lines.pop_front();
    state.build.log.lines_added = 230;
    LogWindow moved = log_window(state);
    EXPECT_EQ(state.build.log.lines[moved.first], wide);
    EXPECT_EQ(moved.first_row, 1u);
}

// The text of the top line the panel shows.
std::string top_line(const LauncherState &state) {
    LogWindow window = log_window(state);
    return window.rows == 0 ? "(none)" : state.build.log.lines[window.first];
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
