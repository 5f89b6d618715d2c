#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child/child.h"

extern char **environ;

std::vector<std::string> child_environment(const std::vector<std::string> &additions) {
    auto same_name = [](const char *entry, const std::string &addition) {
        size_t equals = addition.find('=');
        size_t length = equals == std::string::npos ? addition.size() : equals;
        return std::strncmp(entry, addition.c_str(), length) == 0 && entry[length] == '=';
    };
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const std::string &addition : additions)
            replaced = replaced || same_name(*e, addition);
        if (!replaced)
            env.emplace_back(*e);
    }
    env.insert(env.end(), additions.begin(), additions.end());
    return env;
}

// A descriptor to hand over below `floor` is first moved above it, so that
// placing one cannot overwrite another before that one is placed.
static int above(int fd, int floor, std::vector<int> &made) {
    if (fd < 0 || fd >= floor)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (moved >= 0)
        made.push_back(moved);
    return moved < 0 ? -2 : moved;
}

static bool place(posix_spawn_file_actions_t &actions, int fd, int target) {
    if (fd >= 0)
        return posix_spawn_file_actions_adddup2(&actions, fd, target) == 0;
    return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0) == 0;
}

// Ignored signals stay ignored across exec, and a blocked mask stays too;
// a child gets neither from us.
static bool init_attributes(posix_spawnattr_t &attr, bool new_group) {
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (new_group)
        flags |= POSIX_SPAWN_SETPGROUP;
    bool ok = posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
              posix_spawnattr_setsigmask(&attr, &none) == 0 &&
              (!new_group || posix_spawnattr_setpgroup(&attr, 0) == 0) &&
              posix_spawnattr_setflags(&attr, flags) == 0;
    if (!ok)
        posix_spawnattr_destroy(&attr);
    return ok;
}

int32_t spawn_child(const ChildSpec &launch) {
    if (launch.argv.empty())
        return -1;
    // Everything is built before the spawn, in our memory, never in our environment.
    std::vector<std::string> args = launch.argv;
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(launch.env_additions);
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string &program = launch.program.empty() ? launch.argv[0] : launch.program;

    // Every source is moved above every target first.
    int floor = STDERR_FILENO + 1 + static_cast<int>(launch.keep_fds.size());
    std::vector<int> made;
    int out = above(launch.stdout_fd, floor, made);
    int err = above(launch.stderr_fd, floor, made);
    std::vector<int> kept;
    for (int fd : launch.keep_fds)
        kept.push_back(fd < 0 ? -2 : above(fd, floor, made));
    bool moved = out != -2 && err != -2 && std::find(kept.begin(), kept.end(), -2) == kept.end();
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    if (moved && posix_spawn_file_actions_init(&actions) == 0) {
        // A child with the wrong descriptors could write anywhere; it is not started.
        bool ready =
            place(actions, out, STDOUT_FILENO) && place(actions, err, STDERR_FILENO) &&
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
        for (size_t i = 0; ready && i < kept.size(); ++i)
            ready = posix_spawn_file_actions_adddup2(&actions, kept[i],
                                                     STDERR_FILENO + 1 + static_cast<int>(i)) == 0;
        ready = ready && posix_spawn_file_actions_addclosefrom_np(&actions, floor) == 0;
        if (ready && !launch.working_dir.empty())
            ready = posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str()) == 0;
        posix_spawnattr_t attr;
        if (ready && init_attributes(attr, launch.new_process_group)) {
            int error =
                launch.search_path
                    ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
            if (error != 0)
                pid = -1;
            posix_spawnattr_destroy(&attr);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    for (int fd : made)
        close(fd);
    return pid > 0 ? static_cast<int32_t>(pid) : -1;
}

ChildExit poll_child(int32_t pid) {
    ChildExit exit;
    if (pid <= 0)
        return exit;
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, WNOHANG);
    while (waited < 0 && errno == EINTR);
    if (waited == pid) {
        exit.ended = true;
        if (WIFEXITED(status)) {
            exit.exit_code = WEXITSTATUS(status);
            exit.succeeded = exit.exit_code == 0;
        } else if (WIFSIGNALED(status)) {
            exit.signal = WTERMSIG(status);
        }
    } else if (waited < 0 && errno == ECHILD) {
        // Reaped by someone else (SIGCHLD ignored): it will never report.
        exit.ended = true;
    }
    return exit;
}

