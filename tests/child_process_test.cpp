// Starting children the one way the launcher does: what a child is handed,
// what it is not, and how its end is seen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child/child.h"
#include "support/test_support.h"

namespace {

// Until the child has ended, left unreaped for poll_child.
void wait_ended(int32_t pid) {
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

// Runs `script` under /bin/sh with its output in a file; gives that output.
std::string run_sh(const std::string &script, ChildSpec launch, const std::string &out_path,
                   ChildExit *exit = nullptr) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(out, 0);
    launch.argv.insert(launch.argv.begin(), {"/bin/sh", "-c", script, "sh"});
    if (launch.stdout_fd == 0)
        launch.stdout_fd = out;
    int32_t pid = spawn_child(launch);
    close(out);
    EXPECT_GT(pid, 0);
    if (pid <= 0)
        return {};
    wait_ended(pid);
    ChildExit ended = poll_child(pid);
    EXPECT_TRUE(ended.ended);
    if (exit)
        *exit = ended;
    return read_file(out_path);
}

// Catches an argument split or lost, an addition missing from the child or
// put into the launcher's own environment (where every later child would
// inherit it), a variable of ours not replaced, or the wrong directory.
TEST(ChildSpawn, ArgumentsEnvironmentAndDirectory) {
    TempDir dir;
    make_dirs(dir / "work");
    ASSERT_EQ(setenv("CHILD_TEST_REPLACED", "ours", 1), 0);
    unsetenv("CHILD_TEST_ADDED");

    ChildSpec launch;
    launch.argv = {"a b", "", "*", "$HOME"};
    launch.stdout_fd = 0; // the output file
    launch.env_additions = {"CHILD_TEST_ADDED=1", "CHILD_TEST_REPLACED=theirs"};
    launch.working_dir = dir / "work";
    std::string out = run_sh(R"(printf '[%s]' "$0" "$@"; echo
printf '%s\n' "$CHILD_TEST_ADDED" "$CHILD_TEST_REPLACED"
env | grep -c '^CHILD_TEST_REPLACED='
pwd -P)",
                             launch, dir / "out");
    char real[PATH_MAX];
    ASSERT_TRUE(realpath((dir / "work").c_str(), real));
    EXPECT_EQ(out, "[sh][a b][][*][$HOME]\n1\ntheirs\n1\n" + std::string(real) + "\n");

    EXPECT_EQ(std::getenv("CHILD_TEST_ADDED"), nullptr) << "the addition leaked into ours";
    EXPECT_STREQ(std::getenv("CHILD_TEST_REPLACED"), "ours");

    ChildSpec later;
    later.stdout_fd = 0;
    EXPECT_EQ(run_sh(R"(printf '%s|%s|' "${CHILD_TEST_ADDED-unset}" "$CHILD_TEST_REPLACED"; pwd)",
                     later, dir / "later"),
              "unset|ours|" + std::filesystem::current_path().string() + "\n")
        << "a later child saw an earlier child's environment or directory";
    unsetenv("CHILD_TEST_REPLACED");
}

