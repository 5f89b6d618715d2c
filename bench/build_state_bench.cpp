// Process CPU time of the Main Menu's build check with a 100 MB receipt:
// read afresh on every call, and remembered while its files stay, beside a
// floor of one status query, with the ratio to it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/state.h"
#include "build/build.h"

namespace {

// The process clock adds up the user and system time of every thread, so work handed to another
// thread counts and time spent asleep does not.
double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A port directory whose only evidence is a 100 MB receipt, its times an hour back.
struct Port {
    std::string root;
    Port() {
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a string literal.
        char name[] = "/tmp/launcher-bench-XXXXXX";
        root = mkdtemp(name);
        std::string setup = root + "/private/setup-1";
        mkdir((root + "/private").c_str(), 0755);
        mkdir(setup.c_str(), 0755);
        std::string receipt = setup + "/build-receipt.json";
        int fd = open(receipt.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A hundred chunks of 1 MiB make 104857600 bytes of spaces. JSON allows blanks before a
        // value, so a reader starting at the front meets the status only after all of them.
        std::string chunk(1 << 20, ' ');
        for (int i = 0; i < 100; ++i)
            (void)!write(fd, chunk.data(), chunk.size());
        const char marker[] = "{\"status\": \"built-unverified\"}";
        (void)!write(fd, marker, sizeof marker - 1);
        close(fd);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // Access and modification time both go back 3600 s. This waits until everything exists,
        // because creating an entry renews the modification time of the folder holding it.
        timespec times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
        for (const std::string &path : {receipt, setup, root + "/private"})
            utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ~Port() { (void)!system(("rm -rf '" + root + "'").c_str()); }
};

// Built on the first call and shared by all three benchmarks, so the receipt is written once; it
// is deleted when the process exits.
Port &port() {
    static Port p;
    return p;
}

// Seconds per status query, 0 until BM_Floor_OneStat has run; while it is 0, report leaves out
// x_floor.
double floor_seconds = 0;

// For example, 0.5 s over 10 iterations is 0.05 s a call, so cpu_ms is 50; with a floor of
// 0.000001 s, x_floor is 50000.
void report(benchmark::State &bs, double cpu) {
    double per_call = cpu / static_cast<double>(bs.iterations());
    bs.counters["cpu_ms"] = per_call * 1e3;
    if (floor_seconds > 0)
        bs.counters["x_floor"] = per_call / floor_seconds;
}

void BM_Floor_OneStat(benchmark::State &bs) {
    std::string receipt = port().root + "/private/setup-1/build-receipt.json";
    double cpu = 0;
    for (auto _ : bs) {
        double t0 = process_cpu_seconds();
        struct stat info {};
        benchmark::DoNotOptimize(stat(receipt.c_str(), &info));
        cpu += process_cpu_seconds() - t0;
    }
    // Set before report, so the floor's own ratio comes out as 1. The library may run this
    // function several times with growing iteration counts, and the last run's value stays.
    floor_seconds = cpu / static_cast<double>(bs.iterations());
    report(bs, cpu);
}

void BM_CheckReadAfresh(benchmark::State &bs) {
    double cpu = 0;
    for (auto _ : bs) {
        double t0 = process_cpu_seconds();
        benchmark::DoNotOptimize(is_build_present(port().root));
        cpu += process_cpu_seconds() - t0;
    }
    report(bs, cpu);
}

void BM_CheckRemembered(benchmark::State &bs) {
    BuildEvidence evidence;
    // This untimed call fills the evidence, so the first full read stays out of the loop's figure.
    is_build_present_cached(port().root, evidence);
    double cpu = 0;
    for (auto _ : bs) {
        double t0 = process_cpu_seconds();
        benchmark::DoNotOptimize(is_build_present_cached(port().root, evidence));
        cpu += process_cpu_seconds() - t0;
    }
    report(bs, cpu);
}

} // namespace

// Benchmarks run in the order they are registered, so the floor has to stay first for the other
// two to get a ratio.
BENCHMARK(BM_Floor_OneStat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckReadAfresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRemembered)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
