#include "app/state.h"
#include "menu/menu.h"
#include "build/build.h"

// Stand-in: one Play row in every section until the menu model lands.
std::vector<MenuRow> build_menu_rows(const LauncherState &, int32_t)
{
    return {MenuRow{Play, Button, "PLAY", 440, 314, 172, 34, true}};
}

int32_t hit_test_menu(const LauncherState &, float, float) { return -1; }

void navigate_menu(LauncherState &, int32_t, int32_t) {}

void switch_section(LauncherState &state, int32_t target)
{
    state.selected_row = 0;
    state.section = (target + kSectionCount) % kSectionCount;
    if (state.section == Build)
        scan_disc_images(state);
}

std::string row_value_text(const LauncherState &, RowKind) { return {}; }
