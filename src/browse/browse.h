// The launcher's own file browser: its model (places, the sorted listing,
// rows, scrolling, hit testing), what input does to it, and the child
// process that reads each folder.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "render/layout.h"

enum class BrowserRowKind : int32_t { Place, Parent, Folder, File, Archive, Note };

struct BrowserRow {
    BrowserRowKind kind;
    std::string label;  // name as drawn, uncut
    std::string detail; // right-aligned: a file's size, "Drive"
    std::string path;   // what the row opens; empty for a note
};

inline constexpr int32_t kBrowserVisibleRows = 12;

// model.cpp
// Hidden entries and files that are neither disc image nor archive dropped; folders, then
// files, each by name (letter case aside, then by unsigned bytes).
std::vector<FolderEntry> sorted_folder_entries(std::vector<FolderEntry> entries);
bool is_archive_name(std::string_view name);        // .zip, .7z, .rar, any letter case
std::string parent_folder(std::string_view folder); // "/" stays "/"
std::string size_text(int64_t bytes); // "4.3 GiB"; below 1 GiB whole MiB, at least 1: "10 MiB"
// The folder of the selected image when there is one, else home, else "/".
std::string browser_start_folder(const std::string &selected_image, const char *home);
// Places, the parent, then the entries or one note; notes are never selected.
std::vector<BrowserRow> browser_rows(const FileBrowser &browser);
int32_t selectable_rows(const std::vector<BrowserRow> &rows);
// The top row that keeps `selected` in view, moving as little as it can from `first`.
int32_t scroll_to_show(int32_t first, int32_t selected, int32_t count, int32_t visible);
int32_t clamp_scroll(int32_t first, int32_t count, int32_t visible);
bool at_place_top(const FileBrowser &browser); // Back closes the browser here
// Rows are hit where browser_row_rect (render/layout.h) puts them; slot 0 is the top row shown.
int32_t browser_hit_test(const FileBrowser &browser, float x, float y); // row or -1

// browser.cpp
void open_file_browser(LauncherState &state); // at the start folder
void browser_move(LauncherState &state, int32_t step);
// Pages of the rows shown, without wrapping; a huge step goes to the first or last row.
void browser_page(LauncherState &state, int32_t pages);
// To the next folder or file (after the selected one, wrapping) whose name starts with `c`,
// letter case aside; false when there is none.
bool browser_jump(LauncherState &state, char c);
// Opens a place or folder, picks a file; nothing while the folder is being read.
void browser_activate(LauncherState &state);
void browser_back(LauncherState &state);                 // the parent, or closes at a place's top
void browser_wheel(LauncherState &state, float notches); // positive scrolls up
void browser_click(LauncherState &state, float x, float y);

// listing.cpp
// Abandons any reading under way and starts reading `folder` (and finding the drives again);
// `focus` is selected once listed.
void enter_folder(LauncherState &state, const std::string &folder, const std::string &focus);
void poll_file_browser(LauncherState &state);       // never blocks; starts a reading that waited
bool file_browser_busy(const FileBrowser &browser); // an answer or a start to wait for
void close_file_browser(LauncherState &state);
void stop_file_browser(FileBrowser &browser); // at exit: kills its children, waits for none
// The reader's records into the model: the listing once its mark is in...
void take_listing_records(FileBrowser &browser);
void finish_listing(FileBrowser &browser); // ...or whatever came, at the answer's end
void finish_places(FileBrowser &browser);  // the drives, once their answer is in
// Children of the browser alive now, abandoned ones included.
size_t browser_children(const FileBrowser &browser);
// The helper modes, dispatched by app/startup.cpp: each answers on standard output.
inline constexpr HelperMode kFolderListMode = {"keslun-launcher-folder-list",
                                               "KESLUN_LAUNCHER_FOLDER_LIST", 1};
inline constexpr HelperMode kPlacesMode = {"keslun-launcher-places", "KESLUN_LAUNCHER_PLACES", 0};
int run_folder_list_child(int argc, char **argv);
int run_places_child(int argc, char **argv);
// What the child does: the folder's folders, disc images and archives (links followed), dot
// entries left out; false when it cannot be read.
bool read_folder(const std::string &folder, std::vector<FolderEntry> &entries);
