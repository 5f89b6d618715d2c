/*
 * Draws the launcher's section bodies and builds the text they show. draw_section_body picks a
 * drawing helper by state.section, and the helpers read a const LauncherState and paint through
 * its renderer. Text is worked out apart from the painting: main_menu_summary, help_page,
 * build_log_lines, log_scroll_marker and status_lines return plain values that the helpers then
 * place on the canvas. Fixed wording sits in constexpr tables, and static_asserts tie several of
 * them to the layout's position arrays, so a row added on one side alone fails to compile.
 */
#include <algorithm>
#include <span>
#include <tuple>
#include <utility>

#include "build/build.h"
#include "menu/menu.h"
#include "render/palette.h"
#include "render/render.h"

namespace {

struct NoteLine {
    const char *text;
    ColorRGBA color;
};

constexpr NoteLine kGraphicsNotes[] = {
    {"Resolution sets the render height; above", kPaleText},
    {"480p the game fills the screen.", kPaleText},
    {"SMAA, RTGI, sun shadows and texture packs", kDimCyan},
    {"need Direct3D 11 on Windows.", kDimCyan},
};
// draw_notes walks both arrays with a single count, so a note without its own y would read past
// the positions.
static_assert(std::size(kGraphicsNotes) == std::size(kGraphicsNoteY));

constexpr NoteLine kAudioNotes[] = {
    {"Shuffle plays Radio Station songs in a", kPaleText},
    {"random order. MP3, WAV and FLAC files in", kPaleText},
    {"the music folder play at the Radio Station.", kPaleText},
};
static_assert(std::size(kAudioNotes) == std::size(kAudioNoteY));

// The Help page: fixed lines, and where a mode's bindings are listed, one line each with
// the names of the pad in use. The game's key is padded as help_line() pads the launcher's.
struct HelpEntry {
    // An empty string is not null: it yields a blank spacer line, while null expands into one line
    // for each matching binding.
    const char *text; // null: the bindings of `mode`
    ColorRGBA color;
    // Read only when `text` is null, so the headings and plain lines leave it at its default.
    InputMode mode = InputMode::Menu;
};

constexpr HelpEntry kHelpPage[] = {
    {"While playing", kMint},
    {"  F1          Fly the camera (when on)", kPaleText},
    {"", kPaleText},
    {"In this launcher", kMint},
    {nullptr, kPaleText, InputMode::Menu},
    {"Logs are in the private folder.", kPaleText},
    {"", kPaleText},
    {"In the file browser", kMint},
    {nullptr, kPaleText, InputMode::Browser},
};

// A summary line: a fixed lead, then the summary text of each option that has one
// at its value, joined by " / "; `none` when nothing is there.
struct SummaryLine {
    const char *label;
    // Counts as the first entry when not empty, so an option's text after "Vulkan" is joined to it
    // with " / ".
    const char *lead;
    // A view, not a copy: the arrays it points at need static storage, as the tables below have.
    std::span<const RowKind> options;
    const char *none;
};

constexpr RowKind kDisplayOptions[] = {RowKind::Resolution, RowKind::Msaa};
constexpr RowKind kRenderingOptions[] = {RowKind::Fog};
constexpr RowKind kExtraOptions[] = {RowKind::UnlockSwimsuits, RowKind::FreeCamera,
                                     RowKind::DemoCutHold};

// The order is part of the contract: main_menu_summary fills its result by index from this table,
// and draw_main_menu pairs label, value and y by the same index.
constexpr SummaryLine kSummary[] = {
    {"Display", "", kDisplayOptions, ""},
    {"Rendering", "Vulkan", kRenderingOptions, ""},
    {"Extras", "", kExtraOptions, "None"},
};
static_assert(std::size(kSummary) == std::size(kSummaryY));
// The result's length is written out as 3 in several places; decltype does not evaluate the call,
// so the check needs no real state.
static_assert(
    std::size(kSummary) ==
    std::tuple_size_v<decltype(main_menu_summary(std::declval<const LauncherState &>()))>);

// An option listed in kSummary without summary texts could never add anything to its line, so this
// turns such an entry into a compile error.
constexpr bool summary_options_have_texts() {
    for (const SummaryLine &line : kSummary)
        for (RowKind kind : line.options)
            if (kOptions[option_index(kind)].summary.empty())
                return false;
    return true;
}
static_assert(summary_options_have_texts());

// The elapsed time in pale text, a quiet time after it in amber.
void draw_build_clock(const LauncherState &state, const BuildClockText &clock, float x, float y) {
    draw_text(state, clock.elapsed, kPaleText, x, y, 1);
    // The quiet part starts where the elapsed text ends: at 8 units a glyph, "1:11" drawn at x 476
    // puts it at 476 + 32 = 508.
    if (!clock.quiet.empty())
        draw_text(state, clock.quiet, kAmber, x + text_width(clock.elapsed, 1), y, 1);
}

void draw_notes(const LauncherState &state, const NoteLine *lines, const float *ys, size_t count) {
    for (size_t i = 0; i < count; ++i)
        draw_text(state, lines[i].text, lines[i].color, kContentX, ys[i], 1);
}

// Said under a present build that may not be what the port now needs: the last build did not
// finish, or the port changed since the build.
constexpr NoteLine kUnfinishedLines[] = {
    {"The last build did not finish.", kStatusError},
    {"Build again to update it.", kStatusError},
};
constexpr NoteLine kPortChangedLines[] = {
    {"The port changed since this build.", kStatusError},
    {"Build again to update it.", kStatusError},
};

void draw_main_menu(const LauncherState &state) {
    bool present = build_present(state);
    bool running = build_running(state);
    // Running is tested before present, so a rebuild over an existing build reads "Building..."
    // and not "Ready to play".
    if (running)
        draw_text(state, "Building...", kAmber, kContentX, kReadinessY, 2);
    else if (present)
        draw_text(state, "Ready to play", kMint, kContentX, kReadinessY, 2);
    else
        draw_text(state, "Build the game first", kAmber, kContentX, kReadinessY, 2);

    std::array<std::string, 3> values = main_menu_summary(state);
    for (size_t i = 0; i < values.size(); ++i) {
        draw_text(state, kSummary[i].label, kPaleText, kContentX, kSummaryY[i], 1);
        draw_text(state, fit_text_tail(values[i], kSummaryValueGlyphs), kWhite, kSummaryValueX,
                  kSummaryY[i], 1);
    }
    // The branches of this chain share the place at kMenuHintY, so at most one may draw. A running
    // build whose elapsed text is still empty matches none of them, as the later branches require
    // that no build runs.
    if (!present && !running)
        draw_text(state, "Open Build to make the game from your ISO.", kPaleText, kContentX,
                  kMenuHintY, 1);
    else if (BuildClockText clock = build_clock_text(state); running && !clock.elapsed.empty())
        draw_build_clock(state, clock, kContentX, kMenuHintY);
    else if (!running && state.status.color == kStatusError &&
             !status_shows(state, Status::LastBuildUnfinished)) { // said below in words of its own
        // Only here does Play save, so a failed Play must show why where it was pressed.
        std::vector<std::string> status = status_lines(state.status.text, kStatusColumns);
        for (size_t i = 0; i < status.size(); ++i)
            draw_text(state, status[i], kStatusError, kContentX,
                      kMenuHintY + kMenuStatusPitch * static_cast<float>(i), 1);
    } else if (!running && present && (state.build.interrupted || state.build.port_changed)) {
        // An unfinished build takes precedence when the port has changed as well.
        const NoteLine *lines = state.build.interrupted ? kUnfinishedLines : kPortChangedLines;
        // The count comes from kPortChangedLines whichever table was chosen, so the two must keep
        // the same number of lines.
        for (size_t i = 0; i < std::size(kPortChangedLines); ++i)
            draw_text(state, lines[i].text, lines[i].color, kContentX,
                      kMenuHintY + kMenuStatusPitch * static_cast<float>(i), 1);
    }
    // Stands outside the chain above and has its own lines, so the news can appear together with a
    // hint or an error.
    if (!state.update.newer_version.empty()) {
        draw_text(state, "Version " + state.update.newer_version + " is out. Extract it into a",
                  kAmber, kContentX, kNewsY[0], 1);
        draw_text(state, "new folder and build again.", kAmber, kContentX, kNewsY[1], 1);
    }
}

void draw_build(const LauncherState &state) {
    std::vector<std::string> status = status_lines(state.status.text, kStatusColumns);
    // Without a running build the clock stays empty, its glyph count is 0, and the second status
    // line gets the full width.
    BuildClockText clock = build_running(state) ? build_clock_text(state) : BuildClockText{};
    // What stands left of the time on its line is cut from the front, one space before it.
    size_t clock_glyphs = text_glyphs(clock.elapsed) + text_glyphs(clock.quiet);
    // The sizes are unsigned, so the middle case stops a wide clock from wrapping the subtraction
    // round to a huge width. A clock of 16 glyphs, such as "1:11, quiet 1:11", leaves
    // kStatusColumns - 18.
    size_t left_columns = clock_glyphs == 0                    ? kStatusColumns
                          : clock_glyphs + 2 >= kStatusColumns ? 0
                                                               : kStatusColumns - 2 - clock_glyphs;
    // status_lines returns at least one line on each of its paths, even for an empty text, so
    // index 0 exists.
    draw_text(state, status[0], state.status.color, kContentX, kStatusY[0], 1);
    // A two-line status takes the path's place; the ISO row still names the image.
    if (status.size() > 1)
        draw_text(state, fit_text_tail(status[1], left_columns), state.status.color, kContentX,
                  kStatusY[1], 1);
    else if (!state.disc_paths.empty() && state.selected_disc >= 0 &&
             static_cast<size_t>(state.selected_disc) < state.disc_paths.size())
        draw_text(state, fit_text_tail(state.disc_paths[state.selected_disc], left_columns),
                  kDimCyan, kContentX, kStatusY[1], 1);
    if (clock_glyphs > 0)
        draw_build_clock(state, clock,
                         right_aligned_x(kClockRight, 8.0f * static_cast<float>(clock_glyphs)),
                         kStatusY[1]);
    // The panel is filled before the log text and the marker, since later draws cover earlier
    // ones.
    set_draw_color(state, kLogPanel);
    SDL_RenderFillRect(state.renderer, &kLogPanelRect);
    for (const BodyLine &line : build_log_lines(state))
        draw_text(state, line.text, kPaleText, line.x, line.y, 1);
    if (SDL_FRect marker = log_scroll_marker(state); marker.h > 0) {
        set_draw_color(state, kMint);
        SDL_RenderFillRect(state.renderer, &marker);
    }
}

void draw_help(const LauncherState &state) {
    // Built anew on each draw from the current pad_faces, so the names change with the pad and the
    // number of lines follows the bindings.
    std::vector<HelpText> lines = help_page(state.pad_faces);
    for (size_t i = 0; i < lines.size(); ++i)
        draw_text(state, lines[i].text, lines[i].color, kContentX, help_line_y(i), 1);
}

} // namespace

