// The build's supervisor and the cancel: what holds the lock and for how
// long, how every launcher learns the build's end, and a cancel's two
// presses and two signals on the loop's clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "menu/menu.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

// A port directory with build_game.sh and a disc, for a launcher of our own program.
struct Port {
    TempDir dir;
    LauncherState state;
    explicit Port(const std::string &script) {
        make_dirs(dir / "private");
        write_file(dir / "build_game.sh", script);
        state.root_dir = dir.path;
        state.own_executable = LAUNCHER_BINARY;
        state.disc_paths = {"/no/such/disc.iso"};
        state.section = Build;
        state.selected_row = 2;
    }
    // Another launcher of the same port directory.
    void another(LauncherState &other) const {
        other.root_dir = dir.path;
        other.disc_paths = {"/another/disc.iso"};
        other.section = Build;
    }
    // Scripts that hold on wait for this file, giving up after thirty seconds.
    std::string hold() const {
        return "for i in $(seq 1500); do [ -e '" + dir / "go" + "' ] && break; sleep 0.02; done\n";
    }
    void release() const { write_file(dir / "go", ""); }
    std::string log() const { return read_file(dir / "private/launcher-build.log"); }
    std::string record() const { return read_file(dir / "private/launcher-build.status"); }
};

// Polls our build until `done` holds or it ends, within about ten seconds.
template <class Pred> bool poll_until(LauncherState &state, Pred done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        poll_build(state);
        usleep(5000);
    }
    return done();
}

bool file_appears(const std::string &path) {
    for (int i = 0; i < 2000 && !path_exists(path); ++i)
        usleep(5000);
    return path_exists(path);
}

// Gone, or a zombie waiting for whoever inherited it.
bool process_gone(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z"))
            return true;
        usleep(10000);
    }
    return false;
}

pid_t pid_in(const std::string &path) {
    return static_cast<pid_t>(std::atoi(read_file(path).c_str()));
}

TEST(BuildRecord, ParsesOnlyWhatASupervisorWrites) {
    using State = BuildRecord::State;
    const char *const running = "running\n"
                                "script 4242 4242 991\n"
                                "supervisor 4241 990\n"
                                "started 5000\n";
    const struct {
        const char *text;
        State state;
        int32_t pid, exit_code, signal;
        bool cancelled;
    } cases[] = {
        {running, State::Running, 4242, -1, 0, false},
        {"exit 0\n", State::Exited, -1, 0, 0, false},
        {"exit 13\n", State::Exited, -1, 13, 0, false},
        {"signal 15\ncancelled\n", State::Signalled, -1, -1, 15, true},
        {"exit 0\nword of a later launcher 1 2\n", State::Exited, -1, 0, 0, false},
        {"", State::None, -1, -1, 0, false},
        {"exit 0", State::None, -1, -1, 0, false}, // cut off before its end
        {"exit \n", State::None, -1, -1, 0, false},
        {"exit -1\n", State::None, -1, -1, 0, false},
        {"exit 1 2\n", State::None, -1, -1, 0, false},
        {"running 4242\n", State::None, -1, -1, 0, false},
        {"running\nscript 99999999999 1 1\n", State::None, -1, -1, 0, false},
        {"running\nscript 4242 4242\n", State::None, -1, -1, 0, false},
        {"finished\n", State::None, -1, -1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        BuildRecord record = parse_build_record(c.text);
        EXPECT_EQ(record.state, c.state);
        if (c.state == State::None)
            continue;
        EXPECT_EQ(record.pid, c.pid);
        EXPECT_EQ(record.exit_code, c.exit_code);
        EXPECT_EQ(record.signal, c.signal);
        EXPECT_EQ(record.cancelled, c.cancelled);
    }
    BuildRecord record = parse_build_record(running);
    EXPECT_EQ(record.group, 4242);
    EXPECT_EQ(record.start, 991u);
    EXPECT_EQ(record.supervisor, 4241);
    EXPECT_EQ(record.supervisor_start, 990u);
    EXPECT_EQ(record.started_ms, 5000u);
    EXPECT_EQ(build_record_text(record), running);
}

// The record describes the build that is present: only a success replaces it; a failure
// whose log says the disk was full says so.
TEST(BuildSupervisor, OnlyASuccessfulBuildWritesTheLastBuildRecordAndAFullDiskIsNamed) {
    Port port("head -c 3000000 /dev/zero > private/made\n"
              "[ -e private/fail ] && exit 3\n"
              "exit 0\n");
    write_file(port.dir / "package.json", "{\"version\": \"1.4.0\"}");
    // A link at the record is replaced, never written through.
    write_file(port.dir / "elsewhere.json", "{\"mine\": true}");
    ASSERT_EQ(symlink((port.dir / "elsewhere.json").c_str(),
                      (port.dir / "private/launcher-last-build.json").c_str()),
              0);
    write_file(port.dir / "disc.iso", std::string(4096, 'x'));
    port.state.disc_paths = {port.dir / "disc.iso"};
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0) << port.state.status.text;
    ASSERT_TRUE(poll_until_done(port.state));
    std::string text = read_file(port.dir / "private/launcher-last-build.json");
    LastBuild build = parse_last_build(text);
    EXPECT_NE(text.find("\"mine\": true"), std::string::npos) << "a member of its own was lost";
    EXPECT_EQ(build.port_version, "1.4.0");
    EXPECT_EQ(build.script_hash, script_hash(port.dir.path));
    EXPECT_EQ(build.image_path, port.dir / "disc.iso");
    EXPECT_EQ(build.image_size, 4096);
    EXPECT_EQ(build.seconds, 0);
    EXPECT_GE(build.space_grown, 0);
    EXPECT_EQ(read_file(port.dir / "elsewhere.json"), "{\"mine\": true}");
    struct stat record {};
    ASSERT_EQ(lstat((port.dir / "private/launcher-last-build.json").c_str(), &record), 0);
    EXPECT_TRUE(S_ISREG(record.st_mode));

    write_file(port.dir / "private/fail", "");
    write_file(port.dir / "package.json", "{\"version\": \"2.0.0\"}");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0) << port.state.status.text;
    ASSERT_TRUE(poll_until_done(port.state));
    EXPECT_EQ(port.state.status.text, "Build failed. Log: private/launcher-build.log");
    EXPECT_EQ(read_file(port.dir / "private/launcher-last-build.json"), text);

    // A write that found the disk full is named as such.
    write_file(port.dir / "build_game.sh",
               "echo \"cp: error writing 'game.bin': No space left on device\" >&2\nexit 1\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0) << port.state.status.text;
    ASSERT_TRUE(poll_until_done(port.state));
    EXPECT_EQ(port.state.status.text,
              "Build failed: the disk is full. Log: private/launcher-build.log");
}

