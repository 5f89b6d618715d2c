/*
 * Turns the file browser's state into the rows it shows, and turns scroll positions and points
 * back into indices of those rows. Raw folder entries first pass through the filter and sort; the
 * row builder then trusts them and labels whatever is neither folder nor archive as a disc image.
 * Selection, scrolling and hit testing share the row builder's order: places, parent, then entries
 * or a note. Nothing is cached here, so an index holds only while the browser's state stays the
 * same.
 */
#include <algorithm>
#include <cstdio>

#include "browse/browse.h"
#include "build/build.h"
#include "data/data.h"

namespace {

constexpr const char *kHomeLabel = "Home";
constexpr const char *kDriveDetail = "Drive";
constexpr const char *kReadingNote = "Reading...";
constexpr const char *kUnreadableNote = "Cannot open this folder.";
constexpr const char *kEmptyNote = "No folders or disc images here.";
constexpr const char *kArchiveDetail = "extract first";
constexpr std::string_view kArchiveExtensions[] = {".zip", ".7z", ".rar"};
constexpr int64_t kMiB = int64_t{1} << 20;
constexpr int64_t kGiB = int64_t{1} << 30;

// Bytes as unsigned, so names past ASCII sort after "Z" rather than before "A".
unsigned char fold(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Letter case aside first, so "b" sits between "A" and "C"; bytes decide ties.
bool name_before(const std::string &a, const std::string &b) {
    auto folded_less = [](char x, char y) { return fold(x) < fold(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less))
        return true;
    // The reverse test separates "after" from "equal but for case". "README" and "readme" pass
    // both tests, so bytes put "README" first, and only identical names compare as equivalent,
    // which keeps the sort order consistent.
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less))
        return false;
    return a < b; // std::string compares bytes as unsigned
}

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<FolderEntry> sorted_folder_entries(std::vector<FolderEntry> entries) {
    // The extension tests apply to non-folders only, so a folder named "games.old" stays.
    std::erase_if(entries, [](const FolderEntry &e) {
        return e.name.empty() || e.name[0] == '.' ||
               (!e.folder && !has_disc_extension(e.name) && !is_archive_name(e.name));
    });
    std::sort(entries.begin(), entries.end(), [](const FolderEntry &a, const FolderEntry &b) {
        if (a.folder != b.folder)
            return a.folder;
        return name_before(a.name, b.name);
    });
    return entries;
}

// Trailing slashes go first, so "/a/b/" gives "/a" rather than "/a/b". "/a", "/" and a path
// without any slash all give "/".
std::string parent_folder(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(folder.substr(0, slash));
}

bool is_archive_name(std::string_view name) {
    return has_extension(name, kArchiveExtensions);
}

// MiB are cut to whole numbers and never fall below 1: 0 bytes reads "1 MiB", one byte under a GiB
// reads "1023 MiB", and 1.5 GiB reads "1.5 GiB".
std::string size_text(int64_t bytes) {
    char text[32];
    if (bytes < kGiB)
        std::snprintf(text, sizeof text, "%lld MiB",
                      static_cast<long long>(std::max<int64_t>(bytes / kMiB, 1)));
    else
        std::snprintf(text, sizeof text, "%.1f GiB",
                      static_cast<double>(bytes) / static_cast<double>(kGiB));
    return text;
}

std::string browser_start_folder(const std::string &selected_image, const char *home) {
    if (!selected_image.empty() && selected_image[0] == '/')
        return parent_folder(selected_image);
    // The parent of a made-up child is the home folder itself, so home takes the same path through
    // parent_folder() as an image does.
    if (home && home[0] == '/')
        return parent_folder(join_path(home, "x"));
    return "/";
}

std::vector<BrowserRow> browser_rows(const FileBrowser &browser) {
    std::vector<BrowserRow> rows;
    // Places come before the listing is looked at, so they remain reachable while a folder is
    // still being read or cannot be opened.
    rows.push_back({BrowserRowKind::Place, kHomeLabel, "", browser.home});
    for (const std::string &drive : browser.drives)
        rows.push_back({BrowserRowKind::Place, std::string(base_name(drive)), kDriveDetail, drive});
    if (browser.folder != "/")
        rows.push_back({BrowserRowKind::Parent, "..", "", parent_folder(browser.folder)});
    switch (browser.listing) {
    case FolderListing::Reading:
        rows.push_back({BrowserRowKind::Note, kReadingNote, "", ""});
        break;
    case FolderListing::Unreadable:
        rows.push_back({BrowserRowKind::Note, kUnreadableNote, "", ""});
        break;
    case FolderListing::Listed:
        for (const FolderEntry &entry : browser.entries) {
            std::string path = join_path(browser.folder, entry.name);
            if (entry.folder)
                rows.push_back({BrowserRowKind::Folder, entry.name + "/", "", path});
            else if (is_archive_name(entry.name))
                rows.push_back({BrowserRowKind::Archive, entry.name, kArchiveDetail, path});
            else
                rows.push_back({BrowserRowKind::File, entry.name, size_text(entry.size), path});
        }
        // A note is added at most once and always last; selectable_rows() depends on that.
        if (browser.entries.empty())
            rows.push_back({BrowserRowKind::Note, kEmptyNote, "", ""});
        break;
    }
    return rows;
}

int32_t selectable_rows(const std::vector<BrowserRow> &rows) {
    auto count = static_cast<int32_t>(rows.size());
    if (!rows.empty() && rows.back().kind == BrowserRowKind::Note)
        --count;
    return count;
}

// The inner max keeps the upper bound from going negative when all rows fit, since std::clamp
// needs low <= high. With 20 rows and 8 visible, 15 becomes 12; with 5 rows it becomes 0.
int32_t clamp_scroll(int32_t first, int32_t count, int32_t visible) {
    return std::clamp(first, 0, std::max(0, count - visible));
}

// Moves the view no further than needed: with 8 visible from row 0, selecting row 10 makes row 3
// the top.
int32_t scroll_to_show(int32_t first, int32_t selected, int32_t count, int32_t visible) {
    if (selected < first)
        first = selected;
    else if (selected >= first + visible)
        first = selected - visible + 1;
    return clamp_scroll(first, count, visible);
}

// Compares whole strings, so it relies on the folder carrying no trailing slash.
bool at_place_top(const FileBrowser &browser) {
    if (browser.folder == "/" || browser.folder == browser.home)
        return true;
    return std::find(browser.drives.begin(), browser.drives.end(), browser.folder) !=
           browser.drives.end();
}

int32_t browser_hit_test(const FileBrowser &browser, float x, float y) {
    std::vector<BrowserRow> rows = browser_rows(browser);
    int32_t count = selectable_rows(rows);
    // Scrolling counts the note, which takes up a slot, while the hit below is limited to
    // selectable rows; a point on the note, or outside every filled slot, gives -1.
    int32_t first =
        clamp_scroll(browser.first_row, static_cast<int32_t>(rows.size()), kBrowserVisibleRows);
    for (int32_t slot = 0; slot < kBrowserVisibleRows; ++slot) {
        SDL_FRect r = browser_row_rect(slot);
        int32_t row = first + slot;
        if (row < count && rect_contains(r, x, y))
            return row;
    }
    return -1;
}
