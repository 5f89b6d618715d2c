#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <span>

#include "browse/browse.h"
#include "build/build.h"
#include "child/child.h"
#include "data/data.h"

// The listing child: our own executable in its helper mode kFolderListMode, its argument
// the folder. It answers on standard output with NUL-ended records: 'd' and a folder's name,
// 'f', a file's size, '/' and its name; then 'o' when the folder was read, 'x' when it could
// not be. The places child (kPlacesMode), its arguments the bases where drives are found,
// answers 'p' and each drive. Apart, a dead drive among the places holds no listing.
//
// A child held by a share that does not answer cannot be ended, so the browser never starts a
// second for the same folder while the first lives, nor more than kMostBrowserChildren in all:
// a folder that must wait for one reads as any folder being read.
namespace {

constexpr char kFolderTag = 'd';
constexpr char kFileTag = 'f';
constexpr char kPlaceTag = 'p';
constexpr std::string_view kListedRecord = "o";
constexpr std::string_view kUnreadableRecord = "x";
constexpr size_t kMostBrowserChildren = 4;

void add_record(std::string &out, char tag, std::string_view body) {
    out += tag;
    add_answer_record(out, body);
}

bool is_entry(BrowserRowKind kind) {
    return kind == BrowserRowKind::Folder || kind == BrowserRowKind::File ||
           kind == BrowserRowKind::Archive;
}

// The row of `path` and `kind` (any entry for Folder or File), else the first
// entry, else the parent, else the first row. A drive may also be an entry,
// and Home the parent, so the path alone is not enough.
void select_path(FileBrowser &browser, const std::string &path, BrowserRowKind kind) {
    std::vector<BrowserRow> rows = browser_rows(browser);
    auto first_of = [&rows](auto wanted) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (wanted(rows[i]))
                return static_cast<int32_t>(i);
        return -1;
    };
    int32_t row = -1;
    if (!path.empty())
        row = first_of([&](const BrowserRow &r) {
            return r.path == path && (r.kind == kind || (is_entry(r.kind) && is_entry(kind)));
        });
    if (row < 0)
        row = first_of([](const BrowserRow &r) { return is_entry(r.kind); });
    if (row < 0)
        row = first_of([](const BrowserRow &r) { return r.kind == BrowserRowKind::Parent; });
    int32_t count = selectable_rows(rows);
    browser.selected = std::clamp(row, 0, std::max(0, count - 1));
    browser.first_row = scroll_to_show(browser.first_row, browser.selected,
                                       static_cast<int32_t>(rows.size()), kBrowserVisibleRows);
}

BrowserRow selected_row(const FileBrowser &browser) {
    std::vector<BrowserRow> rows = browser_rows(browser);
    if (browser.selected < 0 || static_cast<size_t>(browser.selected) >= rows.size())
        return {BrowserRowKind::Note, "", "", ""};
    return rows[static_cast<size_t>(browser.selected)];
}

// The records before the listing's mark, as the folder's entries.
void apply_listing(FileBrowser &browser, size_t records, bool listed) {
    std::vector<std::string> &all = browser.reader.records;
    std::vector<FolderEntry> entries;
    for (const std::string &record : std::span(all).first(std::min(records, all.size()))) {
        if (record.empty())
            continue;
        std::string_view body = std::string_view(record).substr(1);
        if (record[0] == kFolderTag) {
            entries.push_back({std::string(body), true, 0});
        } else if (record[0] == kFileTag) {
            size_t slash = body.find('/');
            int64_t size = 0;
            if (slash == std::string_view::npos ||
                std::from_chars(body.data(), body.data() + slash, size).ec != std::errc())
                continue;
            entries.push_back({std::string(body.substr(slash + 1)), false, size});
        }
    }
    all.erase(all.begin(), all.begin() + static_cast<ptrdiff_t>(std::min(records + 1, all.size())));
    browser.entries =
        listed ? sorted_folder_entries(std::move(entries)) : std::vector<FolderEntry>{};
    browser.listing = listed ? FolderListing::Listed : FolderListing::Unreadable;
    std::string focus = browser.focus.empty() ? "" : join_path(browser.folder, browser.focus);
    browser.focus.clear();
    select_path(browser, focus, BrowserRowKind::File);
}

} // namespace

