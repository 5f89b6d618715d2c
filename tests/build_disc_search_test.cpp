#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "build/build.h"
#include "menu/menu.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

std::string canonical(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::set<std::string> as_set(const std::vector<std::string> &paths) {
    return {paths.begin(), paths.end()};
}

// The whole search as the launcher runs it: the shipped binary as the child,
// its answer read through the pipe.
std::vector<std::string> scan(LauncherState &state, const std::string &home,
                              const std::vector<std::string> &bases = {}) {
    state.own_executable = LAUNCHER_BINARY;
    scan_disc_images_in(state, home.c_str(), bases);
    EXPECT_TRUE(wait_for_disc_search(state, 30000)) << "the search child did not answer";
    return state.disc_paths;
}

} // namespace

// Size floor and extension rules: a wrong comparison or a case-sensitive
// match would list small files or miss upper-case images.
TEST(DiscSearch, SizeFloorAndNames) {
    TempDir home;
    struct Case {
        const char *name;
        int64_t size;
        bool found;
    };
    const Case cases[] = {
        {"exact.iso", kGiB, true},      {"one-under.iso", kGiB - 1, false},
        {"upper.ISO", kGiB, true},      {"mixed.XiSo", kGiB, true},
        {"plain.xiso", 2 * kGiB, true}, {".iso", kGiB, false}, // a leading dot is no extension
        {".backup.iso", kGiB, true},    {"partial.iso.part", kGiB, false},
        {"noextension", kGiB, false},   {"image.isox", kGiB, false},
    };
    std::set<std::string> expected;
    for (const Case &c : cases) {
        make_sparse(home / c.name, c.size);
        if (c.found)
            expected.insert(canonical(home / c.name));
    }
    make_dirs(home / "folder.iso"); // a directory is never a candidate

    LauncherState state;
    EXPECT_EQ(as_set(scan(state, home.path)), expected);
}

// Depth limits of both kinds of root, dot-directories and links.
TEST(DiscSearch, WalkRules) {
    TempDir home, outside;
    make_sparse(home / "a/one.iso", kGiB);
    make_sparse(home / "a/b/two.iso", kGiB);
    make_sparse(home / "a/b/c/three.iso", kGiB);    // too deep for the home root
    make_sparse(home / ".hidden/hidden.iso", kGiB); // dot-directories are skipped
    make_sparse(home / "a/.cache/cached.iso", kGiB);
    make_sparse(home / "Emulation/roms/xbox/emu.iso", kGiB); // only through the emulation root
    make_sparse(home / "Emulation/roms/xbox/sub/nested.iso", kGiB);
    make_sparse(outside / "linked-dir/behind-link.iso", kGiB);
    make_symlink(outside / "linked-dir", home / "linked-dir"); // never descended
    make_sparse(outside / "target.iso", kGiB);
    make_symlink(outside / "target.iso", home / "a/alias.iso");    // found, under its real path
    make_symlink(outside / "target.iso", home / "a/b/alias2.iso"); // and only once
    make_symlink(outside / "missing.iso", home / "dangling.iso");

    LauncherState state;
    std::vector<std::string> found = scan(state, home.path);
    std::set<std::string> expected = {
        canonical(home / "a/one.iso"), canonical(home / "a/b/two.iso"),
        canonical(home / "Emulation/roms/xbox/emu.iso"), canonical(outside / "target.iso")};
    EXPECT_EQ(as_set(found), expected);
    EXPECT_EQ(found.size(), expected.size()) << "an image was listed twice";
}

