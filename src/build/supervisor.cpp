#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "build/build.h"
#include "child/child.h"
#include "data/data.h"

// The build's supervisor: our own executable in its build mode. It is handed
// the log's lock on descriptor 3 and the log itself as standard output and
// error; its arguments are the record's path and then the script's argument
// list, program first. It runs the script as the leader of a group of its
// own, so the signals of the launcher's terminal never reach it, holds the
// lock exactly as long as the script runs (the script never gets descriptor
// 3), records how it ended where every launcher can read it, and ends the
// way it ended.

static constexpr std::string_view kRunningWord = "running ";
static constexpr std::string_view kExitWord = "exit ";
static constexpr std::string_view kSignalWord = "signal ";

// Replaced by name: a link put at the record is replaced, never written through.
static void write_record(const std::string &path, const std::string &text) {
    replace_file_atomically(path, text, false);
}

ChildSpec build_supervisor_spec(const std::string &program, const std::string &record_path,
                                const std::vector<std::string> &script_argv, int lock_fd,
                                int log_fd) {
    std::vector<std::string> args = {record_path};
    args.insert(args.end(), script_argv.begin(), script_argv.end());
    ChildSpec launch = helper_spec(kBuildSupervisorMode, program, args);
    launch.stdout_fd = log_fd;
    launch.stderr_fd = log_fd;
    launch.keep_fds = {lock_fd};
    // Out of the launcher's group: a Ctrl+C there must not end it, and with it the lock.
    launch.new_process_group = true;
    return launch;
}

int run_build_supervisor(int argc, char **argv) {
    std::string record_path = argv[1];
    // The mode's mark was for us; the script gets the launcher's environment.
    unsetenv(kBuildSupervisorMode.variable);
    ChildSpec launch;
    launch.argv.assign(argv + 2, argv + argc);
    launch.stdout_fd = STDOUT_FILENO;
    launch.stderr_fd = STDERR_FILENO;
    // For the script alone: a Python step prints as it goes, not when it ends.
    launch.env_additions = {"PYTHONUNBUFFERED=1"};
    launch.new_process_group = true;
    // The disc is the script's last argument; the supervisor runs in the port directory.
    BuildStartNote start = note_build_start(".", argv[argc - 1]);
    int32_t pid = spawn_child(launch);
    if (pid <= 0) {
        write_record(record_path, std::string(kExitWord) + "127\n");
        return 127;
    }
    write_record(record_path, std::string(kRunningWord) + std::to_string(pid) + "\n");
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid || (!WIFEXITED(status) && !WIFSIGNALED(status))) {
        write_record(record_path, std::string(kExitWord) + "127\n");
        return 127;
    }
    if (WIFEXITED(status)) {
        // Before the end is told, so whoever sees it finished also finds what it took.
        if (WEXITSTATUS(status) == 0)
            record_finished_build(start);
        write_record(record_path,
                     std::string(kExitWord) + std::to_string(WEXITSTATUS(status)) + "\n");
        return WEXITSTATUS(status);
    }
    int signal = WTERMSIG(status);
    write_record(record_path, std::string(kSignalWord) + std::to_string(signal) + "\n");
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

BuildRecord parse_build_record(std::string_view text) {
    BuildRecord record;
    auto number = [](std::string_view digits, int32_t &out) {
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        out = std::atoi(std::string(digits).c_str());
        return true;
    };
    if (!text.ends_with('\n'))
        return record; // cut off, or never finished
    text.remove_suffix(1);
    if (text.starts_with(kRunningWord) && number(text.substr(kRunningWord.size()), record.pid))
        record.state = BuildRecord::State::Running;
    else if (text.starts_with(kExitWord) && number(text.substr(kExitWord.size()), record.exit_code))
        record.state = BuildRecord::State::Exited;
    else if (text.starts_with(kSignalWord) &&
             number(text.substr(kSignalWord.size()), record.signal))
        record.state = BuildRecord::State::Signalled;
    return record;
}
