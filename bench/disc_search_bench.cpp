// Times the disc search on synthetic home folders of 10000, 100000 and
// 1000000 entries against GNU find walking the same tree under the same
// rules, and prints their ratios: the time to the answer, with the search run
// as the launcher runs it (in a child of the launcher binary beside this one,
// find being a child process too), and the walk alone in this process.
//   disc_search_bench [--entries=N,N,...] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/state.h"
#include "build/build.h"

// POSIX leaves this declaration to the program; run_find passes it on so that find gets the same
// environment.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// 1 GiB is 1073741824 bytes, one more than the limit in kFindArgs, so a file of exactly this size
// is the smallest that find accepts.
constexpr off_t kImageBytes = off_t{1} << 30;

// Set once in main before the first search; search_in_child hands it to each LauncherState as the
// binary to start.
std::string g_launcher;

// main sets entries and path, make_home sets images. The count covers files and folders below
// path, not path itself.
struct Home {
    int64_t entries = 0;
    std::string path;
    size_t images = 0; // what the rules must find
};

// Only the length is set, so a 1 GiB image takes up almost no disk space. An existing file is
// emptied first.
bool touch(const std::string &path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = size == 0 || ftruncate(fd, size) == 0; // sparse
    close(fd);
    return ok;
}

// A home of exactly `entries` entries below it: entries/1000 folders of 10
// folders of small files (every tenth named .iso), images at every depth the
// search enters, one directly in the home folder, and images it must pass
// by: too small, too deep, inside a dot-folder.
bool make_home(Home &home) {
    // Counts files and folders alike as they are attempted, so the filler can be worked out from
    // what is left.
    int64_t made = 0;
    auto file = [&](const std::string &path, off_t size) {
        made++;
        return touch(path, size);
    };
    auto dir = [&](const std::string &path) {
        made++;
        return mkdir(path.c_str(), 0755) == 0;
    };
    const std::string &h = home.path;
    bool ok = dir(h + "/.cache") && dir(h + "/.cache/deep") &&
              file(h + "/.cache/deep/hidden.iso", kImageBytes) &&
              file(h + "/Lunafell.iso", kImageBytes) && file(h + "/small.iso", 4096);
    // Only Lunafell.iso counts so far: hidden.iso lies in a dot-folder and small.iso has 4096
    // bytes.
    home.images = 1;
    // At least 4, so that tops / 4 below is never zero and the folders picked by number exist.
    const int64_t tops = std::max<int64_t>(home.entries / 1000, 4);
    const int64_t subs = 10;
    std::vector<std::string> leaves;
    for (int64_t t = 0; ok && t < tops; t++) {
        std::string top = h + "/dir" + std::to_string(t);
        ok = dir(top);
        if (ok && t == tops / 2) {
            ok = file(top + "/kesl-top.iso", kImageBytes);
            home.images++;
        }
        for (int64_t s = 0; ok && s < subs; s++) {
            std::string sub = top + "/sub" + std::to_string(s);
            ok = dir(sub);
            leaves.push_back(sub);
            // With 10000 entries tops is 10 and the step is 2, so folders 0, 2, 4, 6 and 8 get an
            // image; with the two higher up that makes 7.
            if (ok && s == 3 && t % (tops / 4) == 0) {
                ok = file(sub + "/disc.xiso", kImageBytes);
                home.images++;
            }
            // The image sits at level 4 (dir1, sub5, deeper, file), one below the deepest level
            // searched, so it is not counted.
            if (ok && t == 1 && s == 5)
                ok = dir(sub + "/deeper") && file(sub + "/deeper/too-deep.iso", kImageBytes);
        }
    }
    // The rest are small files, spread evenly over the leaf folders.
    int64_t rest = home.entries - made;
    for (size_t i = 0; ok && i < leaves.size(); i++) {
        // The first leaves take one file more to use up the remainder. With 10000 entries 123 are
        // made by now, so 9877 are shared by 100 leaves: 98 each, and 99 in the first 77.
        int64_t count = rest / static_cast<int64_t>(leaves.size()) +
                        (static_cast<int64_t>(i) < rest % static_cast<int64_t>(leaves.size()));
        // Files 0, 10, 20 and so on match by name but are empty, so the search has to turn them
        // down by size.
        for (int64_t f = 0; ok && f < count; f++)
            ok = file(leaves[i] + "/file" + std::to_string(f) + (f % 10 == 0 ? ".iso" : ".dat"), 0);
    }
    // The fixed part alone needs 56 entries when tops is 4, so a smaller request fails here.
    return ok && made == home.entries;
}

// run_find puts the home path in the second element. Dot-folders are pruned in the left branch;
// the explicit -print belongs to the right branch only, as find would otherwise print the pruned
// folders too. The size is in bytes and + means more than.
const std::vector<std::string> kFindArgs = {
    "find",   "",       "-mindepth", "1",      "-maxdepth",    "3",
    "(",      "-type",  "d",         "-name",  ".*",           "-prune",
    ")",      "-o",     "(",         "-iname", "*.iso",        "-o",
    "-iname", "*.xiso", ")",         "!",      "-name",        ".iso",
    "!",      "-name",  ".xiso",     "-size",  "+1073741823c", "-print",
};

// Gives the raw wait status, or -1 if find could not be started. The arguments are copied because
// posix_spawnp wants writable pointers, and the copy must not change once argv points into it.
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

