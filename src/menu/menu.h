// Menu model: sections, their rows, hit testing, navigation, value texts
// and what each row does when activated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/options.h"

struct LauncherState;

enum class RowStyle : int32_t { Choice = 0, Toggle = 1, Button = 2 };

enum class RowKind : int32_t {
    Resolution = 0,
    Msaa = 1,
    Fog = 2,
    Volume = 3,
    Shuffle = 4,
    UnlockSwimsuits = 5,
    DemoCutHold = 6,
    FreeCamera = 7,
    TitleIdle = 8,
    Disc = 9,
    Browse = 10,
    BuildGame = 11,
    Play = 12,
    OpenReleasePage = 13,
    OpenMusicFolder = 14,
};

// Kinds 0-8 are the options, in the order of their table.
constexpr int32_t option_index(RowKind kind) {
    return static_cast<int32_t>(kind);
}
static_assert(option_index(RowKind::TitleIdle) + 1 == kSettingCount);
static_assert(kOptions[option_index(RowKind::Resolution)].field ==
                  &LauncherState::resolution_index &&
              kOptions[option_index(RowKind::Msaa)].field == &LauncherState::msaa_index &&
              kOptions[option_index(RowKind::Fog)].field == &LauncherState::fog &&
              kOptions[option_index(RowKind::Volume)].field == &LauncherState::volume_index &&
              kOptions[option_index(RowKind::Shuffle)].field == &LauncherState::shuffle &&
              kOptions[option_index(RowKind::UnlockSwimsuits)].field ==
                  &LauncherState::unlock_swimsuits &&
              kOptions[option_index(RowKind::DemoCutHold)].field == &LauncherState::demo_cut_hold &&
              kOptions[option_index(RowKind::FreeCamera)].field == &LauncherState::free_camera &&
              kOptions[option_index(RowKind::TitleIdle)].field == &LauncherState::title_idle_index);

// How many values option kind 0-8 steps through.
inline constexpr std::array<int32_t, kSettingCount> value_counts = [] {
    std::array<int32_t, kSettingCount> counts{};
    for (int32_t kind = 0; kind < kSettingCount; ++kind)
        counts[static_cast<size_t>(kind)] = option_value_count(kOptions[kind]);
    return counts;
}();

// What a canvas point lies on: a section tab, a row of the current section, or neither.
struct MenuHit {
    int32_t tab = -1; // section of the tab, -1: no tab
    int32_t row = -1; // index into the current section's rows, -1: no row
    bool operator==(const MenuHit &) const = default;
};

struct MenuRow {
    RowKind kind;
    RowStyle style;
    std::string label;
    float x, y, w, h;
    bool enabled;
};

// clang-format off
inline constexpr const char *section_names[kSectionCount] = {"Main Menu", "Build", "Graphics",
                                                            "Audio",     "Game",  "Help"};
inline constexpr const char *section_subtitles[kSectionCount] = {
    "Your next visit to Corvane Island", "Build the game from your ISO", "Display and image quality",
    "Volume and music",                  "Swimsuits, demo and camera",   "Keys while playing"};

// log_view.cpp
// The Build section's log panel (kLogPanelRect of render/layout.h): drawn there, and where
// the wheel scrolls it. A line wider than the panel goes on over the rows below, indented.
size_t log_line_rows(std::string_view line);                      // panel rows it takes
std::string_view log_line_row(std::string_view line, size_t row); // the glyphs on one
// Which rows of the kept log lines the panel shows.
struct LogWindow {
    size_t first;     // index into build.log.lines of the top row's line; its size: the partial
    size_t first_row; // which of that line's rows is at the top
    size_t rows;      // panel rows shown
    bool partial;     // the line still arriving ends them
    bool scrolled;    // held back from the newest rows
    size_t above = 0; // scrolled: rows of the kept lines above the top one
    size_t total = 0; // scrolled: rows of all the kept lines
};
bool in_log_panel(float x, float y);
LogWindow log_window(const LauncherState &state);
// Negative: back to older rows. Reaching the bottom follows the newest again.
void scroll_log(LauncherState &state, int64_t rows);

// rows.cpp
std::vector<MenuRow> build_menu_rows(const LauncherState &state, int32_t section);
MenuHit hit_test_menu(const LauncherState &state, float x, float y); // tabs before rows
void navigate_menu(LauncherState &state, int32_t move, int32_t step);
std::string row_value_text(const LauncherState &state, RowKind kind);
bool step_row_value(LauncherState &state, RowKind kind, int32_t direction); // options 0-8 and Disc

// actions.cpp
int32_t activate_row(LauncherState &state, RowKind kind, bool enabled, int32_t direction); // 0: play
std::string browse_start_folder(const char *home); // HOME with a trailing "/", "" when unset or empty
std::string music_folder_path(std::string_view root_dir, std::string_view cwd); // absolute unless cwd ""
std::string file_url_for_path(std::string_view path); // "file://" and the path, bytes percent-encoded
// The build log in the desktop's default program, when there is one; says so when that fails.
void open_build_log(LauncherState &state);
bool big_screen_mode(); // a handheld's big-screen mode: "SteamTenfoot" or "SteamDeck" set
// The desktop dialog's completion, on whatever thread SDL chooses: hands the first path chosen,
// or kNoPickerSentinel when no dialog could be shown, to the loop through dialog_result.
void SDLCALL on_file_dialog_done(void *userdata, const char *const *filelist, int filter);
// clang-format on
