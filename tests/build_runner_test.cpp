#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "data/data.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

Lines lines_of(const LauncherState &state) {
    return {state.build.log.lines.begin(), state.build.log.lines.end()};
}

// A root holding build_game.sh and "private", with one disc offered.
struct BuildRoot {
    TempDir dir;
    LauncherState state;
    explicit BuildRoot(const std::string &script, const std::string &disc = "/no/such/disc.iso") {
        make_dirs(dir / "private");
        write_file(dir / "build_game.sh", script);
        state.root_dir = dir.path;
        state.own_executable = LAUNCHER_BINARY;
        state.disc_paths = {disc};
        state.section = 1;
        state.selected_row = 2;
    }
    // Scripts that hold on wait for this file, giving up after ten seconds.
    std::string hold() const {
        return "for i in $(seq 500); do [ -e '" + dir / "go" + "' ] && break; sleep 0.02; done\n";
    }
    void release() const { write_file(dir / "go", ""); }
};

// Polls until `done` holds or the build ends, within a few seconds.
template <class Pred> bool poll_until(LauncherState &state, Pred done) {
    const timespec pause = {0, 2'000'000};
    for (int i = 0; i < 2500; i++) {
        poll_build(state);
        if (done() || state.build.pid <= 0)
            return done();
        nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace

const std::string kBlock = "\xEF\xBF\xBD"; // what a rejected byte is kept as

// What the line builder makes of some build output: the lines ended, and the line still
// arriving, as it is and once the output has ended.
struct Built {
    Lines lines;
    std::string partial;
    Lines at_end;
};

Built build_lines(const std::vector<std::string> &chunks) {
    std::deque<std::string> lines;
    std::string partial;
    LogCarry carry;
    for (const std::string &chunk : chunks)
        append_log_bytes(lines, partial, carry, chunk);
    Built built{{lines.begin(), lines.end()}, partial, {}};
    end_log_bytes(lines, partial, carry);
    built.at_end.assign(lines.begin(), lines.end());
    return built;
}

// The log panel's lines as a terminal would show them, from the output's bytes, fed as the
// chunks given and again one byte at a time: a read may end anywhere, in a sequence or a
// character too.
TEST(LogTail, LineBuilder) {
    const std::string long_line = std::string(99, 'x') + "E";
    std::string million(1000000, 'm');
    million.replace(0, 6, "start ");
    million.replace(million.size() - 4, 4, " end");
    struct Case {
        const char *fault;
        std::vector<std::string> chunks;
        Lines lines;
        std::string partial;
        Lines at_end; // the lines once the output has ended
        bool bytewise = true;
    };
    const Case cases[] = {
        {"a progress bar rewriting its line with CR must leave one line",
         {"  0% [      ]\r 50% [###   ]\r100% [######]\n"},
         {"100% [######]"},
         "",
         {"100% [######]"}},
        {"a progress update stays shown until the next one replaces it",
         {"[1/3] cc a.c\r", "[2/3] cc b.c\r"},
         {},
         "[2/3] cc b.c",
         {"[2/3] cc b.c"}},
        {"CR LF ends one line, also split across reads",
         {"abc\r\ndef\r", "\nxyz\n"},
         {"abc", "def", "xyz"},
         "",
         {"abc", "def", "xyz"}},
        {"abc CR LF CR LF def: the lines abc and def, empty lines dropped",
         {"abc\r\n\r\ndef"},
         {"abc"},
         "def",
         {"abc", "def"}},
        {"a tab is four spaces wherever it stands",
         {"a\tbc\t\n"},
         {"a    bc    "},
         "",
         {"a    bc    "}},
        {"colour codes and erase-line show nothing",
         {"\x1b[32mOK\x1b[0m build started\n\x1b[1;31merror:\x1b[0m undefined\x1b[K\n"},
         {"OK build started", "error: undefined"},
         "",
         {"OK build started", "error: undefined"}},
        {"a ninja-style counter with erase-line is one line",
         {"[1/150] cc a.c\x1b[K\r[2/150] cc b.c\x1b[K\r[150/150] link\x1b[K\n"},
         {"[150/150] link"},
         "",
         {"[150/150] link"}},
        {"OSC titles end at BEL or ESC backslash; two-byte ESC and ESC ( B go too",
         {"\x1b]0;building 42%\x07one\n\x1b]2;t\x1b\\two\n\x1b"
          "7thr\x1b"
          "8ee\x1b(B\n"},
         {"one", "two", "three"},
         "",
         {"one", "two", "three"}},
        {"a line of codes and control bytes only leaves no line",
         {std::string("\x1b[31m\x1b[0m\x01\x7f\x08\0\n", 15)},
         {},
         "",
         {}},
        {"a sequence never swallows a line end", {"\x1b]0;no end\nnext\n"}, {"next"}, "", {"next"}},
        {"characters of 2, 3 and 4 bytes are kept whole",
         {"Gr\xc3\xb6\xc3\x9f"
          "e: 12 MB \xe2\x80\x94 fertig \xe2\x9c\x93 \xf0\x9f\x98\x80\n"},
         {"Gr\xc3\xb6\xc3\x9f"
          "e: 12 MB \xe2\x80\x94 fertig \xe2\x9c\x93 \xf0\x9f\x98\x80"},
         "",
         {"Gr\xc3\xb6\xc3\x9f"
          "e: 12 MB \xe2\x80\x94 fertig \xe2\x9c\x93 \xf0\x9f\x98\x80"}},
        {"a character cut by a read is put together again",
         {"caf\xc3", "\xa9 \xf0\x9f", "\x98", "\x80\n"},
         {"caf\xc3\xa9 \xf0\x9f\x98\x80"},
         "",
         {"caf\xc3\xa9 \xf0\x9f\x98\x80"}},
        {"each invalid byte is one block: stray, overlong, surrogate, cut by a line end",
         {"a\xff"
          "b\x80\xc0\x80\xed\xa0\x80\xe2\x9c\n"},
         {"a" + kBlock + "b" + kBlock + kBlock + kBlock + kBlock + kBlock + kBlock + kBlock +
          kBlock},
         "",
         {"a" + kBlock + "b" + kBlock + kBlock + kBlock + kBlock + kBlock + kBlock + kBlock +
          kBlock}},
        {"invalid bytes stay blocks when a sequence between them goes",
         {"\xc3\x1b[m\xa9\n"},
         {kBlock + kBlock},
         "",
         {kBlock + kBlock}},
        {"a character the output ends in is a block for each byte",
         {"x\xe2\x9c"},
         {},
         "x",
         {"x" + kBlock + kBlock}},
        {"a line of 100 characters is kept whole",
         {long_line + "\n"},
         {long_line},
         "",
         {long_line}},
        {"a line of a million characters keeps its end",
         {million.substr(0, 300000), million.substr(300000) + "\n"},
         {"..." + million.substr(million.size() - (kLogLineGlyphs - 3))},
         "",
         {"..." + million.substr(million.size() - (kLogLineGlyphs - 3))},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        Built built = build_lines(c.chunks);
        EXPECT_EQ(built.lines, c.lines);
        EXPECT_EQ(built.partial, c.partial);
        EXPECT_EQ(built.at_end, c.at_end);
        if (c.bytewise) {
            std::vector<std::string> bytes;
            for (const std::string &chunk : c.chunks)
                for (char b : chunk)
                    bytes.push_back(std::string(1, b));
            Built bytewise = build_lines(bytes);
            EXPECT_EQ(bytewise.lines, c.lines) << "fed one byte at a time";
            EXPECT_EQ(bytewise.at_end, c.at_end) << "fed one byte at a time";
        }
    }
}

// Only the newest 200 lines stay, and no line grows past its bound.
TEST(LogTail, Bounds) {
    std::deque<std::string> lines;
    std::string partial;
    LogCarry carry;
    std::string text;
    for (int i = 1; i <= 250; i++)
        text += "line " + std::to_string(i) + "\n";
    append_log_bytes(lines, partial, carry, text);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "line 51");
    EXPECT_EQ(lines.back(), "line 250");

    // An endless line without a line end must not grow without bound, in characters of any
    // length.
    std::string huge;
    for (int i = 0; i < (1 << 18); i++)
        huge += "x\xc3\xa9\xe2\x9c\x93";
    for (int i = 0; i < 4; i++) {
        append_log_bytes(lines, partial, carry, huge);
        ASSERT_LE(partial.size(), 16 * kLogLineGlyphs);
    }
    append_log_bytes(lines, partial, carry, "\nnext\n");
    EXPECT_EQ(lines[lines.size() - 2], "..." + huge.substr(huge.size() - 6 * 1364 - 3));
    EXPECT_EQ(lines.back(), "next");
}

// Lines "line N xx..." of `width` bytes before their line end, numbered from `first`.
std::string numbered_lines(int first, int count, size_t width) {
    std::string text;
    for (int i = first; i < first + count; i++) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(width, 'x');
        text += line + "\n";
    }
    return text;
}

// A line of plain text as the tail keeps it: a long one as "..." and its end.
std::string kept_line(std::string_view text) {
    return text.size() <= kLogLineGlyphs
               ? std::string(text)
               : "..." + std::string(text.substr(text.size() - (kLogLineGlyphs - 3)));
}

// The complete lines of a log of plain text as the tail keeps them, and its last line still
// arriving.
Lines file_lines(const std::string &log, std::string *partial = nullptr) {
    Lines lines;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start)
            lines.push_back(kept_line(std::string_view(log).substr(start, end - start)));
    if (partial)
        *partial = log.substr(start);
    return lines;
}

