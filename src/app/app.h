// Launcher core: start-up and shutdown, the event loop and all input, the
// screenshot mode.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>

#include "app/state.h"
#include "menu/bindings.h"

// Locals of the loop, alive for its whole run.
struct LoopState {
    int32_t exit_status = -1; // negative: keep running
    // The pad direction acted on last iteration; direction 0: none held.
    BoundAction held = {Action::MoveSelection, 0};
    uint64_t repeat_at = 0;              // when a held direction acts again, in ms
    float wheel_lines = 0;               // a wheel's fraction of a log line still to scroll
    uint64_t frames_drawn = 0;           // frames drawn and presented so far
    uint64_t drawn_at = 0;               // when the last one was, in ms
    bool log_unshown = false;            // log text read since then
    uint64_t (*now_ms)() = SDL_GetTicks; // tests replace the clock
    bool(SDLCALL *wait_event)(SDL_Event *, Sint32) = SDL_WaitEventTimeout; // and the wait
};

// While background work runs, the loop looks at it this often, in ms.
inline constexpr int32_t kBackgroundPollMs = 50;
// Idle, it looks this often for another launcher's build, or a finished one.
inline constexpr int32_t kIdlePollMs = 1000;
// New log text is shown at most this often, in ms: a chatty build redraws ten times a second.
inline constexpr int32_t kLogFrameMs = 100;
// A quit held back by unsaved option changes waits this long for the second request, in ms.
inline constexpr uint64_t kQuitAskMs = 5000;

struct WindowSize {
    int w;
    int h;
};

// What the command line asks for; a port directory is checked before anything starts.
enum class StartAction { Run, Help, Version, UnknownOption, BadPortDir };
struct StartRequest {
    StartAction action = StartAction::Run;
    std::string root_dir = "."; // the first argument unchanged, "." without one
    std::string problem;        // why root_dir cannot serve, for BadPortDir
    std::string option;         // the argument taken for an option, for UnknownOption
};

// arguments.cpp
StartRequest classify_arguments(int argc, const char *const *argv);
std::string port_dir_problem(const std::string &path); // empty when it is a directory
int answer_start_request(const StartRequest &request); // exit status, -1 to go on and run
// The video driver to ask SDL for when SDL_VIDEO_DRIVER chooses none: "x11" when only
// DISPLAY is set, "offscreen" for the screenshot mode with no display, else null.
const char *start_video_driver(const char *screenshots, const char *display,
                               const char *wayland_display, const char *video_driver);
void prepare_sdl_for_start(); // app metadata and the video driver, before SDL_Init
// The line printed when SDL_Init fails: SDL's reason and which display variables were set.
std::string sdl_init_failure_line(const char *error, const char *display,
                                  const char *wayland_display);

// startup.cpp
int run_launcher(int argc, char **argv); // the whole process; exit status
// The window for a display's usable area: the canvas 2, 1.5 or 1 times, the largest that
// fits 90 % of it; with a content scale above 1 that size times it, or the next smaller
// one times it, as long as it fits.
WindowSize window_size_for_usable_area(bool have_bounds, int usable_w, int usable_h,
                                       float content_scale = 1.0f);
SDL_WindowFlags window_flags_for_environment(); // fullscreen in big-screen mode
// The launcher's own file for its helper children: /proc/self/exe when that
// is us, else the path we were started by, found as execvp would; "" if none.
std::string find_own_executable(const char *argv0);
// Before the first frame: the build check's answer, and without a build the
// disc search's, waiting at most a quarter of a second for both together.
inline constexpr int32_t kFirstFrameWaitMs = 250;
void await_first_answers(LauncherState &state, int32_t budget_ms = kFirstFrameWaitMs);

// loop.cpp
void run_event_loop(LauncherState &state, LoopState &loop); // until exit_status >= 0
// One pass, in named steps: wait for work, read the clock once, take input, poll the children,
// take held directions, and draw when a frame is due.
void run_loop_iteration(LauncherState &state, LoopState &loop);
// Work that changes the picture without an event: a build, the release check,
// the disc search or the build check.
bool background_work_pending(const LauncherState &state);
// How long the loop may sleep before its next pass, in ms: 0 not at all, -1 until an event.
int32_t loop_wait_ms(const LauncherState &state, const LoopState &loop, uint64_t now);
bool event_changes_picture(uint32_t type); // false for stick and sensor streams
// True when the event may change the picture: not a stick stream, nor a motion
// that leaves the highlighted row as it was.
bool handle_event(LauncherState &state, LoopState &loop, SDL_Event &event);
// A pointer motion to (x, y) in canvas units that handle_event would draw nothing for.
bool motion_changes_nothing(const LauncherState &state, float x, float y);
// Keeps those motions out of SDL's queue from now on, so they do not even wake the loop;
// nullptr removes the filter. Only the main thread reads the state: SDL reports the pointer
// there.
void filter_idle_motion(const LauncherState *state);
void request_quit(LauncherState &state, LoopState &loop);
int32_t refuse_quit_while_building(LauncherState &state);         // always -1
bool take_dialog_result(LauncherState &state);                    // true when an answer was taken
bool poll_held_directions(LauncherState &state, LoopState &loop); // true when it moved
PadFaces pad_faces_for_south_label(SDL_GamepadButtonLabel south); // what the South button says
PadFaces pad_faces_of(SDL_Gamepad *pad);                          // Letters for none

// signals.cpp
// SIGTERM, SIGHUP and SIGINT as the wake event with the signal as its code;
// SDL_HINT_NO_SIGNAL_HANDLERS must be set before SDL_Init. False when not watched.
bool start_signal_watch(LauncherState &state);
void stop_signal_watch(LauncherState &state); // before SDL_Quit
// SIGTERM and SIGHUP end the launcher with 1, building or not; SIGINT is a quit request.
void answer_signal(LauncherState &state, LoopState &loop, int32_t signal);

// screenshot.cpp
int run_screenshot_mode(LauncherState &state, const char *prefix); // 1 when all saved, 2 on failure
