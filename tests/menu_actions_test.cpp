#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/state.h"
#include "build/build.h"
#include "data/data.h"
#include "menu/menu.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
struct EnvOverride {
    EnvOverride(const char *name, const char *value) : name(name) {
        if (const char *old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    const char *name;
    std::optional<std::string> saved;
};

// A stand-in desktop URL handler first on PATH that records its arguments.
struct FakeDesktop {
    FakeDesktop()
        : path_override("PATH",
                        (dir.path + ":" +
                         std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"))
                            .c_str()) {
        make_executable(dir / "xdg-open", "#!/bin/sh\n"
                                          "printf '%s\\n' \"$#\" \"$@\" > \"" +
                                              dir.path +
                                              "/args.tmp\"\n"
                                              "mv \"" +
                                              dir.path + "/args.tmp\" \"" + dir.path + "/args\"\n");
    }
    // The handler runs detached from SDL_OpenURL, so its record may come a moment later.
    std::string wait_for_args() const {
        for (int i = 0; i < 1000 && !path_exists(dir / "args"); ++i)
            SDL_Delay(5);
        return read_file(dir / "args");
    }
    TempDir dir;
    EnvOverride path_override;
};

// Every option kind steps with the direction and wraps at both ends; toggles flip either way.
TEST(MenuActivate, OptionRowsStepAndWrapFromTheirEnds) {
    for (int32_t kind = 0; kind < kSettingCount; ++kind) {
        int32_t last = value_counts[kind] - 1;
        struct Step {
            int32_t from, direction, to;
        } steps[] = {{0, -1, last}, {last, 1, 0}, {0, 1, 1}, {last, -1, last - 1}};
        for (const Step &s : steps) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << kind << " from " << s.from << " dir " << s.direction);
            LauncherState state;
            int32_t &value = *launcher_setting(state, kind);
            value = s.from;
            EXPECT_EQ(activate_row(state, static_cast<RowKind>(kind), true, s.direction), -1);
            EXPECT_EQ(value, s.to);
            // Disabled rows never act.
            EXPECT_EQ(activate_row(state, static_cast<RowKind>(kind), false, s.direction), -1);
            EXPECT_EQ(value, s.to);
        }
    }
}

TEST(MenuActivate, DiscStepsThroughImagesOnlyWhenEnabled) {
    LauncherState state;
    state.disc_paths = {"/a.iso", "/b.iso", "/c.iso"};
    activate_row(state, RowKind::Disc, true, 1);
    EXPECT_EQ(state.selected_disc, 1);
    activate_row(state, RowKind::Disc, true, -1);
    activate_row(state, RowKind::Disc, true, -1);
    EXPECT_EQ(state.selected_disc, 2);
    activate_row(state, RowKind::Disc, true, 1);
    EXPECT_EQ(state.selected_disc, 0);
    activate_row(state, RowKind::Disc, false, 1);
    EXPECT_EQ(state.selected_disc, 0);

    // An empty list must not divide by zero.
    state.disc_paths.clear();
    EXPECT_EQ(activate_row(state, RowKind::Disc, true, 1), -1);
    EXPECT_EQ(state.selected_disc, 0);
}

// Play without a finished build, or during a build (even with one present), must
// lead to the Build steps without ending and without touching the status line.
TEST(MenuActivate, PlayWithoutBuildOrWhileBuildingGoesToBuild) {
    TempDir home;
    EnvOverride keep_home_out("HOME", home.path.c_str());
    const struct {
        int32_t build_pid;
        bool build_present;
        bool other_build = false; // known from an earlier poll
        bool log_locked = false;  // another launcher's build holds the build's lock
    } cases[] = {{-1, false},
                 {1234, false},
                 {1234, true},
                 {-1, true, true, true},
                 // started elsewhere since the last poll: Play must look afresh
                 {-1, true, false, true}};
    for (const auto &c : cases) {
        for (int32_t section = 0; section < kSectionCount; ++section) {
            SCOPED_TRACE(testing::Message()
                         << "pid " << c.build_pid << " present " << c.build_present << " other "
                         << c.other_build << " section " << section);
            TempDir root;
            if (c.build_present)
                write_file(root / "private/active-build.json", "{}");
            write_file(root / kBuildLockName, "");
            int lock_fd = open((root / kBuildLockName).c_str(), O_RDWR | O_CLOEXEC);
            if (c.log_locked) {
                ASSERT_TRUE(take_build_lock(lock_fd));
            }
            LauncherState state;
            state.root_dir = root.path;
            state.build.pid = c.build_pid;
            state.build.other_running = c.other_build;
            state.section = section;
            state.selected_row = section == MainMenu || section == Help ? 0 : 3;
            state.discs_scanned = true; // searched before: Play alone must not touch the status
            state.status.text = "earlier report";
            state.status.color = kStatusSuccess;
            EXPECT_EQ(activate_row(state, RowKind::Play, true, 1), -1);
            EXPECT_EQ(state.section, Build);
            EXPECT_EQ(state.selected_row, 0);
            if (c.log_locked && !c.other_build) {
                // Newly noticed: the Build section follows that build.
                EXPECT_EQ(state.status.text, "Building... this can take a while.");
                EXPECT_TRUE(state.build.other_running);
            } else {
                EXPECT_EQ(state.status.text, "earlier report");
                EXPECT_EQ(state.status.color, kStatusSuccess);
            }
            EXPECT_FALSE(path_exists(root / "private/launcher.json"));
            close(lock_fd);
        }
    }
    // The first visit to Build this way runs the disc search.
    LauncherState fresh;
    TempDir root;
    fresh.root_dir = root.path;
    EXPECT_EQ(activate_row(fresh, RowKind::Play, true, 1), -1);
    EXPECT_TRUE(fresh.discs_scanned);
}

// Play with a finished build must save and end with 0; an unwritable settings file must
// keep the user in the launcher with the amber message, and a later Play must succeed.
TEST(MenuActivate, PlayWithBuildSavesOrReportsUnwritableSettings) {
    TempDir root;
    write_file(root / "private/active-build.json", "{}");
    LauncherState state;
    state.root_dir = root.path;
    state.section = Graphics;
    state.selected_row = 3;
    state.fog = 1;
    EXPECT_EQ(activate_row(state, RowKind::Play, true, 1), 0);
    EXPECT_NE(read_file(root / "private/launcher.json"), "");

    // A directory where the file must go makes the write fail.
    std::filesystem::remove(root / "private/launcher.json");
    make_dirs(root / "private/launcher.json");
    EXPECT_EQ(activate_row(state, RowKind::Play, true, 1), -1);
    EXPECT_EQ(state.status.text, "Cannot write private/launcher.json.");
    EXPECT_EQ(state.status.color, 0xFF7AD2FFu);
    EXPECT_EQ(state.section, Graphics);
    EXPECT_EQ(state.selected_row, 3);

    std::filesystem::remove(root / "private/launcher.json");
    EXPECT_EQ(activate_row(state, RowKind::Play, true, 1), 0);
    EXPECT_NE(read_file(root / "private/launcher.json"), "");
}

TEST(MenuActivate, DisabledButtonsDoNothing) {
    TempDir root;
    for (RowKind kind : {RowKind::Browse, RowKind::BuildGame, RowKind::Play,
                         RowKind::OpenReleasePage, RowKind::OpenMusicFolder}) {
        SCOPED_TRACE(option_index(kind));
        LauncherState state;
        state.root_dir = root.path;
        state.section = Graphics;
        state.selected_row = 2;
        EXPECT_EQ(activate_row(state, kind, false, 1), -1);
        EXPECT_EQ(state.section, Graphics);
        EXPECT_EQ(state.selected_row, 2);
        EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);
        EXPECT_FALSE(state.discs_scanned);
        std::lock_guard<std::mutex> hold(state.dialog_lock);
        EXPECT_EQ(state.dialog_result, "");
    }
    EXPECT_FALSE(path_exists(root / "private"));
}

