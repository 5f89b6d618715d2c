/*
 * Turns constant layout tables, one per section, into the rows that suit the current launcher
 * state, then answers pointer hits, movement and value changes from that result. The list is built
 * afresh on each call and not stored, so a row index has meaning only for the section and state it
 * was built with. Hit testing and navigation index this same list. Both value functions reach an
 * option through launcher_setting, while the disc row works on disc_paths and selected_disc. Only
 * navigate_menu checks whether a row is enabled; step_row_value changes the value regardless.
 */
#include <algorithm>
#include <iterator>
#include <span>

#include "app/state.h"
#include "build/build.h"
#include "data/data.h"
#include "menu/menu.h"
#include "render/glyphs.h"
#include "render/layout.h"

namespace {

// When a row may act; rows of the Build section follow the runner and the disc list.
enum class RowRule {
    Always,
    NoBuild,
    NoBuildSeveralDiscs,
    BuildOrCancel, // builds with a disc; while a build runs cancels it, if it is ours
    NewerRelease,
};

// What the Build game row reads while a build runs.
constexpr const char *kCancelBuildLabel = "Cancel build";

// The fixed half of a MenuRow. build_menu_rows copies it and resolves the rule into an enabled
// flag, a different label or no row at all.
struct RowLayout {
    RowKind kind;
    RowStyle style;
    const char *label;
    SDL_FRect rect;
    RowRule rule;
};

constexpr RowLayout kPlay{RowKind::Play, RowStyle::Button, "PLAY", kPlayButton, RowRule::Always};

// The release row comes last, so PLAY keeps index 0 whether or not that row is listed.
constexpr RowLayout kMainRows[] = {
    kPlay,
    {RowKind::OpenReleasePage, RowStyle::Button, "Open release page", kReleasePageButton,
     RowRule::NewerRelease},
};
constexpr RowLayout kBuildRows[] = {
    {RowKind::Disc, RowStyle::Choice, "ISO", option_row_rect(0), RowRule::NoBuildSeveralDiscs},
    {RowKind::Browse, RowStyle::Button, "Browse...", kBrowseButton, RowRule::NoBuild},
    {RowKind::BuildGame, RowStyle::Button, "Build game", kBuildGameButton, RowRule::BuildOrCancel},
    kPlay,
};
constexpr RowLayout kGraphicsRows[] = {
    {RowKind::Resolution, RowStyle::Choice, "Resolution", option_row_rect(0), RowRule::Always},
    {RowKind::Msaa, RowStyle::Choice, "MSAA", option_row_rect(1), RowRule::Always},
    {RowKind::Fog, RowStyle::Toggle, "Fog", option_row_rect(2), RowRule::Always},
    kPlay,
};
constexpr RowLayout kAudioRows[] = {
    {RowKind::Volume, RowStyle::Choice, "Volume", option_row_rect(0), RowRule::Always},
    {RowKind::Shuffle, RowStyle::Toggle, "Shuffle music", option_row_rect(1), RowRule::Always},
    {RowKind::OpenMusicFolder, RowStyle::Button, "Open music folder", kMusicFolderButton,
     RowRule::Always},
    kPlay,
};
constexpr RowLayout kGameRows[] = {
    {RowKind::UnlockSwimsuits, RowStyle::Toggle, "Unlock swimsuits", option_row_rect(0),
     RowRule::Always},
    {RowKind::DemoCutHold, RowStyle::Toggle, "Shorter demo cuts", option_row_rect(1),
     RowRule::Always},
    {RowKind::FreeCamera, RowStyle::Toggle, "Free camera (F1)", option_row_rect(2),
     RowRule::Always},
    {RowKind::TitleIdle, RowStyle::Choice, "Title screen idle", option_row_rect(3),
     RowRule::Always},
    kPlay,
};
constexpr RowLayout kHelpRows[] = {kPlay};

// Indexed by section number, so the order must match section_names and section_subtitles in
// menu.h.
constexpr std::span<const RowLayout> kSectionRows[kSectionCount] = {
    kMainRows, kBuildRows, kGraphicsRows, kAudioRows, kGameRows, kHelpRows,
};

// A longer name keeps its end: 40 glyphs become three dots and the last 27.
constexpr size_t kDiscNameGlyphs = 30;

} // namespace

