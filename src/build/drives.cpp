#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "build/build.h"
#include "data/data.h"

namespace {

// Where desktops and handhelds mount drives; /run/media also holds each user's folder of drives.
constexpr const char *kUsersBase = "/run/media";
constexpr const char *kDriveBases[] = {"/run/media", "/media", "/mnt", "/Volumes"};
constexpr std::string_view kEveryUser = "/*";

// `ask` on a thread of its own, waited for up to `bound_ms` (no bound below 0); nothing when
// it does not answer in time. A request held by a share that does not answer keeps only that
// thread, which the process leaves behind: the answer it would give goes to no one.
template <class T, class Ask> std::optional<T> ask_within(int32_t bound_ms, Ask ask) {
    if (bound_ms < 0)
        return ask();
    struct Shared {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<T> answer;
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, ask] {
            T answer = ask();
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->answer = std::move(answer);
            shared->answered.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return ask(); // no thread to be had: asked here, as without a bound
    }
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->answered.wait_for(hold, std::chrono::milliseconds(bound_ms),
                              [&] { return shared->answer.has_value(); });
    return shared->answer;
}

struct StatAnswer {
    bool found = false;
    struct stat st {};
};

std::optional<StatAnswer> stat_within(const std::string &path, bool follow, int32_t bound_ms) {
    return ask_within<StatAnswer>(bound_ms, [path, follow] {
        StatAnswer a;
        a.found = (follow ? stat(path.c_str(), &a.st) : lstat(path.c_str(), &a.st)) == 0;
        return a;
    });
}

// The path itself when it has none (or gave none in time).
std::string real_path(const std::string &path, int32_t bound_ms) {
    std::optional<std::string> real = ask_within<std::string>(bound_ms, [path] {
        char *real = realpath(path.c_str(), nullptr);
        if (!real)
            return path;
        std::string out(real);
        std::free(real);
        return out;
    });
    return real ? *real : path;
}

// "X/*" stands for every folder of X that holds folders only: a user's folder of drives.
std::vector<std::string> expand_bases(const std::vector<std::string> &bases, int32_t ask_ms) {
    std::vector<std::string> out;
    for (const std::string &base : bases) {
        if (!base.ends_with(kEveryUser)) {
            out.push_back(base);
            continue;
        }
        std::string parent = base.substr(0, base.size() - kEveryUser.size());
        std::vector<FolderItem> users;
        list_folder(parent, users, ask_ms);
        for (const FolderItem &user : users) {
            std::vector<FolderItem> held;
            std::string path = join_path(parent, user.name);
            // A drive that does not answer in it is taken for the folder it likely is.
            if (user.kind == FolderItemKind::Folder && !user.link &&
                list_folder(path, held, ask_ms) && !held.empty() &&
                std::all_of(held.begin(), held.end(), [](const FolderItem &e) {
                    return e.kind == FolderItemKind::Folder || e.kind == FolderItemKind::NoAnswer;
                }))
                out.push_back(path);
        }
    }
    return out;
}

} // namespace

bool list_folder(const std::string &folder, std::vector<FolderItem> &items, int32_t ask_ms) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent *entry = readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (entry->d_name[0] == '.')
            continue; // hidden, and "." and ".."
        unsigned char type = entry->d_type;
        std::string path;
        if (type == DT_UNKNOWN || type == DT_LNK)
            path = join_path(folder, entry->d_name);
        if (type == DT_UNKNOWN) {
            std::optional<StatAnswer> asked = stat_within(path, false, ask_ms);
            if (!asked) {
                items.push_back({entry->d_name, FolderItemKind::NoAnswer, false});
                continue;
            }
            if (!asked->found)
                continue;
            type = S_ISLNK(asked->st.st_mode)   ? DT_LNK
                   : S_ISDIR(asked->st.st_mode) ? DT_DIR
                   : S_ISREG(asked->st.st_mode) ? DT_REG
                                                : DT_UNKNOWN;
        }
        bool link = type == DT_LNK;
        if (link) {
            std::optional<StatAnswer> asked = stat_within(path, true, ask_ms);
            if (!asked) {
                items.push_back({entry->d_name, FolderItemKind::NoAnswer, true});
                continue;
            }
            if (!asked->found)
                continue; // dangling
            type = S_ISDIR(asked->st.st_mode)   ? DT_DIR
                   : S_ISREG(asked->st.st_mode) ? DT_REG
                                                : DT_UNKNOWN;
        }
        FolderItemKind kind = type == DT_DIR   ? FolderItemKind::Folder
                              : type == DT_REG ? FolderItemKind::File
                                               : FolderItemKind::Other;
        items.push_back({entry->d_name, kind, link});
    }
    closedir(dir);
    return ok;
}

std::vector<std::string> drive_bases(const char *user) {
    std::vector<std::string> bases;
    if (user && *user && std::string_view(user).find('/') == std::string_view::npos &&
        user[0] != '.')
        bases.push_back(join_path(kUsersBase, user));
    else
        bases.push_back(std::string(kUsersBase) + std::string(kEveryUser));
    bases.insert(bases.end(), std::begin(kDriveBases), std::end(kDriveBases));
    return bases;
}

std::vector<std::string> drive_bases() {
    return drive_bases(std::getenv("USER"));
}

std::vector<std::string> find_drives(const std::vector<std::string> &bases, DriveOrder order,
                                     int32_t ask_ms) {
    std::vector<std::string> expanded = expand_bases(bases, ask_ms);
    std::vector<std::string> drives;
    for (const std::string &base : expanded) {
        std::vector<FolderItem> entries;
        list_folder(base, entries, ask_ms);
        if (order == DriveOrder::ByName)
            std::sort(entries.begin(), entries.end(),
                      [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
        std::string real_base = real_path(base, ask_ms);
        for (const FolderItem &entry : entries) {
            std::string path = join_path(base, entry.name);
            // A base inside another (a user's folder of drives) stands for what it holds.
            bool silent = entry.kind == FolderItemKind::NoAnswer;
            if ((entry.kind != FolderItemKind::Folder && !silent) ||
                std::find(expanded.begin(), expanded.end(), path) != expanded.end())
                continue;
            // A link is known by its target, so a drive reached by two paths counts once; the
            // drive itself is not asked for its own path. One that did not answer is listed by
            // its name: opening it reads as any folder that does not answer.
            std::string real = silent       ? join_path(real_base, entry.name)
                               : entry.link ? real_path(path, ask_ms)
                                            : join_path(real_base, entry.name);
            if (std::find(drives.begin(), drives.end(), real) == drives.end())
                drives.push_back(std::move(real));
        }
    }
    return drives;
}
