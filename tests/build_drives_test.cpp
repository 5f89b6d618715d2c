// Where drives are found, for the disc search and the file browser alike: the bases, a
// user's folder of drives (named by USER, or known by holding folders only), hidden names,
// and a drive reached by a link as well as by its own path.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <unistd.h>

#include "browse/browse.h"
#include "build/build.h"
#include "support/test_support.h"

namespace {

std::string real(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

TEST(DriveBases, TheUsersFolderFirstThenTheMountBases) {
    const struct {
        const char *user;
        std::vector<std::string> bases;
    } cases[] = {
        {"deck", {"/run/media/deck", "/run/media", "/media", "/mnt", "/Volumes"}},
        {nullptr, {"/run/media/*", "/run/media", "/media", "/mnt", "/Volumes"}},
        {"", {"/run/media/*", "/run/media", "/media", "/mnt", "/Volumes"}},
        {"../x", {"/run/media/*", "/run/media", "/media", "/mnt", "/Volumes"}},
        {"..", {"/run/media/*", "/run/media", "/media", "/mnt", "/Volumes"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(drive_bases(c.user), c.bases) << (c.user ? c.user : "(unset)");
}

// A handheld's card sits in the user's folder (SDCARD), an older one directly in /run/media
// (mmcblk0p1, here a link to the same card); a stick holding only a file is a drive.
struct DriveTree : ::testing::Test {
    TempDir run, media;
    void SetUp() override {
        make_dirs(run / "deck/SDCARD/Emulation");
        make_dirs(run / "deck/usb");
        ASSERT_EQ(symlink((run / "deck/SDCARD").c_str(), (run / "mmcblk0p1").c_str()), 0);
        write_file(run / "stick/readme.txt", "x");
        make_dirs(run / ".hidden");
        make_dirs(media / "card");
        write_file(media / "file", "not a drive");
        ASSERT_EQ(symlink((run / "gone").c_str(), (media / "dangling").c_str()), 0);
    }
};

TEST_F(DriveTree, EachDriveOnceByItsRealPath) {
    const struct {
        const char *what;
        std::vector<std::string> bases;
        std::vector<std::string> drives;
    } cases[] = {
        {"USER names the folder of drives",
         {run / "deck", run.path, media.path, media / "missing"},
         {real(run / "deck/SDCARD"), real(run / "deck/usb"), real(run / "stick"),
          real(media / "card")}},
        {"without USER, a folder holding folders only is a user's",
         {run / "*", run.path, media.path},
         {real(run / "deck/SDCARD"), real(run / "deck/usb"), real(run / "stick"),
          real(media / "card")}},
        {"a base alone: its user's folder is a drive",
         {run.path},
         {real(run / "deck"), real(run / "deck/SDCARD"), real(run / "stick")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find_drives(c.bases, DriveOrder::ByName), c.drives);
        EXPECT_EQ(find_drives(c.bases, DriveOrder::ByName, kDriveAskMs), c.drives)
            << "asked with the browser's bound, drives that answer are found alike";
        std::vector<std::string> found = find_drives(c.bases, DriveOrder::Found);
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
                  std::set<std::string>(c.drives.begin(), c.drives.end()));
    }
}

// The browser's places and the search's drives come from one list: the same drives, each
// searched with its emulation folder.
TEST_F(DriveTree, TheSearchAndTheBrowserShareTheirPlaces) {
    std::vector<std::string> bases = {run / "*", run.path, media.path};
    LauncherState state;
    state.browser.open = true;
    state.browser.home = run.path;
    state.browser.bases = bases;
    enter_folder(state, run.path, ""); // read here: no program of its own to start
    ASSERT_FALSE(answer_pending(state.browser.reader));

    std::vector<DiscSearchRoot> roots = disc_search_roots(nullptr, bases);
    std::set<std::string> searched;
    for (size_t i = 0; i < roots.size(); i += 2) {
        searched.insert(roots[i].path);
        EXPECT_EQ(roots[i + 1].path, roots[i].path + "/Emulation/roms/xbox");
    }
    EXPECT_EQ(searched,
              std::set<std::string>(state.browser.drives.begin(), state.browser.drives.end()));
    EXPECT_EQ(state.browser.drives.size(), 4u);
}

// The listing loop both use: dot names out, types from the listing, links by their target.
TEST(ListFolder, TypesAndHiddenNames) {
    TempDir dir;
    make_dirs(dir / "sub");
    write_file(dir / "a.iso", "x");
    write_file(dir / ".hidden.iso", "x");
    ASSERT_EQ(mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "to-sub").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    std::vector<FolderItem> items;
    ASSERT_TRUE(list_folder(dir.path, items));
    std::set<std::string> seen;
    for (const FolderItem &item : items)
        seen.insert(item.name + ":" + std::to_string(static_cast<int>(item.kind)) +
                    (item.link ? ":link" : ""));
    EXPECT_EQ(seen, (std::set<std::string>{"sub:0", "a.iso:1", "pipe.iso:2", "to-sub:0:link"}));
    items.clear();
    EXPECT_FALSE(list_folder(dir / "missing", items));
    EXPECT_TRUE(items.empty());
}

} // namespace
