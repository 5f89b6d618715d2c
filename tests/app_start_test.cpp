// What the command line asks for before anything starts: usage, version, an
// unusable port directory, and the video driver of the screenshot mode.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/app.h"
#include "build/build.h"
#include "menu/menu.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

// Catches a flag taken as a port directory, or a later argument taken at all.
TEST(StartArguments, ClassifiesTheFirstArgumentOnly) {
    TempDir dir;
    std::string file = dir / "file";
    write_file(file, "x");
    std::string missing = dir / "missing";
    make_dirs(dir / "-name");
    struct Case {
        std::vector<std::string> args;
        StartAction action;
        std::string root_dir;
        std::string problem;
        std::string option = "";
    } cases[] = {
        {{}, StartAction::Run, ".", ""},
        {{"."}, StartAction::Run, ".", ""},
        {{dir.path, "--help"}, StartAction::Run, dir.path, ""},
        {{"--help"}, StartAction::Help, ".", ""},
        {{"-h", "/nowhere"}, StartAction::Help, ".", ""},
        {{"--version"}, StartAction::Version, ".", ""},
        {{missing}, StartAction::BadPortDir, missing, "does not exist"},
        {{file, dir.path}, StartAction::BadPortDir, file, "is not a directory"},
        {{file + "/sub"}, StartAction::BadPortDir, file + "/sub", "Not a directory"},
        // A dash starts an option, known or not; a folder of that name is given with a path.
        {{"-name"}, StartAction::UnknownOption, ".", "", "-name"},
        {{"--versions", dir.path}, StartAction::UnknownOption, ".", "", "--versions"},
        {{"-"}, StartAction::UnknownOption, ".", "", "-"},
        {{dir / "-name"}, StartAction::Run, dir / "-name", ""},
    };
    for (const Case &c : cases) {
        std::vector<const char *> argv = {"launcher"};
        for (const std::string &a : c.args)
            argv.push_back(a.c_str());
        SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
        StartRequest r = classify_arguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.root_dir, c.root_dir);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_EQ(r.option, c.option);
    }
}

