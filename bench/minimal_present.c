// The floor of the whole-process benchmarks: a window with a vsync renderer presenting a
// cleared frame and nothing else. Arguments: width height [seconds]; without seconds it
// presents once and ends, with them it keeps presenting at vsync that long.
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <stdlib.h>

int main(int argc, char **argv) {
    int width = argc > 1 ? atoi(argv[1]) : 640;
    int height = argc > 2 ? atoi(argv[2]) : 400;
    Uint64 seconds = argc > 3 ? (Uint64)atoi(argv[3]) : 0;
    if (!SDL_Init(SDL_INIT_VIDEO))
        return 1;
    SDL_Window *window = NULL;
    SDL_Renderer *renderer = NULL;
    if (!SDL_CreateWindowAndRenderer("minimal", width, height, SDL_WINDOW_RESIZABLE, &window,
                                     &renderer))
        return 1;
    SDL_SetRenderVSync(renderer, 1);
    Uint64 end = SDL_GetTicks() + seconds * 1000;
    do {
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_EVENT_QUIT)
                end = 0;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
    } while (SDL_GetTicks() < end);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
