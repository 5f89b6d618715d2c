#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "browse/browse.h"

extern char **environ;

// The listing child: our own executable started with kChildArg0 as argv[0]
// and kChildVariable=1 in its environment alone; its arguments are the
// folder, then the bases where drives are found. It answers on standard
// output with NUL-ended records: 'd' and a folder's name, 'f', a file's
// size, '/' and its name; then 'o' when the folder was read, 'x' when it
// could not be; then 'p' and each drive found. The listing comes first, so
// a dead drive among the places holds only the places.
namespace {

constexpr const char *kChildArg0 = "keslun-launcher-folder-list";
constexpr const char *kChildVariable = "KESLUN_LAUNCHER_FOLDER_LIST";
constexpr char kFolderTag = 'd';
constexpr char kFileTag = 'f';
constexpr char kPlaceTag = 'p';
constexpr std::string_view kListedRecord = "o";
constexpr std::string_view kUnreadableRecord = "x";
constexpr size_t kPipeChunk = 16 * 1024;

bool write_all(std::string_view out) {
    // A reader that has gone away ends us by SIGPIPE or EPIPE; either way we are done.
    while (!out.empty()) {
        ssize_t wrote = write(STDOUT_FILENO, out.data(), out.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        out.remove_prefix(static_cast<size_t>(wrote));
    }
    return true;
}

void add_record(std::string &out, char tag, std::string_view body) {
    out += tag;
    out += body;
    out += '\0';
}

// Stops reading the current folder's child; a child held by a dead drive
// cannot die until its request ends, so it is reaped later, never waited for.
void abandon_child(FileBrowser &browser) {
    if (browser.fd >= 0) {
        close(browser.fd);
        browser.fd = -1;
    }
    if (browser.pid > 0) {
        kill(browser.pid, SIGKILL);
        if (waitpid(browser.pid, nullptr, WNOHANG) != browser.pid)
            browser.abandoned.push_back(browser.pid);
        browser.pid = -1;
    }
    browser.partial.clear();
    browser.records.clear();
}

void reap(std::vector<int32_t> &pids) {
    std::erase_if(pids, [](int32_t pid) {
        pid_t waited = waitpid(pid, nullptr, WNOHANG);
        return waited == pid || (waited < 0 && errno == ECHILD);
    });
}

int32_t row_of_path(const std::vector<BrowserRow> &rows, const std::string &path) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind != BrowserRowKind::Note && rows[i].path == path)
            return static_cast<int32_t>(i);
    return -1;
}

// The row of `path`, else the first entry, else the parent, else the first row.
void select_path(FileBrowser &browser, const std::string &path) {
    std::vector<BrowserRow> rows = browser_rows(browser);
    int32_t row = path.empty() ? -1 : row_of_path(rows, path);
    auto first_of = [&rows](auto wanted) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (wanted(rows[i].kind))
                return static_cast<int32_t>(i);
        return -1;
    };
    if (row < 0)
        row = first_of([](BrowserRowKind k) {
            return k == BrowserRowKind::Folder || k == BrowserRowKind::File;
        });
    if (row < 0)
        row = first_of([](BrowserRowKind k) { return k == BrowserRowKind::Parent; });
    int32_t count = selectable_rows(rows);
    browser.selected = std::clamp(row, 0, std::max(0, count - 1));
    browser.first_row = scroll_to_show(browser.first_row, browser.selected,
                                       static_cast<int32_t>(rows.size()), kBrowserVisibleRows);
}

std::string selected_path(const FileBrowser &browser) {
    std::vector<BrowserRow> rows = browser_rows(browser);
    if (browser.selected < 0 || static_cast<size_t>(browser.selected) >= rows.size())
        return {};
    return rows[static_cast<size_t>(browser.selected)].path;
}

void apply_listing(FileBrowser &browser, bool listed) {
    std::vector<FolderEntry> entries;
    for (const std::string &record : browser.records) {
        if (record.empty())
            continue;
        std::string_view body = std::string_view(record).substr(1);
        if (record[0] == kFolderTag) {
            entries.push_back({std::string(body), true, 0});
        } else if (record[0] == kFileTag) {
            size_t slash = body.find('/');
            int64_t size = 0;
            if (slash == std::string_view::npos ||
                std::from_chars(body.data(), body.data() + slash, size).ec != std::errc())
                continue;
            entries.push_back({std::string(body.substr(slash + 1)), false, size});
        }
    }
    browser.records.clear();
    browser.entries =
        listed ? sorted_folder_entries(std::move(entries)) : std::vector<FolderEntry>{};
    browser.listing = listed ? FolderListing::Listed : FolderListing::Unreadable;
    std::string focus = browser.focus.empty() ? "" : child_path(browser.folder, browser.focus);
    browser.focus.clear();
    select_path(browser, focus);
}

int32_t spawn_listing_child(const std::string &program, int out_fd,
                            const std::vector<std::string> &args) {
    std::vector<std::string> all = {kChildArg0};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string marker = std::string(kChildVariable) + "=1";
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, marker.c_str(), std::strlen(kChildVariable) + 1) != 0)
            envp.push_back(*e);
    envp.push_back(marker.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    // A child held by a dead drive keeps every descriptor it has, so it gets
    // none of ours or our caller's.
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    posix_spawnattr_t attr;
    if (error == 0 && !init_child_spawnattr(attr))
        error = -1;
    if (error == 0) {
        error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? static_cast<int32_t>(pid) : -1;
}

} // namespace

