#include "build/build.h"

// Stand-in until build detection lands.
bool is_build_present(const std::string &) { return false; }
