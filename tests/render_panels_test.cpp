// Section bodies: the Main Menu summary texts, the Build status lines and the log panel's lines.
#include <gtest/gtest.h>

#include <deque>

#include "build/build.h"
#include "menu/menu.h"
#include "render/render.h"

namespace {

struct SummaryCase {
    const char *what;
    int32_t resolution, msaa, fog, swimsuits, free_camera, demo_cuts;
    const char *display, *rendering, *extras;
};

// Catches a wrong MSAA wording, extras out of order, or "None" missing.
TEST(MainMenuSummary, ValuesFollowTheSettings) {
    const SummaryCase cases[] = {
        {"defaults", 0, 0, 0, 0, 0, 0, "480p (windowed) / No MSAA", "Vulkan / Fog off", "None"},
        {"1080p 4x", 2, 2, 1, 0, 0, 0, "1080p / 4x MSAA", "Vulkan / Fog on", "None"},
        {"two extras", 1, 1, 0, 1, 0, 1, "720p / 2x MSAA", "Vulkan / Fog off",
         "Swimsuits / Short demo cuts"},
        {"camera only", 4, 3, 1, 0, 1, 0, "2160p / 8x MSAA", "Vulkan / Fog on", "Free camera"},
        {"every extra", 0, 0, 0, 1, 1, 1, "480p (windowed) / No MSAA", "Vulkan / Fog off",
         "Swimsuits / Free camera / Short demo cuts"},
    };
    for (const SummaryCase &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        state.resolution_index = c.resolution;
        state.msaa_index = c.msaa;
        state.fog = c.fog;
        state.unlock_swimsuits = c.swimsuits;
        state.free_camera = c.free_camera;
        state.demo_cut_hold = c.demo_cuts;
        auto values = main_menu_summary(state);
        EXPECT_EQ(values[0], c.display);
        EXPECT_EQ(values[1], c.rendering);
        EXPECT_EQ(values[2], c.extras);
    }
    // Shown cut to 31 bytes from the front: the every-extra value starts inside "Free camera".
    EXPECT_EQ(fit_text_tail("Swimsuits / Free camera / Short demo cuts", 31),
              "...ree camera / Short demo cuts");
}

struct LogCase {
    const char *what;
    int lines;
    const char *partial;
    bool running;
    int first_line;     // number of the oldest line shown
    int complete_shown; // complete lines shown from y 200
};

// Catches the oldest lines shown instead of the newest, a partial line drawn over a complete one
// or below y 288, a partial line shown when no build runs, or a slot lost without a partial line.
TEST(BuildLogPanel, NewestLinesAndThePartialLineInItsOwnSlot) {
    const LogCase cases[] = {
        {"empty", 0, "", true, 1, 0},
        {"three and partial", 3, "tail", true, 1, 3},
        {"partial only", 0, "tail", true, 1, 0},
        {"partial without a build", 3, "tail", false, 1, 3},
        {"eight and partial", 8, "tail", true, 1, 8},
        {"nine and partial", 9, "tail", true, 2, 8},
        {"twelve and partial", 12, "tail", true, 5, 8},
        {"twelve, no partial, building", 12, "", true, 4, 9},
        {"twelve and a partial without a build", 12, "tail", false, 4, 9},
    };
    for (const LogCase &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        for (int i = 1; i <= c.lines; ++i)
            state.build.log.lines.push_back("l" + std::to_string(i));
        state.build.log.partial = c.partial;
        state.build.pid = c.running ? 77 : -1;
        std::vector<std::pair<std::string, float>> expect;
        for (int k = 0; k < c.complete_shown; ++k)
            expect.push_back({"l" + std::to_string(c.first_line + k), 200.0f + 11.0f * k});
        if (c.running && *c.partial)
            expect.push_back({c.partial, 200.0f + 11.0f * c.complete_shown});
        auto lines = build_log_lines(state);
        ASSERT_EQ(lines.size(), expect.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, expect[i].first);
            EXPECT_FLOAT_EQ(lines[i].y, expect[i].second);
            EXPECT_LE(lines[i].y, 288.0f);
        }
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_GT(lines[i].y, lines[i - 1].y); // no two texts share a slot
    }
}

// Another launcher's build shows its line still being received, as ours does.
TEST(BuildLogPanel, PartialLineOfAnotherLaunchersBuild) {
    LauncherState state;
    state.build.log.partial = "tail";
    EXPECT_TRUE(build_log_lines(state).empty());
    state.build.other_running = true;
    auto lines = build_log_lines(state);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "tail");
}

