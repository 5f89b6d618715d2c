// Game build pipeline: disc-image search, the build runner with its log
// tail and its cancel, the build's supervisor, and finished-build detection.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build/records.h"
#include "child/child.h"

struct LauncherState;
struct stat;

// build_clock.cpp
// What the running build's clock shows: its time, and how long its log has been silent.
struct BuildClockText {
    // "M:SS", "H:MM:SS" from an hour on, with " / ~M:SS" while the last build's length is
    // ahead; empty while no build runs.
    std::string elapsed;
    std::string quiet; // ", quiet M:SS" once the log is silent long enough, else empty
};
inline constexpr uint64_t kQuietAfterMs = 60000;
std::string format_duration(uint64_t ms); // whole seconds
// Where the loop polls: the frame's now, a build's start (ours, or another's first seen)
// and end, the log's last growth.
void track_build_clock(LauncherState &state, uint64_t now);
BuildClockText build_clock_text(const LauncherState &state);
int64_t build_clock_second(const LauncherState &state); // seconds shown, -1 with no build
int32_t ms_to_next_build_second(const LauncherState &state, uint64_t now); // -1 with no build

// build_state.cpp
bool is_build_present(const std::string &root_dir); // asks the file system afresh
// The same answer; reads again only when a file it consulted has changed.
bool is_build_present_cached(const std::string &root_dir, BuildEvidence &evidence);
// Between two looks of the loop's idle second, so every idle wake looks again.
inline constexpr uint64_t kBuildLookMs = 900;
void ask_build_check(LauncherState &state); // a fresh answer, begun at the next poll
// Never blocks: takes an answer in, and begins a check when asked or due.
void poll_build_check(LauncherState &state, uint64_t now);
bool build_present(const LauncherState &state); // the last answer; none yet counts as no
bool build_present_now(LauncherState &state);   // asks again; the newest answer there is
// Polls for up to `timeout_ms`; true when no answer is still to come.
bool wait_for_build_check(LauncherState &state, int32_t timeout_ms);
// The check's helper mode, dispatched by app/startup.cpp: the check, answered on standard output.
inline constexpr HelperMode kBuildCheckMode = {"keslun-launcher-build-check",
                                               "KESLUN_LAUNCHER_BUILD_CHECK", 2};
int run_build_check_child(int argc, char **argv);

// image_check.cpp
const std::string *selected_image(const LauncherState &state); // null when none is selected
// Whether `path` is an Xbox disc image: its signature read, or its stamp among `recognised`.
DiscImageAnswer check_disc_image(const std::string &path, const std::vector<FileStamp> &recognised);
// Never blocks: takes answers in, checks the selected image when it is another, and decides a
// Build game press that waited for the check.
void poll_image_check(LauncherState &state);
// A press waits this long for the check's answer; without one it builds nothing.
inline constexpr uint64_t kImageCheckPressMs = 250;
// The Build game press: true when the build may start; else the status says why not, or the
// press waits for the check still out (poll_image_check decides it).
bool disc_image_may_build(LauncherState &state);
// The image check's helper mode: the check, answered on standard output.
inline constexpr HelperMode kImageCheckMode = {"keslun-launcher-image-check",
                                               "KESLUN_LAUNCHER_IMAGE_CHECK", 1};
int run_image_check_child(int argc, char **argv);
// The stamp of a stat() or fstat() that returned `status_result` (errno read on failure).
FileStamp file_stamp(int status_result, const struct stat &info);
// A file's stamp as text, and back; `used` is how much of `text` it took.
std::string stamp_text(const FileStamp &stamp);
bool parse_stamp_text(std::string_view text, FileStamp &stamp, size_t &used);

