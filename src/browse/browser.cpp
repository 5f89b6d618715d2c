/*
 * Applies the user's input to the file browser's model: it moves the selection, scrolls, and opens
 * what is selected. Rows are not stored; handlers that need them rebuild them with browser_rows,
 * and the selection is an index into that list. Every change of folder goes through enter_folder,
 * which marks the listing as being read until an answer is in, and opening rows waits for that.
 * Keyboard-style moves keep the selection in view, while the wheel moves the view alone.
 */
#include <algorithm>
#include <cstdlib>

#include "browse/browse.h"
#include "build/build.h"

namespace {

constexpr int32_t kWheelRows = 3; // rows a wheel notch scrolls

// "/games/a.iso" gives "a.iso", and "/" gives an empty name. The result points into `path`, so
// callers copy it before that string can change.
std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `count` is the number of selectable rows. With none, the upper bound is held at 0, as std::clamp
// needs bounds in order, and row 0 is selected.
void select_row(FileBrowser &browser, int32_t row, int32_t count) {
    browser.selected = std::clamp(row, 0, std::max(0, count - 1));
    browser.first_row =
        scroll_to_show(browser.first_row, browser.selected, count, kBrowserVisibleRows);
}

} // namespace

void open_file_browser(LauncherState &state) {
    FileBrowser &browser = state.browser;
    browser.open = true;
    // Drawn over the Build section, the Browse row's. Not a change of section the user
    // made: the row stays.
    state.section = Build;
    // Home and the bases are set before enter_folder: home is the fallback for the start folder,
    // and the search for drives reads the bases.
    browser.home = browser_start_folder("", std::getenv("HOME"));
    browser.bases = drive_bases();
    std::string selected;
    if (!state.disc_paths.empty())
        selected = state.disc_paths[static_cast<size_t>(std::clamp<int32_t>(
            state.selected_disc, 0, static_cast<int32_t>(state.disc_paths.size()) - 1))];
    std::string folder = browser_start_folder(selected, browser.home.c_str());
    // The focus is a bare name, which the listing joins to the folder once it is read, so the
    // browser opens on the image already picked.
    enter_folder(state, folder, selected.empty() ? "" : std::string(base_name(selected)));
}

void browser_move(LauncherState &state, int32_t step) {
    FileBrowser &browser = state.browser;
    int32_t count = selectable_rows(browser_rows(browser));
    // Zero rows must leave here, as the count divides below. Adding it once more keeps a step up
    // positive: from row 0 of 5, step -1 gives -1, then 4.
    if (count == 0 || step == 0)
        return;
    // Wraps, as the menu does: the places are one press away from the bottom.
    select_row(browser, ((browser.selected + step) % count + count) % count, count);
}

void browser_page(LauncherState &state, int32_t pages) {
    FileBrowser &browser = state.browser;
    int32_t count = selectable_rows(browser_rows(browser));
    if (count == 0 || pages == 0)
        return;
    // In 64 bits, as a huge page count times 12 would overflow an int32_t. From row 25 of 30, one
    // page down gives 37, which is clamped to 29.
    int64_t row =
        static_cast<int64_t>(browser.selected) + static_cast<int64_t>(pages) * kBrowserVisibleRows;
    select_row(browser, static_cast<int32_t>(std::clamp<int64_t>(row, 0, count - 1)), count);
}

bool browser_jump(LauncherState &state, char c) {
    FileBrowser &browser = state.browser;
    std::vector<BrowserRow> rows = browser_rows(browser);
    auto count = selectable_rows(rows);
    auto lower = [](char x) { return x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x; };
    // Starts one past the selection and ends on it after a full turn, so a sole match is found
    // again. With no rows the loop never runs and nothing is divided by zero.
    for (int32_t i = 1; i <= count; ++i) {
        int32_t row = (browser.selected + i) % count;
        const BrowserRow &r = rows[static_cast<size_t>(row)];
        bool entry = r.kind == BrowserRowKind::Folder || r.kind == BrowserRowKind::File ||
                     r.kind == BrowserRowKind::Archive;
        if (entry && !r.label.empty() && lower(r.label[0]) == lower(c)) {
            select_row(browser, row, count);
            return true;
        }
    }
    return false;
}

void browser_activate(LauncherState &state) {
    FileBrowser &browser = state.browser;
    // The list is being replaced: a second press would act on the rows going away.
    if (browser.listing == FolderListing::Reading)
        return;
    std::vector<BrowserRow> rows = browser_rows(browser);
    // The selection may be past the last selectable row, for instance 0 when there is only a note.
    if (browser.selected < 0 || browser.selected >= selectable_rows(rows))
        return;
    const BrowserRow &row = rows[static_cast<size_t>(browser.selected)];
    switch (row.kind) {
    case BrowserRowKind::Place:
    case BrowserRowKind::Folder:
        enter_folder(state, row.path, "");
        break;
    case BrowserRowKind::Parent:
        // Selects the folder being left in its parent's list. The name is copied because
        // enter_folder overwrites browser.folder before it stores the focus.
        enter_folder(state, row.path, std::string(base_name(browser.folder)));
        break;
    case BrowserRowKind::File: {
        std::string path = row.path;
        close_file_browser(state);
        // As a file chosen in the desktop's dialog: refused while a build runs.
        if (!build_running(state))
            pick_disc_image(state, path);
        break;
    }
    case BrowserRowKind::Archive:
        close_file_browser(state); // it would cover the status line
        set_status(state, Status::ExtractArchiveFirst);
        break;
    case BrowserRowKind::Note:
        break;
    }
}

void browser_back(LauncherState &state) {
    FileBrowser &browser = state.browser;
    if (at_place_top(browser)) {
        close_file_browser(state);
        return;
    }
    // Allowed while a folder is still being read: enter_folder abandons that reading, so a slow
    // folder can be left.
    enter_folder(state, parent_folder(browser.folder), std::string(base_name(browser.folder)));
}

void browser_wheel(LauncherState &state, float notches) {
    FileBrowser &browser = state.browser;
    // Notes count here, unlike in the selecting moves, so they can be scrolled into view.
    int32_t count = static_cast<int32_t>(browser_rows(browser).size());
    // A touchpad sends fractions of a notch; each event still moves the list.
    auto rows = static_cast<int32_t>(notches * static_cast<float>(kWheelRows));
    // A fifth of a notch is 0.6 rows, which the cast cuts to 0; it becomes one row in its
    // direction.
    if (rows == 0 && notches != 0)
        rows = notches > 0 ? 1 : -1;
    browser.first_row = clamp_scroll(browser.first_row - rows, count, kBrowserVisibleRows);
}

void browser_click(LauncherState &state, float x, float y) {
    int32_t hit = browser_hit_test(state.browser, x, y);
    // Tested before the selection is changed, so a click during a reading leaves it as it was.
    if (hit < 0 || state.browser.listing == FolderListing::Reading)
        return;
    state.browser.selected = hit;
    browser_activate(state);
}