TEST(MusicFolder, PathIsMadeAbsoluteWithoutNormalising) {
    struct Case {
        const char *root, *cwd, *path;
    } cases[] = {
        {".", "/home/u/my port", "/home/u/my port/./private/UserMusic"},
        {"../game", "/srv/x", "/srv/x/../game/private/UserMusic"},
        {"/opt/port", "/ignored", "/opt/port/private/UserMusic"},
        {".", "", "./private/UserMusic"}, // no current directory: left relative
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(music_folder_path(c.root, c.cwd), c.path);
    }
}

// Bytes outside the unreserved set must be escaped one by one, high bytes unsigned.
TEST(MusicFolder, AddressEncodesEveryOtherByte) {
    struct Case {
        const char *path, *url;
    } cases[] = {
        {"/home/u/my port/./private/UserMusic", "file:///home/u/my%20port/./private/UserMusic"},
        {"/a+b/~c/caf\xC3\xA9", "file:///a%2Bb/~c/caf%C3%A9"},
        {"/Az09-._~/%#?&=", "file:///Az09-._~/%25%23%3F%26%3D"},
        {"/x\xFF\x01y", "file:///x%FF%01y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(file_url_for_path(c.path), c.url);
    }
}

// The folder must exist before the desktop is asked to show it, and the desktop
// must receive exactly the encoded address.
TEST(MusicFolder, CreatesFolderAndHandsAddressToDesktop) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok);
    FakeDesktop desktop;
    TempDir base;
    std::string root = base / "my port+~caf\xC3\xA9";
    make_dirs(root);
    LauncherState state;
    sdl.attach(state);
    state.root_dir = root;
    EXPECT_EQ(activate_row(state, RowKind::OpenMusicFolder, true, 1), -1);
    EXPECT_TRUE(std::filesystem::is_directory(root + "/private/UserMusic"));
    EXPECT_EQ(desktop.wait_for_args(),
              "1\nfile://" + base.path + "/my%20port%2B~caf%C3%A9/private/UserMusic\n");
}

