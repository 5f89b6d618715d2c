#include "app/state.h"
#include "update/update.h"

// Stand-ins until the release check lands.
void start_update_check(LauncherState &) {}
void poll_update_check(LauncherState &) {}
