#include "app/state.h"
#include "build/build.h"

// Stand-in until the disc search lands.
void scan_disc_images(LauncherState &state) { state.discs_scanned = true; }
bool has_title_keyword(const std::string &) { return false; }
