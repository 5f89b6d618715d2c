#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "build/build.h"

// The file system's volume descriptor stands this far into the game partition.
static constexpr off_t kSignatureOffset = 0x10000;
static constexpr std::string_view kSignature = "MICROSOFT*XBOX*MEDIA";
// An extracted image starts with its game partition; whole-disc dumps come in three layouts.
static constexpr off_t kPartitionStarts[] = {0, 0x0FD90000, 0x02080000, 0x18300000};
// Up to the end of the volume descriptor of a partition at 0: anything shorter holds no game.
static constexpr off_t kMinImageBytes = 0x10800;

static FileStamp stamp_of_open(int fd) {
    FileStamp stamp;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        stamp.error = errno;
        return stamp;
    }
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtime_sec = info.st_mtim.tv_sec;
    stamp.mtime_nsec = info.st_mtim.tv_nsec;
    return stamp;
}

static bool is_regular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

DiscImageAnswer check_disc_image(const std::string &path,
                                 const std::vector<FileStamp> &recognised) {
    DiscImageAnswer answer;
    answer.kind = DiscImageKind::Unreadable;
    // Non-blocking, so a FIFO put in the image's place cannot hold us in open().
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return answer;
    answer.stamp = stamp_of_open(fd);
    if (answer.stamp.error != 0 || !is_regular(fd) || answer.stamp.size < kMinImageBytes) {
        close(fd);
        return answer;
    }
    if (std::find(recognised.begin(), recognised.end(), answer.stamp) != recognised.end()) {
        close(fd);
        answer.kind = DiscImageKind::Recognised;
        return answer;
    }
    answer.kind = DiscImageKind::NotRecognised;
    for (off_t start : kPartitionStarts) {
        char bytes[kSignature.size()];
        ssize_t got;
        do
            got = pread(fd, bytes, sizeof bytes, start + kSignatureOffset);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            answer.kind = DiscImageKind::Unreadable;
            break;
        }
        if (static_cast<size_t>(got) == sizeof bytes &&
            std::string_view(bytes, sizeof bytes) == kSignature) {
            answer.kind = DiscImageKind::Recognised;
            break;
        }
    }
    close(fd);
    return answer;
}
