#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "child/child.h"
#include "data/data.h"

static constexpr const char *kLogName = kBuildLogName;
static constexpr const char *kRecordName = "private/launcher-build.status";
static constexpr const char *kScriptName = "build_game.sh";
// Reasons that mean the port directory takes no writing, as on a read-only
// or full disk: the status then names the file rather than the script.
static constexpr int kUnwritableErrors[] = {EROFS, EACCES, EPERM, ENOSPC, EDQUOT};
static constexpr size_t kReadChunk = 64 * 1024;

// The whole log, for an open-file-description lock: it stays with the one
// open description it was taken on, which only the build's supervisor is
// handed, and ends when the supervisor ends, a killed launcher or not.
static struct flock whole_file_lock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

// A new log, read from its start.
static void reset_log_tail(LauncherState &state) {
    state.build.log.lines.clear();
    state.build.log.partial.clear();
    state.build.log.carry = {};
    state.build.log.offset = 0;
}

// A build that holds the log's lock is running, though not our child.
static void follow_other_build(LauncherState &state) {
    state.build.other_running = true;
    reset_log_tail(state);
    set_status(state, Status::Building);
}

bool own_build_running(const LauncherState &state) {
    return state.build.pid > 0;
}

bool build_running(const LauncherState &state) {
    return own_build_running(state) || state.build.other_running;
}

static void refuse_start(LauncherState &state, Status why = Status::CannotStartScript) {
    state.build.pid = -1;
    set_status(state, why);
}

static bool is_unwritable_error(int error) {
    return std::find(std::begin(kUnwritableErrors), std::end(kUnwritableErrors), error) !=
           std::end(kUnwritableErrors);
}

void start_build(LauncherState &state) {
    if (build_running(state) || state.disc_paths.empty())
        return;
    if (state.selected_disc < 0 ||
        static_cast<size_t>(state.selected_disc) >= state.disc_paths.size())
        return;

    reset_log_tail(state);

    std::string log_path = root_path(state.root_dir, kLogName);
    std::string script_path = root_path(state.root_dir, kScriptName);
    std::string disc_path = state.disc_paths[static_cast<size_t>(state.selected_disc)];

    // Without a script there is nothing to start: say so ourselves, before
    // anything is written, rather than leave bash's complaint in the log.
    struct stat script {};
    if (stat(script_path.c_str(), &script) != 0 || !S_ISREG(script.st_mode)) {
        refuse_start(state);
        return;
    }

    std::error_code made;
    std::filesystem::create_directories(root_path(state.root_dir, "private"), made);
    // Opened here, not by the child: a FIFO or device at the log would
    // otherwise hold the launcher inside posix_spawn. A `private` that is no
    // folder, or a log that is no file, is the log that cannot be written.
    int log_fd = open_own_file(log_path, O_WRONLY | O_CREAT, 0644);
    if (log_fd < 0) {
        refuse_start(state, Status::CannotWriteLog);
        return;
    }
    // Locked before anything is written, so a build that another launcher
    // left running keeps its log, its settings and its folders to itself.
    struct flock lock = whole_file_lock();
    if (fcntl(log_fd, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES)) {
        close(log_fd);
        follow_other_build(state);
        return;
    }
    // A file system without locks still builds, unguarded.

    // Stores the disc under "iso" for the script, which reads it there: a
    // build on settings that were not written would build something else.
    // Nothing is emptied yet, so the old log stays for the user to read.
    if (!save_launcher_settings(state)) {
        close(log_fd);
        refuse_start(state, Status::CannotWriteSettings);
        return;
    }
    if (ftruncate(log_fd, 0) != 0) {
        int why = errno;
        close(log_fd);
        refuse_start(state,
                     is_unwritable_error(why) ? Status::CannotWriteLog : Status::CannotStartScript);
        return;
    }
    // The record of the build before is not this one's: without a record
    // a follower judges by what the build leaves.
    std::string record_path = root_path(state.root_dir, kRecordName);
    unlink(record_path.c_str());
    // The script writes through a description of its own; the lock stays on
    // this one, which only the supervisor gets.
    int out_fd =
        open(("/proc/self/fd/" + std::to_string(log_fd)).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out_fd < 0) // no /proc: the same file by its name
        out_fd = open_regular_file(root_path(state.root_dir, kLogName), O_WRONLY | O_NOCTTY, 0);
    std::string working_dir;
    // The script runs in the port directory, as if the launcher had been
    // started there; what it is handed still names the same files.
    bool ready = out_fd >= 0 && !state.own_executable.empty();
    if (ready && state.root_dir != ".") {
        std::error_code error;
        std::string cwd = std::filesystem::current_path(error).string();
        ready = !error;
        working_dir = state.root_dir;
        script_path = absolute_path(cwd, script_path);
        disc_path = absolute_path(cwd, disc_path);
        record_path = absolute_path(cwd, record_path);
    }
    int32_t pid = -1;
    if (ready) {
        ChildSpec launch =
            build_supervisor_spec(state.own_executable, record_path,
                                  {"/usr/bin/env", "bash", script_path, disc_path}, log_fd, out_fd);
        launch.working_dir = working_dir;
        pid = spawn_child(launch);
    }
    if (out_fd >= 0)
        close(out_fd);
    close(log_fd); // the supervisor has its own copies

    if (pid <= 0) {
        refuse_start(state);
        return;
    }
    state.build.pid = pid;
    state.build.cancel.stage = CancelStage::None;
    state.build.cancel.term_sent = false;
    state.build.cancel.kill_sent = false;
    set_status(state, Status::Building);
}

