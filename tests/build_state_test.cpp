#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

enum class Kind { File, Dir, Link };

struct Item {
    Kind kind;
    std::string path;  // under the root
    std::string bytes; // file text, or link target
};

struct Case {
    const char *fault;
    std::vector<Item> items;
    bool present;
};

const std::string kReceipt = "{\"status\": \"built-unverified\"}";

const Case kCases[] = {
    {"missing private must not count", {}, false},
    {"empty private must not count", {{Kind::Dir, "private", ""}}, false},
    {"private that is a plain file must not count", {{Kind::File, "private", kReceipt}}, false},
    {"an empty active-build.json counts by existing",
     {{Kind::File, "private/active-build.json", ""}},
     true},
    {"a directory at active-build.json counts",
     {{Kind::Dir, "private/active-build.json", ""}},
     true},
    {"a link to an existing object counts",
     {{Kind::File, "elsewhere.json", "{}"},
      {Kind::Link, "private/active-build.json", "../elsewhere.json"}},
     true},
    {"a dangling link alone must not count",
     {{Kind::Link, "private/active-build.json", "missing.json"}},
     false},
    {"a dangling link must not stop the receipt search",
     {{Kind::Link, "private/active-build.json", "missing.json"},
      {Kind::File, "private/setup-1/build-receipt.json", kReceipt}},
     true},
    {"the quoted word as a value counts",
     {{Kind::File, "private/setup-1/build-receipt.json", kReceipt}},
     true},
    {"the quoted word as a key counts",
     {{Kind::File, "private/setup-1/build-receipt.json", "{\"built-unverified\": 1}"}},
     true},
    {"the word without its quotes must not count",
     {{Kind::File, "private/setup-1/build-receipt.json", "status: built-unverified"}},
     false},
    {"a prefix differing in case must not count",
     {{Kind::File, "private/Setup-1/build-receipt.json", kReceipt}},
     false},
    {"another prefix must not count",
     {{Kind::File, "private/build-1/build-receipt.json", kReceipt}},
     false},
    {"the prefix inside the name must not count",
     {{Kind::File, "private/my-setup-1/build-receipt.json", kReceipt}},
     false},
    {"the word differing in case must not count",
     {{Kind::File, "private/setup-1/build-receipt.json", "{\"status\": \"Built-Unverified\"}"}},
     false},
    {"the bare prefix counts", {{Kind::File, "private/setup-/build-receipt.json", kReceipt}}, true},
    {"a receipt directly in private is not looked at",
     {{Kind::File, "private/build-receipt.json", kReceipt}},
     false},
    {"a receipt two levels down is not looked at",
     {{Kind::File, "private/setup-1/inner/build-receipt.json", kReceipt}},
     false},
    {"a setup folder without the word must not stop the search",
     {{Kind::File, "private/setup-a/build-receipt.json", "{}"},
      {Kind::File, "private/setup-b", "plain file"},
      {Kind::File, "private/setup-c/build-receipt.json", kReceipt}},
     true},
};

void lay_out(const TempDir &root, const std::vector<Item> &items) {
    for (const Item &item : items) {
        switch (item.kind) {
        case Kind::File:
            write_file(root / item.path, item.bytes);
            break;
        case Kind::Dir:
            make_dirs(root / item.path);
            break;
        case Kind::Link:
            make_symlink(item.bytes, root / item.path);
            break;
        }
    }
}

} // namespace

TEST(BuildState, EvidenceTable) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.fault);
        TempDir root;
        lay_out(root, c.items);
        EXPECT_EQ(is_build_present(root.path), c.present);
        BuildEvidence evidence;
        EXPECT_EQ(is_build_present_cached(root.path, evidence), c.present);
        EXPECT_EQ(is_build_present_cached(root.path, evidence), c.present);
    }
}

// A cached answer would hide a build finished or removed outside the launcher.
TEST(BuildState, AsksAfreshOnEveryCall) {
    TempDir root;
    make_dirs(root / "private");
    EXPECT_FALSE(is_build_present(root.path));
    write_file(root / "private/active-build.json", "{}");
    EXPECT_TRUE(is_build_present(root.path));
    std::remove((root / "private/active-build.json").c_str());
    EXPECT_FALSE(is_build_present(root.path));
}

