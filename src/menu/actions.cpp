#include "app/state.h"
#include "menu/menu.h"

// Stand-in until the row actions land.
int32_t activate_row(LauncherState &, RowKind, bool, int32_t) { return -1; }
