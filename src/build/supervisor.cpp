#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "build/build.h"
#include "child/child.h"
#include "data/data.h"

// The build's supervisor: our own executable in its build mode, the one owner
// of a build. It is handed the build's lock on descriptor 3 and the log as
// standard output and error; its arguments are the record's path, our own
// program and then the script's argument list, program first. It runs the
// script as the leader of a group of its own, so the signals of the
// launcher's terminal never reach it; holds the lock exactly as long as it
// runs (the script never gets descriptor 3); records the script before the
// script starts and how it ended where every launcher can read it; carries
// out a cancel any launcher asks for; and ends the way the script ended.
// What it starts first is the gate: that process waits on descriptor 3 for
// the record to be written, then becomes the script (same pid, same start).
static constexpr int kLockFd = 3;
static constexpr int kGateFd = 3;
static constexpr uint64_t kRekillMs = 1000; // after SIGKILL, how often newcomers are looked for

static constexpr std::string_view kRunningWord = "running";
static constexpr std::string_view kExitWord = "exit";
static constexpr std::string_view kSignalWord = "signal";
static constexpr std::string_view kScriptWord = "script";
static constexpr std::string_view kSupervisorWord = "supervisor";
static constexpr std::string_view kStartedWord = "started";
static constexpr std::string_view kCancelledWord = "cancelled";

