/*
 * Checks the launcher's menu from the outside: the rows a section lays out, what a point hits, how
 * key steps move the selection or change a value, how sections switch, and the text shown for each
 * value. The tests fill a LauncherState by hand, call one menu function and compare its result or
 * the changed fields with a table of cases. Row numbers link the groups: a hit's row and
 * selected_row are both positions in the list build_menu_rows returns. A row added to or moved in
 * the layout table therefore also shifts the numbers expected by the hit and navigation tests
 * further down.
 */
#include <gtest/gtest.h>

#include "app/state.h"
#include "build/build.h"
#include "menu/menu.h"
#include "support/test_support.h"

// So a failed hit test says what it hit.
void PrintTo(const MenuHit &hit, std::ostream *out) {
    *out << "{tab " << hit.tab << ", row " << hit.row << "}";
}

namespace {

// One expected row. It has no enabled field because the test that uses it expects every row to be
// enabled.
struct Rect {
    RowKind kind;
    RowStyle style;
    const char *label;
    float x, y, w, h;
};

// A row with the wrong rectangle, label or style is drawn and hit in the wrong place.
TEST(MenuRows, EverySectionListsItsRowsInOrder) {
    // Setting rows are 20 high and start 26 apart (112, 138, 164, 190). They run from x 272 to
    // 612, the same right edge as Play (440 + 172). In Build, Browse ends at 382 and Build game
    // starts at 392, which leaves a gap of 10 that the hit test probes.
    struct Case {
        int32_t section;
        std::vector<Rect> rows;
    } cases[] = {
        {MainMenu, {{RowKind::Play, RowStyle::Button, "PLAY", 440, 314, 172, 34}}},
        {Build,
         {{RowKind::Disc, RowStyle::Choice, "ISO", 272, 112, 340, 20},
          {RowKind::Browse, RowStyle::Button, "Browse...", 272, 138, 110, 22},
          {RowKind::BuildGame, RowStyle::Button, "Build game", 392, 138, 130, 22},
          {RowKind::Play, RowStyle::Button, "PLAY", 440, 314, 172, 34}}},
        {Graphics,
         {{RowKind::Resolution, RowStyle::Choice, "Resolution", 272, 112, 340, 20},
          {RowKind::Msaa, RowStyle::Choice, "MSAA", 272, 138, 340, 20},
          {RowKind::Fog, RowStyle::Toggle, "Fog", 272, 164, 340, 20},
          {RowKind::Play, RowStyle::Button, "PLAY", 440, 314, 172, 34}}},
        {Audio,
         {{RowKind::Volume, RowStyle::Choice, "Volume", 272, 112, 340, 20},
          {RowKind::Shuffle, RowStyle::Toggle, "Shuffle music", 272, 138, 340, 20},
          {RowKind::OpenMusicFolder, RowStyle::Button, "Open music folder", 272, 164, 150, 22},
          {RowKind::Play, RowStyle::Button, "PLAY", 440, 314, 172, 34}}},
        {Game,
         {{RowKind::UnlockSwimsuits, RowStyle::Toggle, "Unlock swimsuits", 272, 112, 340, 20},
          {RowKind::DemoCutHold, RowStyle::Toggle, "Shorter demo cuts", 272, 138, 340, 20},
          {RowKind::FreeCamera, RowStyle::Toggle, "Free camera (F1)", 272, 164, 340, 20},
          {RowKind::TitleIdle, RowStyle::Choice, "Title screen idle", 272, 190, 340, 20},
          {RowKind::Play, RowStyle::Button, "PLAY", 440, 314, 172, 34}}},
        {Help, {{RowKind::Play, RowStyle::Button, "PLAY", 440, 314, 172, 34}}},
    };
    LauncherState state;
    // Two discs are the fewest that enable every Build row: the disc choice needs more than one,
    // and Build game needs at least one.
    state.disc_paths = {"/a.iso", "/b.iso"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section);
        std::vector<MenuRow> rows = build_menu_rows(state, c.section);
        // Must stop the test on a mismatch, since the loop runs over the built rows and would read
        // past the end of a shorter expected list.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].kind, c.rows[i].kind);
            EXPECT_EQ(rows[i].style, c.rows[i].style);
            EXPECT_EQ(rows[i].label, c.rows[i].label);
            // Exact comparison of floats works here because the coordinates are whole numbers,
            // which a float of this size holds without rounding.
            EXPECT_EQ(rows[i].x, c.rows[i].x);
            EXPECT_EQ(rows[i].y, c.rows[i].y);
            EXPECT_EQ(rows[i].w, c.rows[i].w);
            EXPECT_EQ(rows[i].h, c.rows[i].h);
            EXPECT_TRUE(rows[i].enabled);
        }
    }
}

