// Menu model: sections, their rows, hit testing, navigation, value texts
// and what each row does when activated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LauncherState;

enum Section : int32_t { MainMenu = 0, Build = 1, Graphics = 2, Audio = 3, Game = 4, Help = 5 };
inline constexpr int32_t kSectionCount = 6;

enum RowStyle : int32_t { Choice = 0, Toggle = 1, Button = 2 };

enum RowKind : int32_t {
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
inline constexpr int32_t value_counts[9] = {5, 4, 2, 5, 2, 2, 2, 2, 3};

// log_view.cpp
// The Build section's log panel: drawn there, and where the wheel scrolls it.
struct LogPanel {
    float x, y, w, h;
};
inline constexpr LogPanel kLogPanelRect = {272, 196, 340, 110};
inline constexpr size_t kLogPanelRows = 9;
// Which of the kept log lines the panel shows.
struct LogWindow {
    size_t first;  // index into log_lines of the top line
    size_t count;  // complete lines shown
    bool partial;  // the line still arriving follows them
    bool scrolled; // held back from the newest lines
};
bool in_log_panel(float x, float y);
LogWindow log_window(const LauncherState &state);
// Negative: back to older lines. Reaching the bottom follows the newest again.
void scroll_log(LauncherState &state, int64_t lines);

// rows.cpp
std::vector<MenuRow> build_menu_rows(const LauncherState &state, int32_t section);
int32_t hit_test_menu(const LauncherState &state, float x, float y); // row >= 0, -1, or -(tab + 2)
void navigate_menu(LauncherState &state, int32_t move, int32_t step);
void switch_section(LauncherState &state, int32_t target);          // wraps; scans on entering Build
std::string row_value_text(const LauncherState &state, RowKind kind);
bool step_row_value(LauncherState &state, RowKind kind, int32_t direction); // options 0-8 and Disc

// actions.cpp
int32_t activate_row(LauncherState &state, RowKind kind, bool enabled, int32_t direction); // 0: play
std::string browse_start_folder(const char *home); // HOME with a trailing "/", "" when unset or empty
std::string music_folder_path(std::string_view root_dir, std::string_view cwd); // absolute unless cwd ""
std::string file_url_for_path(std::string_view path); // "file://" and the path, bytes percent-encoded
// The build log in the desktop's default program, when there is one; says so when that fails.
void open_build_log(LauncherState &state);
// clang-format on
