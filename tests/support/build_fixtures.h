// Fixtures for the child-process tests: sparse disc images, links, a
// bounded wait for a build child and a stand-in stdin for the test itself.
#pragma once

#include <cstdint>
#include <string>

#include "app/state.h"

inline constexpr int64_t kGiB = 1073741824;

void make_sparse(const std::string &path, int64_t size); // makes parent directories
// The file-system signature of an Xbox disc at `at`, written into the file.
void write_disc_signature(const std::string &path, int64_t at);
// A sparse Xbox disc image: its game partition at `partition_start`, recognised by the check.
void make_disc_image(const std::string &path, int64_t size = kGiB, int64_t partition_start = 0);
void make_symlink(const std::string &target, const std::string &link);

// What may stand where the launcher writes a file of its own: only a regular
// file, or a link to one (its target then holds "old\n"), may be written. The
// launcher's own files replace a link with a new file; the settings keep it.
struct FileInPlace {
    const char *what;
    void (*place)(const std::string &path);
    bool regular; // a link to a regular file
    bool link;
};
extern const FileInPlace kFilesInPlace[4];

// Polls until the build ends or about `seconds` pass; true when it ended.
bool poll_until_done(LauncherState &state, double seconds = 10.0);
// A Build game press waits for the room check's answer: polled, as the loop does, until it came.
void await_room_check(LauncherState &state);

// While alive, this process's stdin reads `text` from a file, so a child
// that inherits stdin instead of getting its own would show it.
class StdinFrom {
  public:
    explicit StdinFrom(const std::string &text);
    ~StdinFrom();
    StdinFrom(const StdinFrom &) = delete;
    StdinFrom &operator=(const StdinFrom &) = delete;

  private:
    std::string path_;
    int saved_ = -1;
};