namespace {

// Reads [at, at + want) of the log; a file that shrank gives fewer bytes.
std::string read_log_range(int fd, int64_t at, size_t want) {
    std::string bytes(want, '\0');
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(fd, bytes.data() + got, want - got, at + static_cast<int64_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Bytes read of one line of a backlog: enough for the glyphs it keeps, whatever it holds.
constexpr int64_t kLogLineReadBytes = 8 * kLogLineGlyphs;

// The log's text [start, end) and the line feed at `end` when `ended`, for a line that
// begins there as plain text (every line does, after a line feed). A longer line, or one
// whose start is not known (`start_known` false), is read from its last kLogLineReadBytes
// on, from a character's start, after "...". Returns the lines ended.
size_t take_log_line(int fd, int64_t start, int64_t end, bool ended, bool start_known,
                     std::deque<std::string> &lines, std::string &partial, LogCarry &carry) {
    int64_t from = std::max(start, end - kLogLineReadBytes);
    std::string bytes = read_log_range(fd, from, static_cast<size_t>(end - from));
    if (from > start || !start_known) {
        size_t skip = 0;
        while (skip < 3 && skip < bytes.size() &&
               (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80)
            ++skip; // a character's continuation is no character of its own
        bytes.erase(0, skip);
        partial = "...";
        carry = {};
    }
    if (ended)
        bytes += '\n';
    return append_log_bytes(lines, partial, carry, bytes);
}

// A backlog past the bound, read from its end backwards line by line until the newest
// kLogLineLimit lines are found. Fewer found: they join the kept ones, unless a line began
// before the look back, whose start and all before it are then left out.
void read_newest_log_lines(LauncherState &state, int fd, int64_t length) {
    const int64_t floor = std::max(state.build.log.offset, length - kLogScanBound);
    std::vector<std::string> newest; // newest first
    std::string partial;             // the line still arriving, once a line feed is found
    LogCarry carry;
    bool feed_found = false;
    int64_t line_end = length; // where the line still to read ends
    for (int64_t pos = length; pos > floor && newest.size() < kLogLineLimit;) {
        int64_t from = std::max(floor, pos - static_cast<int64_t>(kReadChunk));
        std::string bytes = read_log_range(fd, from, static_cast<size_t>(pos - from));
        if (static_cast<int64_t>(bytes.size()) < pos - from)
            break; // the file shrank under us: what is missing is simply skipped
        for (size_t left = bytes.size(); newest.size() < kLogLineLimit;) {
            auto *feed = static_cast<const char *>(memrchr(bytes.data(), '\n', left));
            if (!feed)
                break;
            left = static_cast<size_t>(feed - bytes.data());
            int64_t at = from + static_cast<int64_t>(left);
            if (!feed_found) {
                std::deque<std::string> none;
                take_log_line(fd, at + 1, line_end, false, true, none, partial, carry);
                feed_found = true;
            } else {
                std::deque<std::string> found;
                std::string rest;
                LogCarry fresh;
                if (take_log_line(fd, at + 1, line_end, true, true, found, rest, fresh) > 0)
                    newest.push_back(std::move(found.front()));
            }
            line_end = at;
        }
        pos = from;
    }

    size_t added = 0;
    bool complete = newest.size() >= kLogLineLimit;
    if (complete || floor > state.build.log.offset) {
        // Nothing before these could be shown: the kept lines go too.
        state.build.log.lines.clear();
        state.build.log.partial.clear();
        state.build.log.carry = {};
    }
    if (!complete) // the line the last read left unfinished, or one longer than the look back
        added +=
            take_log_line(fd, floor, line_end, feed_found, floor == state.build.log.offset,
                          state.build.log.lines, state.build.log.partial, state.build.log.carry);
    for (auto line = newest.rbegin(); line != newest.rend(); ++line)
        state.build.log.lines.push_back(std::move(*line));
    added += newest.size();
    while (state.build.log.lines.size() > kLogLineLimit)
        state.build.log.lines.pop_front();
    if (feed_found) {
        state.build.log.partial = std::move(partial);
        state.build.log.carry = std::move(carry);
    }
    state.build.log.lines_added += added;
    state.build.log.offset = length;
}

} // namespace

void read_log_tail(LauncherState &state) {
    // A FIFO put in the log's place must not hold the loop in open().
    int fd = open_regular_file(root_path(state.root_dir, kLogName), O_RDONLY, 0);
    if (fd < 0)
        return;
    off_t length = lseek(fd, 0, SEEK_END);
    if (length - state.build.log.offset > kLogTailBound) {
        read_newest_log_lines(state, fd, length);
        close(fd);
        return;
    }
    std::string chunk(state.build.log.offset < length ? kReadChunk : 0, '\0');
    while (state.build.log.offset < length) {
        size_t want =
            static_cast<size_t>(std::min<int64_t>(length - state.build.log.offset, kReadChunk));
        ssize_t got = pread(fd, chunk.data(), want, state.build.log.offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The file shrank under us: what is missing is simply skipped.
            state.build.log.offset = length;
            break;
        }
        state.build.log.offset += got;
        state.build.log.lines_added +=
            append_log_bytes(state.build.log.lines, state.build.log.partial, state.build.log.carry,
                             std::string_view(chunk.data(), static_cast<size_t>(got)));
    }
    close(fd);
}

// The log's line still being received becomes its last line.
static void end_log_tail(LauncherState &state) {
    state.build.log.lines_added +=
        end_log_bytes(state.build.log.lines, state.build.log.partial, state.build.log.carry);
}

void report_build_end(LauncherState &state, bool success) {
    bool cancelled = state.build.cancel.stage == CancelStage::Stopping;
    state.build.cancel.stage = CancelStage::None;
    read_build_memory(state); // a success has just rewritten the record
    if (cancelled) {
        // Whatever the script made of the signal, the user stopped it.
        set_status(state, Status::BuildCancelled);
    } else if (success) {
        set_status(state, Status::BuildComplete);
        switch_section(state, MainMenu);
    } else {
        bool full = failed_on_full_disk(disk_space(state.root_dir), state.build.log.lines);
        set_status(state, full ? Status::BuildFailedDiskFull : Status::BuildFailed);
    }
}

static bool log_locked_elsewhere(const std::string &log_path) {
    int fd = open_regular_file(log_path, O_RDONLY, 0);
    if (fd < 0)
        return false;
    struct flock lock = whole_file_lock();
    bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held;
}

// Another launcher's build: its log is followed while its lock is held, and
// its end read from its supervisor's record.
static void poll_other_build(LauncherState &state) {
    bool held = log_locked_elsewhere(root_path(state.root_dir, kLogName));
    if (held && !state.build.other_running)
        follow_other_build(state);
    if (!state.build.other_running)
        return;
    read_log_tail(state);
    if (held)
        return;
    state.build.other_running = false;
    end_log_tail(state);
    // The supervisor records the end before it lets the lock go. Without a
    // record (a build not run by a supervisor) its end is judged by what it left.
    BuildRecord record =
        parse_build_record(read_whole_file(root_path(state.root_dir, kRecordName)));
    if (record.state == BuildRecord::State::Exited)
        report_build_end(state, record.exit_code == 0);
    else if (record.state == BuildRecord::State::Signalled)
        report_build_end(state, false);
    else { // its end is told once the build check has looked at what it left
        state.build_check.report_end = true;
        build_present_now(state);
    }
}

// The script's group, from the record of our own supervisor: a pid that is
// not its child (the record of another build, or a pid since reused) is none.
static int32_t own_script_group(const LauncherState &state) {
    BuildRecord record =
        parse_build_record(read_whole_file(root_path(state.root_dir, kRecordName)));
    if (record.state != BuildRecord::State::Running || record.pid <= 0)
        return -1;
    std::string stat = read_whole_file("/proc/" + std::to_string(record.pid) + "/stat");
    if (stat.empty() && access("/proc/self/stat", F_OK) != 0) {
        // No /proc to ask. While our supervisor lives, the pid it recorded is
        // its script, or the script's zombie until it is reaped: no other
        // process can hold it. The script leads a group of its own.
        return getpgid(record.pid) == record.pid ? record.pid : -1;
    }
    // pid (comm) state ppid ...: the name may hold anything but ends at the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    int parent = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1 || parent != state.build.pid)
        return -1;
    return record.pid;
}

// Sends what the cancel owes the script's group; the group may not be
// known yet right after the start, and is then tried at the next poll.
static void send_cancel_signals(LauncherState &state) {
    if (state.build.cancel.stage != CancelStage::Stopping)
        return;
    bool kill_due = state.now_ms >= state.build.cancel.deadline_ms;
    if (state.build.cancel.term_sent && (!kill_due || state.build.cancel.kill_sent))
        return;
    int32_t group = own_script_group(state);
    if (group <= 0)
        return;
    if (!state.build.cancel.term_sent)
        state.build.cancel.term_sent = end_child(group, true, SIGTERM);
    if (kill_due && !state.build.cancel.kill_sent)
        state.build.cancel.kill_sent = end_child(group, true, SIGKILL);
}

void press_cancel_build(LauncherState &state) {
    if (!own_build_running(state))
        return;
    if (state.build.cancel.stage == CancelStage::None) {
        state.build.cancel.stage = CancelStage::Armed;
        state.build.cancel.deadline_ms = state.now_ms + kCancelArmedMs;
        set_status(state, Status::CancelArmed);
    } else if (state.build.cancel.stage == CancelStage::Armed) {
        state.build.cancel.stage = CancelStage::Stopping;
        state.build.cancel.deadline_ms = state.now_ms + kCancelKillMs;
        set_status(state, Status::Stopping);
        send_cancel_signals(state);
    }
    // Stopping: the signals are on their way; a further press changes nothing.
}

void disarm_cancel_build(LauncherState &state) {
    if (state.build.cancel.stage != CancelStage::Armed)
        return;
    state.build.cancel.stage = CancelStage::None;
    // A report written meanwhile (a refused quit) stays.
    if (status_shows(state, Status::CancelArmed)) {
        set_status(state, Status::Building);
    }
}

int64_t cancel_wait_ms(const LauncherState &state, uint64_t now) {
    bool timed =
        state.build.cancel.stage == CancelStage::Armed ||
        (state.build.cancel.stage == CancelStage::Stopping && !state.build.cancel.kill_sent);
    if (!own_build_running(state) || !timed)
        return -1;
    return state.build.cancel.deadline_ms > now
               ? static_cast<int64_t>(state.build.cancel.deadline_ms - now)
               : 0;
}

// Our own child, reaped without waiting.
static void poll_own_build(LauncherState &state) {
    if (state.build.cancel.stage == CancelStage::Armed &&
        state.now_ms >= state.build.cancel.deadline_ms)
        disarm_cancel_build(state);
    send_cancel_signals(state);

    // A child reaped elsewhere (SIGCHLD ignored) has ended and never reports: a failure.
    ChildExit exit = poll_child(state.build.pid);
    bool ended = exit.ended;

    // The wait comes first, so the poll that sees the end reads all the child wrote.
    read_log_tail(state);

    if (!ended)
        return;
    state.build.pid = -1;
    end_log_tail(state);
    report_build_end(state, exit.succeeded);
    ask_build_check(state);
}

void poll_build(LauncherState &state) {
    if (own_build_running(state))
        poll_own_build(state);
    else
        poll_other_build(state);
}

bool build_log_present(const std::string &root_dir) {
    struct stat log {};
    return stat(root_path(root_dir, kLogName).c_str(), &log) == 0 && S_ISREG(log.st_mode);
}
