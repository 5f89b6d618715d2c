// The installed launcher: cmake --install of this build tree, the release
// archive, and a build without the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/render_probe.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The SDL3 the build linked against, made unreachable for argv: an empty file
// system mounted over its folder. Without unshare only the loader's report
// below shows where SDL3 came from.
std::vector<std::string> with_hidden_sdl_cache(const std::vector<std::string> &argv) {
    if (!can_hide_drives())
        return argv;
    std::vector<std::string> wrapped = {"unshare",
                                        "--mount",
                                        "sh",
                                        "-c",
                                        R"(mount -t tmpfs -o size=1m none "$1" || exit 97
shift
exec "$@")",
                                        "sh",
                                        fs::path(LAUNCHER_SDL_LIBRARY).parent_path().string()};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// The dynamic section's NEEDED libraries and run path entries, as readelf shows them.
struct DynamicSection {
    std::vector<std::string> needed;
    std::vector<std::string> run_path; // split at ':', empty entries kept
    bool has_run_path = false;
};

DynamicSection dynamic_section(const std::string &binary) {
    DynamicSection section;
    std::istringstream lines(run_process({"readelf", "-d", binary}).out);
    auto bracketed = [](const std::string &line) {
        size_t open = line.find('[');
        return line.substr(open + 1, line.rfind(']') - open - 1);
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") != std::string::npos) {
            section.needed.push_back(bracketed(line));
        } else if (line.find("(RUNPATH)") != std::string::npos ||
                   line.find("(RPATH)") != std::string::npos) {
            section.has_run_path = true;
            std::istringstream entries(bracketed(line) + ":");
            for (std::string entry; std::getline(entries, entry, ':');)
                section.run_path.push_back(entry);
        }
    }
    return section;
}

// Catches a launcher that needs a library a desktop does not have (stb), or a
// run path with an empty entry, which makes the loader search the current
// directory first.
void expect_shippable_links(const std::string &binary) {
    SCOPED_TRACE(binary);
    DynamicSection section = dynamic_section(binary);
    ASSERT_FALSE(section.needed.empty()) << "readelf read nothing";
    for (const std::string &library : section.needed)
        EXPECT_EQ(library.find("stb"), std::string::npos) << library;
    for (const std::string &entry : section.run_path)
        EXPECT_FALSE(entry.empty()) << "an empty run path entry";
    EXPECT_EQ(section.has_run_path, static_cast<bool>(LAUNCHER_BUNDLES_SDL));
}

// Catches an install that leaves the launcher depending on the SDL3 cache: a
// missing library or soname link, or a run path still naming the build's SDL3.
TEST(LauncherInstall, InstalledLauncherRunsWithoutTheCache) {
    TempDir prefix, root, home, shots;
    ProcessResult install =
        run_process({"cmake", "--install", LAUNCHER_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    std::string launcher = prefix / "bin/launcher";
    ASSERT_TRUE(fs::is_regular_file(launcher));
    expect_shippable_links(launcher);
    expect_shippable_links(LAUNCHER_BINARY); // the build tree's own
    if (LAUNCHER_BUNDLES_SDL) {
        EXPECT_EQ(dynamic_section(launcher).run_path, std::vector<std::string>{"$ORIGIN/../lib"});
    }
    EXPECT_EQ(read_file(prefix / "share/doc/keslun-launcher/LICENSE"),
              read_file(std::string(LAUNCHER_SOURCE_DIR) + "/LICENSE"));

    std::string bundled = prefix / "lib/libSDL3.so.0";
    if (LAUNCHER_BUNDLES_SDL) {
        ASSERT_TRUE(fs::is_symlink(bundled)) << "the soname link";
        std::string target = prefix / ("lib/" + fs::path(LAUNCHER_SDL_LIBRARY).filename().string());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(fs::canonical(bundled), fs::canonical(target));
        EXPECT_EQ(read_file(target), read_file(fs::canonical(LAUNCHER_SDL_LIBRARY)))
            << "the very library the launcher was linked against";
    } else {
        EXPECT_FALSE(path_exists(prefix / "lib")) << "a system SDL3 is not bundled";
    }

    ProcessResult r = run_process(with_hidden_sdl_cache({launcher, root.path}),
                                  {{"HOME", home.path},
                                   {"XDG_CACHE_HOME", home / "cache"},
                                   {"SDL_VIDEO_DRIVER", ""},
                                   {"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"LD_DEBUG", "libs"},
                                   {"KESLUN_LAUNCHER_SCREENSHOTS", shots / "s"}},
                                  shots.path);
    EXPECT_EQ(r.exit_code, 1) << r.err.substr(0, 4000);
    if (LAUNCHER_BUNDLES_SDL) {
        EXPECT_NE(r.err.find("calling init: " + prefix.path + "/bin/../lib/libSDL3.so.0\n"),
                  std::string::npos)
            << r.err.substr(0, 4000);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(load_bmp(shots / ("s-" + std::to_string(i) + ".bmp")).w, 640) << i;
}

// Catches an archive without the launcher or its SDL3, or named without the version.
TEST(LauncherInstall, ReleaseArchiveHoldsTheInstalledTree) {
    TempDir out;
    ProcessResult pack =
        run_process({"cpack", "-G", "TGZ", "--config",
                     std::string(LAUNCHER_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path});
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    std::string archive;
    for (const fs::directory_entry &e : fs::directory_iterator(out.path))
        if (e.path().native().ends_with(".tar.gz"))
            archive = e.path().filename();
    ASSERT_TRUE(archive.starts_with(std::string("keslun-launcher-") + LAUNCHER_VERSION + "-"))
        << archive;
    std::string listing = run_process({"tar", "-tzf", out / archive}).out;
    std::string top = archive.substr(0, archive.size() - 7) + "/";
    EXPECT_NE(listing.find(top + "bin/launcher\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(top + "share/doc/keslun-launcher/LICENSE\n"), std::string::npos)
        << listing;
    EXPECT_EQ(listing.find(top + "lib/libSDL3.so.0\n") != std::string::npos,
              static_cast<bool>(LAUNCHER_BUNDLES_SDL))
        << listing;
}

// Catches the launcher-only build asking for GoogleTest, X11 headers or Google Benchmark.
TEST(LauncherInstall, BuildWithoutTestsNeedsNoTestPackages) {
    TempDir build;
    ProcessResult r = run_process(
        {"cmake", "-S", LAUNCHER_SOURCE_DIR, "-B", build.path, "-G", "Ninja",
         "-DLAUNCHER_TESTS=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
         "-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string ninja = read_file(build / "build.ninja");
    EXPECT_NE(ninja.find("build launcher:"), std::string::npos);
    for (const char *target : {"app_start_test", "x11_close_window", "render_bench"})
        EXPECT_EQ(ninja.find(target), std::string::npos) << target;
}

} // namespace