// Catches the lock living on the script's output: a script that leaves
// `sleep 40 &` behind kept every launcher on "Building..." for 40 s after it
// succeeded, and Play refused.
TEST(BuildSupervisor, ABackgroundChildOfTheScriptDoesNotHoldTheBuild) {
    Port port("echo started\n"
              "mkdir -p private/setup-1\n"
              "echo '\"built-unverified\"' > private/setup-1/build-receipt.json\n"
              "sleep 40 & echo $! > private/left\n"
              "echo done\n");
    LauncherState watcher;
    port.another(watcher);
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0) << port.state.status.text;
    ASSERT_TRUE(file_appears(port.dir / "private/left"));
    pid_t left = pid_in(port.dir / "private/left");
    ASSERT_TRUE(poll_until_done(port.state, 5.0)) << "the background sleep held our build";
    EXPECT_EQ(port.state.status.text, "Build complete. Press Play.");
    poll_build(watcher);
    EXPECT_FALSE(build_running(watcher)) << "another launcher still sees the build running";
    EXPECT_EQ(kill(left, 0), 0) << "the sleep must still run for this test to mean anything";
    for (LauncherState *s : {&port.state, &watcher}) {
        s->section = Build;
        build_present_now(*s); // our launcher looks in a child: its answer is let come
        ASSERT_TRUE(wait_for_build_check(*s, 10000));
        EXPECT_EQ(activate_row(*s, RowKind::Play, true, 1), 0) << "Play refused";
    }
    EXPECT_EQ(port.record(), "exit 0\n");
    kill(left, SIGKILL);
}