// Past the bound the log is read from its end: at every read the lines kept are the newest
// lines of the file, as many as the file has up to the limit (lines before a line longer than
// the look back aside), never a part-line, and the line still arriving shows its end.
TEST(LogTail, SkipsAheadToTheNewestLines) {
    const size_t bound = static_cast<size_t>(kLogTailBound);
    const size_t look_back = static_cast<size_t>(kLogScanBound);
    struct Step {
        std::string append;
        size_t min_lines; // fewer would mean newest lines lost
    };
    struct Case {
        const char *fault;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a small log must be read whole, as it always was", {{"one\ntwo\npar", 2}, {"t\n", 3}}},
        {"a backlog far past the bound must show its newest lines, not lag behind",
         {{numbered_lines(1, 200000, 40) + "tail", 200},
          {numbered_lines(200001, 100000, 40) + "end", 200}}},
        {"lines and a partial from before a skip must not join what follows it",
         {{"old line\nabc", 1}, {numbered_lines(1, 400, 8000), 200}}},
        {"the lines before one very long line stay, and the line shows its end",
         {{"first\nsecond\n", 2},
          {"third\n" + std::string(2 * bound, 'a') + "\nafter\n", 5},
          {numbered_lines(1, 10, 40) + std::string(3 * bound, 'x'), 15},
          {"zzz", 15},
          {"yyy\nnext\n", 17}}},
        {"a line longer than the look back shows its end and what follows it",
         {{"old\n", 1}, {std::string(look_back + bound, 'y') + "\nlast\npart", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        const std::string log_path = dir / "private/launcher-build.log";
        write_file(log_path, "");
        LauncherState state;
        state.root_dir = dir.path;
        std::string log;
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step &step = c.steps[i];
            log += step.append;
            write_file(log_path, log);
            read_log_tail(state);
            EXPECT_EQ(state.build.log.offset, static_cast<int64_t>(log.size()));
            Lines kept = lines_of(state);
            std::string partial;
            Lines all = file_lines(log, &partial);
            EXPECT_GE(kept.size(), step.min_lines);
            ASSERT_LE(kept.size(), all.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.end() - kept.size()))
                << "kept lines are not the newest of the file; first kept: "
                << (kept.empty() ? "" : kept.front().substr(0, 40));
            EXPECT_LE(kept.size(), kLogLineLimit);
            // The line still arriving may keep more than a line does, never less of its end.
            const std::string &shown = state.build.log.partial;
            if (shown.starts_with("...")) {
                ASSERT_GE(partial.size(), shown.size() - 3);
                EXPECT_TRUE(partial.ends_with(shown.substr(3)));
                EXPECT_GE(shown.size(), kLogLineGlyphs);
            } else {
                EXPECT_EQ(shown, partial);
            }
        }
    }
}

// A FIFO put in the log's place while a build runs used to hold the loop in
// open() until something wrote to it; the tail reader must pass it by.
TEST(LogTail, FifoInTheLogsPlaceIsPassedBy) {
    TempDir dir;
    const std::string log_path = dir / "private/launcher-build.log";
    make_dirs(dir / "private");
    ASSERT_EQ(mkfifo(log_path.c_str(), 0644), 0);
    LauncherState state;
    state.root_dir = dir.path;
    std::promise<void> done;
    std::future<void> returned = done.get_future();
    std::thread reader([&] {
        read_log_tail(state);
        done.set_value();
    });
    bool passed = returned.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!passed) // let the blocked reader go, so the test can end
        close(open(log_path.c_str(), O_WRONLY | O_NONBLOCK));
    reader.join();
    EXPECT_TRUE(passed) << "read_log_tail blocked opening a FIFO";
    EXPECT_EQ(state.build.log.offset, 0);
    EXPECT_TRUE(state.build.log.lines.empty());
}