std::array<std::string, 3> main_menu_summary(const LauncherState &state) {
    std::array<std::string, 3> values;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string &value = values[i];
        value = kSummary[i].lead;
        for (RowKind kind : kSummary[i].options) {
            // The same option index selects both the table of texts and the setting whose value
            // picks one of them. The pointer is dereferenced unchecked, so each kind in kSummary
            // needs a setting behind it.
            std::string_view text = option_entry(kOptions[option_index(kind)].summary,
                                                 *launcher_setting(state, option_index(kind)));
            // Skipped before the separator is added, so an option with no text at its value leaves
            // no stray " / ".
            if (text.empty())
                continue;
            if (!value.empty())
                value += " / ";
            value += text;
        }
        if (value.empty())
            value = kSummary[i].none;
    }
    return values;
}

std::vector<HelpText> help_page(PadFaces faces) {
    std::vector<HelpText> lines;
    for (const HelpEntry &entry : kHelpPage) {
        if (entry.text) {
            lines.push_back({entry.text, entry.color});
            continue;
        }
        // Lines follow the order of bindings(); a binding without help text is left out of the
        // page.
        for (const Binding &binding : bindings())
            if (binding.mode == entry.mode && binding.help)
                lines.push_back({help_line(faces, binding), entry.color});
    }
    return lines;
}