// Drives under each mount base are searched like the home folder, with
// their own emulation folder; a drive reached twice (a link beside it) is searched once.
TEST(DiscSearch, MountedDrives) {
    TempDir home, base1, base2;
    make_sparse(base1 / "drive/games/deep.iso", kGiB);
    make_sparse(base1 / "drive/games/x/y/too-deep.iso", kGiB);
    make_sparse(base1 / "drive/Emulation/roms/xbox/emu.iso", kGiB);
    make_sparse(base1 / "drive/Emulation/roms/xbox/sub/no.iso", kGiB);
    make_sparse(base1 / "loose.iso", kGiB);         // the base itself is not a drive
    make_symlink(base1 / "drive", base2 / "alias"); // a link to a drive still names a drive
    make_sparse(home / "home.iso", kGiB);
    make_symlink(base1 / "drive/games/deep.iso", home / "again.iso");

    std::vector<DiscSearchRoot> roots =
        disc_search_roots(home.path.c_str(), {base1.path, "/nonexistent-base", base2.path});
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0].path, home.path);
    EXPECT_EQ(roots[0].limit, 3);
    EXPECT_EQ(roots[1].path, home / "Emulation/roms/xbox");
    EXPECT_EQ(roots[1].limit, 1);
    EXPECT_EQ(roots[2].path, canonical(base1 / "drive"));
    EXPECT_EQ(roots[2].limit, 3);
    EXPECT_EQ(roots[3].path, canonical(base1 / "drive") + "/Emulation/roms/xbox");
    EXPECT_EQ(roots[3].limit, 1);

    LauncherState state;
    std::vector<std::string> found =
        scan(state, home.path, {base1.path, "/nonexistent-base", base2.path});
    std::vector<std::string> expected = {canonical(home / "home.iso"),
                                         canonical(base1 / "drive/games/deep.iso"),
                                         canonical(base1 / "drive/Emulation/roms/xbox/emu.iso")};
    // Home first; within it the listing order decides, so compare as sets there.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(as_set(found), as_set(expected));
    EXPECT_EQ(found[2], expected[2]) << "the drive's emulation root is walked after the drive";
}

// No HOME (or an empty one) drops the home roots rather than searching the working directory.
TEST(DiscSearch, HomeUnsetOrEmpty) {
    EXPECT_TRUE(disc_search_roots(nullptr, {}).empty());
    EXPECT_TRUE(disc_search_roots("", {}).empty());
}

// Title words win, and the order of discovery stands within each group.
TEST(DiscSearch, RankingIsStable) {
    TempDir a, b, c, d, home;
    make_sparse(a / "drive/first.iso", kGiB);
    make_sparse(b / "drive/Lunafell Disc.iso", kGiB);
    make_sparse(c / "drive/third.iso", kGiB);
    make_sparse(d / "drive/KESLUN.xiso", kGiB);
    LauncherState state;
    std::vector<std::string> found = scan(state, home.path, {a.path, b.path, c.path, d.path});
    std::vector<std::string> expected = {
        canonical(b / "drive/Lunafell Disc.iso"), canonical(d / "drive/KESLUN.xiso"),
        canonical(a / "drive/first.iso"), canonical(c / "drive/third.iso")};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(state.selected_disc, 0);
}

