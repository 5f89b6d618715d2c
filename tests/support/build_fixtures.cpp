#include "support/build_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "build/build.h"
#include "data/data.h"
#include "support/test_support.h"

void make_sparse(const std::string &path, int64_t size) {
    write_file(path, "");
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        std::filesystem::remove(path);
}

void make_symlink(const std::string &target, const std::string &link) {
    std::error_code ec;
    std::filesystem::path p(link);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::filesystem::create_symlink(target, link, ec);
}

bool poll_until_done(LauncherState &state, double seconds) {
    const timespec pause = {0, 2'000'000};
    for (int i = 0; i < static_cast<int>(seconds * 500) && state.build_pid > 0; i++) {
        poll_build(state);
        if (state.build_pid > 0)
            nanosleep(&pause, nullptr);
    }
    return state.build_pid <= 0;
}
