// The installed launcher: cmake --install of this build tree, the release
// archive, and a build without the tests.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "render/render.h"
#include "support/render_probe.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Where an install puts the SDL3 it bundles, and the run path that finds it.
const std::string kBundledSdlDir = "lib/keslun-launcher";

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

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
        EXPECT_EQ(dynamic_section(launcher).run_path,
                  std::vector<std::string>{"$ORIGIN/../" + kBundledSdlDir});
    }
    EXPECT_EQ(read_file(prefix / "share/doc/keslun-launcher/LICENSE"),
              read_file(std::string(LAUNCHER_SOURCE_DIR) + "/LICENSE"));

    std::string bundled = prefix / (kBundledSdlDir + "/libSDL3.so.0");
    if (LAUNCHER_BUNDLES_SDL) {
        ASSERT_TRUE(fs::is_symlink(bundled)) << "the soname link";
        std::string target =
            prefix / (kBundledSdlDir + "/" + fs::path(LAUNCHER_SDL_LIBRARY).filename().string());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(fs::canonical(bundled), fs::canonical(target));
        EXPECT_EQ(read_file(target), read_file(fs::canonical(LAUNCHER_SDL_LIBRARY)))
            << "the very library the launcher was linked against";
        EXPECT_EQ(read_file(prefix / "share/doc/keslun-launcher/LICENSE.SDL3"),
                  read_file(LAUNCHER_SDL_LICENSE))
            << "SDL's licence travels with its library";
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
        EXPECT_NE(r.err.find("calling init: " + prefix.path + "/bin/../" + kBundledSdlDir +
                             "/libSDL3.so.0\n"),
                  std::string::npos)
            << r.err.substr(0, 4000);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(load_bmp(shots / ("s-" + std::to_string(i) + ".bmp")).w, 640) << i;
}

