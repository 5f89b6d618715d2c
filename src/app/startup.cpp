#include <csignal>
#include <cstdio>

#include "app/app.h"
#include "build/build.h"
#include "data/data.h"
#include "render/render.h"
#include "update/update.h"

static constexpr int kCanvasWidth = 640;
static constexpr int kCanvasHeight = 400;
// A healthy machine's build check and disc search each end well within this,
// so the first frame shows their answers; a slower one shows no build yet, or
// the search running.
static constexpr int32_t kFirstFrameSearchWaitMs = 250;

WindowSize window_size_for_usable_area(bool have_bounds, int usable_w, int usable_h) {
    float scale = 1.0f;
    if (have_bounds) {
        // Single precision on purpose: the thresholds are defined on these products.
        float w = static_cast<float>(usable_w) * 0.9f;
        float h = static_cast<float>(usable_h) * 0.9f;
        if (w >= 1280.0f && h >= 800.0f)
            scale = 2.0f;
        else if (w >= 960.0f && h >= 600.0f)
            scale = 1.5f;
    }
    return {static_cast<int>(kCanvasWidth * scale), static_cast<int>(kCanvasHeight * scale)};
}

SDL_WindowFlags window_flags_for_environment() {
    // A handheld's big-screen mode announces itself by these variables, set or empty.
    if (SDL_getenv("SteamTenfoot") || SDL_getenv("SteamDeck"))
        return SDL_WINDOW_FULLSCREEN;
    return SDL_WINDOW_RESIZABLE;
}

static void shut_down(LauncherState &state) {
    stop_disc_search(state);
    stop_build_check(state);
    stop_image_check(state);
    SDL_DestroyRenderer(state.renderer); // frees every texture too
    SDL_DestroyWindow(state.window);
    SDL_Quit();
}

int run_launcher(int argc, char **argv) {
    if (is_disc_search_child(argc, argv))
        return run_disc_search_child(argc, argv);
    if (is_build_check_child(argc, argv))
        return run_build_check_child(argc, argv);
    if (is_image_check_child(argc, argv))
        return run_image_check_child(argc, argv);

    // A parent that ignores SIGCHLD would make the kernel reap our children
    // before waitpid could report them.
    std::signal(SIGCHLD, SIG_DFL);
    // Past a file-size limit a write fails like any other, instead of killing
    // us; children get the default back (spawn_child).
    std::signal(SIGXFSZ, SIG_IGN);

    StartRequest start = classify_arguments(argc, argv);
    if (int status = answer_start_request(start); status >= 0)
        return status;

    LauncherState state;
    state.root_dir = start.root_dir;
    prepare_sdl_for_start();
    // Decoded while SDL starts; uploaded once the renderer exists.
    PendingImages images;
    start_image_decodes(images, state.root_dir);
    // Our own executable, even if the file was replaced since we started.
    state.disc_search.program = "/proc/self/exe";
    state.build_check.program = state.disc_search.program;
    state.image_check.program = state.disc_search.program;

    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fputs(sdl_init_failure_line(SDL_GetError(), SDL_getenv("DISPLAY"),
                                         SDL_getenv("WAYLAND_DISPLAY"))
                       .c_str(),
                   stderr);
        return 1;
    }

    load_launcher_settings(state);

    SDL_WindowFlags flags = window_flags_for_environment();
    SDL_Rect usable = {0, 0, kCanvasWidth, kCanvasHeight};
    bool have_bounds = SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable);
    WindowSize size = window_size_for_usable_area(have_bounds, usable.w, usable.h);
    if (!SDL_CreateWindowAndRenderer("KESLUN", size.w, size.h, flags, &state.window,
                                     &state.renderer)) {
        std::fprintf(stderr, "launcher: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    set_window_icon(state.window); // a window without one still works
    SDL_SetRenderLogicalPresentation(state.renderer, kCanvasWidth, kCanvasHeight,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
    SDL_SetRenderVSync(state.renderer, 1);

    finish_launcher_images(state, images);

    if (const char *prefix = SDL_getenv("KESLUN_LAUNCHER_SCREENSHOTS")) {
        int status = run_screenshot_mode(state, prefix);
        stop_disc_search(state);
        stop_build_check(state);
        return status;
    }

    // With no answer by then, it counts as no build until one comes.
    build_present_now(state);
    wait_for_build_check(state, kFirstFrameSearchWaitMs);
    if (!state.build_present) {
        state.section = 1;
        state.selected_row = 0;
        scan_disc_images(state);
        wait_for_disc_search(state, kFirstFrameSearchWaitMs);
    }

    {
        JsonFields package =
            scan_json_fields(read_whole_file(root_path(state.root_dir, "package.json")));
        state.installed_version = json_get_string(package, "version");
    }
    if (!state.installed_version.empty())
        start_update_check(state);

    LoopState loop;
    run_event_loop(state, loop);

    shut_down(state);
    return loop.exit_status;
}
