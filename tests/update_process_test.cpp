// The curl child of the release check, played by a stand-in script first on PATH.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/state.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"
#include "update/update.h"

namespace {

std::string tag_address(const std::string &version) {
    return std::string(release_base_url()) + "/releases/tag/v" + version;
}

class UpdateChildTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *path = std::getenv("PATH");
        had_path_ = path != nullptr;
        saved_path_ = path ? path : "";
        state_.root_dir = root_.path;
        state_.update.installed_version = "1.2.3";
    }
    void TearDown() override {
        if (had_path_)
            setenv("PATH", saved_path_.c_str(), 1);
        else
            unsetenv("PATH");
    }

    // A curl that records its arguments and descriptors, prints `address`
    // without a line end and ends with `tail` (an exit or a kill).
    void install_curl(const std::string &address, const std::string &tail) {
        std::string record = bin_ / "record.txt";
        make_executable(
            bin_ / "curl",
            "#!/bin/sh\n"
            // argv[0] does not survive the #! hop; $0 is the PATH hit.
            "for a in \"$(basename \"$0\")\" \"$@\"; do printf '[%s]\\n' \"$a\"; done"
            " > '" +
                record +
                "'\n"
                "if [ -z \"$(head -c 1)\" ]; then echo stdin-eof; else echo stdin-data; fi"
                " >> '" +
                record +
                "'\n"
                "for fd in 0 2; do"
                " flags=$(grep '^flags:' /proc/$$/fdinfo/$fd | tr -dc 0-7);"
                " echo \"fd$fd=$(readlink /proc/$$/fd/$fd) access=$((0$flags & 3))\"; done"
                " >> '" +
                record +
                "'\n"
                "printf '%s' '" +
                address + "'\n" + tail + "\n");
        setenv("PATH", (bin_.path + ":" + saved_path_).c_str(), 1);
    }

    std::string recorded_path() const { return bin_ / "record.txt"; }
    std::string recorded() const { return read_file(recorded_path()); }

    // Polls like the loop does until the child has been reaped, a few seconds at most.
    bool poll_until_done() {
        const timespec pause = {0, 5 * 1000 * 1000};
        for (int i = 0; i < 1000 && state_.update.pid > 0; ++i) {
            poll_update_check(state_);
            if (state_.update.pid > 0)
                nanosleep(&pause, nullptr);
        }
        return state_.update.pid == -1;
    }

    TempDir root_;
    TempDir bin_;
    LauncherState state_;
    bool had_path_ = false;
    std::string saved_path_;
};

// Catches a wrong command line, a child that inherits the launcher's
// stdin/stderr or gets them with the wrong access (0 read-only, 2
// write-only), and news that is not picked up after a clean exit.
TEST_F(UpdateChildTest, NewerReleaseIsAnnouncedAfterCleanExit) {
    install_curl(tag_address("1.2.4"), "exit 0");
    {
        StdinFrom launcher_stdin("the launcher's own input\n");
        start_update_check(state_);
    }
    ASSERT_GT(state_.update.pid, 0);
    ASSERT_TRUE(poll_until_done());

    std::string expected_args = "[curl]\n[-fsIL]\n[--max-time]\n[10]\n[-o]\n[/dev/null]\n[-w]\n"
                                "[%{url_effective}]\n[" +
                                std::string(release_base_url()) + "/releases/latest]\n";
    EXPECT_EQ(recorded(),
              expected_args + "stdin-eof\nfd0=/dev/null access=0\nfd2=/dev/null access=1\n");
    EXPECT_EQ(read_file(root_ / "private/launcher-update.txt"), tag_address("1.2.4"));
    EXPECT_EQ(state_.update.newer_version, "1.2.4");
    EXPECT_EQ(state_.update.release_page_url, tag_address("1.2.4"));
}

