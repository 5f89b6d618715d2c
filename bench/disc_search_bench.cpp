// Times the disc search's walk of a synthetic home folder against GNU find
// walking the same tree under the same rules, and prints their ratio; also
// the whole search as the launcher runs it, in a child of the launcher
// binary beside this one, against find, which is a child process too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

std::string g_home;
std::string g_launcher;

// 20000 entries: 20 folders of 10 folders of about 99 small files, a few
// sparse images at each depth, and a dot-folder that must be skipped.
void make_home(const std::string &home) {
    int entries = 0;
    auto touch = [&](const fs::path &p, std::uintmax_t size) {
        std::ofstream(p).put('x');
        if (size)
            fs::resize_file(p, size);
        entries++;
    };
    fs::create_directories(home + "/.cache/deep");
    touch(home + "/.cache/deep/hidden.iso", 1ull << 30);
    entries += 2;
    touch(home + "/Lunafell.iso", 1ull << 30);
    for (int a = 0; a < 20; a++) {
        fs::path top = home + "/dir" + std::to_string(a);
        fs::create_directory(top);
        entries++;
        for (int b = 0; b < 10; b++) {
            fs::path sub = top / ("sub" + std::to_string(b));
            fs::create_directory(sub);
            entries++;
            for (int f = 0; f < 99 && entries < 20000; f++)
                touch(sub / ("file" + std::to_string(f) + (f % 10 == 0 ? ".iso" : ".dat")), 0);
            if (a % 7 == 0 && b == 3)
                touch(sub / "disc.xiso", 1ull << 30);
        }
    }
}

const std::vector<std::string> kFindArgs = {
    "find",   "",       "-mindepth", "1",      "-maxdepth",    "3",
    "(",      "-type",  "d",         "-name",  ".*",           "-prune",
    ")",      "-o",     "(",         "-iname", "*.iso",        "-o",
    "-iname", "*.xiso", ")",         "!",      "-name",        ".iso",
    "!",      "-name",  ".xiso",     "-size",  "+1073741823c", "-print",
};

int run_find(const std::string &home, const char *out_path) {
    std::vector<std::string> args = kFindArgs;
    args[1] = home;
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void BM_LauncherWalk(benchmark::State &state) {
    std::vector<DiscSearchRoot> roots = {{g_home, 3}};
    size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> images = find_disc_images(roots);
        found = images.size();
        benchmark::DoNotOptimize(images);
    }
    state.counters["images"] = static_cast<double>(found);
}

void BM_LauncherSearchChild(benchmark::State &state) {
    size_t found = 0;
    for (auto _ : state) {
        LauncherState launcher;
        launcher.own_executable = g_launcher;
        scan_disc_images_in(launcher, g_home.c_str(), {});
        if (!wait_for_disc_search(launcher, 60000)) {
            state.SkipWithError("the search child did not answer");
            break;
        }
        if (launcher.disc_search.pid > 0)
            waitpid(launcher.disc_search.pid, nullptr, 0);
        found = launcher.disc_paths.size();
    }
    state.counters["images"] = static_cast<double>(found);
}

void BM_GnuFind(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(run_find(g_home, "/dev/null"));
}

BENCHMARK(BM_LauncherWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherSearchChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GnuFind)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    std::string tmpl = (fs::temp_directory_path() / "disc-search-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    g_home = tmpl;
    g_launcher = (fs::read_symlink("/proc/self/exe").parent_path() / "launcher").string();
    make_home(g_home);

    // Both must agree on what they find, or the comparison means nothing.
    std::string find_out = g_home + ".find";
    run_find(g_home, find_out.c_str());
    size_t find_count = 0;
    {
        std::ifstream in(find_out);
        for (std::string line; std::getline(in, line);)
            find_count++;
    }
    size_t walk_count = find_disc_images({{g_home, 3}}).size();
    std::printf("images found: launcher walk %zu, find %zu\n", walk_count, find_count);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double walk = reporter.seconds["BM_LauncherWalk"];
    double find = reporter.seconds["BM_GnuFind"];
    if (walk > 0 && find > 0)
        std::printf("launcher walk / find time ratio: %.3f (goal <= 1.0)\n", walk / find);
    double child = reporter.seconds["BM_LauncherSearchChild/real_time"];
    if (child > 0 && find > 0)
        std::printf("launcher search child / find time ratio: %.3f\n", child / find);

    std::error_code ec;
    fs::remove_all(g_home, ec);
    fs::remove(find_out, ec);
    return walk_count == find_count ? 0 : 1;
}
