// Release check: asks curl in the background whether a newer release exists.
#pragma once

struct LauncherState;

// update_check.cpp
void start_update_check(LauncherState &state);
void poll_update_check(LauncherState &state);                    // never blocks
