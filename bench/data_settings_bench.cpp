// Cost of reading and writing a typical settings file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/state.h"
#include "data/data.h"

namespace {

// Both benchmarks take their fields from this text, so a change here shifts both figures.
const char *const kTypical = "{\n  \"height\": 1080,\n  \"msaa\": 4,\n  \"fog\": true,\n"
                             "  \"volume\": 75,\n  \"shuffle\": false,\n"
                             "  \"unlock_swimsuits\": false,\n  \"demo_cut_hold\": false,\n"
                             "  \"free_camera\": false,\n  \"title_idle\": \"default\",\n"
                             "  \"iso\": \"/home/user/Emulation/roms/xbox/disc.iso\"\n}\n";

void BM_ScanSettings(benchmark::State &run) {
    for (auto _ : run)
        benchmark::DoNotOptimize(scan_json_fields(kTypical));
}
BENCHMARK(BM_ScanSettings);

void BM_SaveSettings(benchmark::State &run) {
    // mkdtemp fills in the X's inside this string, so root holds the real folder name afterwards.
    std::string root = (std::filesystem::temp_directory_path() / "settings-bench-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        // Returning before the loop is how a skipped benchmark ends; the library reports the
        // message instead of a time.
        run.SkipWithError("no temporary directory");
        return;
    }
    // The state is filled once, outside the loop, so parsing is not part of the saving time.
    LauncherState state;
    state.root_dir = root;
    apply_launcher_settings(state, scan_json_fields(kTypical), 1080);
    state.disc_paths = {"/home/user/Emulation/roms/xbox/disc.iso"};
    for (auto _ : run)
        benchmark::DoNotOptimize(save_launcher_settings(state));
    // With an error code, remove_all reports a failed clean-up there instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_SaveSettings);

} // namespace

BENCHMARK_MAIN();