std::vector<BodyLine> build_log_lines(const LauncherState &state) {
    LogWindow window = log_window(state);
    std::vector<BodyLine> out;
    // `line` counts log lines and `row` the wrapped rows inside one. The window may begin in the
    // middle of a long line, so both starting points come from it.
    size_t line = window.first, row = window.first_row;
    for (size_t k = 0; k < window.rows; ++k) {
        // The index just past the finished lines stands for the partial line still being written.
        // The window must not count rows beyond that one, or its text would be repeated.
        std::string_view text = line < state.build.log.lines.size() ? state.build.log.lines[line]
                                                                    : state.build.log.partial;
        out.push_back({std::string(log_line_row(text, row)), log_line_y(k),
                       kLogTextX + (row == 0 ? 0.0f : 8.0f * kLogIndentColumns)});
        // Tests for equality, so log_line_rows has to report at least 1 even for an empty line;
        // with 0 the walk would never reach the next line. Starting at row 2 of a three-row line
        // gives one row, then moves on to row 0 of the next.
        if (++row == log_line_rows(text)) {
            ++line;
            row = 0;
        }
    }
    return out;
}

SDL_FRect log_scroll_marker(const LauncherState &state) {
    LogWindow window = log_window(state);
    // Covers a panel that follows the log and also keeps the division by window.total below from
    // meeting zero. draw_build skips a marker of height 0.
    if (!window.scrolled || window.total == 0)
        return {kLogMarkerX, 0, kLogMarkerWidth, 0};
    // A thumb as tall as the part shown, as far down as the part's place in the kept rows.
    float track = kLogPanelRect.h - 2 * kLogMarkerInset;
    // With 9 rows shown of 30 the thumb takes 0.3 of the track; the minimum keeps it visible when
    // the log is very long.
    float h = std::max(kLogMarkerMinHeight,
                       track * static_cast<float>(window.rows) / static_cast<float>(window.total));
    // The largest number of rows that can lie above a full panel, 30 - 9 = 21 in that example. It
    // is 0 when everything fits, and the next step must not divide by it then.
    size_t last_top = window.total > kLogPanelRows ? window.total - kLogPanelRows : 0;
    float along =
        last_top == 0 ? 0 : static_cast<float>(window.above) / static_cast<float>(last_top);
    // Only track - h is left to travel, so the thumb touches the track's bottom at `along` 1. With
    // 7 of those 21 rows above, it sits a third of the way down.
    return {kLogMarkerX, kLogPanelRect.y + kLogMarkerInset + (track - h) * along, kLogMarkerWidth,
            h};
}

