#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/state.h"
#include "app/status.h"
#include "build/build.h"
#include "child/child.h"

// The child's one record: the free bytes, a space, the image's size ("-1" for either unknown).
static std::string space_answer(const std::string &root_dir, const std::string &image) {
    DiskSpace space = disk_space(root_dir);
    struct stat info {};
    long long size = stat(image.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    std::string out;
    add_answer_record(out, (space.known ? std::to_string(space.free_bytes) : "-1") + " " +
                               std::to_string(size));
    return out;
}

int run_space_check_child(int, char **argv) {
    return write_answer(space_answer(argv[1], argv[2])) ? 0 : 1;
}

bool space_check_waiting(const LauncherState &state) {
    return state.space_check.waiting;
}

// The answer decides: short of room warns, anything else builds.
static void decide(LauncherState &state) {
    SpaceCheck &check = state.space_check;
    check.waiting = false;
    std::vector<std::string> records = std::move(check.records);
    check.records.clear();
    char *end = nullptr;
    long long free_bytes = records.empty() ? -1 : std::strtoll(records[0].c_str(), &end, 10);
    long long image_size = end && *end == ' ' ? std::strtoll(end + 1, nullptr, 10) : -1;
    if (free_bytes >= 0) {
        uint64_t needed =
            space_needed(state.build.last, image_size > 0 ? static_cast<uint64_t>(image_size) : 0);
        if (static_cast<uint64_t>(free_bytes) < needed) {
            check.warned_image = check.image;
            set_status(state, Status::RoomShort);
            state.status.text = space_warning_text(static_cast<uint64_t>(free_bytes), needed);
            return;
        }
    }
    start_build(state);
}

void press_build_game(LauncherState &state) {
    SpaceCheck &check = state.space_check;
    const std::string *image = selected_image(state);
    if (check.waiting || !image)
        return;
    if (!check.warned_image.empty() && check.warned_image == *image) {
        check.warned_image.clear(); // warned once: this press builds
        start_build(state);
        return;
    }
    check.warned_image.clear();
    check.image = *image;
    check.waiting = true;
    check.deadline_ms = state.now_ms + kSpaceCheckMs;
    std::vector<std::string> args = {state.root_dir, *image};
    HelperStart start = start_helper(
        check, kSpaceCheckMode, state.own_executable, args,
        [&args] { return space_answer(args[0], args[1]); }, false);
    if (start != HelperStart::Child)
        decide(state); // answered here, or by nobody: then it counts as passed
}

void poll_space_check(LauncherState &state) {
    SpaceCheck &check = state.space_check;
    bool answered = poll_answer_child(check);
    if (!check.waiting)
        return;
    const std::string *image = selected_image(state);
    if (!image || *image != check.image) {
        // Another image was picked meanwhile: this press was not for it.
        abandon_answer_child(check);
        check.waiting = false;
        return;
    }
    if (answered) {
        decide(state);
    } else if (state.now_ms >= check.deadline_ms) {
        abandon_answer_child(check); // a drive that does not answer says nothing against building
        decide(state);
    }
}