// Byte 0 is the build's lock, an open-file-description lock that stays with
// the description the supervisor holds; byte 1 a classic lock the supervisor
// takes, which the kernel reports with its pid, so a launcher learns whom to
// ask from the kernel rather than from bytes in a file.
static struct flock lock_byte(off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

bool take_build_lock(int lock_fd) {
    struct flock lock = lock_byte(0);
    // A file system without locks still builds, unguarded.
    return fcntl(lock_fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
}

bool build_lock_held(int lock_fd) {
    struct flock lock = lock_byte(0);
    return fcntl(lock_fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

int32_t build_lock_supervisor(int lock_fd) {
    struct flock lock = lock_byte(1);
    if (fcntl(lock_fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_pid <= 0)
        return -1;
    return lock.l_pid;
}

std::string build_record_text(const BuildRecord &record) {
    std::string text;
    switch (record.state) {
    case BuildRecord::State::None:
        return text;
    case BuildRecord::State::Running:
        text = std::string(kRunningWord) + "\n";
        break;
    case BuildRecord::State::Exited:
        text = std::string(kExitWord) + " " + std::to_string(record.exit_code) + "\n";
        break;
    case BuildRecord::State::Signalled:
        text = std::string(kSignalWord) + " " + std::to_string(record.signal) + "\n";
        break;
    }
    if (record.pid > 0)
        text += std::string(kScriptWord) + " " + std::to_string(record.pid) + " " +
                std::to_string(record.group) + " " + std::to_string(record.start) + "\n";
    if (record.supervisor > 0)
        text += std::string(kSupervisorWord) + " " + std::to_string(record.supervisor) + " " +
                std::to_string(record.supervisor_start) + "\n";
    if (record.started_ms > 0)
        text += std::string(kStartedWord) + " " + std::to_string(record.started_ms) + "\n";
    if (record.cancelled)
        text += std::string(kCancelledWord) + "\n";
    return text;
}

// Whole decimal numbers, as many as `out` asks for, separated by single spaces.
template <class... T> static bool parse_numbers(std::string_view text, T &...out) {
    bool ok = true;
    auto one = [&](auto &value) {
        if (!ok || text.empty() || text[0] < '0' || text[0] > '9') {
            ok = false;
            return;
        }
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        ok = error == std::errc();
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        if (ok && !text.empty()) {
            ok = text[0] == ' ';
            text.remove_prefix(1);
        }
    };
    (one(out), ...);
    return ok && text.empty();
}

BuildRecord parse_build_record(std::string_view text) {
    BuildRecord record, none;
    if (!text.ends_with('\n'))
        return none; // cut off, or never finished
    bool first = true;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        size_t space = line.find(' ');
        std::string_view word = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
        bool ok = true;
        if (first) {
            // The first line says what the build is; every later one adds to it.
            if (line == kRunningWord)
                record.state = BuildRecord::State::Running;
            else if (word == kExitWord && (ok = parse_numbers(rest, record.exit_code)))
                record.state = BuildRecord::State::Exited;
            else if (word == kSignalWord && (ok = parse_numbers(rest, record.signal)))
                record.state = BuildRecord::State::Signalled;
            else
                return none;
            first = false;
        } else if (word == kScriptWord) {
            ok = parse_numbers(rest, record.pid, record.group, record.start);
        } else if (word == kSupervisorWord) {
            ok = parse_numbers(rest, record.supervisor, record.supervisor_start);
        } else if (word == kStartedWord) {
            ok = parse_numbers(rest, record.started_ms);
        } else if (line == kCancelledWord) {
            record.cancelled = true;
        } // a line of a later launcher is skipped
        if (!ok)
            return none;
    }
    return record;
}

// Replaced by name: a link put at the record is replaced, never written through.
static void write_record(const std::string &path, const BuildRecord &record) {
    replace_file_atomically(path, build_record_text(record), false);
}

int run_build_gate(int argc, char **argv) {
    (void)argc;
    unsetenv(kBuildGateMode.variable);
    char go = 0;
    ssize_t got;
    do
        got = read(kGateFd, &go, 1);
    while (got < 0 && errno == EINTR);
    // Without the word the supervisor is gone before it recorded us: nothing runs.
    if (got != 1)
        return 127;
    close(kGateFd);
    execv(argv[1], argv + 1);
    return 127;
}

ChildSpec build_supervisor_spec(const std::string &program, const std::string &record_path,
                                const std::vector<std::string> &script_argv, int lock_fd,
                                int log_fd) {
    std::vector<std::string> args = {record_path, program};
    args.insert(args.end(), script_argv.begin(), script_argv.end());
    ChildSpec launch = helper_spec(kBuildSupervisorMode, program, args);
    launch.stdout_fd = log_fd;
    launch.stderr_fd = log_fd;
    launch.keep_fds = {lock_fd};
    // Out of the launcher's group: a Ctrl+C there must not end it, and with it the lock.
    launch.new_process_group = true;
    return launch;
}

// Everything the script started: its group, and each descendant wherever it
// went (another group or session), since all that is left becomes ours.
static void signal_everything(int32_t script, int signal) {
    kill(-script, signal);
    for (int32_t pid : process_descendants(getpid()))
        kill(pid, signal);
}

// Reaps what has ended; true while any child is left.
static bool reap_children(int32_t script, int &script_status, bool &script_ended) {
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid == 0)
            return true;
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            return false; // none left
        if (pid == script) {
            script_status = status;
            script_ended = true;
        }
    }
}

static timespec timespec_of(uint64_t ms) {
    return {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
}

int run_build_supervisor(int argc, char **argv) {
    std::string record_path = argv[1];
    std::string own_program = argv[2];
    // The mode's mark was for us; the script gets the launcher's environment.
    unsetenv(kBuildSupervisorMode.variable);
    // A cancel (SIGUSR1, or SIGTERM from whoever ends us) and a child's end
    // are taken in our one wait below; none of them ends us unfinished.
    sigset_t requests;
    sigemptyset(&requests);
    for (int signal : {SIGCHLD, SIGUSR1, SIGTERM})
        sigaddset(&requests, signal);
    sigprocmask(SIG_BLOCK, &requests, nullptr);
    // What the script leaves when its parent ends becomes our child, so a
    // cancel reaches it even outside the script's group and session.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct flock mark = lock_byte(1);
    fcntl(kLockFd, F_SETLK, &mark);

    BuildRecord record;
    record.state = BuildRecord::State::Exited;
    record.exit_code = 127;
    // The disc is the script's last argument; the supervisor runs in the port directory.
    BuildStartNote start = note_build_start(".", argv[argc - 1]);
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        write_record(record_path, record);
        return 127;
    }
    ChildSpec launch = helper_spec(kBuildGateMode, own_program, {argv + 3, argv + argc});
    launch.stdout_fd = STDOUT_FILENO;
    launch.stderr_fd = STDERR_FILENO;
    launch.keep_fds = {gate[0]};
    // For the script alone: a Python step prints as it goes, not when it ends.
    launch.env_additions.push_back("PYTHONUNBUFFERED=1");
    launch.new_process_group = true;
    int32_t script = spawn_child(launch);
    close(gate[0]);
    if (script <= 0) {
        close(gate[1]);
        write_record(record_path, record);
        return 127;
    }
    // Recorded before it starts, so no moment passes in which it runs unnamed.
    BuildRecord running;
    running.state = BuildRecord::State::Running;
    running.pid = script;
    running.group = script;
    running.start = look_at_process(script).start;
    running.supervisor = getpid();
    running.supervisor_start = look_at_process(getpid()).start;
    running.started_ms = boot_clock_ms();
    write_record(record_path, running);
    char go = 1;
    ssize_t ignored = write(gate[1], &go, 1);
    (void)ignored;
    close(gate[1]);

    int status = 0;
    bool ended = false;
    bool cancelling = false, killed = false;
    uint64_t kill_at = 0;
    for (;;) {
        bool children = reap_children(script, status, ended);
        // A build that ends by itself leaves what it left; a cancel leaves nothing.
        if (ended && (!cancelling || !children))
            break;
        uint64_t now = boot_clock_ms();
        if (cancelling && now >= kill_at) {
            // Again at each wake: whatever was started meanwhile goes too.
            signal_everything(script, SIGKILL);
            killed = true;
        }
        siginfo_t info;
        int signal;
        if (cancelling) {
            timespec wait = timespec_of(killed ? kRekillMs : kill_at - now);
            signal = sigtimedwait(&requests, &info, &wait);
        } else {
            signal = sigwaitinfo(&requests, &info);
        }
        if ((signal == SIGUSR1 || signal == SIGTERM) && !cancelling) {
            cancelling = true;
            kill_at = boot_clock_ms() + kCancelKillMs;
            signal_everything(script, SIGTERM);
        }
    }

    record.cancelled = cancelling;
    if (WIFEXITED(status)) {
        record.exit_code = WEXITSTATUS(status);
        // Before the end is told, so whoever sees it finished also finds what it took.
        if (record.exit_code == 0 && !cancelling)
            record_finished_build(start);
        write_record(record_path, record);
        return record.exit_code;
    }
    int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    record.state = BuildRecord::State::Signalled;
    record.signal = signal;
    write_record(record_path, record);
    // Ended by the same signal, so our own parent sees what the script did;
    // without a core file, which was the script's to leave.
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    return 128 + signal;
}

BuildRecord read_build_record(const std::string &root_dir) {
    // A few lines: anything longer (a 2 GiB file put there) is not read at all.
    return parse_build_record(
        read_whole_file(root_path(root_dir, kBuildRecordName), kBuildRecordBytes));
}

BuildLook look_at_build(const std::string &root_dir) {
    BuildLook look;
    bool held = false;
    int fd = open_regular_file(root_path(root_dir, kBuildLockName), O_RDONLY, 0);
    if (fd >= 0) {
        held = build_lock_held(fd);
        if (held)
            look.supervisor = build_lock_supervisor(fd);
        close(fd);
    }
    look.record = read_build_record(root_dir);
    const BuildRecord &r = look.record;
    bool recorded = r.state == BuildRecord::State::Running;
    // A pid alone could be another process's by now: the start time tells.
    bool lives = recorded && (is_same_process(r.supervisor, r.supervisor_start) ||
                              is_same_process(r.pid, r.start));
    if (held || lives)
        look.state = BuildRunState::Running;
    else if (recorded)
        look.state = BuildRunState::Interrupted;
    return look;
}

bool build_interrupted(const std::string &root_dir) {
    return look_at_build(root_dir).state == BuildRunState::Interrupted;
}
