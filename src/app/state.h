// The one record of the launcher process, which every operation receives. Each
// folder declares its own part of it in its records.h; only the launcher
// core's own fields are declared here.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/status.h"
#include "browse/records.h"
#include "build/records.h"
#include "data/json.h"
#include "render/records.h"
#include "update/records.h"

// The file dialog's answer when the platform has none to show.
inline constexpr const char *kNoPickerSentinel = "\n";

// Signals reach the loop as events through a pipe and a thread (app/signals.cpp).
struct SignalWatch {
    int read_fd = -1;
    int write_fd = -1;
    uint32_t event = 0; // the wake event, its code the signal's number
    SDL_Thread *thread = nullptr;
};

// The six tabs. Plain constants: LauncherState::section is an int32_t that
// indexes tables and wraps. It changes only through switch_section (build/build.h).
enum Section : int32_t { MainMenu = 0, Build = 1, Graphics = 2, Audio = 3, Game = 4, Help = 5 };
inline constexpr int32_t kSectionCount = 6;

// `value` wrapped into 0 to count - 1, as sections, rows and values step round.
constexpr int32_t wrap_index(int32_t value, int32_t count) {
    return ((value % count) + count) % count;
}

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
    // The nine as last loaded or saved: quitting with others asks once (app/loop.cpp).
    std::array<int32_t, 9> saved_settings{};
    uint64_t quit_asked_until_ms = 0; // a second quit request before then quits; 0: not asked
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
    SpaceCheck space_check;
    FileBrowser browser;

    PadFaces pad_faces = PadFaces::Letters;

    // The file dialog's completion may run on another thread.
    std::mutex dialog_lock;
    std::string dialog_result;  // guarded by dialog_lock: empty, a path, or kNoPickerSentinel
    int32_t dialogs_open = 0;   // guarded by dialog_lock: shown and not yet answered
    uint32_t wake_event = 0;    // pushed by the completion to wake the loop; set before any dialog
    bool dialog_opened = false; // SDL's dialog thread may outlive its answer
    SignalWatch signal_watch;

    BuildRun build;
    uint64_t now_ms = 0; // the loop's clock, read at each of its passes and polls
    BuildCheck build_check;

    StatusLine status = status_line(Status::PickImage);

    UpdateCheck update;
};
