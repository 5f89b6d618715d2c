// Loaded with LD_PRELOAD into the launcher and into the floor program alike, so the
// whole-process benchmarks learn when each frame was presented and when a child was reaped
// without either program knowing. Records go to the file named by BENCH_PRESENT_LOG, one
// line each: "present NS" and "reap PID NS", NS on the monotonic clock. With
// BENCH_EXIT_AFTER_FIRST_PRESENT set the process ends right after its first present.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// dlsym returns an object pointer; copying it is the portable way to a function pointer.
static void real_function(void *target, size_t size, const char *name) {
    void *found = dlsym(RTLD_NEXT, name);
    memcpy(target, &found, size);
}

static void record(const char *line, int length) {
    static int fd = -2;
    if (fd == -2) {
        const char *path = getenv("BENCH_PRESENT_LOG");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0 && length > 0)
        (void)!write(fd, line, (size_t)length);
}

bool SDL_RenderPresent(void *renderer) {
    static bool (*real)(void *) = NULL;
    if (!real)
        real_function(&real, sizeof real, "SDL_RenderPresent");
    bool presented = real(renderer);
    char line[64];
    record(line, snprintf(line, sizeof line, "present %lld\n", now_ns()));
    if (getenv("BENCH_EXIT_AFTER_FIRST_PRESENT"))
        _exit(0);
    return presented;
}

pid_t waitpid(pid_t pid, int *status, int options) {
    static pid_t (*real)(pid_t, int *, int) = NULL;
    if (!real)
        real_function(&real, sizeof real, "waitpid");
    pid_t reaped = real(pid, status, options);
    if (reaped > 0) {
        char line[64];
        record(line, snprintf(line, sizeof line, "reap %d %lld\n", (int)reaped, now_ns()));
    }
    return reaped;
}