// A relative root is joined to the current directory, "./" kept.
TEST(MusicFolder, RelativeRootUsesCurrentDirectory) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok);
    FakeDesktop desktop;
    TempDir base;
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(base.path);
    LauncherState state;
    sdl.attach(state);
    activate_row(state, RowKind::OpenMusicFolder, true, 1);
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_directory(base / "private/UserMusic"));
    EXPECT_EQ(desktop.wait_for_args(), "1\nfile://" + base.path + "/./private/UserMusic\n");
}

TEST(MusicFolder, CreationFailureStillOpensAndReportsNothing) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok);
    FakeDesktop desktop;
    TempDir root;
    write_file(root / "private", "not a directory");
    LauncherState state;
    sdl.attach(state);
    state.root_dir = root.path;
    EXPECT_EQ(activate_row(state, RowKind::OpenMusicFolder, true, 1), -1);
    EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);
    EXPECT_EQ(desktop.wait_for_args(), "1\nfile://" + root.path + "/private/UserMusic\n");
}

TEST(MenuActivate, OpenReleasePageHandsUrlToDesktop) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok);
    FakeDesktop desktop;
    LauncherState state;
    sdl.attach(state);
    state.update.release_page_url =
        "https://releases.example.org/keslun/keslun-port/releases/tag/v2.0";
    EXPECT_EQ(activate_row(state, RowKind::OpenReleasePage, true, 1), -1);
    EXPECT_EQ(desktop.wait_for_args(), "1\n" + state.update.release_page_url + "\n");
}

// The log is handed to the desktop as an encoded file address, absolute from a relative port
// directory too. Catches an unencoded or relative address, a status set on success, a log
// opened that does not exist, and SDL's failure to reach a URL handler left unreported.
TEST(BuildLogAction, OpensTheLogOrSaysWhereItIs) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok);
    TempDir base;
    std::string root = base / "my port+";
    write_file(root + "/private/launcher-build.log", "step 1\n");
    LauncherState state;
    sdl.attach(state);
    state.root_dir = root;
    state.build.log.exists = true;
    {
        FakeDesktop desktop;
        open_build_log(state);
        EXPECT_EQ(desktop.wait_for_args(),
                  "1\nfile://" + base.path + "/my%20port%2B/private/launcher-build.log\n");
        EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);
    }
    {
        FakeDesktop desktop;
        std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(root);
        state.root_dir = ".";
        open_build_log(state);
        std::filesystem::current_path(before);
        EXPECT_EQ(desktop.wait_for_args(),
                  "1\nfile://" + base.path + "/my%20port%2B/./private/launcher-build.log\n");
        state.root_dir = root;

        FakeDesktop none_asked;
        state.build.log.exists = false;
        open_build_log(state);
        SDL_Delay(100);
        EXPECT_FALSE(path_exists(none_asked.dir / "args")) << "no log to open";
        EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);
    }
    TempDir no_handler;
    EnvOverride path_override("PATH", no_handler.path.c_str());
    state.build.log.exists = true;
    open_build_log(state);
    EXPECT_EQ(state.status.text, "Open private/launcher-build.log yourself.");
    EXPECT_EQ(state.status.color, kStatusError);
}

