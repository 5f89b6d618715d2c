// The launcher binary in screenshot mode, headless: file names, exit statuses,
// and the pictures probed where they are solid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "build/build.h"
#include "data/data.h"
#include "render/render.h"
#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

bool drives_hidden() {
    static const bool hidden = can_hide_drives();
    return hidden;
}

// The machine's own drives stay out of the disc search where the system allows it.
std::vector<std::string> launcher(const std::vector<std::string> &argv) {
    return drives_hidden() ? with_hidden_drives(argv) : argv;
}

struct ShotRun {
    TempDir home;
    TempDir root; // the launcher's working directory and the process's current one
    ProcessResult result;
    void go(const std::string &prefix) {
        // Big-screen mode would open fullscreen and letter-box the canvas into the display.
        unsetenv("SteamTenfoot");
        unsetenv("SteamDeck");
        result = run_process(launcher({LAUNCHER_BINARY, root.path}),
                             {{"KESLUN_LAUNCHER_SCREENSHOTS", prefix},
                              {"SDL_VIDEO_DRIVER", "offscreen"},
                              {"HOME", home.path}},
                             root.path);
    }
};

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec))
        names.insert(entry.path().filename().string());
    return names;
}

void solid_png(const std::string &path, SDL_Color c) {
    ASSERT_TRUE(write_solid_png(path, c));
}

// Catches wrong digits, a missing or extra picture, a success reported as 0 (which starts the
// game), a window that is not 640 x 400 on this driver, or pictures of the wrong section.
TEST(ScreenshotMode, SixPicturesInSectionOrder) {
    ShotRun run;
    make_dirs(run.root / "shots");
    run.go("shots/launcher");
    EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
    EXPECT_EQ(names_in(run.root / "shots"),
              (std::set<std::string>{"launcher-0.bmp", "launcher-1.bmp", "launcher-2.bmp",
                                     "launcher-3.bmp", "launcher-4.bmp", "launcher-5.bmp"}));
    // The mode writes no settings.
    EXPECT_FALSE(path_exists(run.root / "private/launcher.json"));

    for (int section = 0; section < 6; ++section) {
        SCOPED_TRACE(section);
        Canvas c = load_bmp(run.root / ("shots/launcher-" + std::to_string(section) + ".bmp"));
        ASSERT_EQ(c.w, 640); // one picture pixel is one canvas unit
        ASSERT_EQ(c.h, 400);
        EXPECT_TRUE(near(c.at(634, 1), {127, 216, 255, 255}, 0)); // the gradient's first band
        // Only the current tab reaches x 215.
        for (int tab = 0; tab < 6; ++tab) {
            int y = 132 + 34 * tab + 25;
            bool background =
                near(c.at(215, y), background_band_color(static_cast<float>(y / 4 * 4)), 0);
            EXPECT_EQ(!background, tab == section) << "tab " << tab;
        }
        // No button-a.png: the Play row's green square.
        EXPECT_TRUE(near(c.at(453, 331), {63, 196, 63, 255}, 0));
        // The log panel's fill belongs to the Build picture alone.
        EXPECT_EQ(near(c.at(608, 302), {6, 47, 62, 255}, 0), section == 1);
    }
    // The disc search ran before the Build picture. With nothing to find, its status
    // "No ISO found. Browse, or drop it on this window." is too long for one line and shows
    // whole on two, where the start-up text "Pick your ISO, then build once." takes one.
    if (drives_hidden()) {
        Canvas build = load_bmp(run.root / "shots/launcher-1.bmp");
        HeadlessSdl sdl;
        ASSERT_TRUE(sdl.ok) << SDL_GetError();
        LauncherState state;
        sdl.attach(state);
        const SDL_Color pale = {217, 246, 247, 255};
        EXPECT_EQ(text_faults(state, build, {"No ISO found.", 272, 166, 1, pale}), 0);
        EXPECT_EQ(
            text_faults(state, build, {"Browse, or drop it on this window.", 272, 178, 1, pale}),
            0);
        EXPECT_EQ(count_color(build, 376, 166, 236, 8, pale, 0), 0); // nothing after the stop
    }
}

// Catches a failed save reported as success, or a directory created for the prefix.
TEST(ScreenshotMode, MissingDirectoryFailsWithNothingWritten) {
    ShotRun run;
    run.go("nowhere/launcher");
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_TRUE(names_in(run.root.path).empty());
    EXPECT_TRUE(run.result.out.empty());
    // One line: the file, then SDL's reason.
    EXPECT_TRUE(run.result.err.starts_with("launcher: cannot save nowhere/launcher-0.bmp: "))
        << run.result.err;
    EXPECT_NE(run.result.err.find("No such file or directory\n"), std::string::npos)
        << run.result.err;
    EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1);
}

