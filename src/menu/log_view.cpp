#include <algorithm>

#include "app/state.h"
#include "build/build.h"
#include "menu/menu.h"
#include "render/layout.h"

namespace {

// Lines shown when the panel follows the newest: one row goes to a line still arriving.
size_t follow_rows(bool partial) {
    return partial ? kLogPanelRows - 1 : kLogPanelRows;
}

// The number of the oldest line kept.
uint64_t first_line_number(const LauncherState &state) {
    uint64_t kept = state.build.log.lines.size();
    return state.build.log.lines_added >= kept ? state.build.log.lines_added - kept : 0;
}

} // namespace

bool in_log_panel(float x, float y) {
    return rect_contains(kLogPanelRect, x, y);
}

LogWindow log_window(const LauncherState &state) {
    bool partial = build_running(state) && !state.build.log.partial.empty();
    size_t n = state.build.log.lines.size();
    if (!state.build.log.scrolled) {
        size_t rows = follow_rows(partial);
        size_t first = n > rows ? n - rows : 0;
        return {first, n - first, partial, false};
    }
    // Held on its top line; once that line is gone, on the oldest one kept.
    size_t last_first = n > kLogPanelRows ? n - kLogPanelRows : 0;
    uint64_t base = first_line_number(state);
    size_t first =
        state.build.log.view_top < base
            ? 0
            : static_cast<size_t>(std::min<uint64_t>(state.build.log.view_top - base, last_first));
    return {first, std::min(kLogPanelRows, n - first), false, true};
}

void scroll_log(LauncherState &state, int64_t lines) {
    LogWindow now = log_window(state);
    size_t n = state.build.log.lines.size();
    size_t rows = follow_rows(build_running(state) && !state.build.log.partial.empty());
    int64_t follow_first = n > rows ? static_cast<int64_t>(n - rows) : 0;
    int64_t target = std::max<int64_t>(0, static_cast<int64_t>(now.first) + lines);
    // Back at the bottom, the panel follows the newest lines again.
    if (target >= follow_first) {
        state.build.log.scrolled = false;
        return;
    }
    state.build.log.scrolled = true;
    state.build.log.view_top = first_line_number(state) + static_cast<uint64_t>(target);
}