// A section outside the table gives an empty list, which callers must expect before they index it.
std::vector<MenuRow> build_menu_rows(const LauncherState &state, int32_t section) {
    std::vector<MenuRow> rows;
    if (section < 0 || section >= kSectionCount)
        return rows;
    bool idle = !build_running(state);
    size_t discs = state.disc_paths.size();
    for (const RowLayout &layout : kSectionRows[section]) {
        bool enabled = true;
        const char *label = layout.label;
        switch (layout.rule) {
        case RowRule::Always:
            break;
        case RowRule::NoBuild:
            enabled = idle;
            break;
        case RowRule::NoBuildSeveralDiscs:
            // With a single disc there is nothing to step to, so the choice needs at least two.
            enabled = idle && discs > 1;
            break;
        case RowRule::BuildOrCancel:
            // Only the label changes. The kind stays BuildGame, so whoever acts on the row has to
            // look at the build state too.
            if (!idle)
                label = kCancelBuildLabel;
            enabled = !idle || discs > 0; // any launcher can cancel the build
            break;
        case RowRule::NewerRelease:
            // This row is left out instead of disabled, so the main section has one row without a
            // newer release and two with it.
            if (state.update.newer_version.empty())
                continue;
            break;
        }
        rows.push_back(MenuRow{layout.kind, layout.style, label, layout.rect.x, layout.rect.y,
                               layout.rect.w, layout.rect.h, enabled});
    }
    return rows;
}

MenuHit hit_test_menu(const LauncherState &state, float x, float y) {
    for (int32_t tab = 0; tab < kSectionCount; ++tab)
        if (rect_contains(tab_hit_rect(tab), x, y))
            return {.tab = tab};
    // The index returned below counts only listed rows, and a disabled row is hit like an enabled
    // one.
    std::vector<MenuRow> rows = build_menu_rows(state, state.section);
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow &row = rows[i];
        if (rect_contains(SDL_FRect{row.x, row.y, row.w, row.h}, x, y))
            return {.row = static_cast<int32_t>(i)};
    }
    return {};
}

bool step_row_value(LauncherState &state, RowKind kind, int32_t direction) {
    if (kind == RowKind::Disc) {
        auto count = static_cast<int32_t>(state.disc_paths.size());
        if (count == 0)
            return false;
        state.selected_disc = wrap_index(state.selected_disc + direction, count);
        return true;
    }
    // The null check must come before value_counts is indexed: it holds 9 entries, and a button
    // kind such as Browse is 10.
    int32_t *setting = launcher_setting(state, option_index(kind));
    if (!setting)
        return false;
    *setting =
        wrap_index(*setting + direction, value_counts[static_cast<size_t>(option_index(kind))]);
    return true;
}

void navigate_menu(LauncherState &state, int32_t move, int32_t step) {
    std::vector<MenuRow> rows = build_menu_rows(state, state.section);
    if (rows.empty())
        return;
    auto count = static_cast<int32_t>(rows.size());
    if (move != 0)
        state.selected_row = wrap_index(state.selected_row + move, count);
    // A move and a step in one call act in that order, so the step changes the newly selected row.
    if (step == 0)
        return;
    // The row count can shrink under a stored selection, as when the release row goes: index 1 of
    // a one-row list is read as 0. The clamp is not written back.
    const MenuRow &row = rows[static_cast<size_t>(std::clamp(state.selected_row, 0, count - 1))];
    if (row.style == RowStyle::Choice && row.enabled)
        step_row_value(state, row.kind, step);
}

std::string row_value_text(const LauncherState &state, RowKind kind) {
    if (kind != RowKind::Disc) {
        // For a button the null test ends the condition before kOptions is indexed past its end.
        const int32_t *setting = launcher_setting(state, option_index(kind));
        if (!setting || kOptions[option_index(kind)].texts.empty())
            return {}; // a toggle or a button
        return option_entry(kOptions[option_index(kind)].texts, *setting);
    }
    if (state.disc_paths.empty())
        return answer_pending(state.disc_search) ? "Searching..." : "None found";
    // A selection beyond the list names the last disc: index 4 with two discs reads entry 1.
    auto last = static_cast<int32_t>(state.disc_paths.size()) - 1;
    const std::string &path =
        state.disc_paths[static_cast<size_t>(std::clamp(state.selected_disc, 0, last))];
    // For "/isos/disc.iso" the slash is at 5, so 6 characters go and "disc.iso" stays. A path
    // without a slash is shown whole.
    size_t slash = path.rfind('/');
    std::string_view name = path;
    if (slash != std::string::npos)
        name.remove_prefix(slash + 1);
    return fit_text_tail(name, kDiscNameGlyphs);
}
