// Child processes: one way to start a program (its argument list, the
// launcher's environment plus additions, the descriptors it gets, its
// working directory and process group), to see its end without waiting and
// to signal it; and helper modes of the launcher's own program that answer
// in NUL-ended records on a pipe the launcher never waits on: started, read,
// waited for with a bound, killed at once and reaped later, or answered in
// the launcher's own process where no child can be had.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What a child is started with. It always gets /dev/null as standard input,
// no descriptor of ours beyond 0-2 but `keep_fds`, and the default action of
// every signal.
struct ChildSpec {
    std::vector<std::string> argv;          // argv[0] included
    std::string program;                    // what is run; empty: argv[0]
    bool search_path = false;               // a program without a slash is looked up in PATH
    std::vector<std::string> env_additions; // "NAME=value", over any NAME of ours
    int stdout_fd = -1;                     // -1: /dev/null
    int stderr_fd = -1;                     // -1: /dev/null
    std::vector<int> keep_fds;              // handed over as 3, 4, ... in this order
    std::string working_dir;                // empty: ours
    bool new_process_group = false;         // the child leads a group of its own
};

// How a child ended, once it has.
struct ChildExit {
    bool ended = false;
    bool succeeded = false; // exited normally with code 0
    int32_t exit_code = -1; // when it exited normally
    int32_t signal = 0;     // when a signal ended it
};

// A helper mode of our own program: started with `arg0` as argv[0] and
// `variable`=1 in its environment alone; a normal start never has both.
// Each subsystem declares its modes; app/startup.cpp dispatches on them all.
struct HelperMode {
    const char *arg0;
    const char *variable;
    int args = 0; // arguments it needs after argv[0]
};

// A child killed for an answer no longer wanted, until it is reaped, with what it was asked.
struct AbandonedChild {
    int32_t pid;
    std::string request;
};

// A helper child answering on its standard output, read without waiting.
struct AnswerChild {
    int32_t pid = -1;                 // the child until it is reaped
    int fd = -1;                      // read end of its pipe until the answer is in
    std::string request;              // what the child was asked, where its caller tells
    std::string partial;              // bytes of a record still arriving
    std::vector<std::string> records; // records complete so far
    // Children of answers no longer wanted: killed, and reaped whenever they end. One held in
    // a request of a dead share lives on until that request ends.
    std::vector<AbandonedChild> abandoned;
};

// How a helper's answer is to come: from a child, already taken here, or not at all.
enum class HelperStart { Child, Here, None };

// child.cpp
int32_t spawn_child(const ChildSpec &launch); // pid, or -1 when it could not start
// The environment a child gets: ours, with `additions` over it.
std::vector<std::string> child_environment(const std::vector<std::string> &additions);
ChildExit poll_child(int32_t pid); // reaps with WNOHANG; a child reaped elsewhere ended, failed
// Sends `signal` to the child, or to its whole group; never waits. False when none was sent.
bool end_child(int32_t pid, bool group, int signal);
// What /proc says of a process: whether it runs (a zombie does not), and when
// it started, in clock ticks since boot, which tells it from a later process
// given the same pid. Without /proc only a signal can tell it is there; start 0.
struct ProcessLook {
    bool alive = false;
    uint64_t start = 0;
};
ProcessLook look_at_process(int32_t pid);
// `pid` runs and is the process that started at `start` (when both starts are known).
bool is_same_process(int32_t pid, uint64_t start);
std::vector<int32_t> process_descendants(int32_t pid); // from /proc; none without it
uint64_t boot_clock_ms(); // since boot, the same in every process, never set back

// Sends `signal` to every child a thread other than the main one started (SDL's
// desktop dialog); our own children all come from the main thread. How many it reached.
int end_thread_children(int signal);

// helper.cpp
// What starts `program` in `mode`, with `args` after argv[0].
ChildSpec helper_spec(const HelperMode &mode, const std::string &program,
                      const std::vector<std::string> &args);
// This process is one: argv[0] and the variable say so, with the arguments the mode needs.
bool is_helper_mode(int argc, char **argv, const HelperMode &mode);
// In the helper: its name in ps and top becomes `arg0` (cut to the 15 bytes a name holds),
// not the file's name, which for /proc/self/exe is "exe".
void name_helper_process(const HelperMode &mode);
// Starts the helper with its standard output a pipe whose end is ours; false when none started.
bool start_answer_child(AnswerChild &child, const HelperMode &mode, const std::string &program,
                        const std::vector<std::string> &args);
// The same, answered in this process by `answer_here` (the bytes the child would write) where
// no child can answer: without a program, or, with `here_on_failure`, when the start failed.
// Here: the records are in for the caller to take at once.
HelperStart start_helper(AnswerChild &child, const HelperMode &mode, const std::string &program,
                         const std::vector<std::string> &args,
                         const std::function<std::string()> &answer_here, bool here_on_failure);
// Reads what has come and reaps an ended child, and the abandoned ones that have ended;
// true on the poll that sees the answer's end.
bool poll_answer_child(AnswerChild &child);
void take_answer_bytes(AnswerChild &child, std::string_view bytes); // NUL-ended records
// Kill now, reap later: closes the pipe, drops what came and kills the child, never waiting for
// it (it may be held in a request of a dead share until that ends); polls reap it. An unreaped
// child is kept in `abandoned` with its request.
void abandon_answer_child(AnswerChild &child);
// At exit: abandons the child and reaps what has ended, waiting for none.
void stop_answer_child(AnswerChild &child);
bool answer_pending(const AnswerChild &child);       // the answer has not all arrived
bool answer_child_running(const AnswerChild &child); // still needs polling: pipe or child
// Calls `poll_once` until the answer is no longer pending, sleeping in poll() on the child's pipe
// between calls, for up to `timeout_ms`; false when time ran out.
bool wait_for_answer(const AnswerChild &child, int32_t timeout_ms,
                     const std::function<void()> &poll_once);
// In the helper: `record` and its NUL, added to `out`; then all of `out` on standard output.
void add_answer_record(std::string &out, std::string_view record);
bool write_answer(std::string_view out); // false when the reader went away