// The release-page row must appear only once a newer release is known, after Play.
TEST(MenuRows, ReleasePageRowFollowsPlayOnlyWithNewerRelease) {
    LauncherState state;
    state.update.newer_version = "1.2.0";
    std::vector<MenuRow> rows = build_menu_rows(state, MainMenu);
    // Stops here if the extra row is missing, before rows[1] is read.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, RowKind::Play);
    EXPECT_EQ(rows[1].kind, RowKind::OpenReleasePage);
    EXPECT_EQ(rows[1].label, "Open release page");
    EXPECT_EQ(rows[1].x, 272);
    // The row comes after Play in the list but is drawn above it: it ends at 274 + 22 = 296, and
    // Play starts at 314. List order, not screen order, decides its index.
    EXPECT_EQ(rows[1].y, 274);
    EXPECT_EQ(rows[1].w, 150);
    EXPECT_EQ(rows[1].h, 22);
    EXPECT_TRUE(rows[1].enabled);
}

// Build rows must lock while a build runs and follow the size of the disc list;
// only the Build game row stays, as Cancel build, while our own build runs.
TEST(MenuRows, BuildRowsEnabledByRunnerAndDiscCount) {
    // Only a pid above zero counts as our own build running: -1 and 0 both leave the rows open,
    // and 1 already locks them. The last case has no disc at all and still expects the third row
    // enabled, because cancelling needs none.
    struct Case {
        int32_t build_pid;
        size_t discs;
        bool disc, browse, build;
    } cases[] = {
        {-1, 0, false, true, false}, {-1, 1, false, true, true},    {-1, 3, true, true, true},
        {0, 2, true, true, true},    {4242, 3, false, false, true}, {1, 0, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pid " << c.build_pid << " discs " << c.discs);
        LauncherState state;
        state.build.pid = c.build_pid;
        // Copies of one path are enough, since only the length of the list matters to these rows.
        state.disc_paths.assign(c.discs, "/x.iso");
        std::vector<MenuRow> rows = build_menu_rows(state, Build);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].enabled, c.disc);
        EXPECT_EQ(rows[1].enabled, c.browse);
        EXPECT_EQ(rows[2].enabled, c.build);
        EXPECT_EQ(rows[2].label, c.build_pid > 0 ? "Cancel build" : "Build game");
        EXPECT_TRUE(rows[3].enabled);
    }
    // Another launcher's build locks them just the same, and is cancelled from here as ours is.
    LauncherState state;
    // The pid keeps its default, so this flag alone has to lock the rows and turn the label to
    // Cancel build.
    state.build.other_running = true;
    state.disc_paths.assign(3, "/x.iso");
    std::vector<MenuRow> rows = build_menu_rows(state, Build);
    for (const MenuRow &row : rows)
        EXPECT_EQ(row.enabled, row.kind == RowKind::Play || row.kind == RowKind::BuildGame)
            << row.label;
    EXPECT_EQ(rows[2].label, "Cancel build");
}

constexpr MenuHit kNoHit{};
// Sets one field and leaves the other at MenuHit's default, the same value it has in kNoHit; row()
// below does likewise.
constexpr MenuHit tab(int32_t section) {
    return {.tab = section};
}
constexpr MenuHit row(int32_t index) {
    return {.row = index};
}