bool read_folder(const std::string &folder, std::vector<FolderEntry> &entries) {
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
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0)
            continue; // a dangling link, or gone meanwhile
        if (S_ISDIR(st.st_mode))
            entries.push_back({entry->d_name, true, 0});
        else if (S_ISREG(st.st_mode))
            entries.push_back({entry->d_name, false, static_cast<int64_t>(st.st_size)});
    }
    closedir(dir);
    return ok;
}

std::vector<std::string> find_drive_places(const std::vector<std::string> &bases) {
    std::vector<std::string> places;
    for (const std::string &base : bases) {
        DIR *dir = opendir(base.c_str());
        if (!dir)
            continue;
        std::vector<std::string> found;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::string path = child_path(base, entry->d_name);
            // A base inside another (a user's folder of drives) is listed for what it holds.
            if (std::find(bases.begin(), bases.end(), path) != bases.end())
                continue;
            struct stat st;
            if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                found.push_back(std::move(path));
        }
        closedir(dir);
        std::sort(found.begin(), found.end());
        places.insert(places.end(), found.begin(), found.end());
    }
    return places;
}

bool is_folder_list_child(int argc, char **argv) {
    const char *marked = std::getenv(kChildVariable);
    return argc >= 2 && argv[0] && !std::strcmp(argv[0], kChildArg0) && marked &&
           !std::strcmp(marked, "1");
}

int run_folder_list_child(int argc, char **argv) {
    std::string out;
    std::vector<FolderEntry> entries;
    bool listed = read_folder(argv[1], entries);
    for (const FolderEntry &entry : entries) {
        if (entry.folder)
            add_record(out, kFolderTag, entry.name);
        else
            add_record(out, kFileTag, std::to_string(entry.size) + "/" + entry.name);
    }
    out += listed ? kListedRecord : kUnreadableRecord;
    out += '\0';
    if (!write_all(out))
        return 1;
    out.clear();
    std::vector<std::string> bases(argv + 2, argv + argc);
    for (const std::string &place : find_drive_places(bases))
        add_record(out, kPlaceTag, place);
    return write_all(out) ? 0 : 1;
}

void take_listing_bytes(FileBrowser &browser, std::string_view bytes) {
    while (!bytes.empty()) {
        size_t end = bytes.find('\0');
        if (end == std::string_view::npos) {
            browser.partial.append(bytes);
            return;
        }
        browser.partial.append(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
        std::string record = std::move(browser.partial);
        browser.partial.clear();
        // The folder's answer is shown as soon as it is whole; the places may take longer.
        if (browser.listing == FolderListing::Reading &&
            (record == kListedRecord || record == kUnreadableRecord))
            apply_listing(browser, record == kListedRecord);
        else
            browser.records.push_back(std::move(record));
    }
}

void finish_listing(FileBrowser &browser) {
    browser.partial.clear(); // a record cut off by the child's end is no answer
    if (browser.listing == FolderListing::Reading) {
        browser.records.clear();
        apply_listing(browser, false); // the child ended without a word
        return;
    }
    std::vector<std::string> drives;
    for (const std::string &record : browser.records)
        if (record.size() > 1 && record[0] == kPlaceTag)
            drives.push_back(record.substr(1));
    browser.records.clear();
    if (drives == browser.drives)
        return;
    std::string keep = selected_path(browser);
    browser.drives = std::move(drives);
    select_path(browser, keep);
}

void enter_folder(LauncherState &state, const std::string &folder, const std::string &focus) {
    FileBrowser &browser = state.browser;
    abandon_child(browser);
    browser.folder = folder;
    browser.focus = focus;
    browser.entries.clear();
    browser.listing = FolderListing::Reading;
    select_path(browser, "");

    int ends[2];
    const std::string &program = state.disc_search.program; // our own executable
    if (program.empty() || pipe2(ends, O_CLOEXEC) != 0) {
        apply_listing(browser, false);
        return;
    }
    // Only our end may be non-blocking; the child writes as a plain program does.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::vector<std::string> args = {folder};
    args.insert(args.end(), browser.bases.begin(), browser.bases.end());
    browser.pid = spawn_listing_child(program, ends[1], args);
    close(ends[1]);
    if (browser.pid < 0) {
        close(ends[0]);
        apply_listing(browser, false);
        return;
    }
    browser.fd = ends[0];
}

void poll_file_browser(LauncherState &state) {
    FileBrowser &browser = state.browser;
    if (browser.fd >= 0) {
        char chunk[kPipeChunk];
        for (;;) {
            ssize_t got = read(browser.fd, chunk, sizeof chunk);
            if (got > 0) {
                take_listing_bytes(browser, std::string_view(chunk, static_cast<size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            close(browser.fd);
            browser.fd = -1;
            finish_listing(browser);
            break;
        }
    }
    if (browser.pid > 0) {
        pid_t waited = waitpid(browser.pid, nullptr, WNOHANG);
        if (waited == browser.pid || (waited < 0 && errno == ECHILD))
            browser.pid = -1;
    }
    reap(browser.abandoned);
}

void stop_file_browser(LauncherState &state) {
    abandon_child(state.browser);
    reap(state.browser.abandoned);
}

bool folder_listing_pending(const LauncherState &state) {
    return state.browser.fd >= 0;
}
