// The floor of the idle benchmark with a pad: a window presented once, then
// only waiting in SDL's event wait with every gamepad open. Argument: "sdl"
// lets SDL read the pads itself; a number of ms turns that off and reads them
// with SDL_UpdateJoysticks that often. Ends on SDL's quit event (SIGTERM).
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>

#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    int every_ms = argc > 1 && strcmp(argv[1], "sdl") != 0 ? atoi(argv[1]) : 0;
    if (every_ms > 0)
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
        return 1;
    SDL_Window *window = NULL;
    SDL_Renderer *renderer = NULL;
    if (!SDL_CreateWindowAndRenderer("minimal", 1280, 800, SDL_WINDOW_RESIZABLE, &window,
                                     &renderer))
        return 1;
    SDL_SetRenderVSync(renderer, 1);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    Uint64 read_at = SDL_GetTicks();
    for (bool running = true; running;) {
        Sint32 wait = -1;
        if (every_ms > 0) {
            Uint64 due = read_at + (Uint64)every_ms, now = SDL_GetTicks();
            wait = due > now ? (Sint32)(due - now) : 0;
        }
        SDL_Event event;
        bool got = SDL_WaitEventTimeout(&event, wait);
        if (every_ms > 0 && SDL_GetTicks() >= read_at + (Uint64)every_ms) {
            SDL_UpdateJoysticks();
            read_at = SDL_GetTicks();
        }
        while (got) {
            if (event.type == SDL_EVENT_QUIT)
                running = false;
            else if (event.type == SDL_EVENT_GAMEPAD_ADDED)
                SDL_OpenGamepad(event.gdevice.which);
            got = SDL_PollEvent(&event);
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
