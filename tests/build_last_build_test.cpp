/*
 * Tests the record kept of the last build and what is worked out from it: whether the port has
 * changed, how much space a new build needs, and how long it should take. Record text is parsed
 * into a LastBuild, written back over older text, and read from disk through a path that may hold
 * something other than a plain file. A LastBuild whose known flag is false stands for no record,
 * and each calculation has a case for it. The space tests also cover the warning text and how a
 * failed build is put down to a full disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "build/build.h"
#include "data/data.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kMiB = uint64_t{1} << 20;

// The record is outside input: whatever it holds, only members of the right type count.
TEST(LastBuildRecord, OnlyMembersOfTheirOwnTypeAreTrusted) {
    // The expected fields use -1 for a number that is missing or unusable, so unknown stays
    // distinct from a real zero. A record counts as known once its script hash is a string, even
    // if its numbers are not usable.
    struct Case {
        const char *fault;
        std::string text;
        bool known;
        int64_t seconds;
        int64_t grown;
        std::string version;
    };
    // 2147483648 is one more than a signed 32-bit integer holds, so a narrower parse would show up
    // in the whole record.
    const Case cases[] = {
        {"no record tells nothing", "", false, -1, -1, ""},
        {"bad JSON tells nothing", "not json at all", false, -1, -1, ""},
        {"a record cut before its hash tells nothing", "{\"version\": \"1.0\", \"script_h", false,
         -1, -1, ""},
        {"a hash that is not a string tells nothing", "{\"script_hash\": 12, \"seconds\": 5}",
         false, -1, -1, ""},
        {"a whole record",
         "{\"version\": \"1.2\", \"script_hash\": \"ab\", \"seconds\": 312, "
         "\"space_grown\": 2147483648}",
         true, 312, 2147483648, "1.2"},
        {"numbers as strings or negative are unknown",
         "{\"script_hash\": \"ab\", \"seconds\": \"312\", \"space_grown\": -4}", true, -1, -1, ""},
        {"a number too long saturates, never wraps",
         "{\"script_hash\": \"ab\", \"seconds\": 99999999999999999999999}", true, INT64_MAX, -1,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        LastBuild build = parse_last_build(c.text);
        EXPECT_EQ(build.known, c.known);
        EXPECT_EQ(build.seconds, c.seconds);
        EXPECT_EQ(build.space_grown, c.grown);
        EXPECT_EQ(build.port_version, c.version);
    }
}

TEST(LastBuildRecord, WrittenTextReadsBackAndKeepsForeignMembers) {
    LastBuild build;
    build.known = true;
    // The quotes must be escaped on writing and unescaped on reading, or the text would end the
    // string early.
    build.port_version = "2.0 \"beta\"";
    build.script_hash = content_hash("echo hi\n");
    build.image_path = "/media/card/Game \xc3\xa9.iso";
    build.image_size = 7516192768;
    build.image_mtime = 1700000000;
    build.seconds = 312;
    build.space_grown = 5368709120;
    // The older text holds a member LastBuild does not know and a stale seconds of 3. The first
    // must survive exactly as it was spelled, and the second must give way to 312.
    std::string text = last_build_text("{\"note\": {\"kept\": [1, 2]}, \"seconds\": 3}", build);
    EXPECT_NE(text.find("\"note\": {\"kept\": [1, 2]}"), std::string::npos) << text;
    LastBuild back = parse_last_build(text);
    EXPECT_TRUE(back.known);
    EXPECT_EQ(back.port_version, build.port_version);
    EXPECT_EQ(back.script_hash, build.script_hash);
    EXPECT_EQ(back.image_path, build.image_path);
    EXPECT_EQ(back.image_size, build.image_size);
    EXPECT_EQ(back.image_mtime, build.image_mtime);
    EXPECT_EQ(back.seconds, build.seconds);
    EXPECT_EQ(back.space_grown, build.space_grown);
}

// A FIFO would hold the loop in open(), a huge file would fill memory at every look.
TEST(LastBuildRecord, HostileFilesAtItsPlaceAreNeverHeldOrRead) {
    TempDir root;
    std::string path = root / kLastBuildName;
    // mkfifo, mkdir and open do not create missing parent directories, so this comes first.
    make_dirs(root / "private");
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_FALSE(read_last_build(root.path).known);
    unlink(path.c_str());

    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_FALSE(read_last_build(root.path).known);
    rmdir(path.c_str());

    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The hash member is complete, so known staying false shows that the readable start of the
    // oversized file was not accepted as a record.
    const char start[] = "{\"script_hash\": \"ab\", \"seconds\": 5,";
    ASSERT_EQ(write(fd, start, sizeof start - 1), static_cast<ssize_t>(sizeof start - 1));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(2 * kGiB)), 0); // sparse
    close(fd);
    EXPECT_FALSE(read_last_build(root.path).known);

    // An ordinary small file at the same path is read, so the refusals above came from what was
    // there and not from the path.
    write_file(path, "{\"script_hash\": \"ab\", \"seconds\": 5}");
    EXPECT_EQ(read_last_build(root.path).seconds, 5);
}

TEST(LastBuildRecord, PortChangeIsNamedForAnotherVersionOrScript) {
    LastBuild build;
    build.known = true;
    build.port_version = "1.0";
    build.script_hash = content_hash("a");
    EXPECT_FALSE(port_changed(build, "1.0", content_hash("a")));
    EXPECT_TRUE(port_changed(build, "1.1", content_hash("a")));
    // An empty current version still counts as different from the recorded one.
    EXPECT_TRUE(port_changed(build, "", content_hash("a")));
    EXPECT_TRUE(port_changed(build, "1.0", content_hash("b")));
    EXPECT_FALSE(port_changed(LastBuild{}, "9", "x")) << "no record means nothing is known";
    EXPECT_EQ(content_hash(""), "cbf29ce484222325");
    // These are 64-bit FNV-1a values in hex. Hashes are stored in records, so another algorithm or
    // spelling would make existing records look like a changed script.
    EXPECT_EQ(content_hash("a"), "af63dc4c8601ec8c");
}

TEST(BuildSpace, NeedAndWarningText) {
    LastBuild grown;
    grown.known = true;
    grown.space_grown = static_cast<int64_t>(3 * kGiB);
    // Both results lie 1 GiB above their source: 3 GiB of recorded growth gives 4, with the 8 GiB
    // image ignored, and a 1 GiB image without a record gives 2.
    EXPECT_EQ(space_needed(grown, 8 * kGiB), 4 * kGiB) << "the last build's growth decides";
    EXPECT_EQ(space_needed(LastBuild{}, kGiB), 2 * kGiB) << "else the image's size";

    struct Case {
        uint64_t free, need;
        const char *text;
    };
    // Free space is rounded down and needed space up, to a tenth. One byte under 1 GiB free shows
    // as 0.9 and one byte over 1 GiB needed shows as 1.1, so a shortfall never appears as two
    // equal figures.
    const Case cases[] = {
        {kGiB / 10 + kMiB, 2 * kGiB,
         "Only 0.1 GiB free here, 2.0 GiB needed. Press Build game again to try."},
        {kGiB - 1, kGiB, "Only 0.9 GiB free here, 1.0 GiB needed. Press Build game again to try."},
        {0, kGiB + 1, "Only 0.0 GiB free here, 1.1 GiB needed. Press Build game again to try."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(space_warning_text(c.free, c.need), c.text);
    }
}

TEST(BuildSpace, FullDiskIsToldByFreeSpaceOrByTheLog) {
    std::deque<std::string> quiet = {"[1/6] step", "error: cannot write"};
    std::deque<std::string> full = {"cp: error writing 'x': No space left on device"};
    // The limit is 64 MiB and exclusive: 63 MiB free counts as full, exactly 64 MiB does not.
    EXPECT_TRUE(failed_on_full_disk({true, 63 * kMiB, 0}, quiet));
    EXPECT_FALSE(failed_on_full_disk({true, 64 * kMiB, 0}, quiet));
    // The log's message decides here despite 10 GiB free, since space may have been released after
    // the write failed.
    EXPECT_TRUE(failed_on_full_disk({true, 10 * kGiB, 0}, full));
    EXPECT_FALSE(failed_on_full_disk({}, quiet)) << "unknown space is not a full disk";
}

TEST(BuildClock, ExpectedLengthShowsUntilTheLastBuildsLengthPasses) {
    LastBuild build;
    build.known = true;
    build.seconds = 312;
    EXPECT_EQ(expected_length_text(42000, build), " / ~5:12");
    // Elapsed time is in milliseconds and the record in seconds. 312999 ms is still within second
    // 312, shown as 5:12, and the estimate disappears at 313000 ms.
    EXPECT_EQ(expected_length_text(312999, build), " / ~5:12");
    EXPECT_EQ(expected_length_text(313000, build), "");
    EXPECT_EQ(expected_length_text(0, LastBuild{}), "");
}

} // namespace