size_t find_count(const Home &home) {
    // The list goes beside the home, not into it, where it would add an entry to the tree being
    // measured.
    std::string out = home.path + ".find";
    run_find(home.path, out.c_str());
    size_t count = 0;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        count++;
    std::error_code ec;
    fs::remove(out, ec);
    return count;
}

// The whole search as the launcher runs it: child started, walked, answered, read.
size_t search_in_child(const Home &home) {
    LauncherState launcher;
    launcher.own_executable = g_launcher;
    scan_disc_images_in(launcher, home.path.c_str(), {});
    // A search that does not finish counts as 0 images, which main sees as a disagreement, since
    // each home has at least one.
    if (!wait_for_disc_search(launcher, 600000))
        return 0;
    // Reaping the child here keeps zombies from piling up over the iterations and puts its exit
    // inside the measured time.
    if (launcher.disc_search.pid > 0)
        waitpid(launcher.disc_search.pid, nullptr, 0);
    return launcher.disc_paths.size();
}

void BM_LauncherSearchChild(benchmark::State &state, const Home *home) {
    size_t found = 0;
    for (auto _ : state)
        found = search_in_child(*home);
    state.counters["images"] = static_cast<double>(found);
}

void BM_LauncherWalk(benchmark::State &state, const Home *home) {
    // Depth 3 matches find's -maxdepth 3.
    std::vector<DiscSearchRoot> roots = {{home->path, 3}};
    size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> images = find_disc_images(roots);
        found = images.size();
        benchmark::DoNotOptimize(images);
    }
    state.counters["images"] = static_cast<double>(found);
}

// The output is thrown away, so no disk writing is charged to find.
void BM_GnuFind(benchmark::State &state, const Home *home) {
    for (auto _ : state)
        benchmark::DoNotOptimize(run_find(home->path, "/dev/null"));
}

// Keeps each benchmark's wall time per iteration for the ratios.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

// Takes the flag out of argv, so the benchmark library gets only what remains.
// "--entries=10000,50000" gives those two sizes, a later flag replaces an earlier one, and a part
// that is no number makes stoll throw.
std::vector<int64_t> entries_from_arguments(int &argc, char **argv) {
    std::vector<int64_t> sizes = {10000, 100000, 1000000};
    const std::string flag = "--entries=";
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (!arg.starts_with(flag))
            continue;
        sizes.clear();
        std::istringstream list(arg.substr(flag.size()));
        for (std::string n; std::getline(list, n, ',');)
            sizes.push_back(std::stoll(n));
        for (int j = i; j + 1 < argc; j++)
            argv[j] = argv[j + 1];
        argc--;
        // The next argument has moved into this slot, so the same index is looked at again.
        i--;
    }
    return sizes;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int64_t> sizes = entries_from_arguments(argc, argv);
    // The link names this binary whatever the working directory is, so the launcher is looked for
    // in the same folder.
    g_launcher = (fs::read_symlink("/proc/self/exe").parent_path() / "launcher").string();
    std::string tmpl = (fs::temp_directory_path() / "disc-search-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;

    // Sized in full beforehand, because the registered benchmarks keep pointers to the elements,
    // and growing the vector would move them.
    std::vector<Home> homes(sizes.size());
    bool agree = true;
    for (size_t i = 0; i < sizes.size(); i++) {
        Home &home = homes[i];
        home.entries = sizes[i];
        home.path = tmpl + "/home-" + std::to_string(home.entries);
        // The folder is named after its size, so giving the same size twice stops here when mkdir
        // finds it already there.
        if (mkdir(home.path.c_str(), 0755) != 0 || !make_home(home)) {
            std::fprintf(stderr, "cannot make the %lld-entry home\n",
                         static_cast<long long>(home.entries));
            return 1;
        }
        // All three must find every image, or the comparison means nothing.
        size_t child = search_in_child(home);
        size_t find = find_count(home);
        std::printf("%lld entries: %zu images to find; the launcher's search found %zu, find %zu\n",
                    static_cast<long long>(home.entries), home.images, child, find);
        // A mismatch does not stop the run; the timings still come out, but the exit status is 1.
        agree = agree && child == home.images && find == home.images;
        std::string suffix = "/" + std::to_string(home.entries);
        // Wall time is needed because the work happens in a child process, whose CPU time is not
        // in this process's own.
        benchmark::RegisterBenchmark(("BM_LauncherSearchChild" + suffix).c_str(),
                                     BM_LauncherSearchChild, &home)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_GnuFind" + suffix).c_str(), BM_GnuFind, &home)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_LauncherWalk" + suffix).c_str(), BM_LauncherWalk, &home)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const Home &home : homes) {
        std::string n = "/" + std::to_string(home.entries);
        // A benchmark left out by a filter has no entry, so the lookup gives 0 and the check below
        // skips the line.
        double child = reporter.seconds["BM_LauncherSearchChild" + n];
        double walk = reporter.seconds["BM_LauncherWalk" + n];
        double find = reporter.seconds["BM_GnuFind" + n];
        if (child > 0 && find > 0)
            std::printf("%lld entries: time to the answer, launcher search / find: %.3f "
                        "(goal <= 0.8); walk alone / find: %.3f\n",
                        static_cast<long long>(home.entries), child / find, walk / find);
    }

    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return agree ? 0 : 1;
}
