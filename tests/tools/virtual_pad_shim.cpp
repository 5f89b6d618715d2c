// Preloaded into the launcher by the window tests: right after SDL starts it
// attaches one of SDL's virtual gamepads (vendor and product ids from
// VPAD_VENDOR and VPAD_PRODUCT, hex) and works it as lines of the FIFO
// VPAD_FIFO say: "down a", "up dpdown" (SDL's button names), "axis leftx
// 20150" (SDL's axis names), "detach" (the pad is unplugged), "attach VENDOR
// PRODUCT" (another is plugged in). It also records in VPAD_LOG each child
// started ("spawn PID ARGV..."), each child reaped ("reap PID"), each frame
// presented ("present MS") and each line applied to the pad ("pad MS LINE"),
// MS on the monotonic clock, so a test can wait for a folder to be listed or count
// frames.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "support/virtual_pad.h"

namespace {

template <typename F> F real(const char *name) {
    void *found = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &found, sizeof f);
    return f;
}

void record(const std::string &line) {
    static int fd = -2;
    if (fd == -2) {
        const char *path = std::getenv("VPAD_LOG");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0)
        (void)!write(fd, line.data(), line.size());
}

// Milliseconds of the monotonic clock, which a benchmark reads too.
std::string ms_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::to_string(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// One change of the pad's buttons or axes.
struct PadChange {
    bool axis = false;
    int index = 0;
    int value = 0; // a button's 1 or 0, an axis's position
    std::string line;
};

// Changes read from the FIFO, applied one per update of the pad: a press and
// its release that came between two updates would never be seen.
struct PadQueue {
    std::mutex lock;
    std::deque<PadChange> changes;
    SDL_Joystick *joystick = nullptr;
};
// Never destroyed: the FIFO thread may still hold it while the process exits.
PadQueue &pad_queue = *new PadQueue;

void SDLCALL apply_one_change(void *) {
    PadChange change;
    SDL_Joystick *joystick = nullptr;
    {
        std::lock_guard<std::mutex> hold(pad_queue.lock);
        if (pad_queue.changes.empty() || !pad_queue.joystick)
            return;
        change = pad_queue.changes.front();
        pad_queue.changes.pop_front();
        joystick = pad_queue.joystick;
    }
    // Outside our lock: SDL holds its joystick lock here and takes it again.
    if (change.axis)
        SDL_SetJoystickVirtualAxis(joystick, change.index, static_cast<Sint16>(change.value));
    else
        SDL_SetJoystickVirtualButton(joystick, change.index, change.value != 0);
    record("pad " + ms_now() + " " + change.line);
}

SDL_JoystickID attach_pad(Uint16 vendor, Uint16 product) {
    SDL_VirtualJoystickDesc desc = virtual_gamepad_desc(vendor, product, "virtual pad");
    desc.Update = apply_one_change;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    SDL_Joystick *joystick = id ? SDL_OpenJoystick(id) : nullptr;
    std::lock_guard<std::mutex> hold(pad_queue.lock);
    pad_queue.joystick = joystick;
    pad_queue.changes.clear();
    return joystick ? id : 0;
}

void detach_pad(SDL_JoystickID id) {
    SDL_Joystick *joystick = nullptr;
    {
        std::lock_guard<std::mutex> hold(pad_queue.lock);
        joystick = pad_queue.joystick;
        pad_queue.joystick = nullptr;
    }
    // Outside our lock, which SDL's update takes under its own.
    if (joystick)
        SDL_CloseJoystick(joystick);
    SDL_DetachVirtualJoystick(id);
    record("pad " + ms_now() + " detach\n");
}

void drive_pad(std::string fifo, SDL_JoystickID id) {
    FILE *in = std::fopen(fifo.c_str(), "r");
    if (!in)
        return;
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        char action[16] = {}, name[32] = {};
        long value = 0, other = 0;
        int fields = std::sscanf(line, "%15s %31s %ld %ld", action, name, &value, &other);
        PadChange change;
        change.line = line;
        if (!std::strcmp(action, "detach")) {
            detach_pad(id);
            id = 0;
            continue;
        }
        if (!std::strcmp(action, "attach") && fields >= 2) {
            long vendor = std::strtol(name, nullptr, 16);
            id = attach_pad(static_cast<Uint16>(vendor), static_cast<Uint16>(value));
            record("pad " + ms_now() + " " + change.line);
            continue;
        }
        if (!std::strcmp(action, "axis") && fields == 3) {
            change.axis = true;
            change.index = SDL_GetGamepadAxisFromString(name);
            change.value = static_cast<int>(value);
            if (change.index == SDL_GAMEPAD_AXIS_INVALID)
                continue;
        } else if (fields == 2) {
            change.index = SDL_GetGamepadButtonFromString(name);
            change.value = !std::strcmp(action, "down");
            if (change.index == SDL_GAMEPAD_BUTTON_INVALID)
                continue;
        } else {
            continue;
        }
        std::lock_guard<std::mutex> hold(pad_queue.lock);
        pad_queue.changes.push_back(change);
    }
    std::fclose(in);
}

// Only the launcher is to be worked: its children (the desktop's file dialog among them) must
// not load the shim, which a sanitized build ties to a runtime they lack.
__attribute__((constructor)) void keep_to_this_process() {
    unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" {

bool SDL_Init(SDL_InitFlags flags) {
    static auto init = real<bool (*)(SDL_InitFlags)>("SDL_Init");
    bool ok = init(flags);
    const char *fifo = std::getenv("VPAD_FIFO");
    if (!ok || !fifo || !(flags & SDL_INIT_GAMEPAD))
        return ok;
    auto id_of = [](const char *name) {
        const char *value = std::getenv(name);
        return static_cast<Uint16>(value ? std::strtoul(value, nullptr, 16) : 0);
    };
    SDL_JoystickID id = attach_pad(id_of("VPAD_VENDOR"), id_of("VPAD_PRODUCT"));
    if (id)
        std::thread(drive_pad, std::string(fifo), id).detach();
    return ok;
}

bool SDL_RenderPresent(SDL_Renderer *renderer) {
    static auto present = real<bool (*)(SDL_Renderer *)>("SDL_RenderPresent");
    bool presented = present(renderer);
    record("present " + ms_now() + "\n");
    return presented;
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
    static auto spawn =
        real<int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                     const posix_spawnattr_t *, char *const[], char *const[])>("posix_spawn");
    int error = spawn(pid, path, actions, attr, argv, envp);
    if (error == 0 && pid) {
        std::string line = "spawn " + std::to_string(*pid);
        for (int i = 0; argv[i]; ++i)
            line += std::string(" ") + argv[i];
        record(line + "\n");
    }
    return error;
}

pid_t waitpid(pid_t pid, int *status, int options) {
    static auto wait = real<pid_t (*)(pid_t, int *, int)>("waitpid");
    pid_t reaped = wait(pid, status, options);
    if (reaped > 0)
        record("reap " + std::to_string(reaped) + "\n");
    return reaped;
}
}