// drives.cpp
// The disc search and the file browser alike find drives here.
// NoAnswer: a link or an entry of unknown type that did not say what it is in time.
enum class FolderItemKind : int32_t { Folder, File, Other, NoAnswer };
struct FolderItem {
    std::string name;
    FolderItemKind kind; // of the link's target for a link
    bool link = false;
};
// How long a drive may take to say what it is before the browser lists it by its name alone.
inline constexpr int32_t kDriveAskMs = 250;
// The folder's entries, dot names left out (hidden, "." and ".."). Types come from the listing
// itself, so a drive mounted in the folder is not asked; only links (a dangling one is left
// out) and entries of unknown type are, each waited for up to `ask_ms` (below 0: for as long
// as it takes). False when it cannot be read, whole or part-way.
bool list_folder(const std::string &folder, std::vector<FolderItem> &items, int32_t ask_ms = -1);
// Where drives are mounted: the user's folder of drives (/run/media/USER; "/run/media/*", every
// folder there that holds folders only, while USER is unknown), then /run/media, /media, /mnt
// and /Volumes.
std::vector<std::string> drive_bases(const char *user);
std::vector<std::string> drive_bases(); // for USER of the environment
enum class DriveOrder : int32_t { Found, ByName };
// The folders directly inside each base in turn, as the file system lists them or by name within
// each base; a base inside another stands for what it holds; each by its real path, once. With
// `ask_ms` a drive that must be asked (a link) and does not answer in time is named by its path.
std::vector<std::string> find_drives(const std::vector<std::string> &bases, DriveOrder order,
                                     int32_t ask_ms = -1);

// disc_search.cpp
struct DiscSearchRoot {
    std::string path;
    int32_t limit; // entries at depth d are listed while d < limit
};
// Starts the one search of the process in a child, with HOME and the fixed
// bases; returns at once. A later call does nothing.
void scan_disc_images(LauncherState &state);
// The same given HOME (null when unset) and the mount bases.
void scan_disc_images_in(LauncherState &state, const char *home,
                         const std::vector<std::string> &bases);
void poll_disc_search(LauncherState &state); // never blocks; takes the result in at its end
// Polls for up to `timeout_ms`; true when no result is still to come.
bool wait_for_disc_search(LauncherState &state, int32_t timeout_ms);
// The records into the DiscList, after what was picked meanwhile; the empty-list status.
void finish_disc_search(LauncherState &state);
// Every change of section: wraps `target` into the six, selects the first row, and on
// entering Build starts the one disc search, which waits for that.
void switch_section(LauncherState &state, int32_t target);
// A path from outside (dropped, or picked in a dialog or the browser) as the selected image,
// on the Build section; taken as it comes.
void pick_disc_image(LauncherState &state, const std::string &path);
void select_disc_path(LauncherState &state,
                      const std::string &path); // selects it, or puts it first
// The search's helper mode: the walk, answered on standard output.
inline constexpr HelperMode kDiscSearchMode = {"keslun-launcher-disc-search",
                                               "KESLUN_LAUNCHER_DISC_SEARCH", 2};
int run_disc_search_child(int argc, char **argv);
// Found images, title words first: what the child runs.
std::vector<std::string> search_disc_images(const char *home,
                                            const std::vector<std::string> &bases);
// Home, its emulation folder, then each drive under the bases and its emulation folder.
std::vector<DiscSearchRoot> disc_search_roots(const char *home,
                                              const std::vector<std::string> &bases);
// Entries examined per root before its walk ends. The search runs in a process
// the launcher never waits for, so this only bounds a runaway tree.
inline constexpr int64_t kDiscSearchEntryBudget = 1000000;
// Images of 1 GiB or more in discovery order, canonical, no repeats.
std::vector<std::string> find_disc_images(const std::vector<DiscSearchRoot> &roots,
                                          int64_t budget = kDiscSearchEntryBudget);
bool has_title_keyword(const std::string &path); // the file name carries a title word
bool has_disc_extension(std::string_view name);  // ".iso" or ".xiso", any letter case
// The name's extension (from its last "." on, not a leading one) is one of these, any letter case.
bool has_extension(std::string_view name, std::span<const std::string_view> extensions);