std::vector<std::string> status_lines(std::string_view text, size_t columns) {
    if (text_glyphs(text) <= columns)
        return {std::string(text)};
    auto fits = [columns](std::string_view line) { return text_glyphs(line) <= columns; };
    // After the first sentence, its full stop kept.
    size_t stop = text.find(". ");
    // Both halves must fit, and only the first ". " is tried. At 40 columns, "Setup is still
    // building. Wait for it to finish." (47 glyphs) splits into 24 and 22; stop + 2 steps over the
    // full stop and the space.
    if (stop != std::string_view::npos && fits(text.substr(0, stop + 1)) &&
        fits(text.substr(stop + 2)))
        return {std::string(text.substr(0, stop + 1)), std::string(text.substr(stop + 2))};
    // Else at the last space with at most `columns` glyphs before it. A space is a glyph of
    // its own, so cutting there never splits a character.
    size_t space = std::string_view::npos;
    size_t glyphs = 0;
    // `glyphs` is the number of glyphs before `at`, and the test is <= so that a space right after
    // a full line still counts: at 5 columns "abcde fgh" becomes "abcde" and "fgh".
    for (size_t at = 0; at < text.size() && glyphs <= columns; at += glyph_bytes(text, at)) {
        if (text[at] == ' ')
            space = at;
        ++glyphs;
    }
    // The last usable space leaves the shortest remainder, so if that does not fit, no earlier
    // space would help and the text falls back to a single cut line.
    if (space != std::string_view::npos && fits(text.substr(space + 1)))
        return {std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
    return {fit_text_tail(text, columns)};
}

void draw_section_body(const LauncherState &state) {
    switch (state.section) {
    case MainMenu:
        draw_main_menu(state);
        break;
    case Build:
        draw_build(state);
        break;
    case Graphics:
        draw_notes(state, kGraphicsNotes, kGraphicsNoteY, std::size(kGraphicsNotes));
        break;
    case Audio:
        draw_notes(state, kAudioNotes, kAudioNoteY, std::size(kAudioNotes));
        break;
    case Help:
        draw_help(state);
        break;
    default: // Game has no body
        break;
    }
}
