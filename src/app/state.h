// The one record of the launcher process, and the loop's own locals.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "child/child.h"
#include "data/json.h"
#include "render/palette.h" // ColorRGBA and the status colours

inline constexpr const char *kInitialStatus = "Pick your ISO, then build once.";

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
    std::vector<int32_t> abandoned;    // children of images no longer selected, still to reap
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
    std::string status_text;
    ColorRGBA status_color = 0;
};

// Whether a finished build is present is found out where the loop polls, so
// the frame only reads the answer, and in a child, so that a share that stops
// answering holds that child and not the window (build/build_state.cpp).
struct BuildCheck : AnswerChild {
    bool answered = false;   // an answer has come in this run
    bool wanted = false;     // asked for since the last check began
    bool report_end = false; // another launcher's build ended: its report waits for the answer
    uint64_t started_at = 0; // when the last check began, on the loop's clock
    BuildEvidence evidence;  // what the last answer rests on
};

// Signals reach the loop as events through a pipe and a thread (app/signals.cpp).
struct SignalWatch {
    int read_fd = -1;
    int write_fd = -1;
    uint32_t event = 0; // the wake event, its code the signal's number
    SDL_Thread *thread = nullptr;
};

// One entry of a folder as the listing child reports it.
struct FolderEntry {
    std::string name;
    bool folder = false;
    int64_t size = 0; // bytes, for files
    bool operator==(const FolderEntry &) const = default;
};

enum class FolderListing : int32_t { Reading, Listed, Unreadable };

// The launcher's own file browser. Every folder is read by a child process
// (browse/listing.cpp), so a drive that stops answering holds that child only.
struct FileBrowser {
    bool open = false;
    std::string home;                // the Home place; "/" without HOME
    std::vector<std::string> drives; // places besides Home, from the last whole answer
    std::vector<std::string> bases;  // where drives are looked for
    std::string folder;              // absolute, no trailing "/" except the root
    FolderListing listing = FolderListing::Reading;
    std::vector<FolderEntry> entries; // sorted and filtered, once listed
    std::string focus;                // name to select when the listing arrives
    int32_t selected = 0;             // into browser_rows()
    int32_t first_row = 0;            // the top row shown
    AnswerChild reader;               // the child reading `folder`
    std::vector<int32_t> abandoned;   // children of folders left; reaped when they end
};

// Which names the face buttons of the gamepad last used carry.
enum class PadFaces : int32_t { Letters, PlayStation, Nintendo };

enum class CancelStage : int32_t { None, Armed, Stopping };

// What the layers round the body and the rows are drawn from: the section (tabs, heading and
// the footer's log entry), whether the browser is open (no subtitle, its own legend), the
// pictures, whether a build log is there and the pad's face buttons.
struct CanvasBaseKey {
    int32_t section = -1;
    bool browsing = false;
    SDL_Texture *background = nullptr;
    SDL_Texture *logo = nullptr;
    bool background_is_custom = false;
    SDL_Texture *button_a = nullptr;
    SDL_Texture *button_b = nullptr;
    bool log_exists = false;
    PadFaces pad_faces = PadFaces::Letters;
    bool operator==(const CanvasBaseKey &) const = default;
};
// Those layers as the last frame that drew them left the canvas, copied back while the key
// holds: the same pixels for a fraction of the fills and glyphs.
struct CanvasBase {
    SDL_Texture *texture = nullptr; // canvas-sized
    CanvasBaseKey key;
    bool valid = false;
};

struct LauncherState {
    std::string root_dir = ".";
    // The launcher's own file, which every helper child runs in a mode of its
    // own; empty when none was found: the disc search then runs in a thread,
    // the checks and folder listings here, and no build can start.
    std::string own_executable;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    JsonFields settings_fields;

    // LauncherSettings, indexed by RowKind 0-8 through launcher_setting() (data/options.h).
    int32_t resolution_index = 0;
    int32_t msaa_index = 0;
    int32_t fog = 0;
    int32_t volume_index = 0;
    int32_t shuffle = 0;
    int32_t unlock_swimsuits = 0;
    int32_t demo_cut_hold = 0;
    int32_t free_camera = 0;
    int32_t title_idle_index = 0;
    int32_t section = 0;
    int32_t selected_row = 0;

    // Textures: made once at start-up, freed with the renderer.
    SDL_Texture *background = nullptr;
    SDL_Texture *logo = nullptr;
    SDL_Texture *button_a = nullptr;
    SDL_Texture *button_b = nullptr;
    bool background_is_custom = false;
    SDL_Texture *canvas = nullptr; // canvas-sized, each frame shown scaled from it
    CanvasBase canvas_base;

    // DiscList
    std::vector<std::string> disc_paths;
    int32_t selected_disc = 0;
    bool discs_scanned = false;
    DiscSearch disc_search;
    ImageCheck image_check;
    FileBrowser browser;

    PadFaces pad_faces = PadFaces::Letters;

    // The file dialog's completion may run on another thread.
    std::mutex dialog_lock;
    std::string dialog_result;  // guarded by dialog_lock
    int32_t dialogs_open = 0;   // guarded by dialog_lock: shown and not yet answered
    uint32_t wake_event = 0;    // pushed by the completion to wake the loop; set before any dialog
    bool dialog_opened = false; // SDL's dialog thread may outlive its answer
    SignalWatch signal_watch;

    // BuildRunner
    int32_t build_pid = -1;           // our build's supervisor
    bool other_build_running = false; // another launcher's build holds the log's lock
    // Cancel build: a first press arms it, a second within its time stops the build.
    CancelStage cancel_stage = CancelStage::None;
    uint64_t cancel_deadline_ms = 0; // Armed: disarmed then; Stopping: SIGKILL then
    bool cancel_term_sent = false;   // SIGTERM reached the script's group
    bool cancel_kill_sent = false;
    uint64_t now_ms = 0;        // the loop's clock, read at each of its passes and polls
    bool build_present = false; // the last answer of the build check; none yet counts as no
    BuildCheck build_check;

    // StatusLine
    std::string status_text = kInitialStatus;
    ColorRGBA status_color = kStatusNeutral;

    // BuildLog
    std::deque<std::string> log_lines;
    std::string log_partial;
    int64_t log_offset = 0;
    bool log_line_cut = false;    // the line being read began in skipped text
    uint64_t log_lines_added = 0; // complete lines ever appended: a line's number is its index
                                  // plus this count less the lines kept
    bool log_exists = false;      // a log file to open, as of the last poll

    // The log panel: while scrolled, it holds still on the line numbered log_view_top.
    bool log_scrolled = false;
    uint64_t log_view_top = 0;

    // BuildClock, on the loop's clock: the frame shows times from now_ms.
    bool build_clock_running = false;
    uint64_t build_seen_ms = 0;   // when this launcher started the build or first saw it
    uint64_t log_grew_ms = 0;     // when the log last grew
    int64_t clock_log_offset = 0; // the log's length when last looked at

    // UpdateCheck
    int32_t update_pid = -1;
    std::string installed_version;
    std::string newer_version;
    std::string release_page_url;
};
