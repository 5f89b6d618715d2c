// Preloaded into the launcher by the window tests: right after SDL starts it
// attaches one of SDL's virtual gamepads (vendor and product ids from
// VPAD_VENDOR and VPAD_PRODUCT, hex) and presses its buttons as lines of the
// FIFO VPAD_FIFO say ("down a", "up dpdown": SDL's button names). It also
// records each child started ("spawn PID ARGV...") and each child reaped
// ("reap PID") in VPAD_LOG, so a test can wait for a folder to be listed.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

// Button changes read from the FIFO, applied one per update of the pad: a
// press and its release that came between two updates would never be seen.
struct PadQueue {
    std::mutex lock;
    std::deque<std::pair<SDL_GamepadButton, bool>> changes;
    SDL_Joystick *joystick = nullptr;
};
// Never destroyed: the FIFO thread may still hold it while the process exits.
PadQueue &pad_queue = *new PadQueue;

void SDLCALL apply_one_change(void *) {
    std::pair<SDL_GamepadButton, bool> change;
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
    SDL_SetJoystickVirtualButton(joystick, change.first, change.second);
}

void drive_pad(std::string fifo) {
    FILE *in = std::fopen(fifo.c_str(), "r");
    if (!in)
        return;
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        char action[16], name[32];
        if (std::sscanf(line, "%15s %31s", action, name) != 2)
            continue;
        SDL_GamepadButton button = SDL_GetGamepadButtonFromString(name);
        if (button == SDL_GAMEPAD_BUTTON_INVALID)
            continue;
        std::lock_guard<std::mutex> hold(pad_queue.lock);
        pad_queue.changes.emplace_back(button, !std::strcmp(action, "down"));
    }
    std::fclose(in);
}

} // namespace

extern "C" {

bool SDL_Init(SDL_InitFlags flags) {
    static auto init = real<bool (*)(SDL_InitFlags)>("SDL_Init");
    bool ok = init(flags);
    const char *fifo = std::getenv("VPAD_FIFO");
    if (!ok || !fifo || !(flags & SDL_INIT_GAMEPAD))
        return ok;
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    auto id_of = [](const char *name) {
        const char *value = std::getenv(name);
        return static_cast<Uint16>(value ? std::strtoul(value, nullptr, 16) : 0);
    };
    desc.vendor_id = id_of("VPAD_VENDOR");
    desc.product_id = id_of("VPAD_PRODUCT");
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    desc.name = "virtual pad";
    desc.Update = apply_one_change;
    SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    SDL_Joystick *joystick = id ? SDL_OpenJoystick(id) : nullptr;
    if (joystick) {
        {
            std::lock_guard<std::mutex> hold(pad_queue.lock);
            pad_queue.joystick = joystick;
        }
        std::thread(drive_pad, std::string(fifo)).detach();
    }
    return ok;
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
