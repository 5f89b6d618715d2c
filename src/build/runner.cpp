#include "app/state.h"
#include "build/build.h"

// Stand-ins until the build runner lands.
void start_build(LauncherState &) {}
void poll_build(LauncherState &) {}
