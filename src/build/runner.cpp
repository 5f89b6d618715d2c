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
static constexpr const char *kRecordName = kBuildRecordName;
static constexpr const char *kScriptName = "build_game.sh";
// Reasons that mean the port directory takes no writing, as on a read-only
// or full disk: the status then names the file rather than the script.
static constexpr int kUnwritableErrors[] = {EROFS, EACCES, EPERM, ENOSPC, EDQUOT};
static constexpr size_t kReadChunk = 64 * 1024;

// A new log, read from its start.
static void reset_log_tail(LauncherState &state) {
    state.build.log.lines.clear();
    state.build.log.partial.clear();
    state.build.log.carry = {};
    state.build.log.offset = 0;
}

// A build that runs, though not our child; its time counts from its record.
static void follow_other_build(LauncherState &state, const BuildRecord &record) {
    state.build.other_running = true;
    state.build.cancel = {};
    reset_log_tail(state);
    uint64_t now = boot_clock_ms();
    state.build.clock.age_ms =
        record.started_ms > 0 && record.started_ms < now ? now - record.started_ms : 0;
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
    // The lock has a file of its own, never replaced, so a log or record
    // removed by hand leaves the build its lock. A `private` that is no
    // folder, or that takes no writing, is the log that cannot be written.
    int lock_fd = open_own_file(root_path(state.root_dir, kBuildLockName), O_RDWR | O_CREAT, 0644);
    if (lock_fd < 0) {
        refuse_start(state, Status::CannotWriteLog);
        return;
    }
    // Locked before anything is written, so a build that another launcher
    // left running keeps its log, its settings and its folders to itself;
    // so does a script whose supervisor was killed, known by its record.
    // (Looked at first: once we hold the lock, it would count as another's.)
    BuildLook other = look_at_build(state.root_dir);
    if (other.state == BuildRunState::Running || !take_build_lock(lock_fd)) {
        close(lock_fd);
        follow_other_build(state, other.record);
        return;
    }
    // A FIFO, folder or device at the log is refused rather than replaced.
    struct stat old_log {};
    if (lstat(log_path.c_str(), &old_log) == 0 && !S_ISREG(old_log.st_mode) &&
        !S_ISLNK(old_log.st_mode)) {
        close(lock_fd);
        refuse_start(state, Status::CannotWriteLog);
        return;
    }

    // Stores the disc under "iso" for the script, which reads it there: a
    // build on settings that were not written would build something else.
    // Nothing is replaced yet, so the old log stays for the user to read.
    if (!save_launcher_settings(state)) {
        close(lock_fd);
        refuse_start(state, Status::CannotWriteSettings);
        return;
    }
    // Each build writes a new file that takes the log's name: whatever the
    // last build left writing goes on into the old one, never into this.
    std::string next_log = log_path + ".next";
    unlink(next_log.c_str());
    int out_fd = open(next_log.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (out_fd < 0 || rename(next_log.c_str(), log_path.c_str()) != 0) {
        int why = errno;
        if (out_fd >= 0)
            close(out_fd);
        unlink(next_log.c_str());
        close(lock_fd);
        refuse_start(state,
                     is_unwritable_error(why) ? Status::CannotWriteLog : Status::CannotStartScript);
        return;
    }
    // The record of the build before is not this one's: without a record
    // a follower judges by what the build leaves.
    std::string record_path = root_path(state.root_dir, kRecordName);
    unlink(record_path.c_str());
    std::string working_dir;
    // The script runs in the port directory, as if the launcher had been
    // started there; what it is handed still names the same files.
    bool ready = !state.own_executable.empty();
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
        ChildSpec launch = build_supervisor_spec(state.own_executable, record_path,
                                                 {"/usr/bin/env", "bash", script_path, disc_path},
                                                 lock_fd, out_fd);
        launch.working_dir = working_dir;
        pid = spawn_child(launch);
    }
    close(out_fd);
    close(lock_fd); // the supervisor has its own copies

    if (pid <= 0) {
        refuse_start(state);
        return;
    }
    state.build.pid = pid;
    state.build.cancel = {};
    state.build.clock.age_ms = 0;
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

void report_build_end(LauncherState &state, bool success, bool cancelled) {
    cancelled = cancelled || state.build.cancel.stage == CancelStage::Stopping;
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

// Sends what the cancel owes. Our own supervisor, or the one holding the
// lock (the kernel names it), is asked once and does the rest. With no
// supervisor left, the recorded script's group is signalled from here, but
// only while its leader is still that script (its start time says so):
// SIGTERM, then SIGKILL at the deadline.
static void send_cancel_signals(LauncherState &state, const BuildLook &look) {
    BuildCancel &cancel = state.build.cancel;
    if (cancel.stage != CancelStage::Stopping || cancel.kill_sent)
        return;
    const BuildRecord &record = look.record;
    bool recorded = record.state == BuildRecord::State::Running;
    if (!cancel.by_launcher) {
        if (cancel.term_sent)
            return;
        int32_t supervisor = own_build_running(state) ? state.build.pid : look.supervisor;
        if (supervisor <= 0 && recorded &&
            is_same_process(record.supervisor, record.supervisor_start))
            supervisor = record.supervisor;
        if (supervisor > 0) {
            cancel.term_sent = end_child(supervisor, false, SIGUSR1);
            return;
        }
        if (!recorded)
            return; // a supervisor just started has not said who it is yet: the next poll asks
        cancel.by_launcher = true;
    }
    bool leader = recorded && record.pid > 0 && record.group == record.pid &&
                  is_same_process(record.pid, record.start) && getpgid(record.pid) == record.group;
    if (!cancel.term_sent) {
        cancel.term_sent = true;
        if (leader)
            end_child(record.group, true, SIGTERM);
    }
    if (state.now_ms >= cancel.deadline_ms) {
        cancel.kill_sent = true; // once: what is left then is beyond us
        if (leader)
            end_child(record.group, true, SIGKILL);
    }
}

// Another launcher's build, or a script whose supervisor is gone: its log is
// followed while it runs, and its end read from its supervisor's record.
static void poll_other_build(LauncherState &state) {
    BuildLook look = look_at_build(state.root_dir);
    bool running = look.state == BuildRunState::Running;
    if (running && !state.build.other_running)
        follow_other_build(state, look.record);
    if (!state.build.other_running)
        return;
    send_cancel_signals(state, look);
    read_log_tail(state);
    if (running)
        return;
    state.build.other_running = false;
    end_log_tail(state);
    // The supervisor records the end before it lets the lock go. Without a
    // record (a build not run by a supervisor, or one whose supervisor and
    // script were killed) its end is judged by what it left.
    const BuildRecord &record = look.record;
    if (record.state == BuildRecord::State::Exited)
        report_build_end(state, record.exit_code == 0, record.cancelled);
    else if (record.state == BuildRecord::State::Signalled)
        report_build_end(state, false, record.cancelled);
    else if (look.state == BuildRunState::Interrupted) {
        // Its supervisor and script died under it: what it made may be half-written.
        state.build.cancel = {};
        state.build.interrupted = true;
        set_status(state, Status::LastBuildUnfinished);
        build_present_now(state);
    } else { // its end is told once the build check has looked at what it left
        state.build.cancel = {};
        state.build_check.report_end = true;
        build_present_now(state);
    }
}

void press_cancel_build(LauncherState &state) {
    if (!build_running(state))
        return;
    if (state.build.cancel.stage == CancelStage::None) {
        state.build.cancel.stage = CancelStage::Armed;
        state.build.cancel.deadline_ms = state.now_ms + kCancelArmedMs;
        set_status(state, Status::CancelArmed);
    } else if (state.build.cancel.stage == CancelStage::Armed) {
        state.build.cancel.stage = CancelStage::Stopping;
        state.build.cancel.deadline_ms = state.now_ms + kCancelKillMs;
        set_status(state, Status::Stopping);
        send_cancel_signals(state,
                            own_build_running(state) ? BuildLook{} : look_at_build(state.root_dir));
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
    const BuildCancel &cancel = state.build.cancel;
    // Once asked, the supervisor keeps its own time; the loop wakes only for ours.
    bool timed = cancel.stage == CancelStage::Armed ||
                 (cancel.stage == CancelStage::Stopping && cancel.by_launcher && !cancel.kill_sent);
    if (!build_running(state) || !timed)
        return -1;
    return cancel.deadline_ms > now ? static_cast<int64_t>(cancel.deadline_ms - now) : 0;
}

// Our own child, reaped without waiting.
static void poll_own_build(LauncherState &state) {
    send_cancel_signals(state, {});

    // A child reaped elsewhere (SIGCHLD ignored) has ended and never reports: a failure.
    ChildExit exit = poll_child(state.build.pid);
    bool ended = exit.ended;

    // The wait comes first, so the poll that sees the end reads all the child wrote.
    read_log_tail(state);

    if (!ended)
        return;
    state.build.pid = -1;
    end_log_tail(state);
    // A cancel another launcher asked for is told as one here too.
    report_build_end(state, exit.succeeded, read_build_record(state.root_dir).cancelled);
    ask_build_check(state);
}

void poll_build(LauncherState &state) {
    if (state.build.cancel.stage == CancelStage::Armed &&
        state.now_ms >= state.build.cancel.deadline_ms)
        disarm_cancel_build(state);
    if (own_build_running(state))
        poll_own_build(state);
    else
        poll_other_build(state);
}

bool build_log_present(const std::string &root_dir) {
    struct stat log {};
    return stat(root_path(root_dir, kLogName).c_str(), &log) == 0 && S_ISREG(log.st_mode);
}
