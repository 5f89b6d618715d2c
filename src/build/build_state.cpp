#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/state.h"
#include "build/build.h"
#include "data/data.h"

namespace fs = std::filesystem;

static constexpr std::string_view kReceiptMarker = "\"built-unverified\"";
static constexpr std::string_view kSetupPrefix = "setup-";

static FileStamp stamp_of(const std::string &path) {
    FileStamp stamp;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        stamp.error = errno;
        return stamp;
    }
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtime_sec = info.st_mtim.tv_sec;
    stamp.mtime_nsec = info.st_mtim.tv_nsec;
    return stamp;
}

// Notes a file before it is consulted, so a change made while it is read
// shows on the next check.
static void note(BuildEvidence *evidence, const std::string &path) {
    if (evidence)
        evidence->files.emplace_back(path, stamp_of(path));
}

// Looked up afresh on every call: a build finished or removed elsewhere
// must show on the next frame. With `evidence`, every file consulted is noted.
static bool look_for_build(const std::string &root_dir, BuildEvidence *evidence) {
    std::error_code ec;
    std::string active = root_path(root_dir, "private/active-build.json");
    note(evidence, active);
    // Any object counts, and a dangling link is not one.
    if (fs::exists(fs::status(active, ec)))
        return true;

    std::string private_dir = root_path(root_dir, "private");
    note(evidence, private_dir); // its time changes with every entry made, removed or renamed
    fs::directory_iterator it(private_dir, ec);
    if (ec)
        return false;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path &entry = it->path();
        // The name is checked first so only setup folders cost a read.
        if (!entry.filename().native().starts_with(kSetupPrefix))
            continue;
        std::string receipt_path = entry.native() + "/build-receipt.json";
        note(evidence, receipt_path);
        std::string receipt = read_whole_file(receipt_path);
        if (receipt.find(kReceiptMarker) != std::string::npos)
            return true;
    }
    // A listing that fails part-way ends here too; that answer is not kept.
    if (ec && evidence)
        evidence->files.clear();
    return false;
}

bool is_build_present(const std::string &root_dir) {
    return look_for_build(root_dir, nullptr);
}

// File times are coarse (a clock tick, or seconds on some file systems): a
// file changed within this long of its stamp could change again with the same
// time, so an answer that rests on it is not kept.
static constexpr int64_t kSettleSeconds = 2;

static bool settled(const FileStamp &stamp, const timespec &now) {
    return stamp.error != 0 || stamp.mtime_sec + kSettleSeconds < now.tv_sec;
}

bool is_build_present_cached(const std::string &root_dir, BuildEvidence &evidence) {
    if (evidence.known && evidence.root_dir == root_dir &&
        std::all_of(evidence.files.begin(), evidence.files.end(),
                    [](const auto &file) { return stamp_of(file.first) == file.second; }))
        return evidence.present;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    evidence.files.clear();
    evidence.present = look_for_build(root_dir, &evidence);
    evidence.known = !evidence.files.empty() &&
                     std::all_of(evidence.files.begin(), evidence.files.end(),
                                 [&now](const auto &file) { return settled(file.second, now); });
    evidence.root_dir = root_dir;
    return evidence.present;
}

void ask_build_check(LauncherState &state) {
    state.build_check.wanted = true;
}

static void take_build_answer(LauncherState &state, bool present) {
    BuildCheck &check = state.build_check;
    state.build_present = present;
    check.answered = true;
    if (check.report_end) {
        check.report_end = false;
        report_build_end(state, present);
    }
}

static void begin_build_check(LauncherState &state) {
    BuildCheck &check = state.build_check;
    check.wanted = false;
    take_build_answer(state, is_build_present_cached(state.root_dir, check.evidence));
}

void poll_build_check(LauncherState &state, uint64_t now) {
    BuildCheck &check = state.build_check;
    if (build_check_running(state))
        return;
    if (check.wanted || !check.answered || now - check.started_at >= kBuildLookMs) {
        check.started_at = now;
        begin_build_check(state);
    }
}

bool build_check_running(const LauncherState &state) {
    (void)state;
    return false;
}

bool build_present_now(LauncherState &state) {
    if (build_check_running(state))
        ask_build_check(state); // once this one answers
    else
        begin_build_check(state);
    return state.build_present;
}
