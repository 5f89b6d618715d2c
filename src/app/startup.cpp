#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "browse/browse.h"
#include "build/build.h"
#include "data/data.h"
#include "menu/menu.h"
#include "render/render.h"
#include "update/update.h"

// A healthy machine's build check and disc search each end well within this,
// so the first frame shows their answers; a slower one shows no build yet, or
// the search running.

namespace {

// The window's scales, largest first: the largest whose window fits 90 % of the usable area.
constexpr float kWindowScales[] = {2.0f, 1.5f, 1.0f};

WindowSize scaled_canvas(float scale) {
    return {static_cast<int>(kCanvasWidth * scale), static_cast<int>(kCanvasHeight * scale)};
}

bool fits_usable_area(WindowSize size, int usable_w, int usable_h) {
    // Single precision on purpose: the thresholds are defined on these products.
    return static_cast<float>(usable_w) * 0.9f >= static_cast<float>(size.w) &&
           static_cast<float>(usable_h) * 0.9f >= static_cast<float>(size.h);
}

} // namespace

WindowSize window_size_for_usable_area(bool have_bounds, int usable_w, int usable_h,
                                       float content_scale) {
    constexpr size_t kSteps = std::size(kWindowScales);
    size_t step = kSteps - 1;
    if (have_bounds)
        for (step = 0; step + 1 < kSteps; ++step)
            if (fits_usable_area(scaled_canvas(kWindowScales[step]), usable_w, usable_h))
                break;
    // A desktop that enlarges its own text and whose window sizes are pixels: the same
    // window as on a desktop at 100 %, enlarged alike, or the next smaller one enlarged.
    if (have_bounds && content_scale > 1.0f)
        for (size_t s = step; s < std::min(step + 2, kSteps); ++s) {
            WindowSize size = scaled_canvas(kWindowScales[s] * content_scale);
            if (fits_usable_area(size, usable_w, usable_h))
                return size;
        }
    return scaled_canvas(kWindowScales[step]);
}

SDL_WindowFlags window_flags_for_environment() {
    return big_screen_mode() ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_RESIZABLE;
}

// The display's content scale where window sizes are pixels (X11), else 1: where the
// desktop gives windows a pixel density of their own (Wayland) it enlarges them itself.
static float pixel_content_scale(SDL_DisplayID display) {
    const SDL_DisplayMode *mode = SDL_GetDesktopDisplayMode(display);
    if (!mode || mode->pixel_density > 1.0f)
        return 1.0f;
    return SDL_GetDisplayContentScale(display); // 0 when unknown
}

// Every helper mode of our own program, and what runs it there.
struct HelperEntry {
    const HelperMode *mode;
    int (*run)(int argc, char **argv);
};
static constexpr HelperEntry kHelperModes[] = {
    {&kDiscSearchMode, run_disc_search_child}, {&kBuildCheckMode, run_build_check_child},
    {&kImageCheckMode, run_image_check_child}, {&kFolderListMode, run_folder_list_child},
    {&kPlacesMode, run_places_child},          {&kBuildSupervisorMode, run_build_supervisor},
    {&kBuildGateMode, run_build_gate},         {&kSpaceCheckMode, run_space_check_child},
};

// At exit, every helper child is killed and none is waited for.
static void stop_helper_children(LauncherState &state) {
    for (AnswerChild *child : {static_cast<AnswerChild *>(&state.disc_search),
                               static_cast<AnswerChild *>(&state.build_check),
                               static_cast<AnswerChild *>(&state.image_check),
                               static_cast<AnswerChild *>(&state.space_check)})
        stop_answer_child(*child);
    stop_file_browser(state.browser);
    for (auto &[image, check] : state.image_check.parked)
        stop_answer_child(check);
}

// How long shutdown waits for a desktop dialog it ended to be answered.
static constexpr int32_t kDialogEndMs = 1000;

// A desktop dialog still open would stay on screen after us: it is ended, and
// its answer let come, since SDL's thread hands that answer to our state.
static void end_open_dialogs(LauncherState &state) {
    auto open = [&] {
        std::lock_guard<std::mutex> hold(state.dialog_lock);
        return state.dialogs_open > 0;
    };
    if (!open() || end_thread_children(SIGTERM) == 0)
        return;
    uint64_t until = SDL_GetTicks() + kDialogEndMs;
    bool woken = false;
    // The answer's wake event is pushed last: once it is in, the state is ours alone.
    while (open() || !woken) {
        uint64_t now = SDL_GetTicks();
        SDL_Event event;
        if (now >= until)
            return;
        if (SDL_WaitEventTimeout(&event, static_cast<Sint32>(until - now)))
            woken = woken || (event.type == state.wake_event && event.user.code == 0);
    }
}

static void shut_down(LauncherState &state) {
    stop_signal_watch(state);
    end_open_dialogs(state);
    stop_helper_children(state);
    SDL_DestroyRenderer(state.renderer); // frees every texture too
    SDL_DestroyWindow(state.window);
    // SDL's dialog thread goes on for a moment after its answer, reading SDL's
    // own state, and SDL offers no way to wait for it: quitting SDL under it
    // would free what it reads. The process ends right after either way.
    if (!state.dialog_opened)
        SDL_Quit();
}

// The dynamic loader named by our own program headers, or "" for a static program.
static std::string program_interpreter() {
    std::string interpreter;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_INTERP)
                    *static_cast<std::string *>(data) = reinterpret_cast<const char *>(
                        info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1; // the main program comes first; nothing after it matters
        },
        &interpreter);
    return interpreter;
}

static bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `name` as execvp would find it, absolute; "" when there is no such file.
static std::string locate_program(const std::string &name) {
    std::vector<std::string> tries;
    if (name.find('/') != std::string::npos) {
        tries.push_back(name);
    } else if (const char *path = std::getenv("PATH")) {
        std::string_view dirs = path;
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = std::min(dirs.find(':', at), dirs.size());
            std::string dir(dirs.substr(at, end - at));
            tries.push_back(join_path(dir.empty() ? std::string(".") : dir, name));
            at = end + 1;
        }
    }
    for (std::string &candidate : tries) {
        struct stat info {};
        if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            access(candidate.c_str(), X_OK) != 0)
            continue;
        if (candidate[0] == '/')
            return candidate;
        std::error_code error;
        std::string cwd = std::filesystem::current_path(error).string();
        return error ? std::string() : join_path(cwd, candidate);
    }
    return {};
}

std::string find_own_executable(const char *argv0) {
    struct stat loader {};
    std::string interpreter = program_interpreter();
    bool have_loader = !interpreter.empty() && stat(interpreter.c_str(), &loader) == 0;
    auto is_loader = [&](const std::string &path) {
        struct stat info {};
        return have_loader && stat(path.c_str(), &info) == 0 && same_file(info, loader);
    };
    // Names us even once our file has been replaced or removed.
    const std::string self = "/proc/self/exe";
    struct stat info {};
    if (stat(self.c_str(), &info) == 0 && !is_loader(self))
        return self;
    // No /proc, or we run inside the loader we were started through: the path
    // we were started by, as the kernel was handed it, then as argv[0] has it.
    const char *started_by[] = {reinterpret_cast<const char *>(getauxval(AT_EXECFN)), argv0};
    for (const char *name : started_by) {
        if (!name || !*name)
            continue;
        std::string path = locate_program(name);
        if (!path.empty() && !is_loader(path))
            return path;
    }
    return {};
}

void await_first_answers(LauncherState &state, int32_t budget_ms) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point started = Clock::now();
    // With no answer by then, it counts as no build until one comes.
    build_present_now(state);
    wait_for_build_check(state, budget_ms);
    if (build_present(state))
        return;
    switch_section(state, Build);
    // One wait in all: a share holding the check leaves the search what is left.
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    wait_for_disc_search(state,
                         std::max<int32_t>(0, budget_ms - static_cast<int32_t>(spent.count())));
}

int run_launcher(int argc, char **argv) {
    for (const HelperEntry &helper : kHelperModes)
        if (is_helper_mode(argc, argv, *helper.mode)) {
            name_helper_process(*helper.mode);
            return helper.run(argc, argv);
        }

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
    state.own_executable = find_own_executable(argc > 0 ? argv[0] : nullptr);

    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // SDL would make SIGTERM and SIGINT one quit event; the launcher answers them apart.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The loop reads the pads on its own timer (read_pads).
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fputs(sdl_init_failure_line(SDL_GetError(), SDL_getenv("DISPLAY"),
                                         SDL_getenv("WAYLAND_DISPLAY"))
                       .c_str(),
                   stderr);
        return 1;
    }
    // From here on SIGTERM, SIGHUP and SIGINT are the loop's to answer: one that
    // comes while the window opens waits in the queue for it. Screenshots keep the
    // default, so a signal still ends them.
    const char *screenshot_prefix = SDL_getenv("KESLUN_LAUNCHER_SCREENSHOTS");
    if (!screenshot_prefix)
        start_signal_watch(state);

    load_launcher_settings(state);

    SDL_WindowFlags flags = window_flags_for_environment();
    SDL_DisplayID display = SDL_GetPrimaryDisplay();
    SDL_Rect usable = {0, 0, kCanvasWidth, kCanvasHeight};
    bool have_bounds = SDL_GetDisplayUsableBounds(display, &usable);
    WindowSize size = window_size_for_usable_area(
        have_bounds, usable.w, usable.h,
        (flags & SDL_WINDOW_FULLSCREEN) ? 1.0f : pixel_content_scale(display));
    // Sharp where the desktop scales windows itself (Wayland): the canvas is then scaled
    // into the window's own pixels, not stretched by the compositor.
    flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (!SDL_CreateWindowAndRenderer("KESLUN", size.w, size.h, flags, &state.window,
                                     &state.renderer)) {
        std::fprintf(stderr, "launcher: cannot open a window: %s\n", SDL_GetError());
        stop_signal_watch(state);
        SDL_Quit();
        return 1;
    }
    set_window_icon(state.window); // a window without one still works
    SDL_SetRenderLogicalPresentation(state.renderer, kCanvasWidth, kCanvasHeight,
                                     SDL_LOGICAL_PRESENTATION_LETTERBOX);
    SDL_SetRenderVSync(state.renderer, 1);
    // Without one every frame is drawn at the window's size, which only costs more.
    create_canvas(state);

    finish_launcher_images(state, images);

    read_build_memory(state);
    if (state.build.interrupted)
        set_status(state, Status::LastBuildUnfinished);
    if (screenshot_prefix) {
        int status = run_screenshot_mode(state, screenshot_prefix);
        stop_helper_children(state);
        return status;
    }

    await_first_answers(state);

    state.update.installed_version = port_version(state.root_dir);
    if (!state.update.installed_version.empty())
        start_update_check(state);

    LoopState loop;
    filter_idle_motion(&state);
    run_event_loop(state, loop);
    filter_idle_motion(nullptr);

    shut_down(state);
    return loop.exit_status;
}