// last_build.cpp
inline constexpr const char *kLastBuildName = "private/launcher-last-build.json";
std::string content_hash(std::string_view bytes);      // 16 hex digits
std::string port_version(const std::string &root_dir); // package.json's "version", or ""
std::string script_hash(const std::string &root_dir);  // content_hash() of build_game.sh
LastBuild parse_last_build(std::string_view text);
LastBuild read_last_build(const std::string &root_dir); // a small regular file, or unknown
// At start-up and after every build's end: what the record says, whether the port changed and
// whether the last build was interrupted.
void read_build_memory(LauncherState &state);
// The record's new text: `build`'s members set, every other member of `old_text` kept.
std::string last_build_text(std::string_view old_text, const LastBuild &build);
// A record that names another port version or script than the ones there now.
bool port_changed(const LastBuild &build, std::string_view version_now,
                  std::string_view script_hash_now);
struct DiskSpace {
    bool known = false;
    uint64_t free_bytes = 0; // what an unprivileged user may still fill
    uint64_t used_bytes = 0;
};
DiskSpace disk_space(const std::string &dir);
// What a build is expected to fill: the last one's growth, else the image's size, and a margin.
uint64_t space_needed(const LastBuild &build, uint64_t image_size);
std::string space_warning_text(uint64_t free_bytes, uint64_t needed_bytes);
// A failed build that ran out of room: little space left, or the log says so.
bool failed_on_full_disk(const DiskSpace &space, const std::deque<std::string> &log_lines);
// What the supervisor notes before its script starts, for the record it writes after a
// success: the port, the script and the image as they were, the clock and the used space.
struct BuildStartNote {
    std::string root_dir;
    LastBuild build;
    DiskSpace space;
    uint64_t started_ms = 0;
};
BuildStartNote note_build_start(const std::string &root_dir, const std::string &image_path);
bool record_finished_build(const BuildStartNote &start); // the record of a build that exited 0
// " / ~M:SS" while the elapsed time has not passed the last build's length, else "".
std::string expected_length_text(uint64_t elapsed_ms, const LastBuild &build);

// space_check.cpp
// A Build game press first asks how much room the port directory's file system has, in a child
// (a share that stops answering holds that child only), for a quarter second at most.
inline constexpr uint64_t kSpaceCheckMs = 250;
inline constexpr HelperMode kSpaceCheckMode = {"keslun-launcher-space-check",
                                               "KESLUN_LAUNCHER_SPACE_CHECK", 2};
// The Build game press once the image may build: warns once per image when the room is short,
// else starts the build (at once, or when the check answers or its time is up).
void press_build_game(LauncherState &state);
void poll_space_check(LauncherState &state); // never blocks
bool space_check_waiting(const LauncherState &state);
int run_space_check_child(int argc, char **argv); // port directory, image

// runner.cpp
inline constexpr const char *kBuildLogName = "private/launcher-build.log";
inline constexpr size_t kLogLineLimit = 200; // newest lines kept
// The Build game row: save, start build_game.sh under its supervisor.
void start_build(LauncherState &state);
// Never blocks: reads the log, runs the cancel's timers and reaps our
// supervisor, or follows another launcher's build.
void poll_build(LauncherState &state);
bool own_build_running(const LauncherState &state); // our supervisor child, not yet reaped
// Our child, or another launcher's build (its lock held, or its supervisor or script alive).
bool build_running(const LauncherState &state);
// The end of a build in the status line; a success leads to the Main Menu.
// `cancelled`: its supervisor recorded a cancel, whichever launcher asked for it.
void report_build_end(LauncherState &state, bool success, bool cancelled = false);
inline constexpr uint64_t kCancelArmedMs = 5000; // the second press must come within this
inline constexpr uint64_t kCancelKillMs = 10000; // SIGTERM, then SIGKILL this much later
// The Cancel build row, at state.now_ms: the first press arms, the second stops the build.
void press_cancel_build(LauncherState &state);
void disarm_cancel_build(LauncherState &state); // any other input between the presses
// Until the cancel's next deadline from `now`, in ms; -1 when none is due.
int64_t cancel_wait_ms(const LauncherState &state, uint64_t now);