// Catches a failed start that does not say which display the session named.
TEST(StartArguments, SdlInitFailureNamesTheDisplayVariablesSet) {
    struct Case {
        const char *display, *wayland, *expected;
    } cases[] = {
        {nullptr, nullptr,
         "launcher: SDL_Init failed: why (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {"", "", "launcher: SDL_Init failed: why (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {":7", nullptr,
         "launcher: SDL_Init failed: why (DISPLAY=:7 is set, WAYLAND_DISPLAY is not)\n"},
        {nullptr, "wayland-1",
         "launcher: SDL_Init failed: why (WAYLAND_DISPLAY=wayland-1 is set, DISPLAY is not)\n"},
        {":7", "wayland-1",
         "launcher: SDL_Init failed: why (DISPLAY=:7 and WAYLAND_DISPLAY=wayland-1 are set)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.display ? c.display : "-") << "|" << (c.wayland ? c.wayland : "-"));
        EXPECT_EQ(sdl_init_failure_line("why", c.display, c.wayland), c.expected);
    }
}

// Catches the screenshot mode failing without a screen, an X11 session in which SDL
// tries Wayland first (its library then prints a line of its own), or a driver
// the user chose being overridden.
TEST(StartArguments, VideoDriverFollowsTheDisplayVariables) {
    struct Case {
        const char *screenshots, *display, *wayland, *driver, *expected;
    } cases[] = {
        {"shots", nullptr, nullptr, nullptr, "offscreen"},
        {"", "", "", "", "offscreen"}, // empty values name no display
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        {"shots", ":0", nullptr, nullptr, "x11"},
        {nullptr, ":0", nullptr, nullptr, "x11"},
        {nullptr, ":0", "", nullptr, "x11"},
        {nullptr, ":0", "wayland-0", nullptr, nullptr}, // both: SDL's own order
        {"shots", nullptr, "wayland-0", nullptr, nullptr},
        {nullptr, nullptr, "wayland-0", nullptr, nullptr},
        {"shots", nullptr, nullptr, "dummy", nullptr},
        {nullptr, ":0", nullptr, "wayland", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.screenshots ? c.screenshots : "-") << "|"
                     << (c.display ? c.display : "-") << "|" << (c.wayland ? c.wayland : "-") << "|"
                     << (c.driver ? c.driver : "-"));
        const char *got = start_video_driver(c.screenshots, c.display, c.wayland, c.driver);
        EXPECT_STREQ(got, c.expected);
    }
}

// Catches a dialog opened on the folder above the home folder.
TEST(StartArguments, BrowseStartsInsideTheHomeFolder) {
    EXPECT_EQ(browse_start_folder("/home/u"), "/home/u/");
    EXPECT_EQ(browse_start_folder("/home/u/"), "/home/u/");
    EXPECT_EQ(browse_start_folder("/"), "/");
    EXPECT_EQ(browse_start_folder(""), "");
    EXPECT_EQ(browse_start_folder(nullptr), "");
}

// The real binary. An unknown video driver would make SDL_Init print its
// line, so a clean stderr also shows SDL was never started.
TEST(LauncherStart, HelpVersionAndBadPortDirStartNothing) {
    TempDir cwd, other;
    write_file(other / "file", "x");
    std::string missing = other / "missing";
    std::string usage = run_process({LAUNCHER_BINARY, "--help"}).out;
    ASSERT_TRUE(usage.starts_with("Usage: launcher [PORT_DIR]\n"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "Usage: launcher [PORT_DIR]\n", ""},
        {{"-h"}, 0, "Usage: launcher [PORT_DIR]\n", ""},
        {{"--version"}, 0, std::string("launcher ") + LAUNCHER_VERSION + "\n", ""},
        {{missing}, 1, "", "launcher: port directory " + missing + " does not exist\n"},
        {{other / "file", "more"},
         1,
         "",
         "launcher: port directory " + other / "file" + " is not a directory\n"},
        {{"relative/missing"}, 1, "", "launcher: port directory relative/missing does not exist\n"},
        {{"-x"}, 1, "", "launcher: unknown option -x\n" + usage},
        {{"--help-me", other.path}, 1, "", "launcher: unknown option --help-me\n" + usage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {LAUNCHER_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = run_process(argv, {{"SDL_VIDEO_DRIVER", "nosuchdriver"}}, cwd.path);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path)) << "nothing may be created";
    }
    // The usage names what a newcomer looks for.
    for (const char *word :
         {"PORT_DIR", "HOME", "KESLUN_LAUNCHER_SCREENSHOTS", "SteamDeck", "private/launcher.json",
          "build_game.sh", "Exit status", "  2  ", "./-name"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

// Catches screenshot mode failing with status 1 on a machine without a screen.
TEST(LauncherStart, ScreenshotModeWithoutADisplay) {
    TempDir root, home, shots;
    ProcessResult r = run_process({LAUNCHER_BINARY, root.path},
                                  {{"SDL_VIDEO_DRIVER", ""},
                                   {"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"HOME", home.path},
                                   {"XDG_CACHE_HOME", home.path},
                                   {"KESLUN_LAUNCHER_SCREENSHOTS", shots / "s"}},
                                  shots.path);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(load_bmp(shots / ("s-" + std::to_string(i) + ".bmp")).w, 640) << i;
}

// Catches the start-up waits added up: a share holding the build check and a
// drive holding the disc search kept the first frame back a quarter of a
// second each. Both helpers here never answer; the wait is one budget.
TEST(LauncherStart, TheFirstFrameWaitsOneBudgetInAll) {
    TempDir root, tools;
    make_executable(tools / "never-answers", "#!/bin/sh\nexec sleep 30\n");
    LauncherState state;
    state.root_dir = root.path;
    state.own_executable = tools / "never-answers";
    // A budget far above a loaded machine's scheduling delays: one wait in all
    // ends near it, one for each answer near twice it.
    constexpr int32_t kBudgetMs = 2000;
    auto started = std::chrono::steady_clock::now();
    await_first_answers(state, kBudgetMs);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(state.build_check.present) << "no answer counts as no build";
    EXPECT_EQ(state.section, Build);
    EXPECT_TRUE(answer_pending(state.disc_search)) << "the search was not started";
    EXPECT_GE(waited, std::chrono::milliseconds(kBudgetMs - 10))
        << "the check's answer was not waited for";
    EXPECT_LT(waited, std::chrono::milliseconds(kBudgetMs * 7 / 4)) << "each answer got the budget";
    stop_answer_child(state.disc_search);
    stop_answer_child(state.build_check);
}

} // namespace
