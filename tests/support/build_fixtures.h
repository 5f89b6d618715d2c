// Fixtures for the build pipeline's tests: sparse disc images, links and a
// bounded wait for a build child.
#pragma once

#include <cstdint>
#include <string>

#include "app/state.h"

inline constexpr int64_t kGiB = 1073741824;

void make_sparse(const std::string &path, int64_t size); // makes parent directories
void make_symlink(const std::string &target, const std::string &link);

// Polls until the build ends or about `seconds` pass; true when it ended.
bool poll_until_done(LauncherState &state, double seconds = 10.0);