// supervisor.cpp
// What the supervisor of a port directory's build recorded: a first line that
// says what the build is, then lines of "word values"; a later launcher may add
// words, which this one skips.
struct BuildRecord {
    enum class State { None, Running, Exited, Signalled };
    State state = State::None; // None: no record, or not one a supervisor wrote
    int32_t pid = -1;          // the script, leader of its own group
    int32_t group = -1;        // the script's process group
    uint64_t start = 0;        // the script's start, in clock ticks since boot; 0 unknown
    int32_t supervisor = -1;   // the supervisor, and its start likewise
    uint64_t supervisor_start = 0;
    uint64_t started_ms = 0; // when the build began, on boot_clock_ms(); 0 unknown
    int32_t exit_code = -1;  // Exited
    int32_t signal = 0;      // Signalled
    bool cancelled = false;  // it ended by a cancel its supervisor carried out
};
inline constexpr const char *kBuildRecordName = "private/launcher-build.status";
inline constexpr const char *kBuildLockName = "private/launcher-build.lock";
inline constexpr size_t kBuildRecordBytes = 4096; // a record is a few lines: more is not one
BuildRecord parse_build_record(std::string_view text);
std::string build_record_text(const BuildRecord &record);
BuildRecord read_build_record(const std::string &root_dir); // capped; None when unreadable
// The lock file's two marks: the build's lock, and the supervisor holding it.
bool take_build_lock(int lock_fd); // false only when another holds it
bool build_lock_held(int lock_fd);
int32_t build_lock_supervisor(int lock_fd); // the holder's pid, as the kernel reports it; -1
// The supervisor's helper mode: its record's path, our own program, the script's argument
// list; runs the script; ends as it ended.
inline constexpr HelperMode kBuildSupervisorMode = {"keslun-build", "KESLUN_LAUNCHER_BUILD", 3};
int run_build_supervisor(int argc, char **argv);
// The script's process before it is the script: it waits for the record to name it.
inline constexpr HelperMode kBuildGateMode = {"keslun-build-gate", "KESLUN_LAUNCHER_BUILD_GATE", 1};
int run_build_gate(int argc, char **argv);
// `program` in the build mode: the lock as its descriptor 3, the log as its output.
ChildSpec build_supervisor_spec(const std::string &program, const std::string &record_path,
                                const std::vector<std::string> &script_argv, int lock_fd,
                                int log_fd);
// What a port directory's build is now: running while its lock is held or
// while its recorded supervisor or script lives (each checked by its start
// time); interrupted when its record says running but both are gone.
enum class BuildRunState { Idle, Running, Interrupted };
struct BuildLook {
    BuildRunState state = BuildRunState::Idle;
    BuildRecord record;
    int32_t supervisor = -1; // the process holding the lock, to ask for a cancel
};
BuildLook look_at_build(const std::string &root_dir);
bool build_interrupted(const std::string &root_dir); // "The last build did not finish."
// Beyond this much unread log the log is read from its end, line by line, until the newest
// kLogLineLimit lines are found; lines before them could not be shown.
inline constexpr int64_t kLogTailBound = 1 << 20;
// So far back from the end it looks for line ends; a line longer still shows its end only.
inline constexpr int64_t kLogScanBound = 32 << 20;
// Takes in the log's new bytes, the newest ones only when a backlog has built up.
void read_log_tail(LauncherState &state);
bool build_log_present(const std::string &root_dir); // a regular file to open

// log_lines.cpp
// A longer line keeps "..." and its last glyphs, the end being what explains a failure.
inline constexpr size_t kLogLineGlyphs = 4096;
// Build output to the lines a terminal would show: LF ends a line (CR LF too), text after a
// lone CR replaces the line, a tab is four spaces, control sequences and other control bytes
// go, each UTF-8 character stays and each byte SDL's decoder rejects becomes U+FFFD. Empty
// lines are dropped. Returns the lines ended.
size_t append_log_bytes(std::deque<std::string> &lines, std::string &partial, LogCarry &carry,
                        std::string_view bytes);
// The end of the output: the line still arriving, if any, becomes the last line.
size_t end_log_bytes(std::deque<std::string> &lines, std::string &partial, LogCarry &carry);
