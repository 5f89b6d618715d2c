// Release check: asks curl in the background whether a newer release exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct LauncherState;

// A newer release found at the end of the redirect chain.
struct ReleaseNews {
    std::string version;  // as written in the address, leading zeros kept
    std::string page_url; // base + "/releases/tag/v" + version
};

// update_check.cpp
void start_update_check(LauncherState &state); // spawns curl; update.pid -1 on failure
void poll_update_check(LauncherState &state);  // never blocks
std::string_view release_account_prefix();     // build-time, ends in "/"
std::string_view release_base_url();           // prefix + repository name
std::optional<ReleaseNews> release_news(std::string_view final_address, std::string_view prefix,
                                        std::string_view base, std::string_view installed);
