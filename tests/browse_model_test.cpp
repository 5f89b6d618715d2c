// The launcher's own file browser: the listing's order and filter, places,
// rows, scrolling, Back at a place's top, and folders read by the real
// listing child, a dead one and an unreadable one among them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "browse/browse.h"
#include "data/data.h"
#include "menu/menu.h"
#include "support/test_support.h"

namespace {

using Kind = BrowserRowKind;

std::vector<std::string> names(const std::vector<FolderEntry> &entries) {
    std::vector<std::string> out;
    for (const FolderEntry &e : entries)
        out.push_back(e.name);
    return out;
}

// Catches hidden entries shown, files that are no disc image listed, images
// of other letter cases or tiny sizes dropped, and groups or names out of order.
TEST(BrowserModel, ListingOrderAndFilter) {
    const struct {
        const char *what;
        std::vector<FolderEntry> raw;
        std::vector<std::string> shown;
    } cases[] = {
        {"folders first, each group by name whatever the case",
         {{"b.iso", false, 5}, {"Zeta", true, 0}, {"alpha", true, 0}, {"A.XISO", false, 0}},
         {"alpha", "Zeta", "A.XISO", "b.iso"}},
        {"dot entries hidden, folders and files alike",
         {{".hidden", true, 0}, {".x.iso", false, 1 << 30}, {"seen", true, 0}},
         {"seen"}},
        {"only .iso and .xiso files, any case, any size",
         {{"notes.txt", false, 9},
          {"disc.ISO", false, 0},
          {"disc.iso.part", false, 9},
          {"game.XiSo", false, 10485760},
          {"iso", false, 3}},
         {"disc.ISO", "game.XiSo"}},
        {"a folder whose name ends in .iso is a folder",
         {{"z.iso", false, 1}, {"dump.iso", true, 0}},
         {"dump.iso", "z.iso"}},
        {"case ties keep a stable byte order", {{"b", true, 0}, {"B", true, 0}}, {"B", "b"}},
        {"names past ASCII after Z, as unsigned bytes",
         {{"\xC3\x89t\xC3\xA9", true, 0}, {"Zelda", true, 0}, {"apple", true, 0}},
         {"apple", "Zelda", "\xC3\x89t\xC3\xA9"}},
        {"archives listed among the images, other files not",
         {{"b.ZIP", false, 0},
          {"a.iso", false, 0},
          {"c.7z", false, 0},
          {"d.rar", false, 0},
          {"e.tar", false, 0}},
         {"a.iso", "b.ZIP", "c.7z", "d.rar"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(sorted_folder_entries(c.raw)), c.shown);
    }
}

TEST(BrowserModel, PathsAndStartFolder) {
    const struct {
        const char *in, *parent;
    } parents[] = {{"/a/b/c", "/a/b"}, {"/a", "/"}, {"/", "/"}, {"/a/b/", "/a"}};
    for (const auto &p : parents)
        EXPECT_EQ(parent_folder(p.in), p.parent) << p.in;
    EXPECT_EQ(join_path("/", "x"), "/x");
    EXPECT_EQ(join_path("/a", "x"), "/a/x");

    const struct {
        const char *selected, *home, *start;
    } starts[] = {
        {"/data/isos/game.iso", "/home/u", "/data/isos"}, // the selected image's folder
        {"", "/home/u/", "/home/u"},                      // else home, without its slash
        {"", nullptr, "/"},
        {"", "", "/"},
        {"relative.iso", "/home/u", "/home/u"}, // no folder to start in
    };
    for (const auto &s : starts)
        EXPECT_EQ(browser_start_folder(s.selected, s.home), s.start) << s.selected;
}

FileBrowser listed(const std::string &folder, std::vector<FolderEntry> entries) {
    FileBrowser b;
    b.open = true;
    b.home = "/home/u";
    b.folder = folder;
    b.listing = FolderListing::Listed;
    b.entries = sorted_folder_entries(std::move(entries));
    return b;
}

std::string describe(const std::vector<BrowserRow> &rows) {
    std::string out;
    for (const BrowserRow &r : rows)
        out += std::to_string(static_cast<int>(r.kind)) + ":" + r.label + "|" + r.detail + "|" +
               r.path + "\n";
    return out;
}

// Catches the parent missing or not on top of the entries, a parent above
// the root, places lost, a size shown wrong, and a note that can be selected.
TEST(BrowserModel, RowsOfEachListingState) {
    FileBrowser drives =
        listed("/home/u/isos", {{"game.iso", false, 4724464025}, {"old", true, 0}});
    drives.drives = {"/run/media/deck/SD", "/mnt/usb"};
    FileBrowser root = listed("/", {{"tiny.iso", false, 10485760}});
    FileBrowser empty = listed("/home/u", {});
    FileBrowser reading = listed("/mnt/dead", {});
    reading.listing = FolderListing::Reading;
    FileBrowser unreadable = listed("/root", {});
    unreadable.listing = FolderListing::Unreadable;
    const struct {
        const char *what;
        const FileBrowser &browser;
        std::vector<BrowserRow> rows;
        int32_t selectable;
    } cases[] = {
        {"places, the parent, folders, files",
         drives,
         {{Kind::Place, "Home", "", "/home/u"},
          {Kind::Place, "SD", "Drive", "/run/media/deck/SD"},
          {Kind::Place, "usb", "Drive", "/mnt/usb"},
          {Kind::Parent, "..", "", "/home/u"},
          {Kind::Folder, "old/", "", "/home/u/isos/old"},
          {Kind::File, "game.iso", "4.4 GiB", "/home/u/isos/game.iso"}},
         6},
        {"no parent above the root; a 10 MB image",
         root,
         {{Kind::Place, "Home", "", "/home/u"}, {Kind::File, "tiny.iso", "10 MiB", "/tiny.iso"}},
         2},
        {"an empty folder says so",
         empty,
         {{Kind::Place, "Home", "", "/home/u"},
          {Kind::Parent, "..", "", "/home"},
          {Kind::Note, "No folders or disc images here.", "", ""}},
         2},
        {"a folder still being read",
         reading,
         {{Kind::Place, "Home", "", "/home/u"},
          {Kind::Parent, "..", "", "/mnt"},
          {Kind::Note, "Reading...", "", ""}},
         2},
        {"a folder that cannot be read can still be left",
         unreadable,
         {{Kind::Place, "Home", "", "/home/u"},
          {Kind::Parent, "..", "", "/"},
          {Kind::Note, "Cannot open this folder.", "", ""}},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BrowserRow> rows = browser_rows(c.browser);
        EXPECT_EQ(describe(rows), describe(c.rows));
        EXPECT_EQ(selectable_rows(rows), c.selectable);
    }
}

TEST(BrowserModel, ScrollKeepsTheSelectionInView) {
    const struct {
        int32_t first, selected, count, expect;
    } cases[] = {
        {0, 5, 30, 0},    // in view: no move
        {0, 12, 30, 1},   // one below the last row shown: one row down
        {10, 3, 30, 3},   // above: it becomes the top row
        {0, 29, 30, 18},  // the last row at the bottom
        {25, 29, 30, 18}, // never past the end
        {4, 2, 5, 0},     // a list that fits never scrolls
    };
    for (const auto &c : cases)
        EXPECT_EQ(scroll_to_show(c.first, c.selected, c.count, kBrowserVisibleRows), c.expect)
            << c.first << " " << c.selected << " " << c.count;
}

TEST(BrowserModel, BackClosesOnlyAtAPlacesTop) {
    FileBrowser b = listed("/home/u", {});
    b.drives = {"/media/card"};
    const struct {
        const char *folder;
        bool top;
    } cases[] = {{"/home/u", true},       {"/media/card", true}, {"/", true},
                 {"/home/u/isos", false}, {"/media", false},     {"/media/card/x", false}};
    for (const auto &c : cases) {
        b.folder = c.folder;
        EXPECT_EQ(at_place_top(b), c.top) << c.folder;
    }
}

// Catches a click or hover landing one row off, or on a row scrolled away.
TEST(BrowserModel, HitTestFollowsTheRowsShown) {
    std::vector<FolderEntry> many;
    for (int i = 0; i < 30; ++i)
        many.push_back({"f" + std::to_string(100 + i), true, 0});
    FileBrowser b = listed("/home/u/x", many);
    b.first_row = 5;
    SDL_FRect third = browser_row_rect(2);
    EXPECT_EQ(browser_hit_test(b, third.x + 1, third.y + 1), 7);
    EXPECT_EQ(browser_hit_test(b, third.x + 1, third.y + third.h + 0.5f), -1) << "the gap";
    EXPECT_EQ(browser_hit_test(b, third.x - 1, third.y + 1), -1);
    SDL_FRect below = browser_row_rect(kBrowserVisibleRows);
    EXPECT_EQ(browser_hit_test(b, below.x + 1, below.y + 1), -1) << "no row below the last shown";
    FileBrowser note = listed("/home/u/x", {});
    SDL_FRect last = browser_row_rect(2); // Home, "..", then the note
    EXPECT_EQ(browser_hit_test(note, last.x + 1, last.y + 1), -1) << "a note is no target";
}

// The real listing child on a real tree.
struct ListingTest : ::testing::Test {
    TempDir tree, bases;
    LauncherState state;
    void SetUp() override {
        state.own_executable = LAUNCHER_BINARY;
        state.browser.open = true;
        state.browser.home = tree.path;
        state.browser.bases = {bases.path};
    }
    void TearDown() override { stop_file_browser(state.browser); }
    // Polls until the answer is all in, for up to ten seconds.
    bool await_answer() {
        for (int i = 0; i < 1000; ++i) {
            poll_file_browser(state);
            if (!file_browser_busy(state.browser))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const BrowserRow &r : browser_rows(state.browser))
            out.push_back(r.label + (r.detail.empty() ? "" : " " + r.detail));
        return out;
    }
};

TEST_F(ListingTest, TheChildListsAFolderAndFindsDrives) {
    write_file(tree / "isos/Game.iso", std::string(1024, 'x'));
    write_file(tree / "isos/notes.txt", "x");
    write_file(tree / "isos/.cache.iso", "x");
    make_dirs(tree / "isos/sub");
    symlink((tree / "isos/sub").c_str(), (tree / "isos/linked").c_str());
    symlink((tree / "nowhere").c_str(), (tree / "isos/dangling.iso").c_str());
    make_dirs(bases / "SD");
    make_dirs(bases / "usb");
    write_file(bases / "file", "not a drive");

    enter_folder(state, tree / "isos", "Game.iso");
    EXPECT_EQ(state.browser.listing, FolderListing::Reading);
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(labels(), (std::vector<std::string>{"Home", "SD Drive", "usb Drive", "..", "linked/",
                                                  "sub/", "Game.iso 1 MiB"}));
    EXPECT_EQ(state.browser.selected, 6) << "the focus survives the places arriving";

    // Into a folder, and back: the folder left is selected, the parent's places kept.
    state.browser.selected = 5;
    browser_activate(state);
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(state.browser.folder, tree / "isos/sub");
    EXPECT_EQ(labels().back(), "No folders or disc images here.");
    EXPECT_EQ(state.browser.selected, 3) << "the parent, the only row of the folder";
    browser_back(state);
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(state.browser.folder, tree / "isos");
    EXPECT_EQ(labels()[static_cast<size_t>(state.browser.selected)], "sub/");
}

// Where the launcher found no file of its own to start (no /proc, an unknown
// start path), no listing child can run. Catches a browser that then says
// every folder is unreadable: the folder and the drives are read here.
TEST_F(ListingTest, WithoutItsOwnProgramTheFolderIsReadHere) {
    state.own_executable.clear();
    write_file(tree / "isos/Game.iso", std::string(1024, 'x'));
    make_dirs(tree / "isos/sub");
    make_dirs(bases / "SD");
    enter_folder(state, tree / "isos", "Game.iso");
    EXPECT_FALSE(answer_pending(state.browser.reader)) << "nothing is left to wait for";
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Home", "SD Drive", "..", "sub/", "Game.iso 1 MiB"}));
    EXPECT_EQ(state.browser.selected, 4);
    enter_folder(state, tree / "missing", "");
    EXPECT_EQ(labels().back(), "Cannot open this folder.");
}

// A folder of drives is both places and entries, and its parent may be Home.
// Catches the folder just left selected as the place of the same path.
TEST_F(ListingTest, TheFolderLeftIsSelectedAsAnEntryNotAsAPlace) {
    state.browser.bases = {tree / "media"};
    make_dirs(tree / "media/card");
    make_dirs(tree / "media/stick");
    enter_folder(state, tree / "media", "stick");
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(labels(), (std::vector<std::string>{"Home", "card Drive", "stick Drive", "..",
                                                  "card/", "stick/"}));
    EXPECT_EQ(state.browser.selected, 5);
}

// Catches a missing folder, or a file where a folder was, read as empty or
// left reading for good.
TEST_F(ListingTest, AnUnreadableFolderSaysSo) {
    write_file(tree / "plain", "a file");
    for (const std::string &folder : {tree / "missing", tree / "plain"}) {
        enter_folder(state, folder, "");
        ASSERT_TRUE(await_answer());
        EXPECT_EQ(state.browser.listing, FolderListing::Unreadable) << folder;
        EXPECT_EQ(labels().back(), "Cannot open this folder.");
    }
    // An unreadable folder is left as any other: Back goes up.
    enter_folder(state, tree / "missing/deeper", "");
    ASSERT_TRUE(await_answer());
    browser_back(state);
    EXPECT_EQ(state.browser.folder, tree / "missing");
    EXPECT_TRUE(state.browser.open);
}

// A folder on a drive that never answers: the child never answers either.
// Catches the browser waiting for it, or unable to close meanwhile.
TEST_F(ListingTest, ADeadFolderReadsUntilLeftAndNeverHolds) {
    make_executable(tree / "never-answers", "#!/bin/sh\nexec sleep 30\n");
    state.own_executable = tree / "never-answers";
    enter_folder(state, tree / "dead", "");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        poll_file_browser(state);
    EXPECT_EQ(state.browser.listing, FolderListing::Reading);
    EXPECT_EQ(labels().back(), "Reading...");
    EXPECT_TRUE(answer_pending(state.browser.reader));
    int32_t child = state.browser.reader.pid;
    ASSERT_GT(child, 0);
    close_file_browser(state);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(state.browser.open);
    EXPECT_FALSE(answer_pending(state.browser.reader));
    // The child was killed and is reaped by a later poll, never waited for.
    for (int i = 0; i < 500 && !state.browser.reader.abandoned.empty(); ++i) {
        poll_file_browser(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(state.browser.reader.abandoned.empty());
    EXPECT_NE(kill(child, 0), 0) << "the child is gone";
}

// Children killed while held by a dead share live on until it answers. Stand-ins for them
// (children of ours that we end when we choose): a folder whose child still lives waits for
// it, and so does any folder while four live. Catches a child started per visit of a dead
// folder, which would pile up for good.
TEST_F(ListingTest, HeldChildrenAreNeverMultiplied) {
    make_dirs(tree / "live/sub");
    auto held = [] {
        ChildSpec sleeper;
        sleeper.argv = {"sleep", "30"};
        sleeper.search_path = true;
        return spawn_child(sleeper);
    };
    auto end = [&](int32_t pid) {
        kill(pid, SIGKILL);
        auto kept = [&] {
            const std::vector<AbandonedChild> &left = state.browser.reader.abandoned;
            return std::any_of(left.begin(), left.end(),
                               [&](const AbandonedChild &c) { return c.pid == pid; });
        };
        for (int i = 0; i < 500 && kept(); ++i) {
            poll_file_browser(state);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    int32_t dead = held();
    ASSERT_GT(dead, 0);
    state.browser.reader.abandoned.push_back({dead, tree / "live"});
    enter_folder(state, tree / "live", "");
    EXPECT_TRUE(state.browser.read_waits);
    EXPECT_EQ(state.browser.reader.pid, -1) << "a second child for the same folder";
    EXPECT_EQ(labels().back(), "Reading...");
    end(dead);
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(labels().back(), "sub/") << "started once the held child ended";

    std::vector<int32_t> others;
    for (int i = 0; i < 4; ++i) {
        others.push_back(held());
        state.browser.reader.abandoned.push_back({others.back(), tree / std::to_string(i)});
    }
    enter_folder(state, tree / "live/sub", "");
    EXPECT_TRUE(state.browser.read_waits) << "five children at once";
    EXPECT_EQ(state.browser.reader.pid, -1);
    end(others[0]);
    ASSERT_TRUE(await_answer());
    EXPECT_EQ(state.browser.listing, FolderListing::Listed);
    for (size_t i = 1; i < others.size(); ++i)
        end(others[i]);
}

// Picking does what a file chosen in the desktop dialog does.
TEST_F(ListingTest, PickingAFilePutsItFirstAndShowsBuild) {
    write_file(tree / "b.iso", "x");
    state.discs_scanned = true;
    state.disc_paths = {"/d/a.iso"};
    state.section = Graphics;
    state.status.text = "Cannot start build_game.sh.";
    state.status.color = kStatusError;
    enter_folder(state, tree.path, "");
    ASSERT_TRUE(await_answer());
    ASSERT_EQ(labels()[static_cast<size_t>(state.browser.selected)], "b.iso 1 MiB");
    browser_activate(state);
    EXPECT_FALSE(state.browser.open);
    EXPECT_EQ(state.disc_paths, (std::vector<std::string>{tree / "b.iso", "/d/a.iso"}));
    EXPECT_EQ(state.selected_disc, 0);
    EXPECT_EQ(state.section, Build);
    EXPECT_EQ(state.selected_row, 0);
    EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);
    EXPECT_EQ(state.status.color, kStatusNeutral);
}

// Sizes: whole MiB below 1 GiB (never 0), tenths of a GiB from there on.
TEST(BrowserModel, SizeTexts) {
    const struct {
        int64_t bytes;
        const char *text;
    } cases[] = {{0, "1 MiB"},           {1024, "1 MiB"},          {10485760, "10 MiB"},
                 {52428799, "49 MiB"},   {1073741823, "1023 MiB"}, {1073741824, "1.0 GiB"},
                 {4724464025, "4.4 GiB"}};
    for (const auto &c : cases)
        EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

// A second press while a folder is read would act on the list being replaced: A, Return and
// clicks wait for the listing, Back still leaves.
TEST_F(ListingTest, WhileAFolderIsReadOpeningWaitsBackLeaves) {
    make_dirs(tree / "dead");
    make_executable(tree / "never-answers", "#!/bin/sh\nexec sleep 30\n");
    state.own_executable = tree / "never-answers";
    state.browser.home = tree.path;
    enter_folder(state, tree / "dead", "");
    ASSERT_EQ(state.browser.listing, FolderListing::Reading);
    int32_t child = state.browser.reader.pid;
    state.browser.selected = 0; // Home, a place that could be opened
    browser_activate(state);
    SDL_FRect home = browser_row_rect(0);
    browser_click(state, home.x + 10, home.y + 5);
    EXPECT_EQ(state.browser.folder, tree / "dead");
    EXPECT_EQ(state.browser.reader.pid, child) << "no new listing was started";
    browser_back(state);
    EXPECT_EQ(state.browser.folder, tree.path);
}

// An archive cannot be built from: picking it says so and picks nothing.
TEST_F(ListingTest, PickingAnArchiveAsksForItsImage) {
    write_file(tree / "Game.zip", "x");
    state.discs_scanned = true;
    enter_folder(state, tree.path, "Game.zip");
    ASSERT_TRUE(await_answer());
    ASSERT_EQ(labels()[static_cast<size_t>(state.browser.selected)], "Game.zip extract first");
    browser_activate(state);
    EXPECT_FALSE(state.browser.open);
    EXPECT_TRUE(state.disc_paths.empty());
    EXPECT_TRUE(status_shows(state, Status::ExtractArchiveFirst));
    EXPECT_EQ(state.status.color, kStatusError);
}

} // namespace
