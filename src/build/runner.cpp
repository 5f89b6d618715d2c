#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "build/build.h"
#include "data/data.h"

extern char **environ;

static constexpr const char *kLogName = "private/launcher-build.log";
static constexpr const char *kScriptName = "build_game.sh";
static constexpr const char *kStartingText = "Building... this can take a while.";
static constexpr const char *kCannotStartText = "Cannot start build_game.sh.";
static constexpr const char *kCompleteText = "Build complete. Press Play.";
static constexpr const char *kFailedText = "Build failed. Log: private/launcher-build.log";
static constexpr size_t kReadChunk = 64 * 1024;
// Per poll while the child runs, so a burst of output cannot stall a frame;
// far more than any build prints in one frame.
static constexpr int64_t kPollReadBudget = 16 * kReadChunk;

void append_log_bytes(std::deque<std::string> &lines, std::string &partial,
                      std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c == '\n' || c == '\r') {
            // Empty lines vanish, so CR LF ends one line only.
            if (!partial.empty())
                lines.push_back(std::move(partial));
            partial.clear();
        } else if (c == '\t') {
            partial.append(4, ' ');
        } else if (c >= 0x20 && c <= 0x7E) {
            partial += static_cast<char>(c);
        }
        // Only the start of a line is ever drawn; the rest would just hold memory.
        if (partial.size() > kLogLineBytes)
            partial.resize(kLogLineBytes);
    }
    while (lines.size() > kLogLineLimit)
        lines.pop_front();
}

// `path` as the launcher names it, for a child that runs elsewhere.
static std::string absolute_from(const std::string &cwd, const std::string &path) {
    if (path.empty() || path.starts_with('/'))
        return path;
    return cwd + "/" + path;
}

static void refuse_start(LauncherState &state) {
    state.build_pid = -1;
    state.status_text = kCannotStartText;
    state.status_color = kStatusError;
}

void start_build(LauncherState &state) {
    if (state.build_pid > 0 || state.disc_paths.empty())
        return;
    if (state.selected_disc < 0 ||
        static_cast<size_t>(state.selected_disc) >= state.disc_paths.size())
        return;

    state.log_lines.clear();
    state.log_partial.clear();
    state.log_offset = 0;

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

    // Stores the disc under "iso" and creates "private" for the log.
    save_launcher_settings(state);

    // Opened here, not by the child: a FIFO or device at the log would
    // otherwise hold the launcher inside posix_spawn.
    int log_fd = open_regular_file(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log_fd < 0) {
        refuse_start(state);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log first: had it landed on descriptor 0, opening stdin would close it.
    posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The script runs in the port directory, as if the launcher had been
    // started there; what it is handed still names the same files.
    bool started_elsewhere = state.root_dir != ".";
    bool ready = true;
    if (started_elsewhere) {
        std::error_code error;
        std::string cwd = std::filesystem::current_path(error).string();
        ready =
            !error && posix_spawn_file_actions_addchdir_np(&actions, state.root_dir.c_str()) == 0;
        script_path = absolute_from(cwd, script_path);
        disc_path = absolute_from(cwd, disc_path);
    }

    setenv("PYTHONUNBUFFERED", "1", 1);

    std::string env_program = "/usr/bin/env";
    std::string bash = "bash";
    char *argv[] = {env_program.data(), bash.data(), script_path.data(), disc_path.data(), nullptr};
    pid_t pid = -1;
    posix_spawnattr_t attr;
    ready = ready && init_child_spawnattr(attr);
    int error = ready ? posix_spawn(&pid, "/usr/bin/env", &actions, &attr, argv, environ) : -1;
    if (ready)
        posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(log_fd); // the child has its own copies

    if (error != 0 || pid <= 0) {
        refuse_start(state);
        return;
    }
    state.build_pid = static_cast<int32_t>(pid);
    state.status_text = kStartingText;
    state.status_color = kStatusNeutral;
}

// Takes in the log's new bytes; everything when `drain`, else one budget's worth.
static void read_log_tail(LauncherState &state, bool drain) {
    int fd = open(root_path(state.root_dir, kLogName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    off_t length = lseek(fd, 0, SEEK_END);
    if (length > state.log_offset) {
        int64_t target = length;
        if (!drain && target - state.log_offset > kPollReadBudget)
            target = state.log_offset + kPollReadBudget;
        std::string chunk(kReadChunk, '\0');
        while (state.log_offset < target) {
            size_t want =
                static_cast<size_t>(std::min<int64_t>(target - state.log_offset, kReadChunk));
            ssize_t got = pread(fd, chunk.data(), want, state.log_offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // The file shrank under us: what is missing is simply skipped.
                state.log_offset = target;
                break;
            }
            append_log_bytes(state.log_lines, state.log_partial,
                             std::string_view(chunk.data(), static_cast<size_t>(got)));
            state.log_offset += got;
        }
    }
    close(fd);
}

void poll_build(LauncherState &state) {
    if (state.build_pid <= 0)
        return;
    int status = 0;
    pid_t waited = waitpid(state.build_pid, &status, WNOHANG);
    // ECHILD: someone else reaped it (SIGCHLD ignored); it will never report.
    bool lost = waited < 0 && errno == ECHILD;
    bool ended = waited == state.build_pid || lost;

    // The wait comes first, so the poll that sees the end reads all the child wrote.
    read_log_tail(state, ended);

    if (!ended)
        return;
    state.build_pid = -1;
    if (!state.log_partial.empty()) {
        state.log_lines.push_back(std::move(state.log_partial));
        state.log_partial.clear();
        while (state.log_lines.size() > kLogLineLimit)
            state.log_lines.pop_front();
    }
    if (!lost && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        state.status_text = kCompleteText;
        state.status_color = kStatusSuccess;
        state.section = 0;
        state.selected_row = 0;
    } else {
        state.status_text = kFailedText;
        state.status_color = kStatusError;
    }
}