// Off-by-one edges: tabs are half-open, tested before rows, rows regardless of enabled.
TEST(MenuHitTest, BoundaryPoints) {
    // Tabs span x 16 to 226 and are 30 high, and the points fit a pitch of 34: tab 0 covers y 132
    // to 162, tab 1 starts at 166, and tab 5 covers 302 to 332, so y 300 falls in the gap above
    // it. Values ending in .9 lie just inside a right or bottom edge, and the edge itself already
    // misses, as at x 612. In Build, x 385 falls between Browse and Build game.
    struct Case {
        int32_t section;
        float x, y;
        MenuHit expected;
    } cases[] = {
        {MainMenu, 16, 132, tab(0)},        {MainMenu, 225.9f, 161.9f, tab(0)},
        {MainMenu, 226, 140, kNoHit},       {MainMenu, 15.9f, 140, kNoHit},
        {MainMenu, 100, 162, kNoHit},       {MainMenu, 100, 166, tab(1)},
        {MainMenu, 100, 310, tab(5)},       {MainMenu, 100, 300, kNoHit},
        {MainMenu, 100, 332, kNoHit},       {MainMenu, 440, 314, row(0)},
        {MainMenu, 611.9f, 347.9f, row(0)}, {MainMenu, 612, 320, kNoHit},
        {MainMenu, 500, 348, kNoHit},       {MainMenu, 300, 280, kNoHit},
        {Build, 385, 145, kNoHit},          {Build, 612, 120, kNoHit},
        {Build, 272, 112, row(0)},          {Build, 611.9f, 131.9f, row(0)},
        {Build, 272, 138, row(1)},          {Build, 381.9f, 159.9f, row(1)},
        {Build, 392, 138, row(2)},          {Build, 522, 150, kNoHit},
        {Build, 400, 160, kNoHit},          {Game, 300, 190, row(3)},
        {Game, 300, 210, kNoHit},           {Audio, 421.9f, 185.9f, row(2)},
        {Audio, 422, 170, kNoHit},          {Help, 100, 132, tab(0)},
    };
    LauncherState state;
    state.build.pid = 77; // rows disabled, still hit
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << " (" << c.x << ", " << c.y << ")");
        // hit_test_menu reads the section from the state, unlike build_menu_rows, which takes it
        // as an argument. One state serves all the points, so this has to be set before each call.
        state.section = c.section;
        EXPECT_EQ(hit_test_menu(state, c.x, c.y), c.expected);
    }
}

// The release-page row is hit only when it exists.
TEST(MenuHitTest, ReleasePageRowHitOnlyWhenShown) {
    LauncherState state;
    // The same point is tried before and after the version is set. It lies inside the release
    // row's rectangle, x 272 to 422 and y 274 to 296, and Play keeps index 0 when that row
    // appears.
    EXPECT_EQ(hit_test_menu(state, 300, 280), kNoHit);
    state.update.newer_version = "2.0";
    EXPECT_EQ(hit_test_menu(state, 300, 280), row(1));
}

// Wrap-around at both ends of every section, without skipping disabled rows.
TEST(MenuNavigate, SelectionWrapsInEverySection) {
    // The counts are the row totals of the layout table above and must change with it.
    struct Case {
        int32_t section;
        int32_t count;
    } cases[] = {{MainMenu, 1}, {Build, 4}, {Graphics, 4}, {Audio, 4}, {Game, 5}, {Help, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section);
        LauncherState state;
        state.build.pid = 9; // Build rows disabled: still selectable
        state.section = c.section;
        // One step up from row 0 must land on the last row, which in a section with a single row
        // is row 0 again.
        navigate_menu(state, -1, 0);
        EXPECT_EQ(state.selected_row, c.count - 1);
        navigate_menu(state, 1, 0);
        EXPECT_EQ(state.selected_row, 0);
        // A full lap of count steps ends where it began, which fails if a row is skipped or the
        // wrap comes too early or too late.
        for (int32_t i = 0; i < c.count; ++i)
            navigate_menu(state, 1, 0);
        EXPECT_EQ(state.selected_row, 0);
    }
}

