// The image check: an Xbox disc image is known by its file-system signature
// at 0x10000 past one of the game partition's starts; a file that cannot be
// read is told apart from one that is readable but not recognised.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "support/build_fixtures.h"
#include "support/test_support.h"

namespace {

// Equal to 0x10000 + 0x800, so a file of this size still has 0x800 bytes from the signature's
// place for a partition at 0. The cases below pin it as the limit: at this size an unsigned file
// is NotRecognised, and one byte less is Unreadable even with the signature written.
constexpr int64_t kMinBytes = 0x10800;

// Each case builds its own file at the one shared path, then a single check is made. The
// whole-disc cases use 1 GiB (0x40000000) because the furthest place looked at, 0x18300000 +
// 0x10000, must lie inside the file.
TEST(ImageCheck, SignatureAtEachPartitionStartAndNowhereElse) {
    TempDir dir;
    const std::string path = dir / "disc.iso";
    const struct {
        const char *name;
        std::function<void()> make;
        DiscImageKind want;
    } cases[] = {
        {"an extracted image, partition at 0", [&] { make_disc_image(path, kMinBytes, 0); },
         DiscImageKind::Recognised},
        {"a whole disc, partition at 0x0FD90000", [&] { make_disc_image(path, kGiB, 0x0FD90000); },
         DiscImageKind::Recognised},
        {"a whole disc, partition at 0x02080000", [&] { make_disc_image(path, kGiB, 0x02080000); },
         DiscImageKind::Recognised},
        {"a whole disc, partition at 0x18300000", [&] { make_disc_image(path, kGiB, 0x18300000); },
         DiscImageKind::Recognised},
        {"the partition's own start, not 0x10000 past it",
         [&] {
             make_sparse(path, kGiB);
             // For this partition the signature belongs at 0x0FD90000 + 0x10000 = 0x0FDA0000; here
             // it sits at the bare start.
             write_disc_signature(path, 0x0FD90000);
         },
         DiscImageKind::NotRecognised},
        {"one byte past the place",
         [&] {
             make_sparse(path, kGiB);
             write_disc_signature(path, 0x10001);
         },
         DiscImageKind::NotRecognised},
        {"past a start that is no layout",
         [&] {
             make_sparse(path, kGiB);
             // The usual 0x10000 offset is kept, but 0x10000000 is none of the four starts, so a
             // check that scanned the disc for the signature would fail here.
             write_disc_signature(path, 0x10000000 + 0x10000);
         },
         DiscImageKind::NotRecognised},
        {"the signature's last byte differs",
         [&] {
             make_sparse(path, kGiB);
             write_disc_signature(path, 0x10000);
             int fd = open(path.c_str(), O_WRONLY);
             // The signature is 20 bytes long, so offset 19 is its final byte; a comparison that
             // stopped short of the full length would still accept this image.
             ASSERT_EQ(pwrite(fd, "a", 1, 0x10000 + 19), 1);
             close(fd);
         },
         DiscImageKind::NotRecognised},
        {"zeros throughout", [&] { make_sparse(path, kGiB); }, DiscImageKind::NotRecognised},
        {"a layout's place beyond the end of a short image",
         [&] { make_sparse(path, 0x18300000 + 0x10000 + 10); }, DiscImageKind::NotRecognised},
        {"the smallest readable size, no signature", [&] { make_sparse(path, kMinBytes); },
         DiscImageKind::NotRecognised},
        {"one byte short of the smallest, signature and all",
         [&] { make_disc_image(path, kMinBytes - 1, 0); }, DiscImageKind::Unreadable},
        {"an empty file", [&] { make_sparse(path, 0); }, DiscImageKind::Unreadable},
        {"a missing file", [] {}, DiscImageKind::Unreadable},
        {"a directory", [&] { make_dirs(path); }, DiscImageKind::Unreadable},
        {"a FIFO, which must not hold the check", [&] { mkfifo(path.c_str(), 0644); },
         DiscImageKind::Unreadable},
        {"a link to an image",
         [&] {
             make_disc_image(dir / "real.iso", kGiB, 0x02080000);
             make_symlink(dir / "real.iso", path);
         },
         DiscImageKind::Recognised},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last case may have left a file, a directory, a FIFO or a link here, and the next one
        // needs the name free. Removing a link leaves its target, so real.iso is removed
        // separately.
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(dir / "real.iso");
        c.make();
        // With no known stamps passed in, the answer has to come from reading the file.
        DiscImageAnswer answer = check_disc_image(path, {});
        EXPECT_EQ(answer.kind, c.want);
        if (c.want == DiscImageKind::Recognised) {
            struct stat info {};
            // stat follows links, so in the link case the stamp must carry the target's inode and
            // size, not those of the link.
            ASSERT_EQ(stat(path.c_str(), &info), 0);
            EXPECT_EQ(answer.stamp.inode, info.st_ino) << "the stamp of the file that was read";
            EXPECT_EQ(answer.stamp.size, info.st_size);
        }
    }
}

// Catches an image that must be read again each time it is selected, and one
// whose change after a check goes unseen: an image recognised once stays so
// while its device, inode, size and modification time stay, whatever is read
// there meanwhile; any of them changing makes it a new file to check.
TEST(ImageCheck, RecognisedStaysKnownUntilTheFileChanges) {
    TempDir dir;
    const std::string path = dir / "disc.iso";
    // Writes zeros over the 20 signature bytes at 0x0FDA0000 and leaves the size and inode as they
    // were. The write moves the modification time, so a step that wants the same stamp sets the
    // time afterwards.
    auto clear_signature = [&] {
        std::string zeros(20, '\0');
        int fd = open(path.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 0x0FD90000 + 0x10000), 20);
        close(fd);
    };
    auto set_mtime = [&](time_t sec) {
        timespec times[2] = {{sec, 0}, {sec, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    make_disc_image(path, kGiB, 0x0FD90000);
    set_mtime(1000000);
    DiscImageAnswer first = check_disc_image(path, {});
    ASSERT_EQ(first.kind, DiscImageKind::Recognised);
    // This list stays the same through all the steps, so each one is compared with the first
    // recognised stamp and not with the step before.
    const std::vector<FileStamp> known = {first.stamp};

    // The steps build on each other and their order matters. The first clears the signature and no
    // later step restores it, so from then on Recognised can only come from the known stamp, and
    // NotRecognised shows that the file was read again.
    const struct {
        const char *name;
        std::function<void()> change;
        DiscImageKind want;
    } steps[] = {
        {"cleared, its time put back: the same file",
         [&] {
             clear_signature();
             set_mtime(1000000);
         },
         DiscImageKind::Recognised},
        {"its time moves", [&] { set_mtime(1000001); }, DiscImageKind::NotRecognised},
        {"its time back, its size grown",
         [&] {
             // Growing by one byte also moves the modification time; putting that back leaves the
             // size as the only difference from the known stamp.
             ASSERT_EQ(truncate(path.c_str(), kGiB + 1), 0);
             set_mtime(1000000);
         },
         DiscImageKind::NotRecognised},
        {"another file renamed into its place, same size and time",
         [&] {
             // The new file is made while the old one still exists, so the two cannot share an
             // inode. After the rename, size and time match the known stamp again and the inode
             // alone tells them apart.
             make_sparse(path + ".new", kGiB);
             ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
             set_mtime(1000000);
         },
         DiscImageKind::NotRecognised},
        {"gone", [&] { std::filesystem::remove(path); }, DiscImageKind::Unreadable},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(check_disc_image(path, known).kind, step.want);
    }
}

} // namespace