// Catches pictures lost, or the run carried on, when a save fails part-way.
TEST(ScreenshotMode, FailureAfterSomePicturesKeepsThem) {
    ShotRun run;
    make_dirs(run.root / "shots/launcher-3.bmp"); // a directory where the fourth picture goes
    run.go("shots/launcher");
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(names_in(run.root / "shots"),
              (std::set<std::string>{"launcher-0.bmp", "launcher-1.bmp", "launcher-2.bmp",
                                     "launcher-3.bmp"}));
    EXPECT_TRUE(fs::is_directory(run.root / "shots/launcher-3.bmp"));
    EXPECT_TRUE(run.result.err.starts_with("launcher: cannot save shots/launcher-3.bmp: "))
        << run.result.err;
}

// Catches an empty value treated as unset, or the prefix joined to the working directory.
TEST(ScreenshotMode, EmptyPrefixWritesIntoTheCurrentDirectory) {
    ShotRun run;
    TempDir elsewhere; // the launcher's own directory differs from the current one
    unsetenv("SteamTenfoot");
    unsetenv("SteamDeck");
    run.result = run_process(launcher({LAUNCHER_BINARY, elsewhere.path}),
                             {{"KESLUN_LAUNCHER_SCREENSHOTS", ""},
                              {"SDL_VIDEO_DRIVER", "offscreen"},
                              {"HOME", run.home.path}},
                             run.root.path);
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(names_in(run.root.path),
              (std::set<std::string>{"-0.bmp", "-1.bmp", "-2.bmp", "-3.bmp", "-4.bmp", "-5.bmp"}));
    EXPECT_TRUE(names_in(elsewhere.path).empty());
}

// Catches images from the launcher's folder not reaching the pictures.
TEST(ScreenshotMode, ImagesReplaceTheirPlaceholders) {
    ShotRun run;
    solid_png(run.root / "private/launcher/background.png", {200, 0, 0, 255});
    solid_png(run.root / "private/launcher/logo.png", {0, 200, 0, 255});
    solid_png(run.root / "private/launcher/button-a.png", {200, 20, 200, 255});
    make_dirs(run.root / "shots");
    run.go("shots/s");
    ASSERT_EQ(run.result.exit_code, 1);
    Canvas c = load_bmp(run.root / "shots/s-0.bmp");
    ASSERT_EQ(c.w, 640);
    EXPECT_TRUE(near(c.at(634, 1), {200, 0, 0, 255}, 1));      // cover instead of the gradient
    EXPECT_TRUE(near(c.at(121, 56), {200, 0, 0, 255}, 1));     // custom background: no logo
    EXPECT_TRUE(near(c.at(453, 331), {200, 20, 200, 255}, 1)); // the A icon on the Play row
}

// Catches the Toggle rows' marks ignoring the saved options.
TEST(ScreenshotMode, ToggleMarksFollowLauncherJson) {
    ShotRun run;
    write_file(run.root / "private/launcher.json",
               "{\"fog\": true, \"shuffle\": false, \"unlock_swimsuits\": true, \"demo_cut_hold\": "
               "false}");
    make_dirs(run.root / "shots");
    run.go("shots/s");
    ASSERT_EQ(run.result.exit_code, 1);
    const SDL_Color mint = {154, 245, 200, 255};
    Canvas graphics = load_bmp(run.root / "shots/s-2.bmp");
    EXPECT_TRUE(near(graphics.at(597, 173), mint, 0)); // Fog at {272, 164}: mark {595, 171, 6, 6}
    Canvas audio = load_bmp(run.root / "shots/s-3.bmp");
    EXPECT_FALSE(near(audio.at(597, 147), mint, 20)); // Shuffle at {272, 138}, off
    Canvas game = load_bmp(run.root / "shots/s-4.bmp");
    EXPECT_TRUE(near(game.at(597, 121), mint, 0));   // Unlock swimsuits at {272, 112}
    EXPECT_FALSE(near(game.at(597, 147), mint, 20)); // Shorter demo cuts, off
}

