#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/state.h"
#include "build/build.h"
#include "data/data.h"

static constexpr std::string_view kEmulationFolder = "Emulation/roms/xbox";
static constexpr int32_t kWholeTreeLimit = 3;
static constexpr int32_t kEmulationLimit = 1;
static constexpr off_t kMinDiscBytes = 0x40000000; // smaller files are never a whole disc
static constexpr std::string_view kDiscExtensions[] = {".iso", ".xiso"};
static constexpr std::string_view kTitleWords[] = {"lunafell", "kesl"};

static std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool has_extension(std::string_view name, std::span<const std::string_view> extensions) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string ext = ascii_lower(name.substr(dot));
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool has_disc_extension(std::string_view name) {
    return has_extension(name, kDiscExtensions);
}

bool has_title_keyword(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string_view name = path;
    if (slash != std::string::npos)
        name.remove_prefix(slash + 1);
    std::string folded = ascii_lower(name);
    for (std::string_view word : kTitleWords)
        if (folded.find(word) != std::string::npos)
            return true;
    return false;
}

std::vector<DiscSearchRoot> disc_search_roots(const char *home,
                                              const std::vector<std::string> &bases) {
    std::vector<DiscSearchRoot> roots;
    // An empty HOME names no folder; joining onto it would search the working directory.
    if (home && *home) {
        roots.push_back({home, kWholeTreeLimit});
        roots.push_back({join_path(home, kEmulationFolder), kEmulationLimit});
    }
    for (const std::string &drive : find_drives(bases, DriveOrder::Found)) {
        roots.push_back({drive, kWholeTreeLimit});
        roots.push_back({join_path(drive, kEmulationFolder), kEmulationLimit});
    }
    return roots;
}

namespace {
struct OpenDir {
    DIR *dir;
    std::string path;
    int32_t depth; // of the entries listed here
};
} // namespace

static DIR *open_dir_at(int at, const char *path, int extra_flags) {
    int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
    if (fd < 0)
        return nullptr;
    DIR *dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return dir;
}

// Depth first, in listing order, like a recursive directory iterator; opened
// through descriptors so each entry costs at most two stat calls.
static void walk_root(const DiscSearchRoot &root, int64_t budget,
                      std::unordered_set<std::string> &seen, std::vector<std::string> &found) {
    DIR *first = open_dir_at(AT_FDCWD, root.path.c_str(), 0);
    if (!first)
        return;
    std::vector<OpenDir> stack;
    stack.push_back({first, root.path, 0});
    int64_t examined = 0;
    while (!stack.empty()) {
        DIR *dir = stack.back().dir;
        errno = 0;
        dirent *entry = readdir(dir);
        if (!entry) {
            bool failed = errno != 0;
            closedir(dir);
            stack.pop_back();
            if (failed)
                break; // an error while advancing ends this root
            continue;
        }
        const char *name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
            continue;
        if (++examined > budget)
            break;

        int at = dirfd(dir);
        int32_t depth = stack.back().depth;
        bool is_dir = entry->d_type == DT_DIR;
        bool is_link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            is_dir = S_ISDIR(st.st_mode);
            is_link = S_ISLNK(st.st_mode);
        }
        if (is_link) {
            struct stat st;
            is_dir = fstatat(at, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) {
            // Linked directories are never entered; O_NOFOLLOW keeps that true
            // even if the entry is swapped for a link meanwhile.
            if (!is_link && depth + 1 < root.limit && name[0] != '.') {
                if (DIR *child = open_dir_at(at, name, O_NOFOLLOW))
                    stack.push_back({child, join_path(stack.back().path, name), depth + 1});
            }
            continue;
        }
        if (!has_disc_extension(name))
            continue;
        struct stat st;
        if (fstatat(at, name, &st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_size < kMinDiscBytes)
            continue;
        char *real = realpath(join_path(stack.back().path, name).c_str(), nullptr);
        if (!real)
            continue;
        std::string canonical(real);
        std::free(real);
        if (seen.insert(canonical).second)
            found.push_back(std::move(canonical));
    }
    for (OpenDir &open : stack)
        closedir(open.dir);
}

std::vector<std::string> find_disc_images(const std::vector<DiscSearchRoot> &roots,
                                          int64_t budget) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> found;
    for (const DiscSearchRoot &root : roots)
        walk_root(root, budget, seen, found);
    return found;
}

std::vector<std::string> search_disc_images(const char *home,
                                            const std::vector<std::string> &bases) {
    std::vector<std::string> found = find_disc_images(disc_search_roots(home, bases));
    // Title words first; otherwise the order of discovery stands.
    std::stable_partition(found.begin(), found.end(), has_title_keyword);
    return found;
}

void select_disc_path(LauncherState &state, const std::string &path) {
    auto it = std::find(state.disc_paths.begin(), state.disc_paths.end(), path);
    if (it != state.disc_paths.end()) {
        state.selected_disc = static_cast<int32_t>(it - state.disc_paths.begin());
    } else {
        state.disc_paths.insert(state.disc_paths.begin(), path);
        state.selected_disc = 0;
    }
}

// The search child. Every file system call of the search happens in it: a
// share whose server is gone can hold it in a request for good, and a
// process in that state cannot even be killed. It is our own executable,
// started in kDiscSearchMode. Its arguments are HOME
// ("" when unset), the saved choice, then the mount bases. It answers on
// its standard output with NUL-ended records: one per image found, best
// first, tagged 'f', and then the tag 's' alone when the saved choice is a
// regular file.
static constexpr char kFoundTag = 'f';
static constexpr std::string_view kSavedExistsRecord = "s";

