#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app/state.h"
#include "build/build.h"
#include "child/child.h"
#include "data/data.h"

namespace fs = std::filesystem;

static constexpr std::string_view kReceiptMarker = "\"built-unverified\"";
static constexpr std::string_view kSetupPrefix = "setup-";

static FileStamp stamp_of(const std::string &path) {
    struct stat info {};
    return file_stamp(stat(path.c_str(), &info), info);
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

// The check child: our own executable in kBuildCheckMode, with the port
// directory, the last answer ('y', 'n' or "" for none) and the stamps it
// rests on, so that it reads nothing again unless something changed. It
// answers 'y' or 'n', then the files of a lasting answer, one record each.
static constexpr char kFileTag = 'e';

static std::string file_record(const std::string &path, const FileStamp &stamp) {
    return kFileTag + stamp_text(stamp) + path;
}

static bool parse_file_record(std::string_view record, std::pair<std::string, FileStamp> &file) {
    size_t used = 0;
    if (record.empty() || record[0] != kFileTag ||
        !parse_stamp_text(record.substr(1), file.second, used))
        return false;
    file.first = std::string(record.substr(1 + used));
    return true;
}

// The check's answer, in the child or, without one, here.
static std::string build_check_answer(const std::vector<std::string> &args) {
    BuildEvidence evidence;
    evidence.root_dir = args[0];
    evidence.present = args[1] == "y";
    evidence.known = !args[1].empty();
    for (size_t i = 2; i < args.size(); ++i) {
        std::pair<std::string, FileStamp> file;
        if (parse_file_record(args[i], file))
            evidence.files.push_back(std::move(file));
        else
            evidence.known = false;
    }
    std::string out;
    add_answer_record(out, is_build_present_cached(args[0], evidence) ? "y" : "n");
    if (evidence.known)
        for (const auto &file : evidence.files)
            add_answer_record(out, file_record(file.first, file.second));
    return out;
}

int run_build_check_child(int argc, char **argv) {
    return write_answer(build_check_answer(std::vector<std::string>(argv + 1, argv + argc))) ? 0
                                                                                             : 1;
}

void ask_build_check(LauncherState &state) {
    state.build_check.wanted = true;
}

static void take_build_answer(LauncherState &state, bool present) {
    BuildCheck &check = state.build_check;
    state.build_check.present = present;
    check.answered = true;
    if (check.report_end) {
        check.report_end = false;
        report_build_end(state, present);
    }
}

// The child's records; a child that ended without its answer leaves the last one.
static void take_child_answer(LauncherState &state) {
    BuildCheck &check = state.build_check;
    std::vector<std::string> records = std::move(check.records);
    check.records.clear();
    check.partial.clear();
    if (records.empty() || (records[0] != "y" && records[0] != "n"))
        return;
    BuildEvidence evidence;
    evidence.root_dir = state.root_dir;
    evidence.present = records[0] == "y";
    evidence.known = records.size() > 1;
    for (size_t i = 1; i < records.size(); ++i) {
        std::pair<std::string, FileStamp> file;
        if (parse_file_record(records[i], file))
            evidence.files.push_back(std::move(file));
        else
            evidence.known = false;
    }
    check.evidence = std::move(evidence);
    take_build_answer(state, check.evidence.present);
}

static void begin_build_check(LauncherState &state) {
    BuildCheck &check = state.build_check;
    check.wanted = false;
    const BuildEvidence &last = check.evidence;
    bool reusable = last.known && last.root_dir == state.root_dir;
    std::vector<std::string> args = {state.root_dir, reusable ? (last.present ? "y" : "n") : ""};
    if (reusable)
        for (const auto &file : last.files)
            args.push_back(file_record(file.first, file.second));
    // Without our own executable the check runs here; one that cannot start
    // keeps the last answer, and the next look tries again.
    if (start_helper(
            check, kBuildCheckMode, state.own_executable, args,
            [&args] { return build_check_answer(args); }, false) == HelperStart::Here)
        take_child_answer(state);
}

void poll_build_check(LauncherState &state, uint64_t now) {
    BuildCheck &check = state.build_check;
    if (poll_answer_child(check))
        take_child_answer(state);
    if (answer_child_running(check))
        return;
    if (check.wanted || !check.answered || now - check.started_at >= kBuildLookMs) {
        check.started_at = now;
        begin_build_check(state);
    }
}

bool build_present(const LauncherState &state) {
    return state.build_check.present;
}

bool build_present_now(LauncherState &state) {
    if (answer_child_running(state.build_check))
        ask_build_check(state); // once this one answers
    else
        begin_build_check(state);
    return build_present(state);
}

bool wait_for_build_check(LauncherState &state, int32_t timeout_ms) {
    BuildCheck &check = state.build_check;
    return wait_for_answer(check, timeout_ms, [&] {
        if (poll_answer_child(check))
            take_child_answer(state);
    });
}
