#include <algorithm>

#include "app/state.h"
#include "build/build.h"
#include "menu/bindings.h"
#include "menu/menu.h"
#include "render/glyphs.h"
#include "render/layout.h"

namespace {

constexpr size_t kContinuationColumns = kLogColumns - kLogIndentColumns;
// Home and End scroll past every row there can be.
static_assert(kScrollToEnd > kLogLineLimit * (1 + kLogLineGlyphs / kContinuationColumns));

// A row of the kept lines, as the line it belongs to and its row within that line.
struct RowPlace {
    size_t line;
    size_t row;
    auto operator<=>(const RowPlace &) const = default;
};

// The line still arriving ends the rows while the panel follows.
bool partial_shown(const LauncherState &state) {
    return build_running(state) && !state.build.log.partial.empty();
}

std::string_view line_text(const LauncherState &state, size_t line) {
    return line < state.build.log.lines.size() ? std::string_view(state.build.log.lines[line])
                                               : std::string_view(state.build.log.partial);
}

// Where the top row stands when the last `want` rows are shown, the partial among them when
// `partial`; and how many rows that is, fewer when there are not as many.
std::pair<RowPlace, size_t> last_rows(const LauncherState &state, bool partial, size_t want) {
    size_t got = 0;
    for (size_t line = state.build.log.lines.size() + (partial ? 1 : 0); line-- > 0;) {
        size_t rows = log_line_rows(line_text(state, line));
        if (got + rows >= want)
            return {{line, rows - (want - got)}, want};
        got += rows;
    }
    return {{0, 0}, got};
}

// Rows of the complete lines before `line`.
size_t rows_before(const LauncherState &state, size_t line) {
    size_t rows = 0;
    for (size_t i = 0; i < line && i < state.build.log.lines.size(); ++i)
        rows += log_line_rows(state.build.log.lines[i]);
    return rows;
}

// The number of the oldest line kept.
uint64_t first_line_number(const LauncherState &state) {
    uint64_t kept = state.build.log.lines.size();
    return state.build.log.lines_added >= kept ? state.build.log.lines_added - kept : 0;
}

} // namespace

size_t log_line_rows(std::string_view line) {
    size_t glyphs = text_glyphs(line);
    if (glyphs <= kLogColumns)
        return glyphs == 0 ? 0 : 1;
    return 1 + (glyphs - kLogColumns + kContinuationColumns - 1) / kContinuationColumns;
}

std::string_view log_line_row(std::string_view line, size_t row) {
    size_t start = row == 0 ? 0 : kLogColumns + (row - 1) * kContinuationColumns;
    std::string_view rest = line.substr(glyph_offset(line, start));
    return fit_text_head(rest, row == 0 ? kLogColumns : kContinuationColumns);
}

bool in_log_panel(float x, float y) {
    return rect_contains(kLogPanelRect, x, y);
}

LogWindow log_window(const LauncherState &state) {
    if (!state.build.log.scrolled) {
        bool partial = partial_shown(state);
        auto [top, rows] = last_rows(state, partial, kLogPanelRows);
        return {top.line, top.row, rows, partial, false};
    }
    // Held on its top row; once that line is gone, on the oldest one kept.
    size_t n = state.build.log.lines.size();
    uint64_t base = first_line_number(state);
    RowPlace top = {0, 0};
    if (n > 0 && state.build.log.view_top >= base) {
        top.line = static_cast<size_t>(std::min<uint64_t>(state.build.log.view_top - base, n - 1));
        if (top.line == state.build.log.view_top - base)
            top.row = std::min(state.build.log.view_row,
                               log_line_rows(state.build.log.lines[top.line]) - 1);
    }
    top = std::min(top, last_rows(state, false, kLogPanelRows).first);
    size_t above = top.row, total = 0;
    for (size_t line = 0; line < n; ++line) {
        size_t rows = log_line_rows(state.build.log.lines[line]);
        above += line < top.line ? rows : 0;
        total += rows;
    }
    return {top.line, top.row, std::min(kLogPanelRows, total - above), false, true, above, total};
}

void scroll_log(LauncherState &state, int64_t rows) {
    LogWindow now = log_window(state);
    bool partial = partial_shown(state);
    size_t n = state.build.log.lines.size();
    int64_t top = static_cast<int64_t>(rows_before(state, now.first) + now.first_row);
    size_t all = rows_before(state, n) + (partial ? log_line_rows(state.build.log.partial) : 0);
    int64_t follow_top = all > kLogPanelRows ? static_cast<int64_t>(all - kLogPanelRows) : 0;
    int64_t target = rows < -top ? 0 : rows >= follow_top - top ? follow_top : top + rows;
    // Back at the bottom, the panel follows the newest rows again.
    if (target >= follow_top || n == 0) {
        state.build.log.scrolled = false;
        return;
    }
    // The row numbered `target` from the top, in the complete lines or past their last.
    RowPlace place = {0, 0};
    auto left = static_cast<size_t>(target);
    for (size_t line = 0; line < n; ++line) {
        size_t line_rows = log_line_rows(state.build.log.lines[line]);
        place = {line, std::min(left, line_rows - 1)};
        if (left < line_rows)
            break;
        left -= line_rows;
    }
    state.build.log.scrolled = true;
    state.build.log.view_top = first_line_number(state) + place.line;
    state.build.log.view_row = place.row;
}
