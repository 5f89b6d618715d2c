// The launcher's nine options as one table, in RowKind order: the field each
// fills, its member of launcher.json, the values the file holds, the texts the
// menu and the Main Menu summary show for them, and the default. Loading,
// saving, stepping, the row value texts and the summary all walk this table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/state.h"

// Value tables, in the order the indices count.
inline constexpr int32_t heights_table[5] = {480, 720, 1080, 1440, 2160}; // ascending
inline constexpr int32_t msaa_table[4] = {1, 2, 4, 8};
inline constexpr int32_t volume_table[5] = {100, 75, 50, 25, 0};
inline constexpr const char *title_idle_names[3] = {"default", "no-cutscene", "cpu-exhibition"};

// Texts of those values, index for index.
inline constexpr const char *height_texts[5] = {"480p (windowed)", "720p", "1080p", "1440p",
                                                "2160p"};
inline constexpr const char *msaa_texts[4] = {"Off", "2x", "4x", "8x"};
inline constexpr const char *msaa_summary[4] = {"No MSAA", "2x MSAA", "4x MSAA", "8x MSAA"};
inline constexpr const char *volume_texts[5] = {"100%", "75%", "50%", "25%", "Mute"};
inline constexpr const char *title_idle_labels[3] = {"Default", "No cutscene", "CPU Exhibition"};
inline constexpr const char *fog_summary[2] = {"Fog off", "Fog on"};
inline constexpr const char *swimsuits_summary[2] = {"", "Swimsuits"};
inline constexpr const char *demo_cut_summary[2] = {"", "Short demo cuts"};
inline constexpr const char *free_camera_summary[2] = {"", "Free camera"};

// How launcher.json holds an option's value.
enum class OptionForm : int32_t {
    Number,    // decimal; a number not in the table gives the default
    HeightFit, // decimal; the largest table value not above it, 0 or none: the desktop's height
    Flag,      // true or false
    Name,      // a JSON string; a name not in the table gives the default
};

struct OptionSpec {
    int32_t LauncherState::*field;
    const char *key;
    OptionForm form;
    std::span<const int32_t> numbers;     // Number and HeightFit: what the file holds
    std::span<const char *const> names;   // Name: what the file holds
    std::span<const char *const> texts;   // the row's value text; none for a toggle
    std::span<const char *const> summary; // the Main Menu's text, "" for none; empty: not shown
    int32_t default_index;                // when the member is missing or not valid
};

inline constexpr OptionSpec kOptions[] = {
    {&LauncherState::resolution_index,
     "height",
     OptionForm::HeightFit,
     heights_table,
     {},
     height_texts,
     height_texts,
     0},
    {&LauncherState::msaa_index,
     "msaa",
     OptionForm::Number,
     msaa_table,
     {},
     msaa_texts,
     msaa_summary,
     0},
    {&LauncherState::fog, "fog", OptionForm::Flag, {}, {}, {}, fog_summary, 1},
    {&LauncherState::volume_index,
     "volume",
     OptionForm::Number,
     volume_table,
     {},
     volume_texts,
     {},
     0},
    {&LauncherState::shuffle, "shuffle", OptionForm::Flag, {}, {}, {}, {}, 0},
    {&LauncherState::unlock_swimsuits,
     "unlock_swimsuits",
     OptionForm::Flag,
     {},
     {},
     {},
     swimsuits_summary,
     0},
    {&LauncherState::demo_cut_hold,
     "demo_cut_hold",
     OptionForm::Flag,
     {},
     {},
     {},
     demo_cut_summary,
     0},
    {&LauncherState::free_camera,
     "free_camera",
     OptionForm::Flag,
     {},
     {},
     {},
     free_camera_summary,
     0},
    {&LauncherState::title_idle_index,
     "title_idle",
     OptionForm::Name,
     {},
     title_idle_names,
     title_idle_labels,
     {},
     0},
};
inline constexpr int32_t kSettingCount = static_cast<int32_t>(std::size(kOptions));

// How many values an option steps through; a flag has two, so one step flips it.
constexpr int32_t option_value_count(const OptionSpec &option) {
    switch (option.form) {
    case OptionForm::Flag:
        return 2;
    case OptionForm::Name:
        return static_cast<int32_t>(option.names.size());
    default:
        return static_cast<int32_t>(option.numbers.size());
    }
}

constexpr bool option_table_is_whole() {
    for (const OptionSpec &option : kOptions) {
        auto count = static_cast<size_t>(option_value_count(option));
        if (option.field == nullptr || option.key == nullptr || count == 0)
            return false;
        if (option.default_index < 0 || static_cast<size_t>(option.default_index) >= count)
            return false;
        if ((!option.texts.empty() && option.texts.size() != count) ||
            (!option.summary.empty() && option.summary.size() != count))
            return false;
        if ((option.form == OptionForm::Flag) != option.texts.empty())
            return false; // a toggle shows a check box, every other row its value
    }
    return true;
}
static_assert(kSettingCount == 9);
static_assert(option_table_is_whole(), "every value of an option needs its texts");

// An entry of a value's table at an index kept inside it, whatever the stored value.
template <typename T> constexpr T option_entry(std::span<const T> table, int32_t index) {
    return table[static_cast<size_t>(
        std::clamp<int32_t>(index, 0, static_cast<int32_t>(table.size()) - 1))];
}

// The setting behind option row kind 0-8, or null for any other kind.
inline int32_t *launcher_setting(LauncherState &state, int32_t kind) {
    if (kind < 0 || kind >= kSettingCount)
        return nullptr;
    return &(state.*kOptions[kind].field);
}
inline const int32_t *launcher_setting(const LauncherState &state, int32_t kind) {
    if (kind < 0 || kind >= kSettingCount)
        return nullptr;
    return &(state.*kOptions[kind].field);
}
