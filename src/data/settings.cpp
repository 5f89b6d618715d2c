#include "app/state.h"
#include "data/data.h"

// Stand-ins until the settings file lands.
void load_launcher_settings(LauncherState &) {}
bool save_launcher_settings(LauncherState &) { return false; }
void json_set_field(JsonFields &, std::string_view, std::string) {}
std::string json_quote(std::string_view) { return "\"\""; }