bool read_folder(const std::string &folder, std::vector<FolderEntry> &entries) {
    std::vector<FolderItem> items;
    bool ok = list_folder(folder, items);
    for (const FolderItem &item : items) {
        if (item.kind == FolderItemKind::Folder) {
            entries.push_back({item.name, true, 0});
            continue;
        }
        if (item.kind != FolderItemKind::File)
            continue;
        // Only disc images are asked for their size; an archive shows none.
        struct stat st;
        if (is_archive_name(item.name))
            entries.push_back({item.name, false, 0});
        else if (has_disc_extension(item.name) &&
                 stat(join_path(folder, item.name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            entries.push_back({item.name, false, static_cast<int64_t>(st.st_size)});
    }
    return ok;
}

// The folder's records, ended by its mark, as the child answers them.
static std::string folder_answer(const std::string &folder) {
    std::string out;
    std::vector<FolderEntry> entries;
    bool listed = read_folder(folder, entries);
    for (const FolderEntry &entry : entries) {
        if (entry.folder)
            add_record(out, kFolderTag, entry.name);
        else
            add_record(out, kFileTag, std::to_string(entry.size) + "/" + entry.name);
    }
    add_answer_record(out, listed ? kListedRecord : kUnreadableRecord);
    return out;
}

static std::string places_answer(const std::vector<std::string> &bases) {
    std::string out;
    for (const std::string &place : find_drives(bases, DriveOrder::ByName, kDriveAskMs))
        add_record(out, kPlaceTag, place);
    return out;
}

int run_folder_list_child(int, char **argv) {
    return write_answer(folder_answer(argv[1])) ? 0 : 1;
}

int run_places_child(int argc, char **argv) {
    bool answered = write_answer(places_answer(std::vector<std::string>(argv + 1, argv + argc)));
    // A drive's thread still held by its share keeps this process, not the answer's end.
    close(STDOUT_FILENO);
    return answered ? 0 : 1;
}

void take_listing_records(FileBrowser &browser) {
    if (browser.listing != FolderListing::Reading)
        return;
    // The folder's answer is shown as soon as it is whole; the places may take longer.
    const std::vector<std::string> &records = browser.reader.records;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i] == kListedRecord || records[i] == kUnreadableRecord) {
            apply_listing(browser, i, records[i] == kListedRecord);
            return;
        }
}

void finish_listing(FileBrowser &browser) {
    browser.reader.partial.clear(); // a record cut off by the child's end is no answer
    take_listing_records(browser);
    browser.reader.records.clear();
    if (browser.listing == FolderListing::Reading)
        apply_listing(browser, 0, false); // the child ended without a word
}

void finish_places(FileBrowser &browser) {
    std::vector<std::string> drives;
    for (const std::string &record : browser.places.records)
        if (record.size() > 1 && record[0] == kPlaceTag)
            drives.push_back(record.substr(1));
    browser.places.records.clear();
    browser.places.partial.clear();
    if (drives == browser.drives)
        return;
    BrowserRow keep = selected_row(browser);
    browser.drives = std::move(drives);
    select_path(browser, keep.path, keep.kind);
}

size_t browser_children(const FileBrowser &browser) {
    size_t count = browser.reader.abandoned.size() + browser.places.abandoned.size();
    for (const AnswerChild *child : {&browser.reader, &browser.places})
        count += child->pid > 0 ? 1 : 0;
    return count;
}

// Whether a child for `folder` may start now: none for it lives, and there is room.
static bool may_start_reader(const FileBrowser &browser, const std::string &folder) {
    const std::vector<AbandonedChild> &left = browser.reader.abandoned;
    return browser_children(browser) < kMostBrowserChildren &&
           std::none_of(left.begin(), left.end(),
                        [&](const AbandonedChild &child) { return child.request == folder; });
}

// Our own executable, as for the disc search. Without one, or when it cannot start, the
// answer is made here, where a dead drive can hold the loop: still better than a browser
// that can open no folder at all.
static void start_reader(LauncherState &state) {
    FileBrowser &browser = state.browser;
    browser.read_waits = false;
    const std::string folder = browser.folder;
    HelperStart started = start_helper(
        browser.reader, kFolderListMode, state.own_executable, {folder},
        [&] { return folder_answer(folder); }, true);
    browser.reader.request = folder;
    if (started == HelperStart::Here)
        finish_listing(browser);
}

// The drives are found again whenever a folder is entered, unless a search of them still
// lives: one held by a drive is never followed by a second.
static void start_places(LauncherState &state) {
    FileBrowser &browser = state.browser;
    if (answer_child_running(browser.places) || !browser.places.abandoned.empty() ||
        browser_children(browser) >= kMostBrowserChildren)
        return;
    if (start_helper(
            browser.places, kPlacesMode, state.own_executable, browser.bases,
            [&] { return places_answer(browser.bases); }, true) == HelperStart::Here)
        finish_places(browser);
}

void enter_folder(LauncherState &state, const std::string &folder, const std::string &focus) {
    FileBrowser &browser = state.browser;
    abandon_answer_child(browser.reader);
    browser.folder = folder;
    browser.focus = focus;
    browser.entries.clear();
    browser.listing = FolderListing::Reading;
    select_path(browser, "", BrowserRowKind::Note);
    browser.read_waits = !may_start_reader(browser, folder);
    if (!browser.read_waits)
        start_reader(state);
    start_places(state);
}

void poll_file_browser(LauncherState &state) {
    FileBrowser &browser = state.browser;
    bool ended = poll_answer_child(browser.reader); // reaps the children of folders left too
    take_listing_records(browser);
    if (ended)
        finish_listing(browser);
    if (poll_answer_child(browser.places))
        finish_places(browser);
    if (browser.read_waits && may_start_reader(browser, browser.folder))
        start_reader(state);
}

bool file_browser_busy(const FileBrowser &browser) {
    return answer_pending(browser.reader) || answer_pending(browser.places) || browser.read_waits;
}

void close_file_browser(LauncherState &state) {
    abandon_answer_child(state.browser.reader);
    state.browser.read_waits = false;
    state.browser.open = false;
}

void stop_file_browser(FileBrowser &browser) {
    stop_answer_child(browser.reader);
    stop_answer_child(browser.places);
    browser.read_waits = false;
}
