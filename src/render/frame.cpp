#include "render/render.h"

// Stand-in until the frame layout lands: a cleared canvas.
void draw_frame(const LauncherState &state)
{
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer);
}
