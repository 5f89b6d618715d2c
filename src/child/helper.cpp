#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child/child.h"

static constexpr size_t kPipeChunk = 16 * 1024;

ChildSpec helper_spec(const HelperMode &mode, const std::string &program,
                      const std::vector<std::string> &args) {
    ChildSpec launch;
    launch.program = program;
    launch.argv.push_back(mode.arg0);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env_additions.push_back(std::string(mode.variable) + "=1");
    return launch;
}

bool is_helper_mode(int argc, char **argv, const HelperMode &mode) {
    const char *marked = std::getenv(mode.variable);
    return argc >= 1 + mode.args && argv[0] && !std::strcmp(argv[0], mode.arg0) && marked &&
           !std::strcmp(marked, "1");
}

void name_helper_process(const HelperMode &mode) {
    prctl(PR_SET_NAME, mode.arg0);
}

bool start_answer_child(AnswerChild &child, const HelperMode &mode, const std::string &program,
                        const std::vector<std::string> &args) {
    int ends[2];
    if (program.empty() || pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // Only our end may be non-blocking; the child writes as a plain program does.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // A child held by a dead share keeps every descriptor it has, so it gets
    // none of ours or our caller's: a caller reading our output to its end
    // must see it end with us.
    ChildSpec launch = helper_spec(mode, program, args);
    launch.stdout_fd = ends[1];
    int32_t pid = spawn_child(launch);
    close(ends[1]);
    if (pid <= 0) {
        close(ends[0]);
        return false;
    }
    child.pid = pid;
    child.fd = ends[0];
    return true;
}

HelperStart start_helper(AnswerChild &child, const HelperMode &mode, const std::string &program,
                         const std::vector<std::string> &args,
                         const std::function<std::string()> &answer_here, bool here_on_failure) {
    if (!program.empty() && start_answer_child(child, mode, program, args))
        return HelperStart::Child;
    if (!program.empty() && !here_on_failure)
        return HelperStart::None;
    take_answer_bytes(child, answer_here());
    return HelperStart::Here;
}

void take_answer_bytes(AnswerChild &child, std::string_view bytes) {
    while (!bytes.empty()) {
        size_t end = bytes.find('\0');
        if (end == std::string_view::npos) {
            child.partial.append(bytes);
            return;
        }
        child.partial.append(bytes.substr(0, end));
        child.records.push_back(std::move(child.partial));
        child.partial.clear();
        bytes.remove_prefix(end + 1);
    }
}

bool poll_answer_child(AnswerChild &child) {
    bool finished = false;
    if (child.fd >= 0) {
        char chunk[kPipeChunk];
        for (;;) {
            ssize_t got = read(child.fd, chunk, sizeof chunk);
            if (got > 0) {
                take_answer_bytes(child, std::string_view(chunk, static_cast<size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The end of the pipe, or a pipe that cannot be read: what came is the answer.
            close(child.fd);
            child.fd = -1;
            finished = true;
            break;
        }
    }
    if (child.pid > 0 && poll_child(child.pid).ended)
        child.pid = -1;
    std::erase_if(child.abandoned,
                  [](const AbandonedChild &left) { return poll_child(left.pid).ended; });
    return finished;
}

void abandon_answer_child(AnswerChild &child) {
    if (child.fd >= 0) {
        close(child.fd);
        child.fd = -1;
    }
    if (child.pid > 0) {
        // A child held in a request of a dead file system dies of this only
        // once the request ends, so it is never waited for. Only a child not
        // reaped here is kept: a reaped one's id may soon name another child.
        end_child(child.pid, false, SIGKILL);
        if (!poll_child(child.pid).ended)
            child.abandoned.push_back({child.pid, std::move(child.request)});
        child.pid = -1;
    }
    child.request.clear();
    child.partial.clear();
    child.records.clear();
}

void stop_answer_child(AnswerChild &child) {
    abandon_answer_child(child);
    for (const AbandonedChild &left : child.abandoned)
        poll_child(left.pid);
    child.abandoned.clear();
}

bool answer_pending(const AnswerChild &child) {
    return child.fd >= 0;
}

bool answer_child_running(const AnswerChild &child) {
    return child.fd >= 0 || child.pid > 0;
}

void add_answer_record(std::string &out, std::string_view record) {
    out.append(record);
    out += '\0';
}

bool write_answer(std::string_view out) {
    // A reader that has gone away ends us by SIGPIPE or EPIPE; either way we are done.
    for (size_t done = 0; done < out.size();) {
        ssize_t wrote = write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

bool wait_for_answer(const AnswerChild &child, int32_t timeout_ms,
                     const std::function<void()> &poll_once) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        poll_once();
        if (!answer_pending(child))
            return true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd ready = {child.fd, POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left));
    }
}
