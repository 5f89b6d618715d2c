// The release check's part of LauncherState.
#pragma once

#include <cstdint>
#include <string>

struct UpdateCheck {
    int32_t pid = -1;              // the running curl child; 0 or less: none
    std::string installed_version; // "version" of package.json
    std::string newer_version;     // a newer release's version; empty while none is known
    std::string release_page_url;  // the newer release's page
};
