#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "child/child.h"

// The file system's volume descriptor stands this far into the game partition.
static constexpr off_t kSignatureOffset = 0x10000;
static constexpr std::string_view kSignature = "MICROSOFT*XBOX*MEDIA";
// An extracted image starts with its game partition; whole-disc dumps come in three layouts.
static constexpr off_t kPartitionStarts[] = {0, 0x0FD90000, 0x02080000, 0x18300000};
// Up to the end of the volume descriptor of a partition at 0: anything shorter holds no game.
static constexpr off_t kMinImageBytes = 0x10800;

FileStamp file_stamp(int status_result, const struct stat &info) {
    FileStamp stamp;
    if (status_result != 0) {
        stamp.error = errno;
        return stamp;
    }
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.mtime_sec = info.st_mtim.tv_sec;
    stamp.mtime_nsec = info.st_mtim.tv_nsec;
    return stamp;
}

static FileStamp stamp_of_open(int fd) {
    struct stat info {};
    return file_stamp(fstat(fd, &info), info);
}

static bool is_regular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

DiscImageAnswer check_disc_image(const std::string &path,
                                 const std::vector<FileStamp> &recognised) {
    DiscImageAnswer answer;
    answer.kind = DiscImageKind::Unreadable;
    // Non-blocking, so a FIFO put in the image's place cannot hold us in open().
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return answer;
    answer.stamp = stamp_of_open(fd);
    if (answer.stamp.error != 0 || !is_regular(fd) || answer.stamp.size < kMinImageBytes) {
        close(fd);
        return answer;
    }
    if (std::find(recognised.begin(), recognised.end(), answer.stamp) != recognised.end()) {
        close(fd);
        answer.kind = DiscImageKind::Recognised;
        return answer;
    }
    answer.kind = DiscImageKind::NotRecognised;
    for (off_t start : kPartitionStarts) {
        char bytes[kSignature.size()];
        ssize_t got;
        do
            got = pread(fd, bytes, sizeof bytes, start + kSignatureOffset);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            answer.kind = DiscImageKind::Unreadable;
            break;
        }
        if (static_cast<size_t>(got) == sizeof bytes &&
            std::string_view(bytes, sizeof bytes) == kSignature) {
            answer.kind = DiscImageKind::Recognised;
            break;
        }
    }
    close(fd);
    return answer;
}

std::string stamp_text(const FileStamp &stamp) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "%" PRId32 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64 " %" PRId64 " ",
                  stamp.error, stamp.device, stamp.inode, stamp.size, stamp.mtime_sec,
                  stamp.mtime_nsec);
    return text;
}

bool parse_stamp_text(std::string_view text, FileStamp &stamp, size_t &used) {
    std::string copy(text);
    int taken = 0;
    if (std::sscanf(copy.c_str(),
                    "%" SCNd32 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 " %" SCNd64 "%n",
                    &stamp.error, &stamp.device, &stamp.inode, &stamp.size, &stamp.mtime_sec,
                    &stamp.mtime_nsec, &taken) != 6 ||
        static_cast<size_t>(taken) >= copy.size() || copy[static_cast<size_t>(taken)] != ' ')
        return false;
    used = static_cast<size_t>(taken) + 1;
    return true;
}

// The check's child: our own executable in kImageCheckMode, given the image
// and the stamps of the images recognised so far. Its one record is the
// kind's letter and the image's stamp.
static constexpr char kKindLetters[] = {'?', 'r', 'n', 'u'}; // by DiscImageKind

// The check's answer, in the child or, without one, here.
static std::string image_check_answer(const std::vector<std::string> &args) {
    std::vector<FileStamp> recognised;
    for (size_t i = 1; i < args.size(); ++i) {
        FileStamp stamp;
        size_t used = 0;
        if (parse_stamp_text(args[i] + " ", stamp, used))
            recognised.push_back(stamp);
    }
    DiscImageAnswer answer = check_disc_image(args[0], recognised);
    std::string out;
    add_answer_record(out,
                      kKindLetters[static_cast<size_t>(answer.kind)] + stamp_text(answer.stamp));
    return out;
}

int run_image_check_child(int argc, char **argv) {
    return write_answer(image_check_answer(std::vector<std::string>(argv + 1, argv + argc))) ? 0
                                                                                             : 1;
}

static void take_image_answer(ImageCheck &check, const DiscImageAnswer &answer) {
    check.kind = answer.kind;
    if (answer.kind == DiscImageKind::Recognised &&
        std::find(check.recognised.begin(), check.recognised.end(), answer.stamp) ==
            check.recognised.end())
        check.recognised.push_back(answer.stamp);
}

