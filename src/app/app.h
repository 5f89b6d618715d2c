// Launcher core: start-up and shutdown, the event loop and all input, the
// screenshot mode.
#pragma once

#include <SDL3/SDL.h>
#include <spawn.h>

#include <cstdint>
#include <string>

#include "app/state.h"

// Locals of the loop, alive for its whole run.
struct LoopState {
    int32_t exit_status = -1;  // negative: keep running
    int32_t held_row_step = 0; // gamepad direction acted on last iteration
    int32_t held_value_step = 0;
    uint64_t repeat_at = 0;              // when a held direction acts again, in ms
    uint64_t (*now_ms)() = SDL_GetTicks; // tests replace the clock
};

struct WindowSize {
    int w;
    int h;
};

// startup.cpp
int run_launcher(int argc, char **argv); // the whole process; exit status
WindowSize window_size_for_usable_area(bool have_bounds, int usable_w, int usable_h);
SDL_WindowFlags window_flags_for_environment(); // fullscreen in big-screen mode
// Spawn attributes that give a child the default action of the signals the
// launcher ignores; destroy them after the spawn. False when none were made.
bool init_child_spawnattr(posix_spawnattr_t &attr);

// loop.cpp
void run_event_loop(LauncherState &state, LoopState &loop);     // until exit_status >= 0
void run_loop_iteration(LauncherState &state, LoopState &loop); // one pass of the seven steps
void handle_event(LauncherState &state, LoopState &loop, SDL_Event &event);
void request_quit(LauncherState &state, LoopState &loop);
int32_t refuse_quit_while_building(LauncherState &state); // always -1
void pick_disc_image(LauncherState &state, const std::string &path);
void SDLCALL on_file_dialog_done(void *userdata, const char *const *filelist, int filter);
void take_dialog_result(LauncherState &state);
void poll_held_directions(LauncherState &state, LoopState &loop);

// screenshot.cpp
int run_screenshot_mode(LauncherState &state, const char *prefix); // 1 when all saved, 2 on failure
