// Preloaded into the launcher: logs the steps of a settings save to
// $SAVE_SHIM_LOG and, with $SAVE_SHIM_KILL set to write, fsync, rename or
// dirsync, kills the process with SIGKILL at that step, the way a crash or
// power cut would end a save part-way.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool kill_at(const char *step) {
    const char *at = getenv("SAVE_SHIM_KILL");
    return at && strcmp(at, step) == 0;
}

void log_step(const char *step) {
    if (const char *path = getenv("SAVE_SHIM_LOG")) {
        if (FILE *log = fopen(path, "a")) {
            fprintf(log, "%s\n", step);
            fclose(log);
        }
    }
}

void die() {
    kill(getpid(), SIGKILL);
    _exit(137); // not reached
}

// The save's temporary file, by the name behind the descriptor.
bool is_temp_fd(int fd) {
    char link[64], name[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t got = readlink(link, name, sizeof name - 1);
    if (got <= 0)
        return false;
    name[got] = '\0';
    return strstr(name, "launcher.json.tmp-") != nullptr;
}

bool is_dir_fd(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

template <typename F> F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t write(int fd, const void *bytes, size_t count) {
    static auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (is_temp_fd(fd)) {
        log_step("write");
        if (kill_at("write")) {
            real(fd, bytes, count / 2); // half the text reaches the file
            die();
        }
    }
    return real(fd, bytes, count);
}

extern "C" int fsync(int fd) {
    static auto real = next<int (*)(int)>("fsync");
    bool dir = is_dir_fd(fd);
    if (dir || is_temp_fd(fd)) {
        log_step(dir ? "dirsync" : "fsync");
        if (kill_at(dir ? "dirsync" : "fsync"))
            die();
    }
    return real(fd);
}

extern "C" int rename(const char *from, const char *to) {
    static auto real = next<int (*)(const char *, const char *)>("rename");
    if (strstr(from, "launcher.json.tmp-")) {
        log_step("rename");
        if (kill_at("rename"))
            die();
    }
    return real(from, to);
}
