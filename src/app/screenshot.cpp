#include "app/app.h"

// Stand-in until the drawing lands.
int run_screenshot_mode(LauncherState &state, const char *prefix)
{
    (void)state;
    (void)prefix;
    SDL_Quit();
    return 1;
}
