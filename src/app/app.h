// Launcher core: start-up and shutdown, the event loop and all input, the
// screenshot mode.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>

#include "app/state.h"

// Locals of the loop, alive for its whole run.
struct LoopState {
    int32_t exit_status = -1;  // negative: keep running
    int32_t held_row_step = 0; // gamepad direction acted on last iteration
    int32_t held_value_step = 0;
    uint64_t repeat_at = 0;              // when a held direction acts again, in ms
    uint64_t frames_drawn = 0;           // frames drawn and presented so far
    uint64_t (*now_ms)() = SDL_GetTicks; // tests replace the clock
    bool(SDLCALL *wait_event)(SDL_Event *, Sint32) = SDL_WaitEventTimeout; // and the wait
};

// While background work runs, the loop looks at it this often, in ms.
inline constexpr int32_t kBackgroundPollMs = 50;
// Idle, it looks this often for another launcher's build, or a finished one.
inline constexpr int32_t kIdlePollMs = 1000;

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
// "offscreen" for the screenshot mode with no display and no driver chosen, else null.
const char *screenshot_video_driver(const char *screenshots, const char *display,
                                    const char *wayland_display, const char *video_driver);
void prepare_sdl_for_start(); // app metadata and the video driver, before SDL_Init
// The line printed when SDL_Init fails: SDL's reason and which display variables were set.
std::string sdl_init_failure_line(const char *error, const char *display,
                                  const char *wayland_display);

// startup.cpp
int run_launcher(int argc, char **argv); // the whole process; exit status
WindowSize window_size_for_usable_area(bool have_bounds, int usable_w, int usable_h);
SDL_WindowFlags window_flags_for_environment(); // fullscreen in big-screen mode

// loop.cpp
void run_event_loop(LauncherState &state, LoopState &loop);     // until exit_status >= 0
void run_loop_iteration(LauncherState &state, LoopState &loop); // waits, then the seven steps
// Work that changes the picture without an event: a build, the release check,
// the disc search or the build check.
bool background_work_pending(const LauncherState &state);
// How long the loop may sleep before its next pass, in ms: 0 not at all, -1 until an event.
int32_t loop_wait_ms(const LauncherState &state, const LoopState &loop, uint64_t now);
bool event_changes_picture(uint32_t type); // false for stick and sensor streams
void handle_event(LauncherState &state, LoopState &loop, SDL_Event &event);
void request_quit(LauncherState &state, LoopState &loop);
int32_t refuse_quit_while_building(LauncherState &state); // always -1
void pick_disc_image(LauncherState &state, const std::string &path);
void SDLCALL on_file_dialog_done(void *userdata, const char *const *filelist, int filter);
bool take_dialog_result(LauncherState &state);                    // true when an answer was taken
bool poll_held_directions(LauncherState &state, LoopState &loop); // true when it moved

// screenshot.cpp
int run_screenshot_mode(LauncherState &state, const char *prefix); // 1 when all saved, 2 on failure
