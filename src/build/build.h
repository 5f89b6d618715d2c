// Game build pipeline: disc-image search, the build runner with its log
// tail, and finished-build detection.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct LauncherState;

// build_state.cpp
bool is_build_present(const std::string &root_dir); // asks the file system afresh

// disc_search.cpp
struct DiscSearchRoot {
    std::string path;
    int32_t limit; // entries at depth d are listed while d < limit
};
void scan_disc_images(LauncherState &state); // once per process
void scan_disc_images_in(LauncherState &state,
                         const char *home, // the same, given HOME and mount bases
                         const std::vector<std::string> &bases);
std::vector<DiscSearchRoot> disc_search_roots(const char *home,
                                              const std::vector<std::string> &bases);
std::vector<std::string>
find_disc_images(const std::vector<DiscSearchRoot> &roots); // canonical, no repeats
bool has_title_keyword(const std::string &path);

// runner.cpp
inline constexpr size_t kLogLineLimit = 200;  // newest lines kept
inline constexpr size_t kLogLineBytes = 4096; // bytes kept of any one line
void start_build(LauncherState &state);
void poll_build(LauncherState &state); // never blocks
void append_log_bytes(std::deque<std::string> &lines, std::string &partial, std::string_view bytes);
