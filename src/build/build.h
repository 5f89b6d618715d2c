// Game build pipeline: disc-image search, the build runner with its log
// tail, and finished-build detection.
#pragma once

#include <string>

struct LauncherState;

// build_state.cpp
bool is_build_present(const std::string &root_dir);

// disc_search.cpp
void scan_disc_images(LauncherState &state);                     // once per process
bool has_title_keyword(const std::string &path);

// runner.cpp
void start_build(LauncherState &state);
void poll_build(LauncherState &state);                           // never blocks