static void take_child_answer(ImageCheck &check) {
    std::vector<std::string> records = std::move(check.records);
    check.records.clear();
    check.partial.clear();
    if (records.empty() || records[0].empty())
        return; // ended without an answer: still unchecked
    const char *letter = std::find(std::begin(kKindLetters), std::end(kKindLetters), records[0][0]);
    DiscImageAnswer answer;
    size_t used = 0;
    if (letter == std::end(kKindLetters) ||
        !parse_stamp_text(std::string_view(records[0]).substr(1), answer.stamp, used))
        return;
    answer.kind = static_cast<DiscImageKind>(letter - std::begin(kKindLetters));
    take_image_answer(check, answer);
}

const std::string *selected_image(const LauncherState &state) {
    if (state.selected_disc < 0 ||
        static_cast<size_t>(state.selected_disc) >= state.disc_paths.size())
        return nullptr;
    return &state.disc_paths[static_cast<size_t>(state.selected_disc)];
}

// Starts over on `path`: what was said of the image before no longer holds,
// except `meanwhile`, which stands until the new check answers.
static void begin_image_check(LauncherState &state, const std::string &path,
                              DiscImageKind meanwhile = DiscImageKind::Unchecked) {
    ImageCheck &check = state.image_check;
    AnswerChild &child = check;
    if (answer_pending(check) && !check.path.empty() && check.path != path) {
        // Parked, not killed: a drive that does not answer would hold a
        // killed check all the same, and its image may be selected again.
        check.parked.emplace_back(check.path, AnswerChild{});
        std::swap(check.parked.back().second, child);
        std::swap(check.parked.back().second.abandoned, child.abandoned);
    } else {
        abandon_answer_child(check); // maybe held by a dead drive
    }
    check.path = path;
    check.kind = meanwhile;
    check.warned = false;
    check.press_waiting = false;
    if (path.empty())
        return;
    auto parked = std::find_if(check.parked.begin(), check.parked.end(),
                               [&](const auto &entry) { return entry.first == path; });
    if (parked != check.parked.end()) {
        std::swap(parked->second.abandoned, child.abandoned);
        child = std::move(parked->second);
        check.parked.erase(parked);
        return;
    }
    std::vector<std::string> args = {path};
    for (const FileStamp &stamp : check.recognised)
        args.push_back(stamp_text(stamp));
    // Without our own executable the image is checked here; a check that
    // cannot start leaves it unchecked.
    if (start_helper(
            check, kImageCheckMode, state.own_executable, args,
            [&args] { return image_check_answer(args); }, false) == HelperStart::Here)
        take_child_answer(check);
}

void poll_image_check(LauncherState &state) {
    ImageCheck &check = state.image_check;
    if (poll_answer_child(check))
        take_child_answer(check);
    // A parked check's answer is about an image no longer selected.
    std::erase_if(check.parked, [](auto &entry) {
        poll_answer_child(entry.second);
        return !answer_child_running(entry.second);
    });
    const std::string *selected = selected_image(state);
    std::string path = selected ? *selected : std::string();
    if (path != check.path) {
        // What was said of the image before is no longer about the one selected.
        if (status_shows(state, Status::NotAnImage) || status_shows(state, Status::CannotReadImage))
            set_status(state, Status::PickImage);
        begin_image_check(state, path);
    }
    // A press that waits for the check: decided by its answer, or refused at its time.
    if (!check.press_waiting || (answer_pending(check) && state.now_ms < check.press_until_ms))
        return;
    check.press_waiting = false;
    if (answer_pending(check))
        set_status(state, Status::StillChecking);
    else if (!build_running(state) && disc_image_may_build(state))
        press_build_game(state);
}

bool disc_image_may_build(LauncherState &state) {
    poll_image_check(state);
    ImageCheck &check = state.image_check;
    if (check.path.empty())
        return true; // nothing selected: there is nothing to build, and nothing to say
    if (check.kind == DiscImageKind::Unchecked && answer_pending(check)) {
        // Never built unread: the answer decides, as poll_image_check sees it come.
        if (!check.press_waiting) {
            check.press_waiting = true;
            check.press_until_ms = state.now_ms + kImageCheckPressMs;
        }
        return false;
    }
    switch (check.kind) {
    case DiscImageKind::Recognised:
        return true;
    case DiscImageKind::Unreadable:
        set_status(state, Status::CannotReadImage);
        // Looked at again, so that an image that came back builds on the next
        // press; until that look answers it is still unreadable, not unchecked,
        // so a quick second press is refused as the first was.
        begin_image_check(state, check.path, DiscImageKind::Unreadable);
        return false;
    case DiscImageKind::Unchecked:
    case DiscImageKind::NotRecognised:
        break;
    }
    if (check.warned)
        return true;
    check.warned = true;
    set_status(state, Status::NotAnImage);
    return false;
}
