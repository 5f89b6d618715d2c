// CPU time of a whole frame for each section on the offscreen renderer, beside
// clear + present alone, and as a share of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <ctime>
#include <string>

#include "render/render.h"

namespace {

constexpr double kFrameBudget = 1.0 / 60.0;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Screen {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    Screen() {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        if (!SDL_Init(SDL_INIT_VIDEO))
            return;
        if (!SDL_CreateWindowAndRenderer("bench", 640, 400, 0, &window, &renderer))
            return;
        SDL_SetRenderLogicalPresentation(renderer, 640, 400, SDL_LOGICAL_PRESENTATION_LETTERBOX);
        SDL_SetRenderVSync(renderer, 0);
    }
};

Screen &screen() {
    static Screen s;
    return s;
}

void fill_state(LauncherState &state) {
    state.window = screen().window;
    state.renderer = screen().renderer;
    state.root_dir = "/nonexistent-launcher-root";
    state.disc_paths = {"/home/user/Emulation/roms/xbox/game.iso"};
    for (int i = 0; i < 12; ++i)
        state.log_lines.push_back("[build] step " + std::to_string(i) + ": converting assets");
}

void report(benchmark::State &bs, double cpu) {
    double per_frame = cpu / static_cast<double>(bs.iterations());
    bs.counters["cpu_ms"] = per_frame * 1e3;
    bs.counters["of_60Hz_frame"] = per_frame / kFrameBudget;
    bs.SetLabel(SDL_GetRendererName(screen().renderer));
}

void BM_ClearPresent(benchmark::State &bs) {
    SDL_Renderer *r = screen().renderer;
    double cpu = 0;
    for (auto _ : bs) {
        double t0 = thread_cpu_seconds();
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        cpu += thread_cpu_seconds() - t0;
    }
    report(bs, cpu);
}

// draw_frame followed by the present that flushes its commands to the rasteriser.
void BM_DrawFramePresent(benchmark::State &bs) {
    LauncherState state;
    fill_state(state);
    state.section = static_cast<int32_t>(bs.range(0));
    double cpu = 0;
    for (auto _ : bs) {
        double t0 = thread_cpu_seconds();
        draw_frame(state);
        SDL_RenderPresent(state.renderer);
        cpu += thread_cpu_seconds() - t0;
    }
    report(bs, cpu);
}

// draw_frame alone: building and queueing the commands, the present left out.
void BM_DrawFrameOnly(benchmark::State &bs) {
    LauncherState state;
    fill_state(state);
    state.section = static_cast<int32_t>(bs.range(0));
    double cpu = 0;
    for (auto _ : bs) {
        double t0 = thread_cpu_seconds();
        draw_frame(state);
        cpu += thread_cpu_seconds() - t0;
        bs.PauseTiming();
        SDL_RenderPresent(state.renderer);
        bs.ResumeTiming();
    }
    report(bs, cpu);
}

BENCHMARK(BM_ClearPresent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFramePresent)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrameOnly)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
