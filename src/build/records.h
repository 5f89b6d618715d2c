// The build pipeline's part of LauncherState: our build run with its cancel,
// log tail and clock, and the checks that run in helper children (the image
// check, the build check and the disc search).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/status.h" // StatusLine
#include "child/child.h"

// One status query of a file: who it is, its size and modification time.
struct FileStamp {
    int32_t error = 0; // errno of the query, 0 when it succeeded
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    bool operator==(const FileStamp &) const = default;
};

// What the image check found of a disc image; Unchecked until it answers.
enum class DiscImageKind : uint8_t { Unchecked, Recognised, NotRecognised, Unreadable };
struct DiscImageAnswer {
    DiscImageKind kind = DiscImageKind::Unchecked;
    FileStamp stamp; // of the file checked
};

// The check of the selected disc image runs in a child, as the disc search
// does, since the image may be on a drive that stops answering
// (build/image_check.cpp).
struct ImageCheck : AnswerChild {
    std::string path; // the selected image the answer is about
    DiscImageKind kind = DiscImageKind::Unchecked;
    bool warned = false;               // Build game was pressed once on this image unrecognised
    std::vector<FileStamp> recognised; // images recognised in this run
    bool press_waiting = false;        // Build game was pressed while the check was out
    uint64_t press_until_ms = 0;       // on the loop's clock: then the press is refused
    // Checks still out of images no longer selected, by image: one taken up again when
    // its image is, so a drive that does not answer holds one check per image at most.
    std::vector<std::pair<std::string, AnswerChild>> parked;
};

// The room check of a Build game press (build/space_check.cpp).
struct SpaceCheck : AnswerChild {
    bool waiting = false;     // a press waits for the answer
    uint64_t deadline_ms = 0; // on the loop's clock: then it builds without one
    std::string image;        // the image pressed for
    std::string warned_image; // the image the warning was given for: a second press builds
};

// The last answer of the build check and every file it consulted for it.
struct BuildEvidence {
    bool known = false;
    bool present = false;
    std::string root_dir;
    std::vector<std::pair<std::string, FileStamp>> files; // path, stamp taken before its use
};

// The disc search runs in a child process, so that a file system that never
// answers holds that child and not the window (build/disc_search.cpp). Its
// pid, pipe and records are those of the AnswerChild it is.
struct DiscSearch : AnswerChild {
    std::string saved_choice; // "iso" as it was when the search began
    // The StatusLine then: a report written meanwhile is newer than the result.
    StatusLine status;
};

// Whether a finished build is present is found out where the loop polls, so
// the frame only reads the answer, and in a child, so that a share that stops
// answering holds that child and not the window (build/build_state.cpp).
struct BuildCheck : AnswerChild {
    bool present = false;    // the last answer; none yet counts as no
    bool answered = false;   // an answer has come in this run
    bool wanted = false;     // asked for since the last check began
    bool report_end = false; // another launcher's build ended: its report waits for the answer
    uint64_t started_at = 0; // when the last check began, on the loop's clock
    BuildEvidence evidence;  // what the last answer rests on
};

enum class CancelStage : int32_t { None, Armed, Stopping };

// Cancel build: a first press arms it, a second within its time stops the build.
// The supervisor carries the cancel out; only when it is gone does the launcher
// signal the recorded script's group itself, SIGTERM and SIGKILL on its own clock.
struct BuildCancel {
    CancelStage stage = CancelStage::None;
    uint64_t deadline_ms = 0; // Armed: disarmed then; Stopping: SIGKILL then, by ourselves
    bool term_sent = false;   // the supervisor was asked, or SIGTERM reached the script's group
    bool by_launcher = false; // no supervisor to ask: the group is signalled from here
    bool kill_sent = false;
};

// What the log's line builder carries from one read to the next besides the line itself:
// a control sequence, a carriage return or a character that the read cut short.
struct LogCarry {
    enum class Escape : uint8_t { None, Start, Sequence, Csi, String, StringEscape };
    Escape escape = Escape::None;
    bool rewrite = false; // after a CR: the next text replaces the line
    std::string held;     // the first bytes of a character still arriving
    bool operator==(const LogCarry &) const = default;
};

// The tail of the build's log, and where the log panel holds it.
struct BuildLog {
    std::deque<std::string> lines; // the newest complete lines, oldest first
    std::string partial;           // the line still being received
    int64_t offset = 0;            // bytes of the log file already consumed
    LogCarry carry;
    uint64_t lines_added = 0; // complete lines ever appended: a line's number is its index
                              // plus this count less the lines kept
    bool exists = false;      // a log file to open, as of the last poll
    // The log panel: while scrolled, it holds still on row view_row of the line numbered
    // view_top.
    bool scrolled = false;
    uint64_t view_top = 0;
    size_t view_row = 0;
};

// The running build's clock, on the loop's clock: the frame shows times from now_ms.
struct BuildClock {
    bool running = false;
    uint64_t seen_ms = 0;     // when this launcher started the build or first saw it
    uint64_t age_ms = 0;      // how long the build had run by then, from its record
    uint64_t log_grew_ms = 0; // when the log last grew
    int64_t log_offset = 0;   // the log's length when last looked at
};

// What the record of the last successful build says; `known` is false without a
// record, and a member missing or of another type reads empty or -1.
struct LastBuild {
    bool known = false;
    std::string port_version; // package.json's "version" then, "" for none
    std::string script_hash;  // content_hash() of build_game.sh then
    std::string image_path;
    int64_t image_size = -1;
    int64_t image_mtime = -1; // seconds
    int64_t seconds = -1;     // how long the build took
    int64_t space_grown = -1; // bytes the port directory's file system filled by
};
// The build: our supervisor child, or another launcher's build we follow.
struct BuildRun {
    int32_t pid = -1;           // our build's supervisor; 0 or less: none (own_build_running)
    bool other_running = false; // another launcher's build, or a script whose supervisor died
    BuildCancel cancel;
    BuildLog log;
    BuildClock clock;
    LastBuild last;            // the record of the last successful build, as last read
    bool port_changed = false; // that record names another port version or script
    bool interrupted = false;  // the last build's record says running, its processes are gone
};