// A line wider than the panel goes on over the rows below it, two columns in, so that the
// newest row ends with the newest line's end. Catches lines cut at the panel's edge, lines cut
// with dots, rows counted in bytes, a continuation drawn without its indent or a line that fits
// drawn anywhere but where it always was.
TEST(BuildLogPanel, LongLinesWrapOntoIndentedRows) {
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += static_cast<char>('a' + i % 26);
    std::string accents;
    for (int i = 0; i < 50; ++i)
        accents += "\xc3\xa9"; // 50 glyphs of two bytes
    std::deque<std::string> built;
    std::string unused;
    LogCarry carry;
    append_log_bytes(built, unused, carry, std::string(1000000, 'm') + " end\n");
    const std::string &million = built.back();
    struct Row {
        std::string text;
        float x, y;
    };
    const struct {
        const char *what;
        std::vector<std::string> lines;
        std::string partial; // with a build running
        std::vector<Row> rows;
    } cases[] = {
        {"a line of 41 glyphs fits",
         {std::string(41, 'f')},
         "",
         {{std::string(41, 'f'), 276, 200}}},
        {"a line of 100 glyphs takes three rows",
         {"first", hundred},
         "",
         {{"first", 276, 200},
          {hundred.substr(0, 41), 276, 211},
          {hundred.substr(41, 39), 292, 222},
          {hundred.substr(80), 292, 233}}},
        {"glyphs, not bytes, fill a row",
         {accents},
         "",
         {{accents.substr(0, 82), 276, 200}, {accents.substr(82), 292, 211}}},
        {"a wide line still arriving ends the rows",
         {"done"},
         hundred,
         {{"done", 276, 200},
          {hundred.substr(0, 41), 276, 211},
          {hundred.substr(41, 39), 292, 222},
          {hundred.substr(80), 292, 233}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        state.build.log.lines.assign(c.lines.begin(), c.lines.end());
        state.build.log.partial = c.partial;
        state.build.pid = c.partial.empty() ? -1 : 5;
        auto lines = build_log_lines(state);
        ASSERT_EQ(lines.size(), c.rows.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.rows[i].text) << i;
            EXPECT_FLOAT_EQ(lines[i].x, c.rows[i].x) << i;
            EXPECT_FLOAT_EQ(lines[i].y, c.rows[i].y) << i;
        }
    }

    // A line of a million glyphs: the nine rows shown are its last, ending with its end.
    LauncherState state;
    state.build.log.lines.push_back(million);
    auto lines = build_log_lines(state);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_TRUE(lines.back().text.ends_with("mmm end")) << lines.back().text;
    std::string shown;
    for (const BodyLine &line : lines) {
        EXPECT_LE(line.text.size(), 39u);
        EXPECT_FLOAT_EQ(line.x, 292);
        shown += line.text;
    }
    EXPECT_TRUE(million.ends_with(shown));
}

// Catches a marker shown while the panel follows, a thumb that does not reach the track's ends
// at the oldest and the newest lines, or one too small to see in a long log.
TEST(BuildLogPanel, ScrollMarkerStandsForThePartShown) {
    const struct {
        const char *what;
        int lines;
        int64_t scroll;
        float y, h; // h 0: no marker
    } cases[] = {
        {"following", 30, 0, 0, 0},
        {"at the oldest", 30, -100, 198, 106.0f * 9 / 30},
        {"one line back", 30, -1, 198 + (106 - 106.0f * 9 / 30) * 20 / 21, 106.0f * 9 / 30},
        {"a long log's smallest thumb", 200, -1, 198 + (106 - 6.0f) * 190 / 191, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        for (int i = 0; i < c.lines; ++i)
            state.build.log.lines.push_back("l");
        state.build.log.lines_added = static_cast<uint64_t>(c.lines);
        scroll_log(state, c.scroll);
        SDL_FRect marker = log_scroll_marker(state);
        EXPECT_FLOAT_EQ(marker.h, c.h);
        if (c.h > 0) {
            EXPECT_FLOAT_EQ(marker.y, c.y);
            EXPECT_FLOAT_EQ(marker.x, 606);
            EXPECT_FLOAT_EQ(marker.w, 4);
        }
    }
}

struct StatusCase {
    const char *what;
    std::string text;
    std::vector<std::string> lines;
};

// Catches a long status cut from the front although it fits on two lines, a split that drops or
// moves the full stop, a first line over 42 glyphs, a split taken when its rest is too long, a
// short status split, or lengths counted in bytes.
TEST(StatusLines, SplitAfterTheFirstSentenceOrAtTheLastSpace) {
    const std::string x38(38, 'x');
    const std::string path = "/home/user/a/rather/deep/folder/of/disc/images/game.iso"; // 55 bytes
    const std::string e40 = [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "\xC3\xA9"; // é: 80 bytes, 40 glyphs
        return s;
    }();
    const StatusCase cases[] = {
        {"the initial text",
         "Pick your ISO, then build once.",
         {"Pick your ISO, then build once."}},
        {"42 glyphs stay one line", std::string(42, 's'), {std::string(42, 's')}},
        {"no disc",
         "No ISO found. Browse, or drop it on this window.",
         {"No ISO found.", "Browse, or drop it on this window."}},
        {"no picker",
         "No file picker here. Drop the ISO on this window.",
         {"No file picker here.", "Drop the ISO on this window."}},
        {"quit while building",
         "Setup is still building. Wait for it to finish.",
         {"Setup is still building.", "Wait for it to finish."}},
        {"build failed",
         "Build failed. Log: private/launcher-build.log",
         {"Build failed.", "Log: private/launcher-build.log"}},
        {"no sentence: the last space within 42",
         "Build failed with exit code 2; see private/launcher-build.log",
         {"Build failed with exit code 2; see", "private/launcher-build.log"}},
        {"second sentence too long: the last space",
         "Ab. " + x38 + " tail",
         {"Ab. " + x38, "tail"}},
        {"a space right after 42 glyphs",
         std::string(42, 'a') + " rest",
         {std::string(42, 'a'), "rest"}},
        {"a space after 43 glyphs",
         std::string(43, 'a') + " rest",
         {"..." + std::string(34, 'a') + " rest"}},
        {"rest too long: cut from the front", "Cannot read " + path, {"..." + path.substr(16)}},
        {"no space at all", std::string(50, 'z'), {"..." + std::string(39, 'z')}},
        {"41 glyphs of two-byte letters stay one line", e40 + "!", {e40 + "!"}},
        {"two-byte letters split by glyphs", e40 + "a. " + e40, {e40 + "a.", e40}},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status_lines(c.text, 42), c.lines);
    }
}

} // namespace