TEST(DiscSearch, TitleKeywordLooksAtTheFileNameOnly) {
    struct Case {
        const char *path;
        bool match;
    };
    const Case cases[] = {
        {"/games/LunaFell.iso", true},  {"/games/my-keslx.iso", true},   {"kesl", true},
        {"/lunafell/other.iso", false}, {"/games/luna fell.iso", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(has_title_keyword(c.path), c.match);
    }
}

// The saved "iso" choice: selected when listed, put first when it is a
// regular file (through any link, kept as written, of any size) but was not
// found, ignored otherwise.
TEST(DiscSearch, SavedChoice) {
    TempDir home, outside;
    make_sparse(home / "a.iso", kGiB);
    make_sparse(home / "sub/b.iso", kGiB);
    write_file(home / "small.iso", "tiny");
    write_file(outside / "target.iso", "tiny");
    make_symlink(outside / "target.iso", outside / "link.iso");
    make_symlink(outside / "missing.iso", outside / "dangling.iso");
    ASSERT_EQ(mkfifo((outside / "fifo.iso").c_str(), 0644), 0);
    make_symlink("/dev/zero", outside / "zero.iso");
    write_file(outside / "J\xC3\xBCrgen.iso", "tiny");
    std::string a = canonical(home / "a.iso");
    std::string b = canonical(home / "sub/b.iso");
    std::string other_form = home / "sub/../sub/b.iso";

    struct Case {
        const char *fault;
        std::string raw_value;
        std::string first; // expected first entry
        size_t count;
        std::string selected;
    };
    const Case cases[] = {
        {"a listed choice must be selected in place", "\"" + b + "\"", "", 2, b},
        {"an existing unlisted file must be put first", "\"" + (home / "small.iso") + "\"",
         home / "small.iso", 3, home / "small.iso"},
        {"another spelling of a listed file is a new entry", "\"" + other_form + "\"", other_form,
         3, other_form},
        {"a missing file is ignored", "\"" + (home / "gone.iso") + "\"", "", 2, ""},
        {"a link to an existing file is put first as written", "\"" + (outside / "link.iso") + "\"",
         outside / "link.iso", 3, outside / "link.iso"},
        {"a dangling link is ignored", "\"" + (outside / "dangling.iso") + "\"", "", 2, ""},
        {"a value that is not a string is ignored", "42", "", 2, ""},
        {"an empty string is ignored", "\"\"", "", 2, ""},
        {"a FIFO is no disc: the build would wait on it for ever",
         "\"" + (outside / "fifo.iso") + "\"", "", 2, ""},
        {"a device is no disc", "\"/dev/zero\"", "", 2, ""},
        {"nor a link to one", "\"" + (outside / "zero.iso") + "\"", "", 2, ""},
        {"a folder is no disc", "\"" + outside.path + "\"", "", 2, ""},
        {"a name cut at a zero byte would name another file",
         "\"" + (outside / "target.iso") + "\\u0000.part\"", "", 2, ""},
        {"an escaped name is the file it spells", "\"" + (outside / "J\\u00fcrgen.iso") + "\"",
         outside / "J\xC3\xBCrgen.iso", 3, outside / "J\xC3\xBCrgen.iso"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        LauncherState state;
        state.settings_fields = {{"iso", c.raw_value}};
        std::vector<std::string> found = scan(state, home.path);
        ASSERT_EQ(found.size(), c.count);
        if (!c.first.empty()) {
            EXPECT_EQ(found[0], c.first);
        }
        ASSERT_GE(state.selected_disc, 0);
        ASSERT_LT(static_cast<size_t>(state.selected_disc), found.size());
        if (c.selected.empty()) {
            EXPECT_EQ(state.selected_disc, 0);
        } else {
            EXPECT_EQ(found[static_cast<size_t>(state.selected_disc)], c.selected);
        }
        EXPECT_EQ(as_set(found).count(a), 1u);
    }
}

// Only the first call searches; later drives and images are not picked up.
TEST(DiscSearch, RunsOnce) {
    TempDir home;
    make_sparse(home / "first.iso", kGiB);
    LauncherState state;
    scan(state, home.path);
    EXPECT_TRUE(state.discs_scanned);
    ASSERT_EQ(state.disc_paths.size(), 1u);
    make_sparse(home / "later.iso", kGiB);
    state.selected_disc = 0;
    scan(state, home.path);
    EXPECT_EQ(state.disc_paths.size(), 1u);
}

// An empty result says so, in the colour the status line already had.
TEST(DiscSearch, EmptyListStatus) {
    TempDir home;
    make_sparse(home / "small.iso", 4096);
    LauncherState state;
    state.status.color = kStatusError;
    scan(state, home.path);
    EXPECT_TRUE(state.disc_paths.empty());
    EXPECT_EQ(state.status.text, "No ISO found. Browse, or drop it on this window.");
    EXPECT_EQ(state.status.color, kStatusError);

    LauncherState found;
    make_sparse(home / "big.iso", kGiB);
    scan(found, home.path);
    EXPECT_EQ(found.status.text, status_line(Status::PickImage).text);
}

// Each root examines at most its budget of entries, and the budget is per root:
// one crowded folder must not starve the drives searched after it. The
// launcher's own budget is far above a crowded home folder: 20001 images there
// are all found, by the search as it runs.
TEST(DiscSearch, EntryBudgetPerRoot) {
    TempDir home, base;
    for (int i = 0; i <= 20000; i++)
        make_sparse(home / ("disc" + std::to_string(i) + ".iso"), kGiB);
    make_sparse(base / "drive/late.iso", kGiB);
    std::vector<DiscSearchRoot> roots = disc_search_roots(home.path.c_str(), {base.path});
    std::vector<std::string> budgeted = find_disc_images(roots, 500);
    ASSERT_EQ(budgeted.size(), 501u);
    EXPECT_EQ(budgeted.back(), canonical(base / "drive/late.iso"));

    LauncherState state;
    std::vector<std::string> found = scan(state, home.path, {base.path});
    ASSERT_EQ(found.size(), 20002u);
    EXPECT_EQ(found.back(), canonical(base / "drive/late.iso"));
}

namespace {

constexpr char kAnswerBytes[] = "f/d/one.iso\0f/d/two words.xiso\0s";
const std::string kAnswer(kAnswerBytes, sizeof kAnswerBytes); // the last NUL ends "s"
const std::vector<std::string> kAnswerRecords = {"f/d/one.iso", "f/d/two words.xiso", "s"};

} // namespace

// Records cut anywhere by the pipe, even inside the tag or before a NUL,
// must come out whole and in order.
TEST(DiscSearchPipe, RecordsSurviveAnySplit) {
    for (size_t cut = 0; cut <= kAnswer.size(); ++cut) {
        SCOPED_TRACE(cut);
        DiscSearch search;
        take_answer_bytes(search, std::string_view(kAnswer).substr(0, cut));
        take_answer_bytes(search, std::string_view(kAnswer).substr(cut));
        EXPECT_EQ(search.records, kAnswerRecords);
        EXPECT_EQ(search.partial, "");
    }
    DiscSearch bytewise;
    for (char c : kAnswer)
        take_answer_bytes(bytewise, std::string_view(&c, 1));
    EXPECT_EQ(bytewise.records, kAnswerRecords);
}

// The loop's poll on a real pipe written in pieces: nothing is listed until
// the pipe ends (the Disc row says the search runs), then the whole answer
// at once; a record the writer did not finish is no path.
TEST(DiscSearchPipe, PollsTakePiecesAndTheEndFinishes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    LauncherState state;
    state.discs_scanned = true;
    state.disc_search.fd = ends[0];
    state.disc_search.saved_choice = "/saved.iso";
    auto send = [&](std::string_view bytes) {
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    const std::string pieces[] = {kAnswer.substr(0, 5), kAnswer.substr(5, 20), kAnswer.substr(25),
                                  "f/d/cut-off"};
    for (const std::string &piece : pieces) {
        send(piece);
        poll_disc_search(state);
        poll_disc_search(state); // a poll with nothing to read must not end the search
        EXPECT_TRUE(answer_pending(state.disc_search));
        EXPECT_TRUE(answer_child_running(state.disc_search));
        EXPECT_TRUE(state.disc_paths.empty()) << "a partial answer was listed";
        EXPECT_EQ(row_value_text(state, RowKind::Disc), "Searching...");
    }
    close(ends[1]);
    poll_disc_search(state);
    EXPECT_FALSE(answer_pending(state.disc_search));
    EXPECT_FALSE(answer_child_running(state.disc_search));
    EXPECT_EQ(state.disc_search.fd, -1);
    EXPECT_EQ(state.disc_paths,
              (std::vector<std::string>{"/saved.iso", "/d/one.iso", "/d/two words.xiso"}));
    EXPECT_EQ(state.selected_disc, 0);
    EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);

    LauncherState none;
    EXPECT_EQ(row_value_text(none, RowKind::Disc), "None found") << "no search: nothing is running";
}

// Files picked or dropped while the search runs end up exactly where
// picking them after the search would have put them, selection included; a
// report written meanwhile stays as if written after the search.
TEST(DiscSearchPipe, PicksMeanwhileMergeAsAfterTheSearch) {
    struct Case {
        const char *what;
        std::vector<std::string> found;
        bool saved_exists;
        std::vector<std::string> picks;
        int32_t disc_steps; // Disc row steps after the picks
        std::vector<std::string> expected;
        int32_t expected_selected;
        const char *report = nullptr; // a status written after the picks
    };
    const Case cases[] = {
        {"nothing picked", {"/a.iso", "/s.iso"}, true, {}, 0, {"/a.iso", "/s.iso"}, 1},
        {"a new file goes first", {"/a.iso"}, false, {"/p.iso"}, 0, {"/p.iso", "/a.iso"}, 0},
        {"a found file is selected in place",
         {"/a.iso", "/b.iso"},
         true,
         {"/b.iso"},
         0,
         {"/s.iso", "/a.iso", "/b.iso"},
         2},
        {"the saved choice picked again", {"/a.iso"}, true, {"/s.iso"}, 0, {"/s.iso", "/a.iso"}, 0},
        {"newest pick first, row moved back to the older",
         {"/a.iso"},
         false,
         {"/p.iso", "/q.iso"},
         1,
         {"/q.iso", "/p.iso", "/a.iso"},
         1},
        {"the same file dropped twice", {}, false, {"/p.iso", "/p.iso"}, 0, {"/p.iso"}, 0},
        {"nothing at all", {}, false, {}, 0, {}, 0},
        {"a report over an empty result", {}, false, {}, 0, {}, 0, "No file picker here."},
        {"a report over a found list", {"/a.iso"}, false, {}, 0, {"/a.iso"}, 0, "Cannot write."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> records;
        for (const std::string &path : c.found)
            records.push_back("f" + path);
        if (c.saved_exists)
            records.push_back("s");
        auto act = [&](LauncherState &state) {
            for (const std::string &pick : c.picks)
                pick_disc_image(state, pick);
            for (int32_t i = 0; i < c.disc_steps; ++i)
                step_row_value(state, RowKind::Disc, 1);
            if (c.report) {
                state.status.text = c.report;
                state.status.color = kStatusError;
            }
        };
        auto answer = [&](LauncherState &state) {
            state.disc_search.records = records;
            finish_disc_search(state);
        };
        LauncherState during, after;
        for (LauncherState *s : {&during, &after}) {
            s->discs_scanned = true; // the search is under way, begun in the initial state
            s->disc_search.saved_choice = "/s.iso";
            s->disc_search.status.text = status_line(Status::PickImage).text;
            s->disc_search.status.color = kStatusNeutral;
        }
        act(during);
        answer(during);
        answer(after);
        act(after);
        EXPECT_EQ(during.disc_paths, after.disc_paths);
        EXPECT_EQ(during.selected_disc, after.selected_disc);
        EXPECT_EQ(during.status.text, after.status.text);
        EXPECT_EQ(during.disc_paths, c.expected);
        EXPECT_EQ(during.selected_disc, c.expected_selected);
        EXPECT_EQ(during.status.color, after.status.color);
        std::string status = c.expected.empty() ? "No ISO found. Browse, or drop it on this window."
                                                : status_line(Status::PickImage).text;
        EXPECT_EQ(during.status.text, c.report ? c.report : status);
    }
}

// Only the launcher's own spawn selects the search mode: its argv[0] and
// its environment variable together; a normal start has neither.
TEST(DiscSearchChild, ModeNeedsBothMarks) {
    struct Case {
        const char *what;
        std::vector<std::string> argv;
        const char *variable; // null: unset
        bool child;
    };
    const Case cases[] = {
        {"the spawn", {"keslun-launcher-disc-search", "/home", "", "/mnt"}, "1", true},
        {"no bases", {"keslun-launcher-disc-search", "", ""}, "1", true},
        {"a normal start", {"/usr/bin/launcher", "/port"}, nullptr, false},
        {"a normal start in a marked environment", {"/usr/bin/launcher", "/port", "x"}, "1", false},
        {"the name alone", {"keslun-launcher-disc-search", "/home", ""}, nullptr, false},
        {"another value", {"keslun-launcher-disc-search", "/home", ""}, "yes", false},
        {"too few arguments", {"keslun-launcher-disc-search", "/home"}, "1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.variable)
            setenv("KESLUN_LAUNCHER_DISC_SEARCH", c.variable, 1);
        else
            unsetenv("KESLUN_LAUNCHER_DISC_SEARCH");
        std::vector<std::string> args = c.argv;
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(is_helper_mode(static_cast<int>(args.size()), argv.data(), kDiscSearchMode),
                  c.child);
    }
    unsetenv("KESLUN_LAUNCHER_DISC_SEARCH");
}
