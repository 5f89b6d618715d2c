// Quitting the real launcher with unsaved changes, in a window under Xvfb: the footer asks
// once, and only a second request quits.
#include <gtest/gtest.h>

#include <string>

#include "render/layout.h"
#include "render/palette.h"
#include "render/render.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

const char *const kQuestion = "Unsaved changes: press again to quit.";

using QuitWindow = DrawingTest;

// Main Menu, Tab twice to Graphics, Right changes its first option; Escape asks. Shift+Tab to
// Build takes the question back; there Escape asks again, and a second Escape quits. Each
// state is saved once it is drawn: the question in the error colour, the plain note in white.
const char *const kQuitScript = R"SH(
await_color $READINESS 208 16 9af5c8 100
key Tab; sleep 0.4; key Tab; sleep 0.4; key Right; sleep 0.4
key Escape; await_color $FOOTER_NOTE 296 8 ffd27a 100
kill -0 "$pid" 2>/dev/null && echo "running-when-asked"
grab "$ROOT/graphics.bmp"
sleep 0.6; key shift+Tab; await_color $FOOTER_NOTE 232 8 ffffff 100
grab "$ROOT/build.bmp"
sleep 0.6; key Escape; await_color $FOOTER_NOTE 296 8 ffd27a 100
grab "$ROOT/build-asked.bmp"
sleep 0.6; key Escape
await_exit
)SH";

// Catches a quit with a changed option that loses it at once, a question that does not show
// or that takes a second request as nothing, a save on the way out, and the question written
// over the Build section's "Open log" entry (its text runs to x 312, over that entry's start).
TEST_F(QuitWindow, UnsavedChangesAskOnceThenQuitWithoutSaving) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    TempDir root, home;
    write_file(root / "private/active-build.json", "{}");              // opens on the Main Menu
    write_file(root / "private/launcher-build.log", "[build] done\n"); // Build offers Open log
    write_file(root / "quit.sh", window_prologue() + kQuitScript);
    ProcessResult r =
        run_process(with_hidden_drives(with_xvfb("1600x1000x24", {"bash", root / "quit.sh"})),
                    {{"SDL_VIDEO_DRIVER", "x11"},
                     {"LAUNCHER", LAUNCHER_BINARY},
                     {"ROOT", root.path},
                     {"HOME", home.path}},
                    root.path);
    for (const char *fault : {"no-window", "not-drawn", "no-grab", "still-running"})
        EXPECT_EQ(r.out.find(fault), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("running-when-asked"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status=1\n"), std::string::npos) << r.out;
    EXPECT_FALSE(path_exists(root / "private/launcher.json")) << "saved on the way out";

    // The pixels, against the launcher's own drawing of each text.
    const ExpectedText question = {kQuestion,
                                   kFooterNote.x,
                                   kFooterNote.y,
                                   1,
                                   color_channels(kStatusError),
                                   color_channels(kFooterBlue)};
    state.section = Build;
    state.build.log.exists = true;
    ExpectedText open_log = {"", 0, kFooterY, 1, {255, 255, 255, 255}, color_channels(kFooterBlue)};
    for (const FooterEntry &entry : footer_legend(state))
        if (entry.text == "Open log")
            open_log = {entry.text, entry.text_x, kFooterY, 1, open_log.face, open_log.outline};
    ASSERT_FALSE(open_log.text.empty());
    // Past the question's end, up to the entry's; the question's outline reaches one unit on.
    const int past = static_cast<int>(kFooterNote.x + text_width(kQuestion, 1)) + 2;
    const int open_log_end = static_cast<int>(open_log.x + text_width(open_log.text, 1));
    ASSERT_LT(past, open_log_end) << "the question no longer reaches the entry";
    auto white_past_question = [&](const Canvas &shot) {
        return count_color(shot, past, static_cast<int>(kFooterY), open_log_end - past, 8,
                           open_log.face, 24);
    };

    Canvas graphics = window_canvas(root / "graphics.bmp", 2);
    ASSERT_EQ(graphics.w, kCanvasWidth) << r.out;
    EXPECT_EQ(text_faults(state, graphics, question), 0);
    Canvas build = window_canvas(root / "build.bmp", 2);
    ASSERT_EQ(build.w, kCanvasWidth);
    EXPECT_EQ(text_faults(state, build, open_log), 0) << "no Open log to hide";
    EXPECT_GT(white_past_question(build), 0);
    Canvas asked = window_canvas(root / "build-asked.bmp", 2);
    ASSERT_EQ(asked.w, kCanvasWidth);
    EXPECT_EQ(text_faults(state, asked, question), 0);
    EXPECT_EQ(white_past_question(asked), 0) << "Open log drawn beside the question";
}

} // namespace