// Catches the lock dropped with the script's own output: a script that
// sends its output elsewhere let a second launcher start a second,
// overlapping build and empty the log.
TEST(BuildSupervisor, AScriptThatRedirectsItsOutputKeepsTheLock) {
    Port port("");
    write_file(port.dir / "build_game.sh", "echo before\n"
                                           "exec >private/own.log 2>&1\n"
                                           "echo run >> private/starts\n" +
                                               port.hold() + "echo after\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0);
    ASSERT_TRUE(file_appears(port.dir / "private/starts"));
    LauncherState second;
    port.another(second);
    start_build(second);
    EXPECT_EQ(second.build.pid, -1) << "a second build was started";
    EXPECT_TRUE(second.build.other_running);
    port.release();
    ASSERT_TRUE(poll_until_done(port.state));
    EXPECT_EQ(read_file(port.dir / "private/starts"), "run\n");
    EXPECT_EQ(port.log(), "before\n") << "the log was emptied by a second start";
    EXPECT_EQ(read_file(port.dir / "private/own.log"), "after\n");
    poll_build(second);
    EXPECT_FALSE(build_running(second));
    EXPECT_EQ(second.status.text, "Build complete. Press Play.");
}

// Catches a cancel that needs no second press, a second press honoured after
// its time, an armed cancel that never disarms, a SIGTERM that misses a
// grandchild, no SIGKILL for a script that outlives SIGTERM, a cancelled
// build reported by its exit code, and a log removed by the cancel. The
// supervisor keeps the kill's time, so the loop is not woken for it.
TEST(BuildCancel, TwoPressesThenTermThenKillOnTheLoopsClock) {
    const struct {
        const char *name;
        const char *on_term;
        bool needs_kill;
        const char *record;
    } cases[] = {
        {"a script that outlives SIGTERM", "echo got TERM", true, "signal 9\ncancelled\n"},
        {"a script that ends well on SIGTERM", "echo got TERM; exit 0", false,
         "exit 0\ncancelled\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Port port(std::string("trap '") + c.on_term + "' TERM\n" +
                  "sleep 300 & echo $! > private/grandchild\n"
                  "echo started\n"
                  "while :; do sleep 0.05; done\n");
        port.state.now_ms = 1000;
        start_build(port.state);
        ASSERT_GT(port.state.build.pid, 0);
        ASSERT_TRUE(poll_until(port.state, [&] { return port.log().find("started") == 0; }));
        pid_t grandchild = pid_in(port.dir / "private/grandchild");
        ASSERT_GT(grandchild, 0);

        // One press arms, for five seconds.
        press_cancel_build(port.state);
        EXPECT_EQ(port.state.status.text, "Press Cancel build again to stop.");
        EXPECT_EQ(port.state.status.color, kStatusError);
        EXPECT_EQ(cancel_wait_ms(port.state, 1000), 5000) << "the disarm must wake the loop";
        port.state.now_ms = 5999;
        poll_build(port.state);
        EXPECT_EQ(port.state.build.cancel.stage, CancelStage::Armed);
        port.state.now_ms = 6000;
        poll_build(port.state);
        EXPECT_EQ(port.state.build.cancel.stage, CancelStage::None);
        EXPECT_EQ(port.state.status.text, "Building... this can take a while.");
        EXPECT_EQ(port.state.status.color, kStatusNeutral);
        EXPECT_EQ(cancel_wait_ms(port.state, 6000), -1);

        // Two presses within five seconds stop it.
        port.state.now_ms = 7000;
        press_cancel_build(port.state);
        port.state.now_ms = 11999;
        press_cancel_build(port.state);
        EXPECT_EQ(port.state.build.cancel.stage, CancelStage::Stopping);
        EXPECT_EQ(port.state.status.text, "Stopping the build...");
        EXPECT_EQ(cancel_wait_ms(port.state, 11999), -1) << "the supervisor keeps the kill's time";
        ASSERT_TRUE(poll_until(port.state, [&] {
            return port.state.build.pid <= 0 || port.log().find("got TERM") != std::string::npos;
        }));
        EXPECT_TRUE(process_gone(grandchild)) << "SIGTERM missed the script's grandchild";
        if (c.needs_kill) {
            auto term_sent = std::chrono::steady_clock::now();
            ASSERT_TRUE(poll_until_done(port.state, 15.0));
            EXPECT_GT(std::chrono::steady_clock::now() - term_sent, std::chrono::seconds(8))
                << "killed long before its time";
        }
        ASSERT_TRUE(poll_until_done(port.state));
        EXPECT_EQ(port.state.status.text, "Build cancelled. Log: private/launcher-build.log");
        EXPECT_EQ(port.state.status.color, kStatusError);
        EXPECT_EQ(port.state.section, Build);
        EXPECT_EQ(port.state.build.cancel.stage, CancelStage::None);
        EXPECT_NE(port.log().find("started\n"), std::string::npos) << "the log was not kept";
        EXPECT_EQ(port.record(), c.record);
    }
}

// Catches a cancel that leaves part of the build running: a child that
// ignores SIGTERM survived (KILL followed only when the script itself
// outlived TERM), and one started with setsid kept writing, into the next
// build's log after a hole of zero bytes. Both are gone within 12 s of the
// second press, and the next build's log holds only its own lines.
TEST(BuildCancel, NothingTheScriptStartedSurvivesIt) {
    Port port("setsid bash -c 'echo $$ > private/setsid; "
              "while :; do echo leftover; sleep 0.05; done' &\n"
              "bash -c 'trap \"\" TERM; echo $$ > private/stubborn; "
              "while :; do sleep 0.05; done' &\n"
              "echo started\n"
              "wait\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0) << port.state.status.text;
    ASSERT_TRUE(file_appears(port.dir / "private/setsid"));
    ASSERT_TRUE(file_appears(port.dir / "private/stubborn"));
    usleep(100000); // the files are written before their pids are whole
    pid_t setsid_child = pid_in(port.dir / "private/setsid");
    pid_t stubborn = pid_in(port.dir / "private/stubborn");
    ASSERT_GT(setsid_child, 0);
    ASSERT_GT(stubborn, 0);
    ASSERT_NE(getsid(setsid_child), getsid(port.state.build.pid)) << "not a session of its own";
    press_cancel_build(port.state);
    press_cancel_build(port.state);
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(poll_until_done(port.state, 15.0));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(12));
    EXPECT_TRUE(process_gone(setsid_child)) << "the setsid child ran on";
    EXPECT_TRUE(process_gone(stubborn)) << "the child that ignores SIGTERM ran on";
    EXPECT_EQ(port.state.status.text, "Build cancelled. Log: private/launcher-build.log");

    write_file(port.dir / "build_game.sh", "echo next build\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0);
    ASSERT_TRUE(poll_until_done(port.state));
    usleep(200000); // time for a leftover writer to show itself
    EXPECT_EQ(port.log(), "next build\n");
}

// A build that ends by itself keeps what it leaves behind running, as it
// always did; each build writes a new log, so that writer never reaches the
// next build's log.
TEST(BuildSupervisor, WhatABuildLeftWritesIntoItsOwnLogOnly) {
    Port port("setsid bash -c 'echo $$ > private/left; "
              "for i in $(seq 600); do echo leftover; sleep 0.02; done' &\n"
              "echo done\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0);
    ASSERT_TRUE(poll_until_done(port.state));
    EXPECT_EQ(port.state.status.text, "Build complete. Press Play.");
    ASSERT_TRUE(file_appears(port.dir / "private/left"));
    usleep(100000);
    pid_t left = pid_in(port.dir / "private/left");
    ASSERT_EQ(kill(left, 0), 0) << "the leftover must still run for this test to mean anything";
    write_file(port.dir / "build_game.sh", "echo next build\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0);
    ASSERT_TRUE(poll_until_done(port.state));
    usleep(200000);
    EXPECT_EQ(port.log(), "next build\n");
    kill(left, SIGKILL);
}

// Catches a followed build that showed 0:02 for a build that had run 25 s, and
// one that no other launcher could stop: the follower's clock counts from the
// record's start, and its two presses stop the build through its supervisor.
TEST(BuildCancel, AnotherLauncherFollowsItsTimeAndCancelsIt) {
    Port port("echo started\nwhile :; do sleep 0.05; done\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0);
    ASSERT_TRUE(poll_until(port.state, [&] { return port.log().find("started") == 0; }));
    usleep(2500000);
    LauncherState watcher;
    port.another(watcher);
    poll_build(watcher);
    ASSERT_TRUE(watcher.build.other_running);
    track_build_clock(watcher, 100);
    EXPECT_GE(build_clock_second(watcher), 2) << "the follower's clock starts at its first look";
    EXPECT_LE(build_clock_second(watcher), 4);
    std::vector<MenuRow> rows = build_menu_rows(watcher, Build);
    EXPECT_EQ(rows[2].label, "Cancel build");
    EXPECT_TRUE(rows[2].enabled);
    activate_row(watcher, RowKind::BuildGame, true, 1);
    EXPECT_EQ(watcher.status.text, "Press Cancel build again to stop.");
    activate_row(watcher, RowKind::BuildGame, true, 1);
    EXPECT_EQ(watcher.status.text, "Stopping the build...");
    EXPECT_EQ(cancel_wait_ms(watcher, watcher.now_ms), -1) << "its supervisor keeps the time";
    ASSERT_TRUE(poll_until_done(port.state));
    EXPECT_EQ(port.state.status.text, "Build cancelled. Log: private/launcher-build.log")
        << "the owner must tell the cancel as one";
    poll_build(watcher);
    EXPECT_FALSE(build_running(watcher));
    EXPECT_EQ(watcher.status.text, "Build cancelled. Log: private/launcher-build.log");
}

// Catches an armed cancel taken for a cancel: a build that ends by itself
// meanwhile reports its own end.
TEST(BuildCancel, ArmedBuildThatEndsByItselfReportsItsEnd) {
    Port port("");
    write_file(port.dir / "build_game.sh", port.hold() + "exit 3\n");
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0);
    press_cancel_build(port.state);
    ASSERT_EQ(port.state.build.cancel.stage, CancelStage::Armed);
    port.release();
    ASSERT_TRUE(poll_until_done(port.state));
    EXPECT_EQ(port.state.status.text, "Build failed. Log: private/launcher-build.log");
    EXPECT_EQ(port.state.build.cancel.stage, CancelStage::None);
    EXPECT_EQ(cancel_wait_ms(port.state, 0), -1);
}

// Where /proc is not mounted the launcher still runs builds (its helpers are
// started from the path it was started by). Catches a cancel that needed
// /proc to find the script's group: it said "Stopping the build..." and the
// script and its grandchild ran on. This test runs itself again in a mount
// namespace with an empty /proc, where it does the cancel.
TEST(BuildCancel, StopsTheScriptWhereProcIsNotMounted) {
    if (!std::getenv("KESLUN_TEST_WITHOUT_PROC")) {
        if (!can_hide_drives())
            GTEST_SKIP() << "needs unshare --mount";
        std::string self = std::filesystem::canonical("/proc/self/exe").string();
        ProcessResult r = run_process(
            with_hidden_drives(
                {"sh", "-c",
                 "mount -t tmpfs -o size=1m none /proc || exit 96; [ -e /proc/self ] && exit 95; "
                 "exec \"$@\"",
                 "sh", self, "--gtest_filter=BuildCancel.StopsTheScriptWhereProcIsNotMounted"}),
            {{"KESLUN_TEST_WITHOUT_PROC", "1"}});
        ASSERT_NE(r.exit_code, 96) << "no tmpfs could be mounted over /proc: " << r.err;
        // Its own report, not its status: a sanitized test program without
        // /proc fails at exit whatever its tests did.
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
        return;
    }
    ASSERT_NE(access("/proc/self", F_OK), 0) << "/proc is still there";
    Port port("sleep 300 & echo $! > private/grandchild\n"
              "echo started\n"
              "wait\n");
    port.state.now_ms = 1000;
    start_build(port.state);
    ASSERT_GT(port.state.build.pid, 0) << port.state.status.text;
    // A sanitized supervisor warns first that it cannot read its own name.
    ASSERT_TRUE(
        poll_until(port.state, [&] { return port.log().find("started\n") != std::string::npos; }));
    pid_t grandchild = pid_in(port.dir / "private/grandchild");
    ASSERT_GT(grandchild, 0);
    press_cancel_build(port.state);
    press_cancel_build(port.state);
    ASSERT_TRUE(poll_until_done(port.state)) << "the cancel did not stop the script";
    // process_gone reads /proc: here only a signal can tell, once whoever
    // inherited the grandchild has reaped it.
    for (int i = 0; i < 1000 && kill(grandchild, 0) == 0; ++i)
        usleep(10000);
    EXPECT_NE(kill(grandchild, 0), 0) << "the grandchild ran on";
    EXPECT_EQ(port.state.status.text, "Build cancelled. Log: private/launcher-build.log");
    EXPECT_EQ(port.record(), "signal 15\ncancelled\n");
}

// Catches a followed build whose supervisor and script die under it passing for a finished
// one: the launcher watching it says the last build did not finish.
TEST(BuildSupervisor, AFollowedBuildWhoseProcessesDieIsNamedUnfinished) {
    TempDir root;
    make_dirs(root / "private");
    pid_t script = fork();
    ASSERT_GE(script, 0);
    if (script == 0) {
        execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    BuildRecord record;
    record.state = BuildRecord::State::Running;
    record.pid = record.group = static_cast<int32_t>(script);
    write_file(root / kBuildRecordName, build_record_text(record));
    LauncherState watcher;
    watcher.root_dir = root.path;
    poll_build(watcher);
    ASSERT_TRUE(build_running(watcher)) << "the script still runs";
    kill(script, SIGKILL);
    waitpid(script, nullptr, 0);
    poll_build(watcher);
    EXPECT_FALSE(build_running(watcher));
    EXPECT_TRUE(watcher.build.interrupted);
    EXPECT_EQ(watcher.status.text, "The last build did not finish. Build again.");
}

} // namespace