// With no picker on a headless machine the completion must still arrive, as a failure.
// The dialog's answer as the loop would take it over, waiting a few seconds at most.
std::string wait_for_dialog(LauncherState &state) {
    for (int i = 0; i < 5000; ++i) {
        SDL_PumpEvents();
        {
            std::lock_guard<std::mutex> hold(state.dialog_lock);
            if (!state.dialog_result.empty())
                return state.dialog_result;
        }
        SDL_Delay(1);
    }
    return {};
}

TEST(MenuActivate, BrowseWithoutPickerReportsFailure) {
    for (const char *home : {"/root", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(home ? home : "HOME unset");
        EnvOverride home_override("HOME", home);
        EnvOverride no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        TempDir empty_bin;
        EnvOverride path_override("PATH", empty_bin.path.c_str()); // no zenity either
        HeadlessSdl sdl;
        ASSERT_TRUE(sdl.ok);
        LauncherState state;
        sdl.attach(state);
        EXPECT_EQ(activate_row(state, RowKind::Browse, true, 1), -1);
        EXPECT_EQ(wait_for_dialog(state), "\n");
    }
}

} // namespace

namespace {

constexpr const char *kNotRecognised = "Not an Xbox disc image. Press Build game again to try.";
constexpr const char *kUnreadable = "Cannot read this ISO.";

// A port whose build_game.sh ends at once, and the images a press may meet.
struct ImagePort {
    TempDir root;
    LauncherState state;
    ImagePort() {
        write_file(root / "build_game.sh", "exit 0\n");
        make_disc_image(root / "xbox.iso", kGiB, 0x18300000);
        make_sparse(root / "plain.iso", kGiB);
        make_sparse(root / "other.iso", kGiB);
        make_sparse(root / "short.iso", 0x107FF);
        state.root_dir = root.path;
        state.own_executable = LAUNCHER_BINARY; // the build's supervisor
        state.discs_scanned = true;
        state.section = Build;
        state.disc_paths = {root / "xbox.iso", root / "plain.iso", root / "other.iso",
                            root / "short.iso", root / "gone.iso"};
    }
    void select(const std::string &name) {
        for (size_t i = 0; i < state.disc_paths.size(); ++i)
            if (state.disc_paths[i] == root / name)
                state.selected_disc = static_cast<int32_t>(i);
        poll_image_check(state); // as the loop does after each batch of events
        await_check();
    }
    // The check runs in a child: polled, as the loop would, until it has
    // answered and is reaped, for up to ten seconds.
    void await_check() {
        for (int i = 0; i < 5000 && answer_child_running(state.image_check); ++i) {
            SDL_Delay(2);
            poll_image_check(state);
        }
    }
    // One Build game press: whether a build started (it is let end).
    bool press() {
        activate_row(state, RowKind::BuildGame, true, 1);
        await_room_check(state);
        bool started = state.build.pid > 0;
        if (started) {
            EXPECT_TRUE(poll_until_done(state));
        }
        return started;
    }
};

// Catches a build started on a file that is no Xbox disc image, or on one
// that cannot be read, and a warning that sticks to the next image: a
// recognised image builds on the first press; one that is readable but not
// recognised warns on the first and builds on the second; selecting another
// image starts that over and clears the warning; one that cannot be read
// never builds.
TEST(BuildGamePress, TheImageCheckDecidesTheFirstPress) {
    const struct {
        const char *name;
        const char *image;
        int presses;
        std::vector<bool> started; // by press
        const char *status;        // after the last press
        ColorRGBA color;
    } cases[] = {
        {"an Xbox image",
         "xbox.iso",
         1,
         {true},
         "Building... this can take a while.",
         kStatusNeutral},
        {"not one: warned first", "plain.iso", 1, {false}, kNotRecognised, kStatusError},
        {"not one: the second press builds",
         "plain.iso",
         2,
         {false, true},
         "Building... this can take a while.",
         kStatusNeutral},
        {"shorter than a volume descriptor",
         "short.iso",
         2,
         {false, false},
         kUnreadable,
         kStatusError},
        {"gone", "gone.iso", 2, {false, false}, kUnreadable, kStatusError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImagePort port;
        port.select(c.image);
        for (int i = 0; i < c.presses; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(port.press(), c.started[static_cast<size_t>(i)]);
        }
        if (!c.started.back()) {
            EXPECT_EQ(port.state.status.text, c.status);
            EXPECT_EQ(port.state.status.color, c.color);
            EXPECT_FALSE(path_exists(port.root / "private/launcher-build.log"))
                << "a refused press must start nothing";
        }
    }

    // Warned, then another image: that one is warned of in its turn, and
    // coming back starts over too.
    ImagePort port;
    port.select("plain.iso");
    EXPECT_FALSE(port.press());
    port.select("other.iso");
    EXPECT_EQ(port.state.status.text, status_line(Status::PickImage).text)
        << "the warning was about the other image";
    EXPECT_EQ(port.state.status.color, kStatusNeutral);
    EXPECT_FALSE(port.press());
    EXPECT_EQ(port.state.status.text, kNotRecognised);
    port.select("plain.iso");
    EXPECT_FALSE(port.press()) << "selecting another image must reset the warning";
    EXPECT_TRUE(port.press());
}

// Catches a build started on a file system too small for it, which filled it half-way and
// failed with nothing but "Build failed.": the first press says how much room there is and is
// needed; the second press with the same image builds all the same.
TEST(BuildGamePress, ShortRoomIsSaidOnceAndTheSecondPressBuilds) {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "needs a mount namespace of its own";
    ImagePort port; // the images stay on the machine's own disk
    TempDir small;
    ASSERT_EQ(mount("none", small.path.c_str(), "tmpfs", 0, "size=64m"), 0);
    write_file(small / "build_game.sh", "exit 0\n");
    port.state.root_dir = small.path;
    port.select("xbox.iso");
    EXPECT_FALSE(port.press());
    EXPECT_EQ(port.state.status.text,
              "Only 0.0 GiB free here, 2.0 GiB needed. Press Build game again to try.");
    EXPECT_EQ(port.state.status.color, kStatusError);
    EXPECT_FALSE(path_exists(small / "private/launcher-build.log")) << "a warned press started";
    EXPECT_TRUE(port.press()) << "the second press with the same image must build";
    EXPECT_EQ(port.state.status.text, "Build complete. Press Play.");
    umount2(small.path.c_str(), MNT_DETACH);
}

// Catches a check that holds the press, or a press that takes a check still
// to come for a recognised image: the check runs in a child; until it has
// answered, the image counts as not recognised; once it has, a recognised
// image builds at once, and stays recognised when selected again.
TEST(BuildGamePress, ACheckStillToComeCountsAsNotRecognised) {
    // A helper that ends without an answer, as one still running gives none.
    ImagePort silent;
    silent.state.own_executable = "/bin/false";
    silent.select("xbox.iso");
    EXPECT_FALSE(silent.press());
    EXPECT_EQ(silent.state.status.text, kNotRecognised);
    EXPECT_TRUE(silent.press());

    ImagePort port;
    port.state.own_executable = LAUNCHER_BINARY;
    for (const char *image : {"xbox.iso", "plain.iso", "xbox.iso"}) {
        SCOPED_TRACE(image);
        port.select(image);
        ASSERT_FALSE(answer_child_running(port.state.image_check))
            << "the child was neither heard nor reaped";
    }
    EXPECT_EQ(port.state.image_check.recognised.size(), 1u);
    EXPECT_TRUE(port.press());
    port.select("short.iso");
    EXPECT_FALSE(port.press());
    EXPECT_EQ(port.state.status.text, kUnreadable);
}

// Catches a build started on an image whose check never answered (the first
// press said it was no Xbox image, the second built it) and a check started
// again at each selection, each held by the drive: a press waits a quarter
// of a second for the answer and, without one, says so and starts nothing;
// an answer within that time decides the press; an image selected again
// takes up its check still out.
TEST(BuildGamePress, ACheckThatDoesNotAnswerBuildsNothing) {
    ImagePort port;
    make_executable(port.root / "stuck-check", "#!/bin/sh\nexec sleep 30\n");
    port.state.own_executable = port.root / "stuck-check"; // as a check held by a dead drive
    auto select_now = [&](const char *name) {
        for (size_t i = 0; i < port.state.disc_paths.size(); ++i)
            if (port.state.disc_paths[i] == port.root / name)
                port.state.selected_disc = static_cast<int32_t>(i);
        poll_image_check(port.state);
    };
    select_now("xbox.iso");
    int32_t check = port.state.image_check.pid;
    ASSERT_GT(check, 0);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        port.state.now_ms = 1000 + press * 1000;
        activate_row(port.state, RowKind::BuildGame, true, 1);
        EXPECT_EQ(port.state.build.pid, -1);
        EXPECT_NE(port.state.status.text, kNotRecognised);
        port.state.now_ms += kImageCheckPressMs - 1;
        poll_image_check(port.state);
        EXPECT_TRUE(port.state.image_check.press_waiting) << "refused before its time";
        if (press == 0) {
            EXPECT_EQ(port.state.status, status_line(Status::PickImage));
        }
        port.state.now_ms += 1;
        poll_image_check(port.state);
        EXPECT_EQ(port.state.status, status_line(Status::StillChecking));
        EXPECT_EQ(port.state.build.pid, -1);
        EXPECT_FALSE(path_exists(port.root / "private/launcher-build.log"));
    }
    for (int toggle = 0; toggle < 6; ++toggle) {
        select_now(toggle % 2 ? "xbox.iso" : "plain.iso");
        ASSERT_GT(port.state.image_check.pid, 0);
    }
    EXPECT_EQ(port.state.image_check.pid, check) << "a second check of the same image";
    EXPECT_EQ(port.state.image_check.parked.size(), 1u) << "one check for each image";
    stop_answer_child(port.state.image_check);
    for (auto &[image, child] : port.state.image_check.parked)
        stop_answer_child(child);

    // A check that answers within the wait decides the press: this image builds.
    ImagePort quick;
    for (size_t i = 0; i < quick.state.disc_paths.size(); ++i)
        if (quick.state.disc_paths[i] == quick.root / "xbox.iso")
            quick.state.selected_disc = static_cast<int32_t>(i);
    poll_image_check(quick.state);
    ASSERT_TRUE(answer_pending(quick.state.image_check));
    activate_row(quick.state, RowKind::BuildGame, true, 1);
    for (int i = 0; i < 2000 && quick.state.build.pid <= 0; ++i) {
        SDL_Delay(2);
        poll_image_check(quick.state);
        await_room_check(quick.state);
    }
    EXPECT_GT(quick.state.build.pid, 0) << quick.state.status.text;
    EXPECT_TRUE(poll_until_done(quick.state));
}

} // namespace

namespace {

// Catches a Play that waits for the build check, or one that never asks again
// after a start-up without an answer: with no answer yet Play leads to Build
// and asks; once that answer is in, Play saves and ends.
TEST(MenuActivate, PlayWithoutAnAnswerYetAsksAgain) {
    TempDir root;
    write_file(root / "private/active-build.json", "{}");
    LauncherState state;
    state.root_dir = root.path;
    state.discs_scanned = true;
    state.own_executable = LAUNCHER_BINARY;
    EXPECT_EQ(activate_row(state, RowKind::Play, true, 1), -1);
    EXPECT_EQ(state.section, Build);
    EXPECT_TRUE(answer_child_running(state.build_check)) << "Play did not ask again";
    ASSERT_TRUE(wait_for_build_check(state, 10000));
    EXPECT_TRUE(state.build_check.present);
    EXPECT_EQ(activate_row(state, RowKind::Play, true, 1), 0);
    EXPECT_NE(read_file(root / "private/launcher.json"), "");
    stop_answer_child(state.build_check);
}

} // namespace
