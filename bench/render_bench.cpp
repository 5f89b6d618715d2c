// CPU of a whole frame for each section (and section:6, Build with the file
// browser open), beside clear + present alone in the
// same run: 640 x 400 on the offscreen driver and, when an X display is there,
// X windows of 640 x 400 up to 3840 x 2160 (and 1281 x 801, a pixel past a whole scale).
// DrawFramePresent is the launcher's way (the canvas drawn at its own size, then scaled into the
// window), with x_640x400 its ratio to the same section's frame in the 640 x 400 X window;
// DirectFramePresent draws the frame straight into the letter-box at the
// window's size, for comparison. cpu_ms is the whole process (every thread: the
// rasteriser's workers do most of the work); main_ms is the main thread alone.
//   build/render_bench
//   tests/tools/with_xvfb -s 3840x2160x24 build/render_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "render/render.h"

namespace {

constexpr double kFrameBudget = 1.0 / 60.0;

struct ScreenKind {
    const char *name;
    const char *driver;
    int w, h;
};
// The X window of the canvas's size comes first: the larger ones are measured against it.
constexpr ScreenKind kScreens[] = {
    {"offscreen_640x400", "offscreen", 640, 400}, {"x11_640x400", "x11", 640, 400},
    {"x11_1280x800", "x11", 1280, 800},           {"x11_1281x801", "x11", 1281, 801},
    {"x11_1920x1200", "x11", 1920, 1200},         {"x11_3840x2160", "x11", 3840, 2160},
};
constexpr int kScreenCount = 6;
constexpr int kCanvasScreen = 1;

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One screen at a time: SDL runs one video driver, so a change of screen
// restarts it.
struct Screen {
    int kind = -1;
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *canvas = nullptr;
    SDL_Texture *canvas_base = nullptr;
    bool open(int wanted) {
        if (wanted == kind)
            return renderer != nullptr;
        if (kind >= 0) {
            SDL_DestroyRenderer(renderer);
            SDL_DestroyWindow(window);
            SDL_Quit();
            renderer = nullptr;
            window = nullptr;
            canvas = nullptr;
            canvas_base = nullptr;
        }
        kind = wanted;
        const ScreenKind &s = kScreens[wanted];
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, s.driver, SDL_HINT_OVERRIDE);
        if (!SDL_Init(SDL_INIT_VIDEO))
            return false;
        if (!SDL_CreateWindowAndRenderer("bench", s.w, s.h, 0, &window, &renderer))
            return false;
        SDL_SetRenderLogicalPresentation(renderer, 640, 400, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        SDL_SetRenderVSync(renderer, 0); // the cost of a frame, not the wait for one
        LauncherState scratch;
        scratch.renderer = renderer;
        create_canvas(scratch);
        canvas = scratch.canvas;
        canvas_base = scratch.canvas_base.texture;
        return canvas != nullptr;
    }
};

Screen screen;
double clear_present_ms[kScreenCount] = {}; // the floor, measured first on each screen
double canvas_frame_ms[6] = {};             // each section's frame in the 640 x 400 X window

void fill_state(LauncherState &state) {
    state.window = screen.window;
    state.renderer = screen.renderer;
    state.canvas = screen.canvas;
    state.canvas_base.texture = screen.canvas_base; // drawn afresh by the first frame
    state.root_dir = "/nonexistent-launcher-root";
    state.disc_paths = {"/home/user/Emulation/roms/xbox/game.iso"};
    for (int i = 0; i < 12; ++i)
        state.build.log.lines.push_back("[build] step " + std::to_string(i) +
                                        ": converting assets");
}

// Past the six sections: the Build section with the file browser open on a full folder.
constexpr int kBrowserOpen = 6;

void set_view(LauncherState &state, int view) {
    state.section = view == kBrowserOpen ? 1 : view;
    if (view != kBrowserOpen)
        return;
    FileBrowser &b = state.browser;
    b.open = true;
    b.home = "/home/user";
    b.drives = {"/run/media/deck/SDCARD", "/mnt/usb"};
    b.folder = "/home/user/Emulation/roms/xbox";
    b.listing = FolderListing::Listed;
    for (int i = 0; i < 20; ++i)
        b.entries.push_back({"folder " + std::to_string(i), true, 0});
    for (int i = 0; i < 20; ++i)
        b.entries.push_back(
            {"Disc image number " + std::to_string(i) + ".iso", false, 4724464025 + i});
    b.selected = 8;
}

// Per-frame CPU of the timed part of each iteration, process and main thread.
struct Clocks {
    double process = 0;
    double main = 0;
    double p0 = 0, m0 = 0;
    void start() {
        p0 = process_cpu_seconds();
        m0 = thread_cpu_seconds();
    }
    void stop() {
        process += process_cpu_seconds() - p0;
        main += thread_cpu_seconds() - m0;
    }
};

// Work a present left to the rasteriser's threads is done before the clocks stop.
void finish_rendering() {
    SDL_Rect one = {0, 0, 1, 1};
    SDL_DestroySurface(SDL_RenderReadPixels(screen.renderer, &one));
}

double report(benchmark::State &bs, int kind, const Clocks &clocks) {
    double frames = static_cast<double>(bs.iterations());
    double per_frame = clocks.process / frames;
    bs.counters["cpu_ms"] = per_frame * 1e3;
    bs.counters["main_ms"] = clocks.main / frames * 1e3;
    bs.counters["of_60Hz_frame"] = per_frame / kFrameBudget;
    if (clear_present_ms[kind] > 0)
        bs.counters["x_clear_present"] = per_frame * 1e3 / clear_present_ms[kind];
    bs.SetLabel(std::string(SDL_GetRendererName(screen.renderer)) + " " + kScreens[kind].name);
    return per_frame * 1e3;
}

void clear_present(benchmark::State &bs, int kind) {
    if (!screen.open(kind)) {
        bs.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Renderer *r = screen.renderer;
    Clocks clocks;
    for (auto _ : bs) {
        clocks.start();
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        clocks.stop();
    }
    clocks.start();
    finish_rendering();
    clocks.stop();
    clear_present_ms[kind] = 0; // not a ratio to an earlier run of itself
    clear_present_ms[kind] = report(bs, kind, clocks);
}

// The launcher's frame: drawn on the canvas, scaled into the window and presented.
void draw_frame_present(benchmark::State &bs, int kind, int section) {
    if (!screen.open(kind)) {
        bs.SkipWithError(SDL_GetError());
        return;
    }
    LauncherState state;
    fill_state(state);
    set_view(state, section);
    Clocks clocks;
    for (auto _ : bs) {
        clocks.start();
        draw_frame_on_canvas(state);
        present_canvas(state);
        clocks.stop();
    }
    clocks.start();
    finish_rendering();
    clocks.stop();
    double ms = report(bs, kind, clocks);
    if (kind == kCanvasScreen)
        canvas_frame_ms[section] = ms;
    else if (std::string(kScreens[kind].driver) == "x11" && canvas_frame_ms[section] > 0)
        bs.counters["x_640x400"] = ms / canvas_frame_ms[section];
}

double switch_frame_ms = 0; // a new section every frame in the 640 x 400 X window

// A new section every frame: the layers under the rows are drawn afresh and kept each time.
void section_switch_present(benchmark::State &bs, int kind) {
    if (!screen.open(kind)) {
        bs.SkipWithError(SDL_GetError());
        return;
    }
    LauncherState state;
    fill_state(state);
    Clocks clocks;
    for (auto _ : bs) {
        state.section = (state.section + 1) % 6;
        clocks.start();
        draw_frame_on_canvas(state);
        present_canvas(state);
        clocks.stop();
    }
    clocks.start();
    finish_rendering();
    clocks.stop();
    double ms = report(bs, kind, clocks);
    if (kind == kCanvasScreen)
        switch_frame_ms = ms;
    else if (std::string(kScreens[kind].driver) == "x11" && switch_frame_ms > 0)
        bs.counters["x_640x400"] = ms / switch_frame_ms;
}

// draw_frame straight into the letter-box at the window's size, then presented.
void direct_frame_present(benchmark::State &bs, int kind, int section) {
    if (!screen.open(kind)) {
        bs.SkipWithError(SDL_GetError());
        return;
    }
    LauncherState state;
    fill_state(state);
    state.canvas = nullptr;
    state.section = section;
    Clocks clocks;
    for (auto _ : bs) {
        clocks.start();
        draw_frame(state);
        SDL_RenderPresent(state.renderer);
        clocks.stop();
    }
    clocks.start();
    finish_rendering();
    clocks.stop();
    report(bs, kind, clocks);
}

// The canvas's frame alone: building and queueing the commands, the present left out.
void draw_frame_only(benchmark::State &bs, int kind, int section) {
    if (!screen.open(kind)) {
        bs.SkipWithError(SDL_GetError());
        return;
    }
    LauncherState state;
    fill_state(state);
    set_view(state, section);
    Clocks clocks;
    for (auto _ : bs) {
        clocks.start();
        draw_frame_on_canvas(state);
        clocks.stop();
        bs.PauseTiming();
        present_canvas(state);
        finish_rendering();
        bs.ResumeTiming();
    }
    report(bs, kind, clocks);
}

} // namespace

int main(int argc, char **argv) {
    // Registered screen by screen, so each screen's floor is measured before its frames.
    for (int kind = 0; kind < kScreenCount; ++kind) {
        if (std::string(kScreens[kind].driver) == "x11" && !std::getenv("DISPLAY"))
            continue;
        std::string screen_name = kScreens[kind].name;
        benchmark::RegisterBenchmark(("ClearPresent/" + screen_name).c_str(), clear_present, kind)
            ->Unit(benchmark::kMicrosecond);
        for (int section = 0; section <= kBrowserOpen; ++section) {
            std::string suffix = "/" + screen_name + "/section:" + std::to_string(section);
            benchmark::RegisterBenchmark(("DrawFramePresent" + suffix).c_str(), draw_frame_present,
                                         kind, section)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("SectionSwitchPresent/" + screen_name).c_str(),
                                     section_switch_present, kind)
            ->Unit(benchmark::kMicrosecond);
        for (int section = 0; section <= kBrowserOpen; ++section) {
            std::string suffix = "/" + screen_name + "/section:" + std::to_string(section);
            benchmark::RegisterBenchmark(("DirectFramePresent" + suffix).c_str(),
                                         direct_frame_present, kind, section)
                ->Unit(benchmark::kMicrosecond);
        }
        for (int section = 0; section < 6; ++section) {
            std::string suffix = "/" + screen_name + "/section:" + std::to_string(section);
            benchmark::RegisterBenchmark(("DrawFrameOnly" + suffix).c_str(), draw_frame_only, kind,
                                         section)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
