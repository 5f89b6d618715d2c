// The file browser's part of LauncherState.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child/child.h"

// One entry of a folder as the listing child reports it.
struct FolderEntry {
    std::string name;
    bool folder = false;
    int64_t size = 0; // bytes, for disc images
    bool operator==(const FolderEntry &) const = default;
};

enum class FolderListing : int32_t { Reading, Listed, Unreadable };

// The launcher's own file browser. Every folder is read by a child process
// (browse/listing.cpp), so a drive that stops answering holds that child only.
struct FileBrowser {
    bool open = false;
    std::string home;                // the Home place; "/" without HOME
    std::vector<std::string> drives; // places besides Home, from the last whole answer
    std::vector<std::string> bases;  // where drives are looked for
    std::string folder;              // absolute, no trailing "/" except the root
    FolderListing listing = FolderListing::Reading;
    std::vector<FolderEntry> entries; // sorted and filtered, once listed
    std::string focus;                // name to select when the listing arrives
    int32_t selected = 0;             // into browser_rows()
    int32_t first_row = 0;            // the top row shown
    AnswerChild reader;      // the child reading `folder`; those of folders left, abandoned
    bool read_waits = false; // `folder` waits for room, or for a child of its own to end
    AnswerChild places;      // the child finding the drives
};
