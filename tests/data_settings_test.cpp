// Loading the options from launcher.json and writing them back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <string>
#include <vector>

#include "app/state.h"
#include "data/data.h"
#include "support/test_support.h"

namespace {

using Settings = std::array<int32_t, kSettingCount>;

Settings settings_of(const LauncherState &state) {
    Settings out{};
    for (int32_t kind = 0; kind < kSettingCount; ++kind)
        out[kind] = *launcher_setting(state, kind);
    return out;
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(d);
    }
    return names;
}

// Catches wrong fallbacks, a height search that rounds up or overruns the
// table, table matches that pick a neighbour, and quoted values taken as
// bare ones. Defaults: 1080 desktop, msaa off, fog on, 100 %, the rest off.
TEST(LoadSettings, EachMemberValidMissingAndWrongForm) {
    struct {
        const char *text;
        int32_t desktop;
        Settings expected;
    } cases[] = {
        {"", 1200, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"", 800, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"", 720, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 1200})", 480, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 800})", 2160, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 1000})", 2160, {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 5000})", 480, {4, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 2160})", 480, {4, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 99999999999})", 480, {4, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 480})", 2160, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 100})", 2160, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": -5})", 2160, {0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": 0})", 1440, {3, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"height": "1080"})", 2160, {4, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"msaa": 8})", 1080, {2, 3, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"msaa": 2})", 1080, {2, 1, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"msaa": 3})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"msaa": "4"})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"fog": false})", 1080, {2, 0, 0, 0, 0, 0, 0, 0, 0}},
        {R"({"fog": "false"})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"volume": 0})", 1080, {2, 0, 1, 4, 0, 0, 0, 0, 0}},
        {R"({"volume": 25})", 1080, {2, 0, 1, 3, 0, 0, 0, 0, 0}},
        {R"({"volume": 60})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"shuffle": true, "free_camera": true})", 1080, {2, 0, 1, 0, 1, 0, 0, 1, 0}},
        {R"({"unlock_swimsuits": true, "demo_cut_hold": true})", 1080, {2, 0, 1, 0, 0, 1, 1, 0, 0}},
        {R"({"shuffle": "true", "demo_cut_hold": 1})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"title_idle": "no-cutscene"})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 1}},
        {R"({"title_idle": "cpu-exhibition"})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 2}},
        {R"({"title_idle": "No-Cutscene"})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"title_idle": no-cutscene})", 1080, {2, 0, 1, 0, 0, 0, 0, 0, 0}},
        {R"({"fog": false, "fog": true, "msaa": 4, "msaa": 8})", 1080, {2, 2, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " desktop " + std::to_string(c.desktop));
        LauncherState state;
        state.title_idle_index = 2; // a stale value must not survive a load
        apply_launcher_settings(state, scan_json_fields(c.text), c.desktop);
        EXPECT_EQ(settings_of(state), c.expected);
        EXPECT_EQ(state.settings_fields.size(), scan_json_fields(c.text).size());
    }
}

// Catches an options table whose load and save disagree: a value written in a
// form the loader reads otherwise, a table entry listed twice, or a member
// written under one key and read under another. Every value of every option
// is saved beside the others at different values, then read back.
TEST(LoadSettings, EverySavedValueReadsBack) {
    for (int32_t kind = 0; kind < kSettingCount; ++kind) {
        for (int32_t index = 0; index < option_value_count(kOptions[kind]); ++index) {
            SCOPED_TRACE(testing::Message() << kOptions[kind].key << " " << index);
            LauncherState saved;
            for (int32_t other = 0; other < kSettingCount; ++other)
                *launcher_setting(saved, other) =
                    (index + other) % option_value_count(kOptions[other]);
            *launcher_setting(saved, kind) = index;
            update_settings_fields(saved);
            LauncherState loaded;
            // A desktop height no table entry has, so a height that is not read shows.
            apply_launcher_settings(
                loaded, scan_json_fields(launcher_settings_text(saved.settings_fields)), 1000);
            EXPECT_EQ(settings_of(loaded), settings_of(saved));
        }
    }
}

// Catches a loader that reads the wrong file or needs a display when the
// height is stored; and one that does not fall back to 720 without a mode.
TEST(LoadSettings, ReadsTheFileUnderTheRoot) {
    TempDir dir;
    LauncherState state;
    state.root_dir = dir.path;
    load_launcher_settings(state); // no file and SDL not started: no desktop mode
    EXPECT_EQ(settings_of(state), (Settings{1, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(state.settings_fields.empty());

    write_file(
        dir / "private/launcher.json",
        "\xEF\xBB\xBF{\"height\": 1440, \"volume\": 50, \"title_idle\": \"cpu-exhibition\"}");
    load_launcher_settings(state);
    EXPECT_EQ(settings_of(state), (Settings{3, 0, 1, 2, 0, 0, 0, 0, 2}));
    EXPECT_EQ(state.settings_fields.size(), 3u);
}

// Catches quoting that escapes UTF-8 or 0x7F, uses upper-case hex, or
// misses a control byte.
TEST(JsonQuote, EscapesOnlyQuotesBackslashesAndControls) {
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\t\x1F", R"("\u000a\u0009\u001f")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x7F\xC3\xA9\xFF", "\"\x7F\xC3\xA9\xFF\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(json_quote(c.in), c.out);
        EXPECT_EQ(json_unescape(c.out), c.in); // reading gives every byte back
    }
}

// Catches a setter that leaves a later duplicate stale (most readers take
// the last copy), inserts in front, or keeps the key's text as read for a
// member it wrote.
TEST(JsonSetField, EveryMatchOrAppend) {
    JsonFields fields = scan_json_fields(R"({"a": 1, "b": 2, "\u0061": 3})");
    ASSERT_EQ(fields.size(), 3u);
    json_set_field(fields, "a", "9");
    json_set_field(fields, "c", "4");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].value, "9");
    EXPECT_EQ(fields[2].value, "9");
    EXPECT_EQ(fields[2].key_text, "");
    EXPECT_EQ(fields[1].key_text, "\"b\"");
    EXPECT_EQ(fields[3].key, "c");
    EXPECT_EQ(fields[3].value, "4");
}

struct SaveTest : ::testing::Test {
    TempDir dir;
    LauncherState state;
    std::string file() const { return dir / "private/launcher.json"; }
    void SetUp() override {
        state.root_dir = dir.path;
        apply_launcher_settings(state, {}, 1080);
    }
};

const char *const kFirstSave = "{\n"
                               "  \"height\": 1080,\n"
                               "  \"msaa\": 1,\n"
                               "  \"fog\": true,\n"
                               "  \"volume\": 100,\n"
                               "  \"shuffle\": false,\n"
                               "  \"unlock_swimsuits\": false,\n"
                               "  \"demo_cut_hold\": false,\n"
                               "  \"free_camera\": false,\n"
                               "  \"title_idle\": \"default\"";

// Catches wrong key order, spacing, commas or line ends in a file written
// from scratch, and a temporary file left behind.
TEST_F(SaveTest, FirstSaveInAFreshDirectory) {
    state.disc_paths = {"/home/u/Games/disc one.iso"};
    ASSERT_TRUE(save_launcher_settings(state));
    EXPECT_EQ(read_file(file()),
              std::string(kFirstSave) + ",\n  \"iso\": \"/home/u/Games/disc one.iso\"\n}\n");
    EXPECT_EQ(names_in(dir / "private"), std::vector<std::string>{"launcher.json"});

    TempDir other;
    LauncherState bare;
    bare.root_dir = other.path + "/deeper/root";
    apply_launcher_settings(bare, {}, 1080);
    ASSERT_TRUE(save_launcher_settings(bare));
    EXPECT_EQ(read_file(other / "deeper/root/private/launcher.json"),
              std::string(kFirstSave) + "\n}\n");
}

// Catches a save that drops or reorders unknown members, rewrites their
// keys or inner text, leaves a later duplicate stale, or drops a kept "iso".
TEST_F(SaveTest, KeepsWhatTheLauncherDoesNotOwn) {
    write_file(file(), "{\"extra\": {\n      \"x\": [1, 2],\n\t\"y\": \"a,b\"\n    },\n"
                       "\"we\\\"ird\\u00e9\": null, \"fog\": true,\n"
                       "\"iso\": \"/old/disc.iso\",  \"fog\": true,\n  \"height\":720 }");
    load_launcher_settings(state);
    state.fog = 0;
    state.volume_index = 4;
    state.title_idle_index = 1;
    ASSERT_TRUE(save_launcher_settings(state));
    const std::string expected = "{\n"
                                 "  \"extra\": {\n      \"x\": [1, 2],\n\t\"y\": \"a,b\"\n    },\n"
                                 "  \"we\\\"ird\\u00e9\": null,\n"
                                 "  \"fog\": false,\n"
                                 "  \"iso\": \"/old/disc.iso\",\n"
                                 "  \"fog\": false,\n"
                                 "  \"height\": 720,\n"
                                 "  \"msaa\": 1,\n"
                                 "  \"volume\": 0,\n"
                                 "  \"shuffle\": false,\n"
                                 "  \"unlock_swimsuits\": false,\n"
                                 "  \"demo_cut_hold\": false,\n"
                                 "  \"free_camera\": false,\n"
                                 "  \"title_idle\": \"no-cutscene\"\n"
                                 "}\n";
    EXPECT_EQ(read_file(file()), expected);

    // Reading the written file and saving again changes nothing.
    LauncherState again;
    again.root_dir = dir.path;
    load_launcher_settings(again);
    ASSERT_TRUE(save_launcher_settings(again));
    EXPECT_EQ(read_file(file()), expected);
}

// Catches keys of other programs written back from their unescaped form:
// \u4e2d\u6587 turned into two unrelated bytes, \r into the letter r, \u00e9
// into a lone byte that is not UTF-8. Every member the launcher does not
// write keeps its bytes; every copy of one it writes gets the new value.
TEST_F(SaveTest, OtherMembersKeepTheirBytes) {
    const std::string theirs = "  \"\\u4e2d\\u6587\": \"\\u4e2d\\u6587\",\n"
                               "  \"line\\rbreak\": [1,\t2],\n"
                               "  \"caf\\u00e9\": {\"\\u00e9\": \"\\/\"},\n"
                               "  \"\xE6\x97\xA5\\n\": null,\n";
    write_file(file(), "{\n" + theirs + "  \"shuffle\": false,\n  \"\\u0073huffle\": false\n}\n");
    load_launcher_settings(state);
    state.shuffle = 1;
    ASSERT_TRUE(save_launcher_settings(state));
    std::string text = read_file(file());
    EXPECT_EQ(text.substr(0, theirs.size() + 2), "{\n" + theirs) << text;
    EXPECT_NE(text.find("\n  \"shuffle\": true,\n  \"shuffle\": true,\n  \"height\""),
              std::string::npos)
        << text;
    // The same bytes come back from a save of what was written.
    LauncherState again;
    again.root_dir = dir.path;
    load_launcher_settings(again);
    ASSERT_TRUE(save_launcher_settings(again));
    EXPECT_EQ(read_file(file()), text);
}

// Catches a last value cut off by the file (inside a string or a bracket)
// being written back: it would swallow the launcher's own members, so the
// user's options were lost and every save made the file longer.
TEST_F(SaveTest, ValueLeftOpenByTheFileIsNotWrittenBack) {
    for (const char *cut :
         {"{\"height\": 720, \"note\": \"abc", "{\"height\": 720, \"list\": [1, {2",
          "{\"height\": 720, \"note\": \"ab\\"}) {
        SCOPED_TRACE(cut);
        write_file(file(), cut);
        LauncherState first;
        first.root_dir = dir.path;
        load_launcher_settings(first);
        first.shuffle = 1;
        ASSERT_TRUE(save_launcher_settings(first));
        std::string written = read_file(file());

        LauncherState second;
        second.root_dir = dir.path;
        load_launcher_settings(second);
        EXPECT_EQ(second.shuffle, 1);
        EXPECT_EQ(second.resolution_index, 1); // 720 kept
        EXPECT_EQ(second.settings_fields.size(), 9u);
        ASSERT_TRUE(save_launcher_settings(second));
        EXPECT_EQ(read_file(file()), written) << "a second save must not grow the file";
    }
}

// Catches a disc path that is not escaped on write or not restored on read.
TEST_F(SaveTest, DiscPathRoundTrips) {
    const std::string path = "/media/x/a \"b\" c\\d\te\n\x01/\xE6\x97\xA5\xE6\x9C\xAC.iso";
    state.disc_paths = {"/first.iso", path};
    state.selected_disc = 1;
    ASSERT_TRUE(save_launcher_settings(state));
    std::string text = read_file(file());
    EXPECT_NE(text.find(R"("iso": "/media/x/a \"b\" c\\d\u0009e\u000a\u0001/)"
                        "\xE6\x97\xA5\xE6\x9C\xAC.iso\"\n}"),
              std::string::npos)
        << text;

    LauncherState loaded;
    loaded.root_dir = dir.path;
    load_launcher_settings(loaded);
    EXPECT_EQ(json_get_string(loaded.settings_fields, "iso"), path);
}

// Catches a save that reports success when the directory cannot exist, or
// that replaces a directory standing where the file goes.
TEST_F(SaveTest, UnwritablePlaceReturnsFalse) {
    write_file(dir / "private", "not a directory");
    EXPECT_FALSE(save_launcher_settings(state));
    EXPECT_EQ(read_file(dir / "private"), "not a directory");
    EXPECT_NE(json_find(state.settings_fields, "height"), nullptr); // fields stay updated

    TempDir other;
    state.root_dir = other.path;
    make_dirs(other / "private/launcher.json");
    EXPECT_FALSE(save_launcher_settings(state));
    struct stat info {};
    ASSERT_EQ(stat((other / "private/launcher.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// Catches a save that truncates the old file before the new text is safely
// written: a write that fails half way (file size limit) must leave the old
// bytes and no temporary file.
TEST_F(SaveTest, FailedWriteLeavesTheOldFile) {
    const std::string old = "{\n  \"height\": 480,\n  \"note\": \"keep me\"\n}\n";
    write_file(file(), old);
    state.disc_paths = {"/a/rather/long/path/so/that/the/text/passes/the/limit.iso"};
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(save_launcher_settings(state) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success";
    EXPECT_EQ(read_file(file()), old);
    EXPECT_EQ(names_in(dir / "private"), std::vector<std::string>{"launcher.json"});
}

// Catches a save that replaces a linked settings file with a plain file,
// writes the link's target in place, or loses the target's permissions.
TEST_F(SaveTest, SymlinkIsKeptAndTargetReplaced) {
    write_file(dir / "shared/real.json", "{\"height\": 720}");
    ASSERT_EQ(chmod((dir / "shared/real.json").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.json", (dir / "shared/hop.json").c_str()), 0);
    make_dirs(dir / "private");
    ASSERT_EQ(symlink("../shared/hop.json", file().c_str()), 0);

    load_launcher_settings(state);
    EXPECT_EQ(state.resolution_index, 1);
    ASSERT_TRUE(save_launcher_settings(state));

    struct stat info {};
    ASSERT_EQ(lstat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat((dir / "shared/hop.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(lstat((dir / "shared/real.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    std::string expected = "{\n  \"height\": 720,\n" + std::string(kFirstSave).substr(20) + "\n}\n";
    EXPECT_EQ(read_file(dir / "shared/real.json"), expected);
    EXPECT_EQ(names_in(dir / "shared").size(), 2u);
}

// Catches a save that, when it cannot make its temporary file, writes the
// target in place or leaves it damaged. The target's name is so long that no
// longer name fits beside it.
TEST_F(SaveTest, FailedTemporaryFileLeavesTheTarget) {
    const std::string target = dir / std::string(250, 'n');
    write_file(target, "old bytes");
    make_dirs(dir / "private");
    ASSERT_EQ(symlink(target.c_str(), file().c_str()), 0);
    EXPECT_FALSE(save_launcher_settings(state));
    EXPECT_EQ(read_file(target), "old bytes");
    struct stat info {};
    ASSERT_EQ(lstat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Catches leftovers of killed saves that pile up or end saving: as process 1
// of a container every run tries the same names, and once they are all taken
// no save could make its file. A save removes what dead saves left (files of
// its exact naming pattern that no save holds), keeps what a running save
// holds, and leaves every other name alone.
TEST_F(SaveTest, LeftoversOfKilledSavesAreRemoved) {
    const std::string own = "launcher.json.tmp-" + std::to_string(getpid()) + "-";
    for (int n = 0; n < 100; ++n)
        write_file(dir / ("private/" + own + std::to_string(n)), "{\"cut");
    write_file(dir / "private/launcher.json.tmp-1-0", "{\"cut");
    write_file(dir / "private/launcher.json.tmp-77-12", "");
    const std::vector<std::string> others = {"launcher.json.tmp-1-0.bak", "launcher.json.tmp-1",
                                             "launcher.json.tmp--0",      "launcher.json.tmp-x-0",
                                             "launcher.json.tmp-1-0-2",   "other.json.tmp-1-0",
                                             "launcher.json.tmp-2-2-"};
    for (const std::string &name : others)
        write_file(dir / ("private/" + name), "theirs");
    make_dirs(dir / "private/launcher.json.tmp-3-3");
    // A save that is writing: it holds its file.
    const std::string live = dir / "private/launcher.json.tmp-9-0";
    write_file(live, "");
    int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(save_launcher_settings(state));
    close(held);
    std::vector<std::string> expected = others;
    expected.insert(expected.end(),
                    {"launcher.json.tmp-3-3", "launcher.json.tmp-9-0", "launcher.json"});
    std::vector<std::string> names = names_in(dir / "private");
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(read_file(file()), std::string(kFirstSave) + "\n}\n");
    for (const std::string &name : others)
        EXPECT_EQ(read_file(dir / ("private/" + name)), "theirs") << name;
}

// Catches a save through a link to a device or directory replacing it.
TEST_F(SaveTest, LinkToNonRegularFileIsNotReplaced) {
    make_dirs(dir / "private");
    make_dirs(dir / "elsewhere");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), file().c_str()), 0);
    EXPECT_FALSE(save_launcher_settings(state));
    struct stat info {};
    ASSERT_EQ(lstat((dir / "elsewhere").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}

} // namespace
