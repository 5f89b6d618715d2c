#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "build/build.h"
#include "data/data.h"

namespace {

// Where desktops and handhelds mount drives; /run/media also holds each user's folder of drives.
constexpr const char *kUsersBase = "/run/media";
constexpr const char *kDriveBases[] = {"/run/media", "/media", "/mnt", "/Volumes"};
constexpr std::string_view kEveryUser = "/*";

std::string real_path(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string out(real);
    std::free(real);
    return out;
}

// "X/*" stands for every folder of X that holds folders only: a user's folder of drives.
std::vector<std::string> expand_bases(const std::vector<std::string> &bases) {
    std::vector<std::string> out;
    for (const std::string &base : bases) {
        if (!base.ends_with(kEveryUser)) {
            out.push_back(base);
            continue;
        }
        std::string parent = base.substr(0, base.size() - kEveryUser.size());
        std::vector<FolderItem> users;
        list_folder(parent, users);
        for (const FolderItem &user : users) {
            std::vector<FolderItem> held;
            std::string path = join_path(parent, user.name);
            if (user.kind == FolderItemKind::Folder && !user.link && list_folder(path, held) &&
                !held.empty() && std::all_of(held.begin(), held.end(), [](const FolderItem &e) {
                    return e.kind == FolderItemKind::Folder;
                }))
                out.push_back(path);
        }
    }
    return out;
}

} // namespace

bool list_folder(const std::string &folder, std::vector<FolderItem> &items) {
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
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        bool link = type == DT_LNK;
        if (link) {
            if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0)
                continue; // dangling
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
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

std::vector<std::string> find_drives(const std::vector<std::string> &bases, DriveOrder order) {
    std::vector<std::string> expanded = expand_bases(bases);
    std::vector<std::string> drives;
    for (const std::string &base : expanded) {
        std::vector<FolderItem> entries;
        list_folder(base, entries);
        if (order == DriveOrder::ByName)
            std::sort(entries.begin(), entries.end(),
                      [](const FolderItem &a, const FolderItem &b) { return a.name < b.name; });
        std::string real_base = real_path(base);
        for (const FolderItem &entry : entries) {
            std::string path = join_path(base, entry.name);
            // A base inside another (a user's folder of drives) stands for what it holds.
            if (entry.kind != FolderItemKind::Folder ||
                std::find(expanded.begin(), expanded.end(), path) != expanded.end())
                continue;
            // A link is known by its target, so a drive reached by two paths counts once; the
            // drive itself is not asked for its own path.
            std::string real = entry.link ? real_path(path) : join_path(real_base, entry.name);
            if (std::find(drives.begin(), drives.end(), real) == drives.end())
                drives.push_back(std::move(real));
        }
    }
    return drives;
}
