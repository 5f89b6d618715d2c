// CPU of the launcher sitting idle on its Main Menu beside a minimal SDL3
// program presenting a cleared frame at vsync, each a whole process (every
// thread) over the same span, one after the other, and their ratio. Then the
// same with a virtual pad connected (tests/tools/virtual_pad_shim.cpp), and
// after it is removed, beside a minimal program that only waits with a pad
// open, SDL reading the pad itself or the program every 33 or 50 ms; and how
// long the launcher, idle with the pad, takes to show a shoulder press.
// Needs an X display big enough for the 1280 x 800 window, e.g.
//   tests/tools/with_xvfb -s 1920x1080x24 build/idle_bench [seconds [launcher]]
// A second argument measures another launcher binary, e.g. an older build.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr double kSettleSeconds = 3.0; // start-up is not idling

// utime + stime of every thread of the process, in seconds; with `children`,
// cutime + cstime instead: the children it has reaped (its helper processes).
double process_cpu_seconds(pid_t pid, bool children = false) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return -1;
    // Fields after the name: state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    size_t at = paren + 2;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (fields.size() < 15)
        return -1;
    size_t first = children ? 13 : 11;
    double ticks = std::stod(fields[first]) + std::stod(fields[first + 1]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// X's own idea of the window's size, through xdotool when it is installed.
std::string window_size(const char *title) {
    std::string command = std::string("xdotool search --name '^") + title +
                          "$' getwindowgeometry 2>/dev/null | sed -n 's/.*Geometry: //p'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "?";
    char line[64] = {};
    std::string size = std::fgets(line, sizeof line, pipe) ? line : "?";
    pclose(pipe);
    while (!size.empty() && (size.back() == '\n' || size.back() == ' '))
        size.pop_back();
    return size;
}

struct Figure {
    double cpu_percent = -1;      // of one core
    double children_percent = -1; // of one core, its reaped children
    std::string size;
};

// One program under measurement, started with `env` added to ours.
struct Measured {
    pid_t pid = -1;
    const char *title = "";
};

Measured start(std::vector<std::string> argv, const char *title,
               const std::vector<std::string> &env = {}) {
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> strings;
    for (char **e = environ; *e; ++e)
        strings.emplace_back(*e);
    strings.insert(strings.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (std::string &e : strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Measured m;
    m.title = title;
    if (posix_spawn(&m.pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
        m.pid = -1;
    return m;
}

void wait_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// CPU over `seconds` from now.
Figure sample(const Measured &m, double seconds) {
    Figure figure;
    if (m.pid <= 0)
        return figure;
    figure.size = window_size(m.title);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = process_cpu_seconds(m.pid);
    double k0 = process_cpu_seconds(m.pid, true);
    wait_seconds(seconds);
    double c1 = process_cpu_seconds(m.pid);
    double k1 = process_cpu_seconds(m.pid, true);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (c0 >= 0 && c1 >= 0)
        figure.cpu_percent = 100.0 * (c1 - c0) / wall;
    if (k0 >= 0 && k1 >= 0)
        figure.children_percent = 100.0 * (k1 - k0) / wall;
    return figure;
}

void stop(const Measured &m) {
    if (m.pid <= 0)
        return;
    kill(m.pid, SIGTERM); // all end on SDL's quit event
    int status = 0;
    waitpid(m.pid, &status, 0);
}

Figure measure(std::vector<std::string> argv, const char *title, double seconds,
               const std::vector<std::string> &env = {}) {
    Measured m = start(std::move(argv), title, env);
    wait_seconds(kSettleSeconds);
    Figure figure = sample(m, seconds);
    stop(m);
    return figure;
}

int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The virtual pad's FIFO, held open for writing so the shim never sees its end.
struct PadFifo {
    std::string path;
    int fd = -1;
    explicit PadFifo(const fs::path &p) : path(p.string()) {
        mkfifo(path.c_str(), 0600);
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~PadFifo() {
        if (fd >= 0)
            close(fd);
    }
    void say(const std::string &line) const {
        std::string text = line + "\n";
        (void)!write(fd, text.data(), text.size());
    }
    std::vector<std::string> env(const fs::path &log) const {
        return {std::string("LD_PRELOAD=") + VIRTUAL_PAD_SHIM, "VPAD_FIFO=" + path,
                "VPAD_LOG=" + log.string()};
    }
};

// Times the pad shim logged, in ms of the monotonic clock: lines starting with `what`.
std::vector<int64_t> logged(const fs::path &log, const std::string &what) {
    std::ifstream in(log);
    std::vector<int64_t> times;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(what))
            times.push_back(std::atoll(line.c_str() + what.size()));
    return times;
}

struct Latency {
    double median = -1, worst = -1;
    int shown = 0, pressed = 0;
};

// Of each time in `from`, the gap to the first of `to` after it.
Latency gaps(const std::vector<int64_t> &from, const std::vector<int64_t> &to) {
    std::vector<double> found;
    for (int64_t at : from) {
        auto next = std::lower_bound(to.begin(), to.end(), at);
        if (next != to.end() && *next - at < 300)
            found.push_back(static_cast<double>(*next - at));
    }
    Latency latency;
    latency.pressed = static_cast<int>(from.size());
    latency.shown = static_cast<int>(found.size());
    if (found.empty())
        return latency;
    std::sort(found.begin(), found.end());
    latency.median = found[found.size() / 2];
    latency.worst = found.back();
    return latency;
}

struct PressTimes {
    Latency read;  // the press written to the launcher reading it
    Latency frame; // to the first frame after it
};

// Shoulder presses between the Main Menu and Help, each a while after the
// last frame.
PressTimes press_latency(const PadFifo &pad, const fs::path &log, int presses) {
    std::vector<int64_t> pressed_at;
    for (int i = 0; i < presses; ++i) {
        const char *button = i % 2 ? "rightshoulder" : "leftshoulder";
        pressed_at.push_back(monotonic_ms());
        pad.say(std::string("down ") + button);
        wait_seconds(0.1);
        pad.say(std::string("up ") + button);
        wait_seconds(0.3 + 0.013 * (i % 7)); // not in step with the loop's timer
    }
    wait_seconds(0.3);
    return {gaps(pressed_at, logged(log, "pad ")), gaps(pressed_at, logged(log, "present "))};
}

void print_latency(const char *what, const Latency &l) {
    std::printf("  %-38s median %3.0f ms, worst %3.0f ms (%d of %d)\n", what, l.median, l.worst,
                l.shown, l.pressed);
}

} // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    std::string launcher_binary = argc > 2 ? argv[2] : LAUNCHER_BINARY;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "idle_bench: needs an X display, e.g. under tests/tools/with_xvfb\n");
        return 2;
    }
    setenv("SDL_VIDEO_DRIVER", "x11", 1);

    // A port directory with a finished build opens on the Main Menu; without a
    // package.json no release check runs, and a home of its own keeps the
    // machine's files out.
    fs::path root = fs::temp_directory_path() / ("idle-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "private");
    fs::create_directories(root / "home");
    std::ofstream(root / "private/active-build.json") << "{}";
    setenv("HOME", (root / "home").c_str(), 1);

    Figure launcher = measure({launcher_binary, root.string()}, "KESLUN", seconds);
    Figure floor = measure({MINIMAL_PRESENT_BINARY, "1280", "800", "86400"}, "minimal", seconds);

    // The same launcher with a pad connected and untouched, then pressed, then removed.
    PadFifo pad(root / "pad");
    fs::path pad_log = root / "pad.log";
    Measured with_pad = start({launcher_binary, root.string()}, "KESLUN", pad.env(pad_log));
    wait_seconds(kSettleSeconds);
    Figure idle_pad = sample(with_pad, seconds);
    PressTimes latency = press_latency(pad, pad_log, 20);
    pad.say("detach");
    wait_seconds(1.0);
    Figure removed = sample(with_pad, seconds);
    stop(with_pad);
    // The same presses with SDL reading the pad every millisecond: what drawing the frame
    // costs on this display, whoever reads the pad.
    PadFifo sdl_pad(root / "pad-sdl");
    fs::path sdl_log = root / "pad-sdl.log";
    std::vector<std::string> sdl_env = sdl_pad.env(sdl_log);
    sdl_env.push_back("SDL_AUTO_UPDATE_JOYSTICKS=1");
    Measured sdl_reading = start({launcher_binary, root.string()}, "KESLUN", sdl_env);
    wait_seconds(kSettleSeconds);
    PressTimes sdl_latency = press_latency(sdl_pad, sdl_log, 20);
    stop(sdl_reading);

    const struct {
        const char *what;
        const char *mode;
    } floors[] = {{"  SDL reading the pad itself", "sdl"},
                  {"  reading it every 33 ms itself", "33"},
                  {"  reading it every 50 ms itself", "50"}};
    std::vector<Figure> pad_floors;
    for (const auto &f : floors) {
        PadFifo floor_pad(root / (std::string("pad-") + f.mode));
        pad_floors.push_back(measure({MINIMAL_PAD_BINARY, f.mode}, "minimal", seconds,
                                     floor_pad.env(root / "floor.log")));
    }
    fs::remove_all(root);

    std::printf("idle over %.0f s, CPU of one core, whole process (all threads), "
                "resolution %.3f %%\n",
                seconds, 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds);
    std::printf("%-40s %-10s %8s\n", "program", "window", "CPU %");
    std::printf("%-40s %-10s %8.2f\n", "launcher, Main Menu", launcher.size.c_str(),
                launcher.cpu_percent);
    std::printf("%-40s %-10s %8.2f\n", "  its helper children (reaped)", "",
                launcher.children_percent);
    std::printf("%-40s %-10s %8.2f\n", "minimal SDL3 program, vsync", floor.size.c_str(),
                floor.cpu_percent);
    std::printf("%-40s %-10s %8.2f\n", "launcher, Main Menu, a pad connected",
                idle_pad.size.c_str(), idle_pad.cpu_percent);
    std::printf("%-40s %-10s %8.2f\n", "launcher, after the pad was removed", removed.size.c_str(),
                removed.cpu_percent);
    std::printf("minimal SDL3 program waiting, a pad open:\n");
    for (size_t i = 0; i < pad_floors.size(); ++i)
        std::printf("%-40s %-10s %8.2f\n", floors[i].what, pad_floors[i].size.c_str(),
                    pad_floors[i].cpu_percent);
    std::printf("a shoulder press while idle with the pad (goal: answered within 50 ms):\n");
    print_latency("read by the launcher", latency.read);
    print_latency("its frame presented", latency.frame);
    print_latency("read, SDL reading every ms", sdl_latency.read);
    print_latency("its frame, SDL reading every ms", sdl_latency.frame);
    if (launcher.cpu_percent < 0 || floor.cpu_percent <= 0)
        return 1;
    std::printf("ratio launcher / minimal: %.4f (goal: <= 0.1, and launcher <= 1 %%)\n",
                launcher.cpu_percent / floor.cpu_percent);
    if (launcher.children_percent >= 0)
        std::printf("ratio launcher with its helpers / minimal: %.4f\n",
                    (launcher.cpu_percent + launcher.children_percent) / floor.cpu_percent);
    std::printf("goal with a pad and after it is removed: launcher <= 1 %% each\n");
    return 0;
}
