// Data files and settings: whole-file reading, the flat JSON scanner and
// its getters, the option value tables, loading and saving launcher.json.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/json.h"
#include "data/options.h" // the options table: value tables, keys, texts

struct LauncherState;

// json.cpp
// "" when missing, not a regular file or longer than `max_bytes`.
std::string read_whole_file(const std::string &path, size_t max_bytes = SIZE_MAX);
JsonFields scan_json_fields(std::string_view text); // top-level members; never fails
const std::string *json_find(const JsonFields &fields, std::string_view key);
bool json_get_bool(const JsonFields &fields, std::string_view key, bool fallback);
int32_t json_get_int(const JsonFields &fields, std::string_view key, int32_t fallback);
int64_t json_get_int64(const JsonFields &fields, std::string_view key, int64_t fallback);
std::string json_get_string(const JsonFields &fields, std::string_view key);
// Drops the first and last byte; \uXXXX to UTF-8 (pairs joined, a lone half kept as written).
std::string json_unescape(std::string_view quoted);
bool json_value_is_closed(std::string_view value); // no string or bracket left open at its end
// A file of the port directory: the root exactly as given, "/", the name.
std::string root_path(std::string_view root, std::string_view name);

// settings.cpp
void load_launcher_settings(LauncherState &state); // start-up, after SDL_Init
void apply_launcher_settings(LauncherState &state, JsonFields fields,
                             int32_t desktop_height); // load without SDL; height 0 -> desktop
int32_t resolution_index_for_height(int32_t height);  // largest table height <= height, else 0
void update_settings_fields(LauncherState &state);    // the members a save writes, from the state
bool save_launcher_settings(LauncherState &state);    // false when the file was not written
// The nine options differ from what was last loaded or saved (the chosen image does not count).
bool settings_unsaved(const LauncherState &state);
std::string launcher_settings_text(const JsonFields &fields); // keys as read, or quoted afresh
// Temp file + rename. `keep_links`: a link keeps its place and its target gets
// the bytes (the user's settings); else the link itself is replaced.
bool replace_file_atomically(const std::string &path, std::string_view bytes,
                             bool keep_links = true);
void json_set_field(JsonFields &fields, std::string_view key,
                    std::string value); // every field of that key, else appended
std::string json_quote(std::string_view bytes);

// files.cpp
// `dir`, "/" and `name`: the one path join, with no second slash after a `dir` that ends in one.
std::string join_path(std::string_view dir, std::string_view name);
// `path` joined to `cwd`; as it is when empty, already absolute, or `cwd` is empty (unknown).
std::string absolute_path(std::string_view cwd, std::string_view path);
// A regular file (links followed) opened close-on-exec and blocking, or -1:
// never waits on a FIFO or opens a device (errno EINVAL for those). `flags`
// may create it with `mode`.
int open_regular_file(const std::string &path, int flags, mode_t mode);
// The same for a file the launcher owns, never opened through a link: a link
// at `path` is removed first, so `flags` with O_CREAT make a new file there.
int open_own_file(const std::string &path, int flags, mode_t mode);