// Catches pictures that differ from the window's first frame: a log left by an earlier build
// is offered in the Build section's footer there, and only there.
TEST(ScreenshotMode, BuildPictureOffersAnEarlierLog) {
    ShotRun run;
    write_file(run.root / "private/launcher-build.log", "step 1\n");
    make_dirs(run.root / "shots");
    run.go("shots/s");
    ASSERT_EQ(run.result.exit_code, 1);
    const SDL_Color yellow = {230, 190, 40, 255};
    for (int section = 0; section < 6; ++section) {
        SCOPED_TRACE(section);
        Canvas c = load_bmp(run.root / ("shots/s-" + std::to_string(section) + ".bmp"));
        ASSERT_EQ(c.w, 640);
        EXPECT_EQ(count_color(c, 274, 376, 15, 15, yellow, 0) > 15, section == 1);
    }
}

// Catches a build that no longer matches its port passing for ready: after a port update (a new
// version, or a script changed with its time kept) the Main Menu says so; with no record of the
// last build, or one that matches, it says nothing.
TEST(ScreenshotMode, PortUpdateIsNamedOverAFinishedBuild) {
    const std::string script = "echo building\n";
    struct Case {
        const char *fault;
        const char *version_now;
        bool record;
        bool script_changed;
        bool warned;
    };
    const Case cases[] = {
        {"a raised version went unnamed", "1.1.0", true, false, true},
        {"a changed script went unnamed", "1.0.0", true, true, true},
        {"no record must warn of nothing", "1.1.0", false, false, false},
        {"a matching record must warn of nothing", "1.0.0", true, false, false},
    };
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState probe;
    sdl.attach(probe);
    const SDL_Color error = {255, 210, 122, 255};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ShotRun run;
        write_file(run.root / "private/active-build.json", "{}");
        write_file(run.root / "build_game.sh", script);
        if (c.record) {
            LastBuild build;
            build.port_version = "1.0.0";
            build.script_hash = content_hash(script);
            write_file(run.root / kLastBuildName, last_build_text("", build));
        }
        if (c.script_changed) {
            std::string path = run.root / "build_game.sh";
            struct stat before {};
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            write_file(path, "echo building!\n");
            timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        write_file(run.root / "package.json",
                   std::string("{\"version\": \"") + c.version_now + "\"}");
        make_dirs(run.root / "shots");
        run.go("shots/s");
        ASSERT_EQ(run.result.exit_code, 1) << run.result.err;
        Canvas menu = load_bmp(run.root / "shots/s-0.bmp");
        ExpectedText first = {"The port changed since this build.", 272, 214, 1, error};
        ExpectedText second = {"Build again to update it.", 272, 226, 1, error};
        if (c.warned) {
            EXPECT_EQ(text_faults(probe, menu, first), 0);
            EXPECT_EQ(text_faults(probe, menu, second), 0);
        } else {
            EXPECT_EQ(count_color(menu, 272, 214, 336, 20, error, 0), 0);
        }
    }
}

// Catches a build whose supervisor and script were killed (a power cut, a killed session)
// passing for finished or for running: the next launcher says it did not finish, on the Build
// section's status and, over a build that may be present from before, on the Main Menu.
TEST(ScreenshotMode, InterruptedBuildIsNamedInTheNextLauncher) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState probe;
    sdl.attach(probe);
    const SDL_Color error = {255, 210, 122, 255};
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        ShotRun run;
        make_dirs(run.root / "shots");
        make_disc_image(run.home / "Lunafell.iso"); // found, so the search has nothing to say
        if (present)
            write_file(run.root / "private/active-build.json", "{}");
        // Running, by a supervisor and a script whose pids now name other processes (ours,
        // with another start time) or none.
        BuildRecord record;
        record.state = BuildRecord::State::Running;
        record.pid = record.group = static_cast<int32_t>(getpid());
        record.start = 1;
        record.supervisor = 4194000;
        record.supervisor_start = 1;
        write_file(run.root / kBuildRecordName, build_record_text(record));
        run.go("shots/s");
        ASSERT_EQ(run.result.exit_code, 1) << run.result.err;
        Canvas build = load_bmp(run.root / "shots/s-1.bmp");
        EXPECT_EQ(text_faults(probe, build, {"The last build did not finish.", 272, 166, 1, error}),
                  0);
        EXPECT_EQ(text_faults(probe, build, {"Build again.", 272, 178, 1, error}), 0);
        Canvas menu = load_bmp(run.root / "shots/s-0.bmp");
        if (present) {
            EXPECT_EQ(
                text_faults(probe, menu, {"The last build did not finish.", 272, 214, 1, error}),
                0);
            EXPECT_EQ(text_faults(probe, menu, {"Build again to update it.", 272, 226, 1, error}),
                      0);
        }
    }
}

} // namespace