namespace {

// Sets a file's times an hour back, as if it had been left alone since.
void age(const std::string &path) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void age_all(const TempDir &root) {
    for (const char *path : {"private", "private/setup-1", "private/setup-1/build-receipt.json"})
        if (path_exists(root / path))
            age(root / path);
}

// Changes the receipt's marker in place, same size, and gives the file back
// the times it had, so that only a read can see the change.
void spoil_marker_keeping_times(const std::string &receipt) {
    struct stat before {};
    ASSERT_EQ(stat(receipt.c_str(), &before), 0);
    std::string text = read_file(receipt);
    text[text.find("built-")] = 'B';
    write_file(receipt, text);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, receipt.c_str(), times, 0), 0);
    EXPECT_FALSE(is_build_present(receipt.substr(0, receipt.find("/private/"))));
}

} // namespace

// Catches a Main Menu that reads the receipts on every frame (a 100 MB receipt
// made each frame take 132 ms): while no file it consulted changes, the answer
// is given without reading. Changed in place with its times kept, the receipt
// shows what a re-read would see; a change of its time is read again.
TEST(BuildState, CachedAnswerIsNotReadAgainWhileTheFilesStay) {
    TempDir root;
    std::string receipt = root / "private/setup-1/build-receipt.json";
    write_file(receipt, std::string(8 << 20, ' ') + kReceipt);
    age_all(root);
    BuildEvidence evidence;
    EXPECT_TRUE(is_build_present_cached(root.path, evidence));
    spoil_marker_keeping_times(receipt);
    EXPECT_TRUE(is_build_present_cached(root.path, evidence)) << "the receipt was read again";

    timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, receipt.c_str(), later, 0), 0);
    EXPECT_FALSE(is_build_present_cached(root.path, evidence));
}

// Catches a check that trusts the times alone: a receipt replaced by another
// file, or rewritten to another size, with the old times is read again.
TEST(BuildState, IdentityAndSizeCountWithTheTimesKept) {
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replaced" : "resized");
        TempDir root;
        std::string receipt = root / "private/setup-1/build-receipt.json";
        write_file(receipt, kReceipt);
        age_all(root);
        BuildEvidence evidence;
        EXPECT_TRUE(is_build_present_cached(root.path, evidence));
        struct stat before {};
        ASSERT_EQ(stat(receipt.c_str(), &before), 0);
        std::string unmarked = replace ? std::string(kReceipt.size(), ' ') : "{}";
        std::string written = replace ? root / "private/setup-1/new.json" : receipt;
        write_file(written, unmarked);
        timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
        if (replace) {
            ASSERT_EQ(std::rename(written.c_str(), receipt.c_str()), 0);
        }
        EXPECT_FALSE(is_build_present_cached(root.path, evidence));
    }
}

// Catches an answer kept although a file it rests on changed just now: file
// times are coarse, so a second change could keep the same time.
TEST(BuildState, FilesChangedJustNowAreReadAgain) {
    TempDir root;
    std::string receipt = root / "private/setup-1/build-receipt.json";
    write_file(receipt, kReceipt);
    BuildEvidence evidence;
    EXPECT_TRUE(is_build_present_cached(root.path, evidence));
    spoil_marker_keeping_times(receipt);
    EXPECT_FALSE(is_build_present_cached(root.path, evidence));
}

