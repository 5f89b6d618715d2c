#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data/data.h"

std::string join_path(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string absolute_path(std::string_view cwd, std::string_view path) {
    if (path.empty() || path.starts_with('/') || cwd.empty())
        return std::string(path);
    return join_path(cwd, path);
}

int open_regular_file(const std::string &path, int flags, mode_t mode) {
    // Refused before it is opened: opening a FIFO waits for its other end,
    // and opening a device can act by itself.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Whatever took its place since cannot hold us either.
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int open_own_file(const std::string &path, int flags, mode_t mode) {
    // A link here would make us write wherever it points, any file a root
    // launcher can reach: the link goes, and a file of our own takes its name.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && unlink(path.c_str()) != 0)
        return -1;
    return open_regular_file(path, flags | O_NOFOLLOW, mode);
}