// Catches a wrap that uses a fixed row count for the section and so never reaches the row that
// appears only with a newer release.
TEST(MenuNavigate, MainMenuWithReleaseRowHasTwoStops) {
    LauncherState state;
    state.update.newer_version = "9";
    navigate_menu(state, 1, 0);
    EXPECT_EQ(state.selected_row, 1);
    navigate_menu(state, 1, 0);
    EXPECT_EQ(state.selected_row, 0);
}

// Stepping each Choice kind past either end must wrap to the other end.
TEST(MenuNavigate, ChoiceValuesWrapBothWays) {
    // `last` is the highest valid index, not the number of values: Resolution runs from 0 to 4.
    struct Case {
        int32_t section, row;
        RowKind kind;
        int32_t last;
    } cases[] = {
        {Graphics, 0, RowKind::Resolution, 4},
        {Graphics, 1, RowKind::Msaa, 3},
        {Audio, 0, RowKind::Volume, 4},
        {Game, 3, RowKind::TitleIdle, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(option_index(c.kind));
        LauncherState state;
        state.section = c.section;
        state.selected_row = c.row;
        // Refers to the setting inside the state, so the values written here are what
        // navigate_menu steps from, and its changes show up here.
        int32_t &value = *launcher_setting(state, option_index(c.kind));
        value = 0;
        navigate_menu(state, 0, -1);
        EXPECT_EQ(value, c.last);
        navigate_menu(state, 0, 1);
        EXPECT_EQ(value, 0);
        value = c.last;
        navigate_menu(state, 0, 1);
        EXPECT_EQ(value, 0);
        navigate_menu(state, 0, -1);
        EXPECT_EQ(value, c.last);
        // A step down from the top must move by one only; for MSAA the values run 0, 3, 0, then 3,
        // 0, 3, 2. This catches a wrap that fires away from the ends.
        navigate_menu(state, 0, -1);
        EXPECT_EQ(value, c.last - 1);
        // Stepping a value must not move the selection.
        EXPECT_EQ(state.selected_row, c.row);
    }
}

TEST(MenuNavigate, DiscStepsWrapAndNeedSeveralDiscsAndNoBuild) {
    // selected_row stays at its default, row 0, which in Build is the disc choice.
    LauncherState state;
    state.section = Build;
    state.disc_paths = {"/a.iso", "/b.iso", "/c.iso"};
    state.selected_disc = 2;
    navigate_menu(state, 0, 1);
    EXPECT_EQ(state.selected_disc, 0);
    navigate_menu(state, 0, -1);
    EXPECT_EQ(state.selected_disc, 2);

    state.build.pid = 31; // disabled while building
    // Without the lock this step would wrap from 2 to 0, so an unchanged 2 shows it was ignored.
    navigate_menu(state, 0, 1);
    EXPECT_EQ(state.selected_disc, 2);

    state.build.pid = -1;
    state.disc_paths = {"/only.iso"};
    // Index 2 would lie outside a list of one, so the selection is brought back along with the
    // list.
    state.selected_disc = 0;
    navigate_menu(state, 0, 1);
    EXPECT_EQ(state.selected_disc, 0);
}

// Toggles and buttons ignore steps; the move is applied before the step.
TEST(MenuNavigate, StepsLeaveTogglesAndButtonsAlone) {
    LauncherState state;
    state.section = Graphics;
    // Row 1 is MSAA, a choice. If the step came before the move, it would change msaa_index, which
    // the check below expects to stay 0.
    state.selected_row = 1;
    navigate_menu(state, 1, 1); // onto Fog, then a step
    EXPECT_EQ(state.selected_row, 2);
    EXPECT_EQ(state.fog, 0);
    EXPECT_EQ(state.msaa_index, 0);
    navigate_menu(state, 1, -1); // onto Play
    EXPECT_EQ(state.selected_row, 3);
    navigate_menu(state, 1, 1); // wraps to Resolution, which then steps
    EXPECT_EQ(state.selected_row, 0);
    EXPECT_EQ(state.resolution_index, 1);
    EXPECT_EQ(state.fog, 0);
}

TEST(MenuSwitchSection, WrapsAndResetsRow) {
    TempDir home;
    setenv("HOME", home.path.c_str(), 1); // the search that entering Build runs stays out of ours
    // Targets are taken modulo the six sections, numbered 0 to 5: -1 gives 5 (Help), while 6 and
    // -6 both give 0 (MainMenu). A plain C++ remainder would leave -1 negative.
    struct Case {
        int32_t from, target, expected;
    } cases[] = {{MainMenu, -1, Help},     {Help, 6, MainMenu},   {Game, 5, Help},
                 {Graphics, -6, MainMenu}, {Build, Build, Build}, {Audio, 0, MainMenu}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        LauncherState state;
        state.section = c.from;
        // Row 3 does not exist in the one-row sections, so a selection carried over would point
        // past their rows. Build to Build expects the reset as well.
        state.selected_row = 3;
        switch_section(state, c.target);
        EXPECT_EQ(state.section, c.expected);
        EXPECT_EQ(state.selected_row, 0);
        // Entering Build, even from Build itself, marks the discs as scanned; switching to another
        // section must leave the flag unset.
        EXPECT_EQ(state.discs_scanned, c.expected == Build);
    }
}

TEST(MenuValueText, EveryChoiceValue) {
    // The last index of each kind here matches `last` in the wrapping test. Volume runs downwards,
    // from 100% at index 0 to Mute at 4, so a step right makes it quieter.
    struct Case {
        RowKind kind;
        int32_t index;
        const char *text;
    } cases[] = {
        {RowKind::Resolution, 0, "480p (windowed)"},
        {RowKind::Resolution, 1, "720p"},
        {RowKind::Resolution, 2, "1080p"},
        {RowKind::Resolution, 3, "1440p"},
        {RowKind::Resolution, 4, "2160p"},
        {RowKind::Msaa, 0, "Off"},
        {RowKind::Msaa, 1, "2x"},
        {RowKind::Msaa, 2, "4x"},
        {RowKind::Msaa, 3, "8x"},
        {RowKind::Volume, 0, "100%"},
        {RowKind::Volume, 1, "75%"},
        {RowKind::Volume, 2, "50%"},
        {RowKind::Volume, 3, "25%"},
        {RowKind::Volume, 4, "Mute"},
        {RowKind::TitleIdle, 0, "Default"},
        {RowKind::TitleIdle, 1, "No cutscene"},
        {RowKind::TitleIdle, 2, "CPU Exhibition"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << option_index(c.kind) << " " << c.index);
        LauncherState state;
        *launcher_setting(state, option_index(c.kind)) = c.index;
        EXPECT_EQ(row_value_text(state, c.kind), c.text);
    }
}

TEST(MenuValueText, DiscShowsFileNameCutToThirtyBytes) {
    // The limit of 30 includes the dots. The alphabet plus ".iso" is exactly 30 bytes and stays
    // whole; one more byte makes 31, so the result is three dots and the last 27 bytes, which
    // drops "abcd". A path ending in a slash has an empty file name, one without a slash is its
    // own name, and an empty list must give its text without reading an entry.
    struct Case {
        std::vector<std::string> paths;
        int32_t selected;
        const char *text;
    } cases[] = {
        {{}, 0, "None found"},
        {{"/home/u/Game.iso"}, 0, "Game.iso"},
        {{"/a/first.iso", "/b/second.xiso"}, 1, "second.xiso"},
        {{"/m/A very long file name of a disc image.iso"}, 0, "...le name of a disc image.iso"},
        {{"/m/abcdefghijklmnopqrstuvwxyz.iso"}, 0, "abcdefghijklmnopqrstuvwxyz.iso"},
        {{"/m/abcdefghijklmnopqrstuvwxyz0.iso"}, 0, "...efghijklmnopqrstuvwxyz0.iso"},
        {{"/odd/dir/"}, 0, ""},
        {{"bare.iso"}, 0, "bare.iso"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        LauncherState state;
        state.disc_paths = c.paths;
        state.selected_disc = c.selected;
        std::string text = row_value_text(state, RowKind::Disc);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(text.size(), 30u);
    }
}

} // namespace
