// CPU of the launcher sitting idle on its Main Menu beside a minimal SDL3
// program presenting a cleared frame at vsync, each a whole process (every
// thread) over the same span, one after the other, and their ratio.
// Needs an X display big enough for the 1280 x 800 window, e.g.
//   tests/tools/with_xvfb -s 1920x1080x24 build/idle_bench [seconds [launcher]]
// A second argument measures another launcher binary, e.g. an older build.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

Figure measure(std::vector<std::string> argv, const char *title, double seconds) {
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return {};
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    Figure figure;
    figure.size = window_size(title);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = process_cpu_seconds(pid);
    double k0 = process_cpu_seconds(pid, true);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double c1 = process_cpu_seconds(pid);
    double k1 = process_cpu_seconds(pid, true);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (c0 >= 0 && c1 >= 0)
        figure.cpu_percent = 100.0 * (c1 - c0) / wall;
    if (k0 >= 0 && k1 >= 0)
        figure.children_percent = 100.0 * (k1 - k0) / wall;
    kill(pid, SIGTERM); // both end on SDL's quit event
    int status = 0;
    waitpid(pid, &status, 0);
    return figure;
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
    fs::remove_all(root);

    std::printf("idle over %.0f s, CPU of one core, whole process (all threads), "
                "resolution %.3f %%\n",
                seconds, 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds);
    std::printf("%-34s %-10s %8s\n", "program", "window", "CPU %");
    std::printf("%-34s %-10s %8.2f\n", "launcher, Main Menu", launcher.size.c_str(),
                launcher.cpu_percent);
    std::printf("%-34s %-10s %8.2f\n", "  its helper children (reaped)", "",
                launcher.children_percent);
    std::printf("%-34s %-10s %8.2f\n", "minimal SDL3 program, vsync", floor.size.c_str(),
                floor.cpu_percent);
    if (launcher.cpu_percent < 0 || floor.cpu_percent <= 0)
        return 1;
    std::printf("ratio launcher / minimal: %.4f (goal: <= 0.1, and launcher <= 1 %%)\n",
                launcher.cpu_percent / floor.cpu_percent);
    if (launcher.children_percent >= 0)
        std::printf("ratio launcher with its helpers / minimal: %.4f\n",
                    (launcher.cpu_percent + launcher.children_percent) / floor.cpu_percent);
    return 0;
}