// The child gets env bash, the script and the selected disc as one
// untouched argument, stdin read-only on /dev/null (not the launcher's),
// PYTHONUNBUFFERED=1 and stderr in the log, a fresh log of mode 0644; the
// choice is saved before the child starts.
TEST(BuildRunner, ChildContract) {
    const std::string disc = "/tmp/my disc's \"$HOME\" *.iso";
    BuildRoot root("printf 'args=%s|' \"$#\"; printf '%s|' \"$@\"; echo\n"
                   "tr '\\0' '|' < /proc/$$/cmdline; echo\n"
                   "echo \"unbuffered=$PYTHONUNBUFFERED\"\n"
                   "if read -r line; then echo \"stdin gave $line\"; else echo 'stdin at eof'; fi\n"
                   "flags=$(grep '^flags:' /proc/$$/fdinfo/0 | tr -dc 0-7)\n"
                   "echo \"stdin=$(readlink /proc/$$/fd/0) access=$((0$flags & 3))\"\n"
                   "echo 'to stderr' >&2\n"
                   "echo \"cwd=$PWD\"\n",
                   disc);
    root.state.disc_paths = {"/no/such/first.iso", disc};
    root.state.selected_disc = 1;
    setenv("PYTHONUNBUFFERED", "0", 1);
    {
        StdinFrom launcher_stdin("the launcher's own input\n");
        // No umask to hide the mode the log is created with.
        mode_t old_mask = umask(0);
        start_build(root.state);
        umask(old_mask);
    }
    ASSERT_GT(root.state.build.pid, 0);
    // Set in the launcher's own environment, it would reach every later child too.
    EXPECT_STREQ(std::getenv("PYTHONUNBUFFERED"), "0") << "the build's variable leaked into ours";
    JsonFields saved = scan_json_fields(read_file(root.dir / "private/launcher.json"));
    EXPECT_EQ(json_get_string(saved, "iso"), disc) << "the choice must be saved before the build";
    EXPECT_EQ(root.state.status.text, "Building... this can take a while.");
    EXPECT_EQ(root.state.status.color, kStatusNeutral);
    ASSERT_TRUE(poll_until_done(root.state));

    Lines expected = {"args=1|" + disc + "|",
                      "bash|" + (root.dir / "build_game.sh") + "|" + disc + "|",
                      "unbuffered=1",
                      "stdin at eof",
                      "stdin=/dev/null access=0",
                      "to stderr",
                      "cwd=" + std::filesystem::canonical(root.dir.path).string()};
    EXPECT_EQ(lines_of(root.state), expected);
    EXPECT_EQ(root.state.status.text, "Build complete. Press Play.");
    struct stat st {};
    ASSERT_EQ(stat((root.dir / "private/launcher-build.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The child runs in the port directory, wherever the launcher was started:
// a receipt written relatively lands in the port, while the script and a
// relative disc still name the files the launcher meant. With "." the
// arguments are exactly the ones given.
TEST(BuildRunner, ChildRunsInThePortDirectory) {
    TempDir top; // the launcher's own working directory
    std::string launcher_dir = std::filesystem::canonical(top.path).string();
    std::string port = launcher_dir + "/ports/game";
    make_dirs(port + "/private");
    write_file(port + "/build_game.sh", "printf '%s|' \"$PWD\" \"$0\" \"$@\"; echo\n"
                                        "mkdir -p private/setup-1 && echo '\"built-unverified\"'"
                                        " > private/setup-1/build-receipt.json\n");
    struct Case {
        const char *fault;
        std::string launcher_cwd, root, disc, line;
    };
    const Case cases[] = {
        {"with \".\" nothing the child gets may change", port, ".", "d.iso",
         port + "|./build_game.sh|d.iso|"},
        {"a relative port directory must be the child's, with the names made absolute",
         launcher_dir, "ports/game", "discs/d.iso",
         port + "|" + port + "/build_game.sh|" + launcher_dir + "/discs/d.iso|"},
        {"an absolute port directory must be the child's too", launcher_dir, port, "/abs/d.iso",
         port + "|" + port + "/build_game.sh|/abs/d.iso|"},
    };
    std::filesystem::path saved_cwd = std::filesystem::current_path();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        std::filesystem::remove_all(port + "/private/setup-1");
        std::filesystem::current_path(c.launcher_cwd);
        LauncherState state;
        state.root_dir = c.root;
        state.own_executable = LAUNCHER_BINARY;
        state.disc_paths = {c.disc};
        start_build(state);
        bool done = state.build.pid > 0 && poll_until_done(state);
        std::filesystem::current_path(saved_cwd);
        ASSERT_TRUE(done) << state.status.text;
        EXPECT_EQ(lines_of(state), Lines{c.line});
        EXPECT_EQ(state.status.text, "Build complete. Press Play.");
        EXPECT_TRUE(is_build_present(port));
        EXPECT_FALSE(path_exists(launcher_dir + "/private"));
    }
}

// The launcher ignores SIGXFSZ; its build child must not: a tool in the build
// that passes the file-size limit ends as it would anywhere else.
TEST(BuildRunner, ChildGetsTheDefaultFileSizeSignal) {
    BuildRoot root("ulimit -f 1; head -c 4096 /dev/zero > private/big; echo \"head=$?\"\n");
    auto old = std::signal(SIGXFSZ, SIG_IGN);
    start_build(root.state);
    std::signal(SIGXFSZ, old);
    ASSERT_GT(root.state.build.pid, 0);
    ASSERT_TRUE(poll_until_done(root.state));
    ASSERT_FALSE(root.state.build.log.lines.empty());
    EXPECT_EQ(root.state.build.log.lines.back(), "head=" + std::to_string(128 + SIGXFSZ));
}

// bash is found and run by env, as execvp does: a "bash" first on PATH that
// has no #! line still runs, through /bin/sh. Spawning bash directly, or
// from a fixed path, would not run this one.
TEST(BuildRunner, BashIsRunThroughEnv) {
    TempDir tools;
    make_executable(tools / "bash", "echo \"run by env: $#\"\nexit 0\n");
    BuildRoot root("echo 'run by some other bash'\n");
    const char *path = std::getenv("PATH");
    std::string old_path = path ? path : "";
    setenv("PATH", (tools.path + ":" + old_path).c_str(), 1);
    start_build(root.state);
    if (path)
        setenv("PATH", old_path.c_str(), 1);
    else
        unsetenv("PATH");
    ASSERT_GT(root.state.build.pid, 0) << root.state.status.text;
    ASSERT_TRUE(poll_until_done(root.state));
    EXPECT_EQ(lines_of(root.state), Lines{"run by env: 2"});
    EXPECT_EQ(root.state.status.text, "Build complete. Press Play.");
}

// Success, failure codes and death by signal; an older,
// longer log must never show through what the new child writes.
TEST(BuildRunner, Outcomes) {
    struct Case {
        const char *fault;
        std::string script;
        bool success;
    };
    const Case cases[] = {
        {"exit 0 is success", "echo done; exit 0\n", true},
        {"exit 1 is failure", "echo broken; exit 1\n", false},
        {"any other code is failure", "exit 3\n", false},
        {"death by a signal is failure", "echo dying; kill -KILL $$\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        BuildRoot root(c.script);
        std::string stale;
        for (int i = 0; i < 200; i++)
            stale += "stale line of an older build\n";
        write_file(root.dir / "private/launcher-build.log", stale);
        start_build(root.state);
        ASSERT_GT(root.state.build.pid, 0);
        ASSERT_TRUE(poll_until_done(root.state));
        EXPECT_EQ(root.state.build.pid, -1);
        std::string log = read_file(root.dir / "private/launcher-build.log");
        EXPECT_EQ(log.find("stale"), std::string::npos) << log;
        for (const std::string &line : root.state.build.log.lines)
            EXPECT_EQ(line.find("stale"), std::string::npos) << line;
        if (c.success) {
            EXPECT_EQ(root.state.status.text, "Build complete. Press Play.");
            EXPECT_EQ(root.state.status.color, kStatusSuccess);
            EXPECT_EQ(root.state.section, 0);
            EXPECT_EQ(root.state.selected_row, 0);
        } else {
            EXPECT_EQ(root.state.status.text, "Build failed. Log: private/launcher-build.log");
            EXPECT_EQ(root.state.status.color, kStatusError);
            EXPECT_EQ(root.state.section, 1);
            EXPECT_EQ(root.state.selected_row, 2);
        }
    }
}

// Anything but a regular file at build_game.sh is the launcher's own failed
// start: no child, the old log and the settings file left as they were.
// A link to a script is a script.
TEST(BuildRunner, NoScriptIsAFailedStart) {
    struct Case {
        const char *fault;
        void (*place)(const std::string &script);
        bool starts;
    };
    const Case cases[] = {
        {"a missing script", [](const std::string &) {}, false},
        {"a directory in its place", [](const std::string &s) { make_dirs(s); }, false},
        {"a dangling link", [](const std::string &s) { make_symlink(s + ".gone", s); }, false},
        {"a link to a script must still start",
         [](const std::string &s) {
             write_file(s + ".real", "echo linked\n");
             make_symlink(s + ".real", s);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        BuildRoot root("");
        std::string script = root.dir / "build_game.sh";
        std::remove(script.c_str());
        c.place(script);
        write_file(root.dir / "private/launcher-build.log", "old log\n");
        write_file(root.dir / "private/launcher.json", "{\"old\": 1}");
        root.state.build.log.lines = {"old line"};
        start_build(root.state);
        if (c.starts) {
            ASSERT_GT(root.state.build.pid, 0);
            ASSERT_TRUE(poll_until_done(root.state));
            EXPECT_EQ(lines_of(root.state), Lines{"linked"});
            continue;
        }
        EXPECT_EQ(root.state.build.pid, -1);
        EXPECT_EQ(root.state.status.text, "Cannot start build_game.sh.");
        EXPECT_EQ(root.state.status.color, kStatusError);
        EXPECT_TRUE(root.state.build.log.lines.empty());
        EXPECT_EQ(read_file(root.dir / "private/launcher-build.log"), "old log\n");
        EXPECT_EQ(read_file(root.dir / "private/launcher.json"), "{\"old\": 1}");
    }
}

// The unterminated last line must wait for the child's end, then show once.
TEST(BuildRunner, LastLineArrivesWhenTheChildEnds) {
    BuildRoot root("");
    write_file(root.dir / "build_game.sh", "printf 'abc\\r\\n\\r\\ndef'\n" + root.hold());
    start_build(root.state);
    ASSERT_GT(root.state.build.pid, 0);
    ASSERT_TRUE(poll_until(root.state, [&] { return root.state.build.log.partial == "def"; }));
    EXPECT_EQ(lines_of(root.state), Lines{"abc"});
    EXPECT_GT(root.state.build.pid, 0);
    root.release();
    ASSERT_TRUE(poll_until_done(root.state));
    EXPECT_EQ(lines_of(root.state), (Lines{"abc", "def"}));
    EXPECT_TRUE(root.state.build.log.partial.empty());
}

TEST(BuildRunner, KeepsTheNewest200Lines) {
    BuildRoot root("for i in $(seq 250); do echo \"line $i\"; done\n");
    start_build(root.state);
    ASSERT_TRUE(poll_until_done(root.state));
    ASSERT_EQ(root.state.build.log.lines.size(), 200u);
    EXPECT_EQ(root.state.build.log.lines.front(), "line 51");
    EXPECT_EQ(root.state.build.log.lines.back(), "line 250");
}

// Megabytes between polls and a huge line stay within the memory bound, and every poll
// takes in all the log written before it began: the lines shown are the newest, not a
// backlog behind them, and never a part-line.
TEST(BuildRunner, BurstsStayBoundedAndLive) {
    BuildRoot root("");
    write_file(
        root.dir / "build_game.sh",
        "yes 'a fairly ordinary progress line of the build, repeated' | head -c 6000000; echo\n"
        "head -c 3000000 /dev/zero | tr '\\0' x\n" +
            root.hold() + "echo; echo 'last line'; exit 0\n");
    start_build(root.state);
    ASSERT_GT(root.state.build.pid, 0);
    std::string log = root.dir / "private/launcher-build.log";
    bool released = false;
    const timespec pause = {0, 2'000'000};
    for (int i = 0; i < 5000 && root.state.build.pid > 0; i++) {
        struct stat before {};
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        poll_build(root.state);
        EXPECT_GE(root.state.build.log.offset, before.st_size) << "the poll lags behind the log";
        ASSERT_LE(root.state.build.log.lines.size(), kLogLineLimit);
        ASSERT_LE(root.state.build.log.partial.size(), 16 * kLogLineGlyphs);
        for (const std::string &line : root.state.build.log.lines)
            ASSERT_LE(line.size(), 4 * kLogLineGlyphs);
        if (!released && root.state.build.log.offset >= 9000000) {
            root.release();
            released = true;
        }
        nanosleep(&pause, nullptr);
    }
    ASSERT_EQ(root.state.build.pid, -1);
    std::string text = read_file(log);
    EXPECT_EQ(root.state.build.log.offset, static_cast<int64_t>(text.size()));
    Lines kept = lines_of(root.state);
    Lines all = file_lines(text);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "last line");
    ASSERT_LE(kept.size(), all.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.end() - kept.size()));
    EXPECT_EQ(root.state.status.text, "Build complete. Press Play.");
}

// A log shortened under the launcher is not read until it passes the old
// offset again, and then only from there: the text below is never re-read.
TEST(BuildRunner, LogTruncatedByOthersIsNotReadAgain) {
    BuildRoot root("");
    write_file(root.dir / "build_game.sh", "echo 0123456789\n" + root.hold() + "echo tail\n");
    start_build(root.state);
    ASSERT_GT(root.state.build.pid, 0);
    ASSERT_TRUE(poll_until(root.state, [&] { return !root.state.build.log.lines.empty(); }));
    ASSERT_EQ(root.state.build.log.offset, 11);

    std::string log = root.dir / "private/launcher-build.log";
    ASSERT_EQ(truncate(log.c_str(), 0), 0);
    poll_build(root.state);
    write_file(log, "again\n"); // below the old offset
    poll_build(root.state);
    EXPECT_EQ(lines_of(root.state), Lines{"0123456789"});
    EXPECT_EQ(root.state.build.log.offset, 11);

    // The child's own descriptor still writes at 11, past a gap of zero bytes.
    root.release();
    ASSERT_TRUE(poll_until_done(root.state));
    EXPECT_EQ(lines_of(root.state), (Lines{"0123456789", "tail"}));
    EXPECT_EQ(root.state.build.log.offset, 16);
    EXPECT_EQ(root.state.status.text, "Build complete. Press Play.");
}

// When the log cannot be created nothing runs, and the old log is cleared
// anyway. Catches the script blamed for a `private` that is a plain file.
TEST(BuildRunner, SpawnThatCannotCreateTheLog) {
    BuildRoot root("exit 0\n");
    std::filesystem::remove_all(root.dir / "private");
    write_file(root.dir / "private", "a file where the folder should be");
    root.state.build.log.lines = {"old line"};
    root.state.build.log.partial = "old partial";
    root.state.build.log.offset = 99;
    start_build(root.state);
    EXPECT_EQ(root.state.build.pid, -1);
    EXPECT_EQ(root.state.status.text, "Cannot write private/launcher-build.log.");
    EXPECT_EQ(root.state.status.color, kStatusError);
    EXPECT_TRUE(root.state.build.log.lines.empty());
    EXPECT_TRUE(root.state.build.log.partial.empty());
    EXPECT_EQ(root.state.build.log.offset, 0);
}

// The launcher opens the log itself: a FIFO or a folder there is a failed
// start at once (the child would have hung the launcher inside posix_spawn
// opening a FIFO). Catches a link followed: Build game emptied the file it
// pointed to, any file for a launcher run as root. The link is replaced.
TEST(BuildRunner, LogThatIsNoRegularFile) {
    for (const FileInPlace &c : kFilesInPlace) {
        SCOPED_TRACE(c.what);
        BuildRoot root("echo fresh\n");
        std::string log = root.dir / "private/launcher-build.log";
        c.place(log);
        start_build(root.state);
        if (c.link) {
            ASSERT_GT(root.state.build.pid, 0);
            ASSERT_TRUE(poll_until_done(root.state));
            struct stat st {};
            EXPECT_TRUE(lstat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode));
            EXPECT_EQ(read_file(log), "fresh\n");
            if (c.regular) {
                EXPECT_EQ(read_file(log + ".real"), "old\n");
            }
            continue;
        }
        EXPECT_EQ(root.state.build.pid, -1);
        EXPECT_EQ(root.state.status.text, "Cannot write private/launcher-build.log.");
        EXPECT_EQ(root.state.status.color, kStatusError);
    }
}

// Catches a build started on settings that were not written (the script
// reads its disc under "iso", so it would build another one) and a failed
// save that still empties the old log: nothing starts, the log stays, and
// the status names the file, as Play's does. A link to a file is written.
TEST(BuildRunner, SettingsThatCannotBeWrittenStartNothing) {
    for (const FileInPlace &c : kFilesInPlace) {
        SCOPED_TRACE(c.what);
        BuildRoot root("echo fresh\n");
        std::string log = root.dir / "private/launcher-build.log";
        write_file(log, "old log\n");
        c.place(root.dir / "private/launcher.json");
        start_build(root.state);
        if (c.regular) {
            ASSERT_GT(root.state.build.pid, 0);
            ASSERT_TRUE(poll_until_done(root.state));
            EXPECT_EQ(read_file(log), "fresh\n");
            EXPECT_NE(read_file(root.dir / "private/launcher.json.real").find("\"iso\""),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(root.state.build.pid, -1);
        EXPECT_EQ(root.state.status.text, "Cannot write private/launcher.json.");
        EXPECT_EQ(root.state.status.color, kStatusError);
        EXPECT_EQ(read_file(log), "old log\n");
    }
}

// A second start while one runs, or with no disc, must change nothing,
// not even the saved settings.
TEST(BuildRunner, StartIsRefusedWhileRunningOrWithoutDisc) {
    BuildRoot root("");
    write_file(root.dir / "build_game.sh", "echo first\n" + root.hold());
    start_build(root.state);
    int32_t pid = root.state.build.pid;
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(poll_until(root.state, [&] { return !root.state.build.log.lines.empty(); }));
    root.state.status.text = "marker";
    std::remove((root.dir / "private/launcher.json").c_str());
    start_build(root.state);
    EXPECT_FALSE(path_exists(root.dir / "private/launcher.json"));
    EXPECT_EQ(root.state.build.pid, pid);
    EXPECT_EQ(lines_of(root.state), Lines{"first"});
    EXPECT_EQ(root.state.status.text, "marker");
    root.release();
    ASSERT_TRUE(poll_until_done(root.state));

    BuildRoot empty("exit 0\n");
    empty.state.disc_paths.clear();
    empty.state.build.log.lines = {"kept"};
    start_build(empty.state);
    EXPECT_EQ(empty.state.build.pid, -1);
    EXPECT_EQ(lines_of(empty.state), Lines{"kept"});
    EXPECT_EQ(empty.state.status.text, status_line(Status::PickImage).text);
    EXPECT_FALSE(path_exists(empty.dir / "private/launcher.json"));
}

// A build another launcher started holds the build's lock: a start here runs
// no second build and writes nothing, a launcher that only polls follows its
// log, and its end is read from the exit status its supervisor recorded, not
// guessed from what it left behind.
TEST(BuildRunner, AnotherLaunchersBuildIsFollowedNotRepeated) {
    struct Case {
        const char *fault;
        bool leaves_build;
        int exit_code;
    };
    for (const Case &c : {Case{"a failed rebuild that left the old build is a failure", true, 1},
                          Case{"a success that left no build is a success", false, 0}}) {
        SCOPED_TRACE(c.fault);
        BuildRoot first("");
        std::string receipt = c.leaves_build
                                  ? "mkdir -p private/setup-1; echo '\"built-unverified\"'"
                                    " > private/setup-1/build-receipt.json\n"
                                  : "";
        write_file(first.dir / "build_game.sh", "echo run >> private/starts\necho first output\n" +
                                                    first.hold() + receipt + "exit " +
                                                    std::to_string(c.exit_code) + "\n");
        start_build(first.state);
        ASSERT_GT(first.state.build.pid, 0);
        ASSERT_TRUE(poll_until(first.state, [&] { return !first.state.build.log.lines.empty(); }));
        std::string settings = read_file(first.dir / "private/launcher.json");

        LauncherState second;
        second.root_dir = first.dir.path;
        second.disc_paths = {"/another/disc.iso"};
        second.section = 1;
        start_build(second);
        EXPECT_EQ(second.build.pid, -1);
        EXPECT_TRUE(build_running(second));
        EXPECT_EQ(second.status.text, "Building... this can take a while.");
        EXPECT_EQ(read_file(first.dir / "private/starts"), "run\n") << "a second build ran";
        EXPECT_EQ(read_file(first.dir / "private/launcher.json"), settings);
        EXPECT_EQ(read_file(first.dir / "private/launcher-build.log"), "first output\n");

        LauncherState watcher;
        watcher.root_dir = first.dir.path;
        watcher.status.text = "idle";
        for (LauncherState *other : {&second, &watcher}) {
            poll_build(*other);
            EXPECT_TRUE(build_running(*other));
            EXPECT_EQ(lines_of(*other), Lines{"first output"});
            EXPECT_EQ(other->status.text, "Building... this can take a while.");
        }

        first.release();
        ASSERT_TRUE(poll_until_done(first.state));
        bool success = c.exit_code == 0;
        for (LauncherState *other : {&second, &watcher}) {
            poll_build(*other);
            EXPECT_FALSE(build_running(*other));
            if (success) {
                EXPECT_EQ(other->status.text, "Build complete. Press Play.");
                EXPECT_EQ(other->section, 0);
            } else {
                EXPECT_EQ(other->status.text, "Build failed. Log: private/launcher-build.log");
            }
        }
        EXPECT_EQ(second.section, success ? 0 : 1);
    }
}

// A build that no supervisor runs (one an older launcher started) leaves no
// record: its end is judged by the build it left behind.
TEST(BuildRunner, BuildWithoutRecordIsJudgedByWhatItLeft) {
    for (bool leaves_build : {true, false}) {
        SCOPED_TRACE(leaves_build ? "a build left behind" : "nothing left behind");
        BuildRoot root("");
        std::string log = root.dir / kBuildLockName;
        write_file(log, "");
        // The holder takes the build's lock as such a build does, and says so.
        ProcessResult held;
        std::thread holder([&] {
            held = run_process({"python3", "-c",
                                "import fcntl, os, sys, time\n"
                                "f = open(sys.argv[1], 'w')\n"
                                "fcntl.lockf(f, fcntl.LOCK_EX, 1, 0)\n"
                                "open(sys.argv[2], 'w').close()\n"
                                "while not os.path.exists(sys.argv[3]): time.sleep(0.02)\n",
                                log, root.dir / "locked", root.dir / "go"});
        });
        for (int i = 0; i < 500 && !path_exists(root.dir / "locked"); ++i)
            usleep(10000);
        LauncherState watcher;
        watcher.root_dir = root.dir.path;
        poll_build(watcher);
        bool followed = build_running(watcher);
        if (leaves_build)
            write_file(root.dir / "private/active-build.json", "{}");
        root.release();
        holder.join();
        EXPECT_TRUE(followed);
        poll_build(watcher);
        EXPECT_FALSE(build_running(watcher));
        EXPECT_EQ(watcher.status.text, leaves_build
                                           ? "Build complete. Press Play."
                                           : "Build failed. Log: private/launcher-build.log");
    }
}

// With SIGCHLD ignored the kernel reaps the child itself; the build must
// still end (as a failure, its code being lost) rather than run forever.
TEST(BuildRunner, ChildReapedElsewhereEndsTheBuild) {
    BuildRoot root("echo bye\nexit 0\n");
    std::signal(SIGCHLD, SIG_IGN);
    start_build(root.state);
    bool ended = root.state.build.pid > 0 && poll_until_done(root.state);
    std::signal(SIGCHLD, SIG_DFL);
    ASSERT_TRUE(ended);
    EXPECT_EQ(lines_of(root.state), Lines{"bye"});
    EXPECT_EQ(root.state.status.text, "Build failed. Log: private/launcher-build.log");
}

// The demo port's script must keep the launcher's side of the contract: a
// readable disc builds and leaves evidence, anything else fails with code 1.
TEST(DemoPort, BuildScriptKeepsTheContract) {
    struct Case {
        const char *fault;
        bool readable_disc;
    };
    for (const Case &c :
         {Case{"a readable disc must build", true}, Case{"a missing disc must fail", false}}) {
        SCOPED_TRACE(c.fault);
        TempDir port;
        std::filesystem::copy(std::string(LAUNCHER_SOURCE_DIR) + "/demo", port.path,
                              std::filesystem::copy_options::recursive);
        make_dirs(port / "private");
        std::string disc = port / "Lunafell (demo).iso";
        if (c.readable_disc)
            make_sparse(disc, kGiB);
        LauncherState state;
        state.root_dir = port.path;
        state.own_executable = LAUNCHER_BINARY;
        state.disc_paths = {disc};
        setenv("DEMO_BUILD_QUICK", "1", 1);
        start_build(state);
        unsetenv("DEMO_BUILD_QUICK");
        ASSERT_TRUE(poll_until_done(state));
        bool receipt_written = read_file(port / "private/setup-demo/build-receipt.json")
                                   .find("\"built-unverified\"") != std::string::npos;
        EXPECT_EQ(receipt_written, c.readable_disc);
        if (c.readable_disc) {
            EXPECT_EQ(state.status.text, "Build complete. Press Play.");
            EXPECT_TRUE(is_build_present(port.path));
        } else {
            EXPECT_EQ(state.status.text, "Build failed. Log: private/launcher-build.log");
            ASSERT_FALSE(state.build.log.lines.empty());
            EXPECT_EQ(state.build.log.lines.front(),
                      "build_game.sh: cannot read the disc image: " + disc);
        }
    }
}