// Catches a desktop entry that desktops refuse or that names an icon not
// installed, and icon files that are not the window's own art.
TEST(LauncherInstall, DesktopEntryIsValidAndItsIconIsInstalled) {
    TempDir prefix;
    ProcessResult install =
        run_process({"cmake", "--install", LAUNCHER_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    std::string entry =
        prefix / ("share/applications/" + std::string(LAUNCHER_APP_ID) + ".desktop");
    ProcessResult valid = run_process({"desktop-file-validate", entry});
    EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "") << "hints and warnings too";

    std::map<std::string, std::string> keys;
    for (const std::string &line : split(read_file(entry), '\n'))
        if (size_t eq = line.find('='); eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    EXPECT_EQ(keys["Name"], "KESLUN launcher");
    EXPECT_EQ(keys["Exec"], "launcher");
    EXPECT_EQ(keys["Icon"], LAUNCHER_APP_ID);
    EXPECT_EQ(keys["StartupWMClass"], LAUNCHER_APP_ID) << "the window's class";
    EXPECT_EQ(keys["Categories"], "Game;");

    for (const std::string &size_text : split(LAUNCHER_ICON_SIZES, ',')) {
        int size = std::stoi(size_text);
        SCOPED_TRACE(size);
        std::string icon = prefix / ("share/icons/hicolor/" + size_text + "x" + size_text +
                                     "/apps/" + keys["Icon"] + ".png");
        int w = 0, h = 0, channels = 0;
        stbi_uc *rgba = stbi_load(icon.c_str(), &w, &h, &channels, 4);
        ASSERT_NE(rgba, nullptr) << icon;
        std::vector<uint32_t> argb;
        for (int i = 0; i < w * h; ++i) {
            const stbi_uc *p = rgba + 4 * i;
            argb.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 |
                           p[2]);
        }
        stbi_image_free(rgba);
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
        EXPECT_EQ(argb, icon_pixels(size));
    }
}

// One release package made by cpack under umask 077, as a careful user's
// shell has it.
std::string pack_under_umask_077(const std::string &generator, const std::string &suffix,
                                 const TempDir &out) {
    ProcessResult pack = run_process(
        {"sh", "-c", "umask 077; exec \"$@\"", "sh", "cpack", "-G", generator, "--config",
         std::string(LAUNCHER_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path});
    EXPECT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    for (const fs::directory_entry &e : fs::directory_iterator(out.path))
        if (e.path().native().ends_with(suffix) && !e.path().native().ends_with("-dbg" + suffix))
            return e.path().filename();
    return {};
}

// Lines of `tar -tv` or `dpkg-deb -c`: the mode column and the path.
struct Listed {
    std::string mode, path;
};
std::vector<Listed> listed_entries(const std::string &listing) {
    std::vector<Listed> entries;
    for (const std::string &line : split(listing, '\n')) {
        std::istringstream fields(line);
        Listed entry;
        std::string owner, size, date, time;
        fields >> entry.mode >> owner >> size >> date >> time >> entry.path;
        entries.push_back(entry);
    }
    return entries;
}

// Catches folders packed with the packer's umask, files the user cannot read.
void expect_portable_modes(const std::vector<Listed> &entries) {
    ASSERT_FALSE(entries.empty());
    for (const Listed &e : entries) {
        SCOPED_TRACE(e.path);
        if (e.mode[0] == 'd')
            EXPECT_EQ(e.mode, "drwxr-xr-x");
        else if (e.mode[0] == '-')
            EXPECT_TRUE(e.mode == "-rw-r--r--" || e.mode == "-rwxr-xr-x") << e.mode;
        else
            EXPECT_EQ(e.mode[0], 'l');
    }
}

// Catches shipped ELF files with debug sections, or needing a newer C or C++
// runtime than the one the documentation states.
void expect_shippable_elf(const std::string &file) {
    SCOPED_TRACE(file);
    std::string sections = run_process({"readelf", "-S", "-W", file}).out;
    ASSERT_NE(sections.find(".dynsym"), std::string::npos) << "readelf read nothing";
    EXPECT_EQ(sections.find(".debug"), std::string::npos) << sections;
    // "2.34" before "2.4" is false: versions compare number by number.
    auto numbers = [](const std::string &version) {
        std::vector<int> parts;
        for (const std::string &part : split(version, '.'))
            parts.push_back(std::stoi(part));
        return parts;
    };
    auto newer = [&](const std::string &a, const std::string &b) {
        return numbers(a) > numbers(b);
    };
    std::istringstream symbols(run_process({"objdump", "-T", file}).out);
    for (std::string word; symbols >> word;) {
        word = word.substr(word.find('(') == 0 ? 1 : 0);
        if (word.ends_with(')'))
            word.pop_back();
        if (word.starts_with("GLIBC_2.")) {
            EXPECT_FALSE(newer(word.substr(6), LAUNCHER_GLIBC_FLOOR)) << word;
        } else if (word.starts_with("GLIBCXX_3.")) {
            EXPECT_FALSE(newer(word.substr(8), LAUNCHER_GLIBCXX_FLOOR)) << word;
        }
    }
}

// Catches an archive without the launcher, its SDL3, its licences or its
// desktop files, named without the version, without an entry for its top
// folder, with the packer's umask in it, or with unstripped binaries; and a
// debug archive that gdb would not find beside the launcher.
TEST(LauncherInstall, ReleaseArchiveHoldsTheInstalledTree) {
    TempDir out, unpacked;
    std::string archive = pack_under_umask_077("TGZ", ".tar.gz", out);
    ASSERT_TRUE(archive.starts_with(std::string("keslun-launcher-") + LAUNCHER_VERSION + "-"))
        << archive;
    std::string listing = run_process({"tar", "-tvzf", out / archive}).out;
    std::vector<Listed> entries = listed_entries(listing);
    expect_portable_modes(entries);
    std::string top = archive.substr(0, archive.size() - 7) + "/";
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].path, top) << listing;
    std::string app_id = LAUNCHER_APP_ID;
    std::vector<std::string> shipped = {"bin/launcher", "share/doc/keslun-launcher/LICENSE",
                                        "share/applications/" + app_id + ".desktop",
                                        "share/icons/hicolor/256x256/apps/" + app_id + ".png"};
    if (LAUNCHER_BUNDLES_SDL) {
        shipped.push_back(kBundledSdlDir + "/libSDL3.so.0");
        shipped.push_back("share/doc/keslun-launcher/LICENSE.SDL3");
    }
    std::set<std::string> paths;
    for (const Listed &e : entries)
        paths.insert(e.path);
    for (const std::string &file : shipped)
        EXPECT_TRUE(paths.contains(top + file)) << file << listing;
    EXPECT_EQ(listing.find(" " + top + "lib/libSDL3"), std::string::npos) << listing;

    ProcessResult untar = run_process({"sh", "-c", "umask 077; exec tar -xzf \"$1\" -C \"$2\"",
                                       "sh", out / archive, unpacked.path});
    ASSERT_EQ(untar.exit_code, 0) << untar.err;
    struct stat st {};
    ASSERT_EQ(stat((unpacked / top).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the top folder, unpacked under umask 077";
    expect_shippable_elf(unpacked / (top + "bin/launcher"));
    if (LAUNCHER_BUNDLES_SDL)
        expect_shippable_elf(unpacked / (top + kBundledSdlDir + "/libSDL3.so.0"));

    // The debug archive unpacks over it, its file beside the launcher that links to it.
    std::string debug_archive = top.substr(0, top.size() - 1) + "-dbg.tar.gz";
    std::string debug_listing = run_process({"tar", "-tvzf", out / debug_archive}).out;
    std::vector<Listed> debug_entries = listed_entries(debug_listing);
    expect_portable_modes(debug_entries);
    ASSERT_FALSE(debug_entries.empty()) << debug_archive;
    EXPECT_EQ(debug_entries[0].path, top);
    untar = run_process({"sh", "-c", "umask 077; exec tar -xzf \"$1\" -C \"$2\"", "sh",
                         out / debug_archive, unpacked.path});
    ASSERT_EQ(untar.exit_code, 0) << untar.err;
    EXPECT_NE(run_process({"readelf", "-S", "-W", unpacked / (top + "bin/launcher.debug")})
                  .out.find(".debug_info"),
              std::string::npos);
    EXPECT_NE(
        run_process({"readelf", "--string-dump=.gnu_debuglink", unpacked / (top + "bin/launcher")})
            .out.find("launcher.debug"),
        std::string::npos)
        << "the stripped launcher names its debug file";
}

// Catches a package whose dependencies are not the run-time table's rows
// (Depends: every start and an X11 window; Recommends: Wayland, its title bar
// and the optional programs), or whose tree is not the installed one.
TEST(LauncherInstall, DebianPackageDependsOnTheRunTimeTable) {
    TempDir out;
    std::string deb = pack_under_umask_077("DEB", ".deb", out);
    EXPECT_EQ(deb, std::string("keslun-launcher_") + LAUNCHER_VERSION + "_amd64.deb");
    auto field = [&](const char *name) {
        std::string value = run_process({"dpkg-deb", "-f", out / deb, name}).out;
        return value.substr(0, value.find_last_not_of('\n') + 1);
    };
    auto table = [](const std::vector<std::string> &rows) {
        std::vector<std::string> argv = {"bash", std::string(LAUNCHER_SOURCE_DIR) +
                                                     "/scripts/runtime-packages"};
        argv.insert(argv.end(), rows.begin(), rows.end());
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return split(r.out.substr(0, r.out.find('\n')), ' ');
    };
    // Names in the field's order, each version constraint apart.
    auto names = [](const std::string &value, std::map<std::string, std::string> *versions) {
        std::vector<std::string> out;
        for (std::string item : split(value, ',')) {
            item = item.substr(item.find_first_not_of(' '));
            std::string name = item.substr(0, item.find(' '));
            if (versions && name.size() < item.size())
                (*versions)[name] = item.substr(name.size() + 1);
            out.push_back(name);
        }
        return out;
    };
    EXPECT_EQ(field("Package"), "keslun-launcher");
    EXPECT_EQ(field("Version"), LAUNCHER_VERSION);
    EXPECT_EQ(field("Architecture"), "amd64");
    std::map<std::string, std::string> versions;
    std::vector<std::string> depends = table({"always", "X11"});
    ASSERT_FALSE(depends.empty());
    EXPECT_EQ(names(field("Depends"), &versions), depends) << field("Depends");
    EXPECT_EQ(versions, (std::map<std::string, std::string>{
                            {"libc6", std::string("(>= ") + LAUNCHER_GLIBC_FLOOR + ")"}}));
    std::vector<std::string> recommends = table({"Wayland", "title bar on Wayland", "optional:*"});
    ASSERT_FALSE(recommends.empty());
    EXPECT_EQ(names(field("Recommends"), nullptr), recommends) << field("Recommends");

    std::string listing = run_process({"dpkg-deb", "-c", out / deb}).out;
    expect_portable_modes(listed_entries(listing));
    std::string app_id = LAUNCHER_APP_ID;
    for (const std::string &file :
         {std::string("./usr/bin/launcher"), "./usr/share/applications/" + app_id + ".desktop",
          "./usr/share/icons/hicolor/32x32/apps/" + app_id + ".png"})
        EXPECT_NE(listing.find(" " + file + "\n"), std::string::npos) << file << listing;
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
