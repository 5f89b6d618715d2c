// The real launcher's disc search as start-up sets it up, seen in the Build
// picture of its screenshot mode: it searches however the launcher was
// started, and keeps the saved choice only when that names a disc file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace {

constexpr SDL_Color kWhite = {255, 255, 255, 255};
constexpr SDL_Color kDimCyan = {150, 200, 210, 255};
constexpr const char *kLoader = "/lib64/ld-linux-x86-64.so.2";

std::string canonical(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

struct SearchRun {
    TempDir home, root;
    ProcessResult result;
    // `start` runs the launcher on `root` with the machine's drives hidden;
    // gives the Build picture.
    Canvas build_picture(const std::vector<std::string> &start) {
        unsetenv("SteamTenfoot"); // big-screen mode would letter-box the pictures
        unsetenv("SteamDeck");
        std::vector<std::string> argv = start;
        argv.push_back(root.path);
        // Without /proc ThreadSanitizer cannot name the libraries its
        // suppressions list, so Mesa's rasteriser threads would be reported:
        // Mesa draws on the calling thread here.
        result = run_process(with_hidden_drives(argv),
                             {{"KESLUN_LAUNCHER_SCREENSHOTS", root / "shot"},
                              {"SDL_VIDEO_DRIVER", "offscreen"},
                              {"LP_NUM_THREADS", "0"},
                              {"HOME", home.path}},
                             root.path);
        return load_bmp(root / "shot-1.bmp");
    }
};

// The Build picture shows the image named `name` selected, of two or more:
// "<  name  >" on the Disc row, wherever its length puts it.
void expect_selected(const Canvas &build, const std::string &name) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    LauncherState state;
    sdl.attach(state);
    ASSERT_EQ(build.w, 640);
    // The text starts at most a glyph left of the row's first white pixel; drawing it at
    // every x of the row is slow under the sanitizers.
    int first = 612;
    for (int x = 272; x < first; ++x)
        for (int y = 118; y < 126; ++y)
            if (build.at(x, y).r == kWhite.r && build.at(x, y).g == kWhite.g &&
                build.at(x, y).b == kWhite.b)
                first = std::min(first, x);
    bool shown = false;
    for (int x = std::max(272, first - 8); x <= first && !shown; ++x)
        shown = text_faults(state, build,
                            {"<  " + name + "  >", static_cast<float>(x), 118, 1, kWhite}) == 0;
    EXPECT_TRUE(shown) << name << " is not the selected image";
}

// Catches a search that cannot start its child and reports "No ISO found."
// with an image in the home folder: started where /proc is not mounted, or
// through the dynamic loader (where /proc/self/exe is the loader), the
// launcher must still find it.
TEST(SearchStart, FindsTheImageWithoutProcAndThroughTheLoader) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    struct Case {
        const char *start;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"no /proc",
         {"sh", "-c",
          "mount -t tmpfs -o size=1m none /proc || exit 96; [ -e /proc/self/exe ] && exit 95; "
          "exec \"$@\"",
          "sh", LAUNCHER_BINARY}},
        {"through the loader", {kLoader, LAUNCHER_BINARY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        if (c.argv[0] == kLoader && access(kLoader, X_OK) != 0)
            continue;
        SearchRun run;
        make_sparse(run.home / "Games/Lunafell.iso", kGiB);
        make_sparse(run.home / "Games/other.iso", kGiB); // ranked after the title word
        Canvas build = run.build_picture(c.argv);
        ASSERT_EQ(run.result.exit_code, 1) << run.result.err;
        expect_selected(build, "Lunafell.iso");
    }
}

// Catches a saved choice read otherwise than as the file it names: a name
// another program's encoder wrote with \u escapes (decoded to one byte per
// escape, it names no file, so the other image was selected and built), and
// a FIFO or device (selected and handed to the build, which waits on it or
// reads it for ever). The escaped one is selected; the others give way to
// the image the search ranks first.
TEST(SearchStart, SavedChoiceIsTheDiscFileItNames) {
    if (!can_hide_drives())
        GTEST_SKIP() << "needs unshare --mount to keep the machine's drives out";
    struct Case {
        const char *fault;
        std::string iso; // under the home folder unless absolute
        std::string selected;
    };
    const Case cases[] = {
        {"an escaped name", "Games/J\\u00fcrgen.iso", "J\xC3\xBCrgen.iso"},
        {"a FIFO", "Games/fifo.iso", "Lunafell.iso"},
        {"a device", "/dev/zero", "Lunafell.iso"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        SearchRun run;
        make_sparse(run.home / "Games/Lunafell.iso", kGiB);
        make_sparse(run.home / "Games/J\xC3\xBCrgen.iso", kGiB);
        ASSERT_EQ(mkfifo((run.home / "Games/fifo.iso").c_str(), 0644), 0);
        std::string home = canonical(run.home.path);
        std::string iso = c.iso[0] == '/' ? c.iso : home + "/" + c.iso;
        write_file(run.root / "private/launcher.json", "{\"iso\": \"" + iso + "\"}");
        Canvas build = run.build_picture({LAUNCHER_BINARY});
        ASSERT_EQ(run.result.exit_code, 1) << run.result.err;
        expect_selected(build, c.selected);
    }
}

} // namespace
