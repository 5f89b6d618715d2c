// Section bodies: the Main Menu summary texts and the Build log panel's lines.
#include <gtest/gtest.h>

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
    std::vector<std::pair<std::string, float>> expect;
};

// Catches the oldest lines shown instead of the newest, a partial line below the ninth slot,
// or a partial line shown when no build runs.
TEST(BuildLogPanel, NewestNineLinesAndThePartialLine) {
    const LogCase cases[] = {
        {"empty", 0, "", true, {}},
        {"three and partial",
         3,
         "tail",
         true,
         {{"l1", 200}, {"l2", 211}, {"l3", 222}, {"tail", 233}}},
        {"partial only", 0, "tail", true, {{"tail", 200}}},
        {"partial without a build", 3, "tail", false, {{"l1", 200}, {"l2", 211}, {"l3", 222}}},
        {"twelve and partial",
         12,
         "tail",
         true,
         {{"l4", 200},
          {"l5", 211},
          {"l6", 222},
          {"l7", 233},
          {"l8", 244},
          {"l9", 255},
          {"l10", 266},
          {"l11", 277},
          {"l12", 288},
          {"tail", 288}}},
        {"eight and partial",
         8,
         "tail",
         true,
         {{"l1", 200},
          {"l2", 211},
          {"l3", 222},
          {"l4", 233},
          {"l5", 244},
          {"l6", 255},
          {"l7", 266},
          {"l8", 277},
          {"tail", 288}}},
    };
    for (const LogCase &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherState state;
        for (int i = 1; i <= c.lines; ++i)
            state.log_lines.push_back("l" + std::to_string(i));
        state.log_partial = c.partial;
        state.build_pid = c.running ? 77 : -1;
        auto lines = build_log_lines(state);
        ASSERT_EQ(lines.size(), c.expect.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.expect[i].first);
            EXPECT_FLOAT_EQ(lines[i].y, c.expect[i].second);
        }
    }
}

// Another launcher's build shows its line still being received, as ours does.
TEST(BuildLogPanel, PartialLineOfAnotherLaunchersBuild) {
    LauncherState state;
    state.log_partial = "tail";
    EXPECT_TRUE(build_log_lines(state).empty());
    state.other_build_running = true;
    auto lines = build_log_lines(state);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "tail");
}

// Catches log lines cut with dots, or not cut at all.
TEST(BuildLogPanel, LongLinesKeepTheirFirstFortyOneBytes) {
    LauncherState state;
    std::string fifty(50, 'x');
    fifty[40] = 'E';
    fifty[41] = 'F';
    state.log_lines.push_back(fifty);
    state.log_partial = fifty;
    state.build_pid = 5;
    auto lines = build_log_lines(state);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, fifty.substr(0, 41));
    EXPECT_EQ(lines[0].text.back(), 'E');
    EXPECT_EQ(lines[1].text, fifty.substr(0, 41));
    // The status line, by contrast, keeps its end behind three dots.
    EXPECT_EQ(fit_text_tail(fifty, 42), "..." + fifty.substr(11));
}

} // namespace
