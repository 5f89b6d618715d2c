/*
 * Puts files, links and disc images on disk for tests, waits for the launcher's background work,
 * and swaps this process's stdin for a file. A disc image takes two steps: a sparse file first,
 * then the signature written into it. The file helpers return nothing, so a failed step shows only
 * in what the test then finds on disk. The two waits drive the launcher's own polling functions
 * for a bounded number of rounds.
 */
#include "support/build_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "build/build.h"
#include "data/data.h"
#include "support/test_support.h"

void make_sparse(const std::string &path, int64_t size) {
    write_file(path, "");
    // truncate needs a file that exists, so write_file creates it first. The added length is a
    // hole that reads as zeros; on failure the file is removed rather than left empty.
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        std::filesystem::remove(path);
}

void write_disc_signature(const std::string &path, int64_t at) {
    static constexpr char kSignature[] = "MICROSOFT*XBOX*MEDIA";
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t wrote = pwrite(fd, kSignature, sizeof kSignature - 1, static_cast<off_t>(at));
    (void)wrote; // a short write shows as an image that is not recognised
    close(fd);
}

void make_disc_image(const std::string &path, int64_t size, int64_t partition_start) {
    make_sparse(path, size);
    // With the default start of 0 the signature lands at byte 65536.
    write_disc_signature(path, partition_start + 0x10000);
}

void make_symlink(const std::string &target, const std::string &link) {
    std::error_code ec;
    std::filesystem::path p(link);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::filesystem::create_symlink(target, link, ec);
}

const FileInPlace kFilesInPlace[4] = {
    {"a FIFO, which must not hold the launcher",
     [](const std::string &path) { mkfifo(path.c_str(), 0644); }, false, false},
    {"a link to a device, which must not be written",
     [](const std::string &path) { make_symlink("/dev/null", path); }, false, true},
    {"a folder", [](const std::string &path) { make_dirs(path); }, false, false},
    {"a link to a regular file",
     [](const std::string &path) {
         write_file(path + ".real", "old\n");
         make_symlink(path + ".real", path);
     },
     true, true},
};

bool poll_until_done(LauncherState &state, double seconds) {
    const timespec pause = {0, 2'000'000};
    // 500 rounds of 2 ms make a second, so the default 10.0 allows 5000 rounds; time spent polling
    // comes on top.
    for (int i = 0; i < static_cast<int>(seconds * 500) && state.build.pid > 0; i++) {
        poll_build(state);
        if (state.build.pid > 0)
            nanosleep(&pause, nullptr);
    }
    return state.build.pid <= 0;
}

void await_room_check(LauncherState &state) {
    const timespec pause = {0, 2'000'000};
    for (int i = 0; i < 5000 && space_check_waiting(state); i++) {
        poll_space_check(state);
        if (space_check_waiting(state))
            nanosleep(&pause, nullptr);
    }
}

StdinFrom::StdinFrom(const std::string &text) {
    char name[] = "/tmp/stdin-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return;
    // Set before the write, so the destructor removes the file even when filling it fails; saved_
    // then stays -1 and stdin is left alone.
    path_ = name;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return;
    }
    saved_ = dup(0);
    dup2(fd, 0);
    close(fd);
}

StdinFrom::~StdinFrom() {
    if (saved_ >= 0) {
        dup2(saved_, 0);
        close(saved_);
    }
    if (!path_.empty())
        std::remove(path_.c_str());
}