// The search's whole answer, in the records described above.
static std::string disc_search_answer(const char *home, const std::string &saved,
                                      const std::vector<std::string> &bases) {
    std::string out;
    for (const std::string &path : search_disc_images(home, bases))
        add_answer_record(out, kFoundTag + path);
    // The user chose it, so the size floor does not apply; but like every
    // image found it must be a regular file (a link to one counts): a FIFO
    // or a device would hold or feed the build for ever.
    struct stat st;
    if (!saved.empty() && stat(saved.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        add_answer_record(out, kSavedExistsRecord);
    return out;
}

int run_disc_search_child(int argc, char **argv) {
    std::vector<std::string> bases(argv + 3, argv + argc);
    return write_answer(disc_search_answer(argv[1], argv[2], bases)) ? 0 : 1;
}

void finish_disc_search(LauncherState &state) {
    DiscSearch &search = state.disc_search;
    std::vector<std::string> found;
    bool saved_exists = false;
    for (std::string &record : search.records) {
        if (record == kSavedExistsRecord)
            saved_exists = true;
        else if (!record.empty() && record[0] == kFoundTag)
            found.push_back(record.substr(1));
    }
    search.records.clear();
    search.partial.clear(); // a record cut off by the child's end is no path

    // Files picked or dropped meanwhile went to the front of the list; they
    // are put in front of the search's result again, as if picked after it,
    // and the one selected stays selected.
    std::vector<std::string> picked = std::move(state.disc_paths);
    std::string selected;
    if (!picked.empty())
        selected = picked[static_cast<size_t>(
            std::clamp<int32_t>(state.selected_disc, 0, static_cast<int32_t>(picked.size()) - 1))];
    state.disc_paths = std::move(found);
    if (!search.saved_choice.empty() && saved_exists)
        select_disc_path(state, search.saved_choice);
    for (auto it = picked.rbegin(); it != picked.rend(); ++it)
        select_disc_path(state, *it);
    if (!picked.empty())
        select_disc_path(state, selected);

    // Had the search run at once, its text would have come before any report
    // written since, so such a report stays.
    if (state.disc_paths.empty() && state.status == search.status)
        set_status(state, Status::NoImageFound);
}

namespace {
// What a search thread needs, owned by the thread.
struct ThreadSearch {
    std::string home;
    bool has_home;
    std::string saved;
    std::vector<std::string> bases;
    int fd; // its end of the socket pair, closed when the answer is sent
};
} // namespace

static int SDLCALL run_search_thread(void *data) {
    std::unique_ptr<ThreadSearch> job(static_cast<ThreadSearch *>(data));
    std::string out =
        disc_search_answer(job->has_home ? job->home.c_str() : nullptr, job->saved, job->bases);
    // A reader that has gone away must not end the launcher by SIGPIPE.
    for (size_t done = 0; done < out.size();) {
        ssize_t sent = send(job->fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            break;
        done += static_cast<size_t>(sent);
    }
    close(job->fd);
    return 0;
}

// The same search in a thread of ours, answering through a socket pair as
// the child does through its pipe. A share that never answers can hold this
// thread, so it is the last resort, for a launcher that cannot start itself
// again; true when it began.
static bool start_search_thread(DiscSearch &search, const char *home,
                                const std::vector<std::string> &bases) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    auto *job =
        new ThreadSearch{home ? home : "", home != nullptr, search.saved_choice, bases, ends[1]};
    SDL_Thread *thread = SDL_CreateThread(run_search_thread, "disc search", job);
    if (!thread) {
        delete job;
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    SDL_DetachThread(thread);
    search.fd = ends[0];
    return true;
}

void scan_disc_images_in(LauncherState &state, const char *home,
                         const std::vector<std::string> &bases) {
    if (state.discs_scanned)
        return;
    state.discs_scanned = true;
    DiscSearch &search = state.disc_search;
    search.saved_choice = json_get_string(state.settings_fields, "iso");
    // A path cut at a zero byte names another file than the one saved.
    if (search.saved_choice.find('\0') != std::string::npos)
        search.saved_choice.clear();
    search.status = state.status;

    std::vector<std::string> args = {home ? home : "", search.saved_choice};
    args.insert(args.end(), bases.begin(), bases.end());
    if (!state.own_executable.empty() &&
        start_answer_child(search, kDiscSearchMode, state.own_executable, args))
        return;
    // "No ISO found." must only ever follow a search that ran.
    if (start_search_thread(search, home, bases))
        return;
    take_answer_bytes(search, disc_search_answer(home, search.saved_choice, bases));
    finish_disc_search(state);
}

void scan_disc_images(LauncherState &state) {
    scan_disc_images_in(state, std::getenv("HOME"), drive_bases());
}

void pick_disc_image(LauncherState &state, const std::string &path) {
    scan_disc_images(state);
    select_disc_path(state, path);
    set_status(state, Status::PickImage);
    switch_section(state, Build);
}

void switch_section(LauncherState &state, int32_t target) {
    state.selected_row = 0;
    state.section = wrap_index(target, kSectionCount);
    if (state.section == Build)
        scan_disc_images(state);
}

void poll_disc_search(LauncherState &state) {
    if (poll_answer_child(state.disc_search))
        finish_disc_search(state);
}

bool wait_for_disc_search(LauncherState &state, int32_t timeout_ms) {
    return wait_for_answer(state.disc_search, timeout_ms, [&] { poll_disc_search(state); });
}