// Catches acting on the file when curl failed or died before it finished.
TEST_F(UpdateChildTest, NoNewsUnlessCurlSucceeded) {
    struct Case {
        const char *name;
        const char *tail;
    } cases[] = {
        {"http error", "exit 22"},
        {"killed by a signal", "kill -9 $$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        install_curl(tag_address("9.0.0"), c.tail);
        start_update_check(state_);
        ASSERT_GT(state_.update.pid, 0);
        ASSERT_TRUE(poll_until_done());
        EXPECT_EQ(read_file(root_ / "private/launcher-update.txt"), tag_address("9.0.0"));
        EXPECT_EQ(state_.update.newer_version, "");
        EXPECT_EQ(state_.update.release_page_url, "");
    }
}

// Catches a check that hangs or announces something when curl is not installed.
TEST_F(UpdateChildTest, MissingCurlEndsTheCheck) {
    setenv("PATH", bin_.path.c_str(), 1); // an empty directory
    start_update_check(state_);
    EXPECT_TRUE(poll_until_done());
    EXPECT_EQ(state_.update.newer_version, "");
}

// Catches a result file that is appended to or keeps an old tail: a stale,
// longer address would otherwise turn an older release into a newer one.
TEST_F(UpdateChildTest, ResultFileIsTruncatedAndCreatedWithMode0644) {
    write_file(root_ / "private/launcher-update.txt", tag_address("1.0.099999"));
    install_curl(tag_address("1.0.0"), "exit 0");
    start_update_check(state_);
    ASSERT_TRUE(poll_until_done());
    EXPECT_EQ(read_file(root_ / "private/launcher-update.txt"), tag_address("1.0.0"));
    EXPECT_EQ(state_.update.newer_version, "");

    // A fresh file, with no umask to hide the requested mode.
    TempDir other;
    state_.root_dir = other.path + "/nested/root";
    mode_t old_mask = umask(0);
    start_update_check(state_);
    umask(old_mask);
    ASSERT_TRUE(poll_until_done());
    struct stat st {};
    ASSERT_EQ(stat((state_.root_dir + "/private/launcher-update.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Catches a result file opened by the child: a FIFO there held the launcher
// inside posix_spawnp for good; and a link followed, which made every start
// overwrite the file it pointed to. A FIFO or folder means no check; a link
// is replaced by a file of the launcher's own.
TEST_F(UpdateChildTest, ResultFileThatIsNoRegularFileMeansNoCheck) {
    install_curl(tag_address("1.2.4"), "exit 0");
    for (const FileInPlace &c : kFilesInPlace) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root_ / "private");
        std::remove(recorded_path().c_str());
        std::string result = root_ / "private/launcher-update.txt";
        make_dirs(root_ / "private");
        c.place(result);
        state_.update.newer_version.clear();
        start_update_check(state_);
        if (!c.link) {
            EXPECT_EQ(state_.update.pid, -1);
            EXPECT_FALSE(path_exists(recorded_path())) << "curl must not run";
            continue;
        }
        ASSERT_GT(state_.update.pid, 0);
        ASSERT_TRUE(poll_until_done());
        struct stat st {};
        EXPECT_TRUE(lstat(result.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(result), tag_address("1.2.4"));
        if (c.regular) {
            EXPECT_EQ(read_file(result + ".real"), "old\n");
        }
        EXPECT_EQ(state_.update.newer_version, "1.2.4");
    }
}

// Catches curl inheriting the launcher's ignored SIGXFSZ.
TEST_F(UpdateChildTest, CurlGetsTheDefaultFileSizeSignal) {
    install_curl(tag_address("1.2.4"), "exit 0");
    std::string probe = bin_ / "probe.txt";
    std::string curl = read_file(bin_ / "curl");
    make_executable(bin_ / "curl", "#!/bin/sh\n(ulimit -f 1; head -c 4096 /dev/zero > '" +
                                       bin_ / "big" + "'); echo \"head=$?\" > '" + probe + "'\n" +
                                       curl.substr(curl.find('\n') + 1));
    auto old = signal(SIGXFSZ, SIG_IGN);
    start_update_check(state_);
    signal(SIGXFSZ, old);
    ASSERT_GT(state_.update.pid, 0);
    ASSERT_TRUE(poll_until_done());
    EXPECT_EQ(read_file(probe), "head=" + std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(state_.update.newer_version, "1.2.4");
}

// Catches a check that never ends when the launcher's parent ignores
// SIGCHLD, so the child is reaped by the system and waitpid says ECHILD.
TEST_F(UpdateChildTest, IgnoredSigchldEndsTheCheckWithoutNews) {
    install_curl(tag_address("9.0.0"), "exit 0");
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGCHLD, &ignore, &old);
    start_update_check(state_);
    bool pid_started = state_.update.pid > 0;
    bool done = poll_until_done();
    sigaction(SIGCHLD, &old, nullptr);
    ASSERT_TRUE(pid_started);
    EXPECT_TRUE(done);
    EXPECT_EQ(state_.update.newer_version, "");
}

// Catches a poll that touches a check that never started; with pid 0 a
// wait would look for any child and, finding none, mark the check ended.
TEST_F(UpdateChildTest, PollWithoutChildChangesNothing) {
    for (int32_t pid : {-1, 0}) {
        SCOPED_TRACE(pid);
        state_.update.pid = pid;
        poll_update_check(state_);
        EXPECT_EQ(state_.update.pid, pid);
        EXPECT_EQ(state_.update.newer_version, "");
        EXPECT_FALSE(path_exists(root_ / "private"));
    }
}

} // namespace