bool end_child(int32_t pid, bool group, int signal) {
    if (pid <= 0)
        return false;
    return kill(group ? -pid : pid, signal) == 0;
}

// SDL starts the desktop dialog from a thread of its own, which blocks the
// signals of a session's end, and a child keeps the mask it is started with:
// the dialog ignored SIGTERM and stayed on screen after we ended. Every spawn
// of this process, SDL's too (it finds these before the C library's), gets
// the default mask unless it chose one itself.
using SpawnCall = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                          const posix_spawnattr_t *, char *const[], char *const[]);

static int spawn_with_default_mask(SpawnCall real, pid_t *pid, const char *path,
                                   const posix_spawn_file_actions_t *actions,
                                   const posix_spawnattr_t *attr, char *const argv[],
                                   char *const envp[]) {
    if (!real)
        return ENOSYS;
    short flags = 0;
    if (attr && (posix_spawnattr_getflags(attr, &flags) != 0 || (flags & POSIX_SPAWN_SETSIGMASK)))
        return real(pid, path, actions, attr, argv, envp);
    posix_spawnattr_t own;
    if (attr)
        own = *attr; // plain values; the copy only gains a mask
    else if (posix_spawnattr_init(&own) != 0)
        return real(pid, path, actions, attr, argv, envp);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&own, &none);
    posix_spawnattr_setflags(&own, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK));
    int result = real(pid, path, actions, &own, argv, envp);
    if (!attr)
        posix_spawnattr_destroy(&own);
    return result;
}

extern "C" int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                           const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
    static const auto real = reinterpret_cast<SpawnCall>(dlsym(RTLD_NEXT, "posix_spawn"));
    return spawn_with_default_mask(real, pid, path, actions, attr, argv, envp);
}

extern "C" int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                            const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
    static const auto real = reinterpret_cast<SpawnCall>(dlsym(RTLD_NEXT, "posix_spawnp"));
    return spawn_with_default_mask(real, pid, file, actions, attr, argv, envp);
}

int end_thread_children(int signal) {
    // The kernel lists a process's children by the thread that started them.
    int sent = 0;
    std::string main_thread = std::to_string(getpid());
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.' || main_thread == task->d_name)
            continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        for (pid_t child; children >> child;)
            sent += kill(child, signal) == 0;
    }
    closedir(tasks);
    return sent;
}

// The fields of /proc/PID/stat after the name, which may hold anything but
// ends at the last ')'; "" when there is no such process to read.
static std::string stat_fields(int32_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    size_t close = text.rfind(')');
    return close == std::string::npos ? std::string() : text.substr(close + 1);
}

ProcessLook look_at_process(int32_t pid) {
    ProcessLook look;
    if (pid <= 0)
        return look;
    std::string fields = stat_fields(pid);
    if (fields.empty()) {
        if (access("/proc/self/stat", F_OK) != 0) // no /proc to ask
            look.alive = kill(pid, 0) == 0 || errno == EPERM;
        return look;
    }
    char state = 0;
    unsigned long long start = 0;
    // state ppid pgrp session tty tpgid flags, four fault counts, four times,
    // priority nice threads itrealvalue, then starttime.
    if (std::sscanf(
            fields.c_str(),
            " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
            &state, &start) != 2)
        return look;
    look.alive = state != 'Z' && state != 'X';
    look.start = start;
    return look;
}

bool is_same_process(int32_t pid, uint64_t start) {
    ProcessLook look = look_at_process(pid);
    return look.alive && (start == 0 || look.start == 0 || look.start == start);
}

std::vector<int32_t> process_descendants(int32_t pid) {
    std::multimap<int32_t, int32_t> children; // parent, child
    if (DIR *proc = opendir("/proc")) {
        while (dirent *entry = readdir(proc)) {
            int32_t child = std::atoi(entry->d_name);
            int parent = 0;
            if (child > 0 && std::sscanf(stat_fields(child).c_str(), " %*c %d", &parent) == 1)
                children.emplace(parent, child);
        }
        closedir(proc);
    }
    std::vector<int32_t> found;
    std::vector<int32_t> parents = {pid};
    while (!parents.empty()) {
        int32_t parent = parents.back();
        parents.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return found;
}

uint64_t boot_clock_ms() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}