// Catches a remembered answer that goes stale: every change of the files a
// check consulted (made, removed, replaced, grown, re-pointed, renamed) shows
// on the next call after a remembered answer, and another root is asked afresh.
TEST(BuildState, CachedAnswerFollowsEveryChange) {
    TempDir root, other;
    std::string receipt = root / "private/setup-1/build-receipt.json";
    BuildEvidence evidence;
    struct Step {
        const char *change;
        std::function<void()> apply;
        bool present;
    };
    const Step steps[] = {
        {"nothing yet", [] {}, false},
        {"private made", [&] { make_dirs(root / "private"); }, false},
        {"setup folder without a receipt", [&] { make_dirs(root / "private/setup-1"); }, false},
        {"receipt without the marker", [&] { write_file(receipt, "{\"status\": \"none\"}"); },
         false},
        {"receipt grown to hold it", [&] { write_file(receipt, kReceipt); }, true},
        {"receipt replaced by another file",
         [&] {
             write_file(root / "new.json", "{\"status\": \"nope\"}");
             ASSERT_EQ(std::rename((root / "new.json").c_str(), receipt.c_str()), 0);
         },
         false},
        {"active-build.json made", [&] { write_file(root / "private/active-build.json", ""); },
         true},
        {"active-build.json removed",
         [&] { std::remove((root / "private/active-build.json").c_str()); }, false},
        {"a dangling link at active-build.json",
         [&] { make_symlink(root / "target.json", root / "private/active-build.json"); }, false},
        {"its target made", [&] { write_file(root / "target.json", "{}"); }, true},
        {"its target removed", [&] { std::remove((root / "target.json").c_str()); }, false},
        {"the marker back", [&] { write_file(receipt, kReceipt); }, true},
        {"setup folder renamed away",
         [&] {
             ASSERT_EQ(std::rename((root / "private/setup-1").c_str(),
                                   (root / "private/build-1").c_str()),
                       0);
         },
         false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.change);
        step.apply();
        EXPECT_EQ(is_build_present_cached(root.path, evidence), step.present);
        age_all(root); // the same again once the files have settled, times kept
        if (path_exists(root / "private/build-1/build-receipt.json"))
            age(root / "private/build-1");
        EXPECT_EQ(is_build_present_cached(root.path, evidence), step.present);
        EXPECT_EQ(is_build_present(root.path), step.present);
        EXPECT_FALSE(is_build_present_cached(other.path, evidence)) << "another root";
        EXPECT_EQ(is_build_present_cached(root.path, evidence), step.present);
    }
}

// Catches a check child whose answer differs from the check itself, and one
// that reads every receipt again on every look: the child answers as the
// check does, hands back what its answer rests on, and given that back it
// answers without reading while the files stay, and afresh once one changes.
TEST(BuildStateChild, AnswersAsTheCheckAndRemembersAcrossLooks) {
    const struct {
        const char *name;
        std::function<void(const std::string &root)> make;
        bool present;
    } cases[] = {
        {"nothing built", [](const std::string &) {}, false},
        {"active-build.json",
         [](const std::string &root) { write_file(root + "/private/active-build.json", "{}"); },
         true},
        {"a receipt without the word",
         [](const std::string &root) {
             write_file(root + "/private/setup-1/build-receipt.json", "{}");
         },
         false},
        {"a receipt with it",
         [](const std::string &root) {
             write_file(root + "/private/setup-1/build-receipt.json", kReceipt);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        c.make(root.path);
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root.path))
            age(entry.path().string());
        LauncherState state;
        state.root_dir = root.path;
        state.own_executable = LAUNCHER_BINARY;
        EXPECT_FALSE(build_present_now(state)) << "no answer yet counts as no build";
        ASSERT_TRUE(wait_for_build_check(state, 10000));
        EXPECT_EQ(state.build_check.present, c.present);
        BuildEvidence here;
        ASSERT_EQ(is_build_present_cached(root.path, here), c.present);
        EXPECT_EQ(state.build_check.evidence.known, here.known);
        if (here.known) {
            EXPECT_EQ(state.build_check.evidence.files, here.files);
        }
    }

    TempDir root;
    std::string receipt = root / "private/setup-1/build-receipt.json";
    write_file(receipt, kReceipt);
    age_all(root);
    LauncherState state;
    state.root_dir = root.path;
    state.own_executable = LAUNCHER_BINARY;
    // A look asked for, polled until it has answered and its child is reaped.
    auto look = [&state] {
        build_present_now(state);
        for (int i = 0; i < 5000; ++i) {
            poll_build_check(state, 0);
            if (!answer_child_running(state.build_check) && !state.build_check.wanted)
                return true;
            SDL_Delay(2);
        }
        return false;
    };
    ASSERT_TRUE(look());
    ASSERT_TRUE(state.build_check.present);
    spoil_marker_keeping_times(receipt);
    ASSERT_TRUE(look());
    EXPECT_TRUE(state.build_check.present) << "the child read the receipt again";
    timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, receipt.c_str(), later, 0), 0);
    ASSERT_TRUE(look()) << "the child was neither heard nor reaped";
    EXPECT_FALSE(state.build_check.present);
}