// Catches a descriptor of ours (close-on-exec or not) reaching the child,
// standard input not at /dev/null, an output not where it was asked, and one
// descriptor handed over as 0-2 clobbered while another is placed.
TEST(ChildSpawn, OnlyTheDescriptorsHandedOver) {
    TempDir dir;
    int leaked = open((dir / "leak").c_str(), O_WRONLY | O_CREAT, 0644); // not close-on-exec
    ASSERT_GT(leaked, 2);
    int saved_out = dup(STDOUT_FILENO);
    int saved_err = dup(STDERR_FILENO);
    // Looked up by the shell's builtins alone: while a pipeline or a
    // redirection starts, the shell itself holds descriptors of its own.
    const std::string list =
        "n=0; while [ $n -lt 1024 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n + 1)); "
        "done; echo; readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2";

    ChildSpec launch;
    launch.stdout_fd = 0;
    launch.stderr_fd = leaked;
    std::string out = run_sh(list, launch, dir / "out");
    EXPECT_EQ(out, "0 1 2 \n/dev/null\n" + dir.path + "/out\n" + dir.path + "/leak\n");

    // An output not handed over is /dev/null; the report goes out on the other.
    ChildSpec no_err;
    no_err.stdout_fd = 0;
    EXPECT_EQ(run_sh("readlink /proc/$$/fd/2", no_err, dir / "err"), "/dev/null\n");
    int report = open((dir / "report").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(report, 0);
    ChildSpec no_out;
    no_out.argv = {"/bin/sh", "-c", "link=$(readlink /proc/$$/fd/1); echo \"$link\" >&2"};
    no_out.stderr_fd = report;
    int32_t pid = spawn_child(no_out);
    close(report);
    ASSERT_GT(pid, 0);
    wait_ended(pid);
    EXPECT_TRUE(poll_child(pid).succeeded);
    EXPECT_EQ(read_file(dir / "report"), "/dev/null\n");

    // Handed over from 1 and 2 swapped: each must land where it is asked.
    int to_err = open((dir / "to-err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int to_out = open((dir / "to-out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(dup2(to_err, STDOUT_FILENO), STDOUT_FILENO);
    ASSERT_EQ(dup2(to_out, STDERR_FILENO), STDERR_FILENO);
    ChildSpec swapped;
    swapped.argv = {"/bin/sh", "-c", "echo out; echo err >&2", "sh"};
    swapped.stdout_fd = STDERR_FILENO;
    swapped.stderr_fd = STDOUT_FILENO;
    pid = spawn_child(swapped);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    close(to_err);
    close(to_out);
    close(leaked);
    ASSERT_GT(pid, 0);
    wait_ended(pid);
    EXPECT_TRUE(poll_child(pid).succeeded);
    EXPECT_EQ(read_file(dir / "to-out"), "out\n");
    EXPECT_EQ(read_file(dir / "to-err"), "err\n");
}

// Catches exit codes misread, a signal taken for an exit, an end reported
// before it happened, and signals the launcher ignores or blocks staying
// ignored or blocked in the child.
TEST(ChildSpawn, ExitStatusesAndSignals) {
    TempDir dir;
    const struct {
        const char *script;
        bool succeeded;
        int32_t exit_code, signal;
    } cases[] = {
        {"exit 0", true, 0, 0},
        {"exit 13", false, 13, 0},
        {"exit 31", false, 31, 0},
        {"exit 127", false, 127, 0},
        {"exit 255", false, 255, 0},
        {"kill -s TERM $$", false, -1, SIGTERM},
        {"kill -s KILL $$", false, -1, SIGKILL},
        {"kill -s PIPE $$", false, -1, SIGPIPE}, // ignored by us
        {"kill -s INT $$", false, -1, SIGINT},   // ignored by us
        {"kill -s XFSZ $$", false, -1, SIGXFSZ}, // ignored by us
        {"kill -s HUP $$", false, -1, SIGHUP},   // blocked by us
    };
    struct sigaction ignore {
    }, old_pipe{}, old_int{}, old_xfsz{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGXFSZ, &ignore, &old_xfsz);
    sigset_t hup, old_mask;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, &old_mask);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        ChildSpec launch;
        launch.argv = {"/bin/sh", "-c", c.script};
        int32_t pid = spawn_child(launch);
        ASSERT_GT(pid, 0);
        wait_ended(pid);
        ChildExit exit = poll_child(pid);
        EXPECT_TRUE(exit.ended);
        EXPECT_EQ(exit.succeeded, c.succeeded);
        EXPECT_EQ(exit.exit_code, c.exit_code);
        EXPECT_EQ(exit.signal, c.signal);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);

    // A running child has not ended; one reaped elsewhere has, and failed.
    ChildSpec sleeper;
    sleeper.argv = {"sleep", "30"};
    sleeper.search_path = true;
    int32_t pid = spawn_child(sleeper);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(poll_child(pid).ended);
    ASSERT_TRUE(end_child(pid, false, SIGKILL));
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    ChildExit lost = poll_child(pid);
    EXPECT_TRUE(lost.ended);
    EXPECT_FALSE(lost.succeeded);
}

// Catches a child that cannot start reported as started (and later as a
// failed build rather than a refused one).
TEST(ChildSpawn, ChildThatCannotStart) {
    TempDir dir;
    write_file(dir / "not-executable", "#!/bin/sh\n");
    const struct {
        const char *name;
        std::vector<std::string> argv;
        bool search_path;
        std::string working_dir;
    } cases[] = {
        {"missing program", {"/nonexistent/program"}, false, ""},
        {"not in PATH", {"no-such-program-anywhere"}, true, ""},
        {"not executable", {dir / "not-executable"}, false, ""},
        {"missing directory", {"/bin/true"}, false, dir / "gone"},
        {"no arguments", {}, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChildSpec launch;
        launch.argv = c.argv;
        launch.search_path = c.search_path;
        launch.working_dir = c.working_dir;
        EXPECT_EQ(spawn_child(launch), -1);
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a failed start left a child behind";
}

// Catches a child left in our process group (the terminal's Ctrl+C would
// reach it) and a group signal that misses a grandchild.
TEST(ChildSpawn, ProcessGroupOfItsOwn) {
    TempDir dir;
    for (bool own_group : {false, true}) {
        SCOPED_TRACE(own_group ? "own group" : "our group");
        ChildSpec launch;
        launch.argv = {"/bin/sh", "-c", "sleep 30 & echo $!; wait"};
        int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        launch.stdout_fd = out;
        launch.new_process_group = own_group;
        int32_t pid = spawn_child(launch);
        close(out);
        ASSERT_GT(pid, 0);
        // The shell has started its grandchild once it has said which.
        std::string said;
        for (int i = 0; i < 500 && said.find('\n') == std::string::npos; ++i) {
            usleep(10000);
            said = read_file(dir / "out");
        }
        ASSERT_NE(said.find('\n'), std::string::npos);
        pid_t grandchild = std::atoi(said.c_str());
        EXPECT_EQ(getpgid(pid), own_group ? pid : getpgrp());
        EXPECT_EQ(getpgid(grandchild), getpgid(pid));
        if (!own_group) {
            kill(grandchild, SIGKILL);
            end_child(pid, false, SIGKILL);
            wait_ended(pid);
            EXPECT_EQ(poll_child(pid).signal, SIGKILL);
            continue;
        }
        ASSERT_TRUE(end_child(pid, true, SIGTERM));
        wait_ended(pid);
        EXPECT_EQ(poll_child(pid).signal, SIGTERM);
        // The grandchild is not ours to reap: it is gone once no process of the group is left.
        bool group_gone = false;
        for (int i = 0; i < 500 && !group_gone; ++i) {
            group_gone = kill(-pid, 0) != 0;
            if (!group_gone)
                usleep(10000);
        }
        EXPECT_TRUE(group_gone) << "the grandchild outlived the group's signal";
    }
}

// A helper child answering in records: read in pieces without waiting, its
// end seen, and one that never answers stopped at once.
TEST(AnswerChild, RecordsAcrossPollsAndAChildThatNeverAnswers) {
    // /bin/sh stands in for our own program: argv[0] is the mode's, and the
    // mode's variable is set for it alone.
    const HelperMode mode = {"sh", "CHILD_TEST_HELPER"};
    unsetenv("CHILD_TEST_HELPER");
    AnswerChild answering;
    ASSERT_TRUE(start_answer_child(
        answering, mode, "/bin/sh",
        {"-c", R"(printf 'one\0t'; sleep 0.2; printf 'wo\0%s\0' "$CHILD_TEST_HELPER"; echo cut)"}));
    EXPECT_TRUE(answer_pending(answering));
    EXPECT_EQ(std::getenv("CHILD_TEST_HELPER"), nullptr);
    bool finished = false;
    int polls = 0;
    for (; polls < 1000 && !finished; ++polls) {
        finished = poll_answer_child(answering);
        if (!finished)
            usleep(5000);
    }
    ASSERT_TRUE(finished);
    EXPECT_GT(polls, 1) << "the first poll waited for the whole answer";
    EXPECT_EQ(answering.records, (std::vector<std::string>{"one", "two", "1"}));
    EXPECT_EQ(answering.partial, "cut\n");
    EXPECT_FALSE(answer_pending(answering));
    for (int i = 0; i < 1000 && answer_child_running(answering); ++i) {
        poll_answer_child(answering);
        usleep(5000);
    }
    EXPECT_FALSE(answer_child_running(answering)) << "the ended child was never reaped";

    AnswerChild silent;
    ASSERT_TRUE(start_answer_child(silent, mode, "/bin/sh", {"-c", "exec sleep 30"}));
    int32_t pid = silent.pid;
    EXPECT_FALSE(poll_answer_child(silent));
    EXPECT_TRUE(silent.records.empty());
    stop_answer_child(silent);
    EXPECT_FALSE(answer_child_running(silent));
    // The stop reaps a child its kill has already ended; one still dying is
    // left for a later poll. Either way it ended at once, of SIGKILL.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
        EXPECT_EQ(poll_child(pid).signal, SIGKILL);
    } else {
        EXPECT_EQ(errno, ECHILD) << "neither reaped nor left to reap";
    }

    AnswerChild none;
    EXPECT_FALSE(start_answer_child(none, mode, "/nonexistent/program", {}));
    EXPECT_FALSE(answer_child_running(none));
}

TEST(AnswerChild, HelperModeNeedsBothMarks) {
    const HelperMode mode = {"keslun-test-helper", "CHILD_TEST_MODE"};
    char helper[] = "keslun-test-helper";
    char other[] = "launcher";
    char *as_helper[] = {helper, nullptr};
    char *as_other[] = {other, nullptr};
    const struct {
        const char *variable; // null: unset
        char **argv;
        bool want;
    } cases[] = {
        {"1", as_helper, true}, {nullptr, as_helper, false}, {"0", as_helper, false},
        {"", as_helper, false}, {"1", as_other, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.argv[0]) + " " + (c.variable ? c.variable : "(unset)"));
        if (c.variable)
            setenv("CHILD_TEST_MODE", c.variable, 1);
        else
            unsetenv("CHILD_TEST_MODE");
        EXPECT_EQ(is_helper_mode(1, c.argv, mode), c.want);
    }
    unsetenv("CHILD_TEST_MODE");
}

} // namespace
