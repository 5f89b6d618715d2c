#include <cstdio>
#include <string>

#include "app/app.h"
#include "build/build.h"
#include "render/render.h"

static constexpr int32_t kFirstFrame = 7;
static constexpr int32_t kLastFrame = 12;
// Long enough for any healthy machine; past it the pictures show no build, or the search
// running.
static constexpr int32_t kSearchWaitMs = 3000;

int run_screenshot_mode(LauncherState &state, const char *prefix) {
    switch_section(state, MainMenu);
    state.build.log.exists = build_log_present(state.root_dir); // as the loop's first poll finds it
    build_present_now(state);
    wait_for_build_check(state, kSearchWaitMs);
    for (int32_t counter = kFirstFrame;; ++counter) {
        draw_frame_on_canvas(state);
        SDL_Surface *surface = read_canvas(state);
        // The counter's digit is the section's index: '0' for 7 up to '5' for 12.
        std::string name = std::string(prefix) + "-" + static_cast<char>(counter + 41) + ".bmp";
        bool saved = surface && SDL_SaveBMP(surface, name.c_str());
        // SDL's reason, taken before anything else can replace it.
        std::string reason = saved ? "" : SDL_GetError();
        SDL_DestroySurface(surface);
        present_canvas(state);
        if (!saved) {
            std::fprintf(stderr, "launcher: cannot save %s: %s\n", name.c_str(), reason.c_str());
            SDL_Quit();
            return 2;
        }
        if (counter == kLastFrame) {
            SDL_Quit();
            return 1;
        }
        switch_section(state, counter % kSectionCount);
        if (state.section == Build)
            wait_for_disc_search(state, kSearchWaitMs);
    }
}
