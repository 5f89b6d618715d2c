#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <span>

#include "app/state.h"
#include "data/data.h"
#include "data/options.h"

namespace {

const char *const kSettingsFile = "private/launcher.json";
const int32_t kFallbackDesktopHeight = 720;
const int kMaxLinkDepth = 40;

// Position of value in the option's table, or its default when it is not one of its entries.
int32_t number_index(const OptionSpec &option, int32_t value) {
    for (size_t i = 0; i < option.numbers.size(); ++i)
        if (option.numbers[i] == value)
            return static_cast<int32_t>(i);
    return option.default_index;
}

// Index of the largest entry of an ascending table not above value, else 0.
int32_t fit_index(std::span<const int32_t> table, int32_t value) {
    auto above = std::upper_bound(table.begin(), table.end(), value);
    return std::max<int32_t>(static_cast<int32_t>(above - table.begin()) - 1, 0);
}

int32_t name_index(const OptionSpec &option, std::string_view name) {
    for (size_t i = 0; i < option.names.size(); ++i)
        if (name == option.names[i])
            return static_cast<int32_t>(i);
    return option.default_index;
}

const char *bool_text(int32_t flag) {
    return flag != 0 ? "true" : "false";
}

std::string parent_dir(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Follows symbolic links so that a linked settings file keeps its link and
// its target gets the new text. Gives "" when the end of the chain exists but
// is not a regular file (a directory or device must not be replaced).
std::string write_target(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? path : std::string();
        if (S_ISREG(info.st_mode))
            return path;
        if (!S_ISLNK(info.st_mode))
            return {};
        std::string link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t got = readlink(path.c_str(), link.data(), link.size());
        if (got <= 0 || static_cast<size_t>(got) >= link.size())
            return {};
        link.resize(static_cast<size_t>(got));
        path = link[0] == '/' ? link : join_path(parent_dir(path), link);
    }
    return {};
}

// `path` itself, unless something there is neither a regular file nor a link
// (a directory or device must not be replaced): then "".
std::string own_target(const std::string &path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? path : std::string();
    return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? path : std::string();
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

// Temporary files are named <target>.tmp-<pid>-<attempt>.
constexpr std::string_view kTempInfix = ".tmp-";

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_temp_name(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || !name.substr(base.size()).starts_with(kTempInfix))
        return false;
    std::string_view rest = name.substr(base.size() + kTempInfix.size());
    size_t dash = rest.find('-');
    return dash != std::string_view::npos && is_digits(rest.substr(0, dash)) &&
           is_digits(rest.substr(dash + 1));
}

// A save holds a lock on its temporary file until it is renamed, so a
// temporary file nobody holds belongs to a save that was killed; the process
// id in its name says nothing, since a container's launcher is always
// process 1. True when fd now holds the lock of the regular file still
// named `name` (where locks are not supported, when it is still named so).
bool lock_still_named(int fd, const std::string &name) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP)
        return false;
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(name.c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void remove_dead_temp_files(const std::string &dir, std::string_view base) {
    DIR *listing = opendir(dir.c_str());
    if (!listing)
        return;
    while (dirent *entry = readdir(listing)) {
        if (!is_temp_name(entry->d_name, base))
            continue;
        std::string name = join_path(dir, entry->d_name);
        int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (lock_still_named(fd, name))
            unlink(name.c_str());
        close(fd);
    }
    closedir(listing);
}

bool flush_directory(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true; // a directory we may write but not open: nothing to flush through
    // Some file systems cannot flush a directory; the rename itself stands.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

} // namespace

int32_t resolution_index_for_height(int32_t height) {
    return fit_index(heights_table, height);
}

static void note_settings_saved(LauncherState &state) {
    static_assert(std::tuple_size_v<decltype(state.saved_settings)> == kSettingCount);
    for (int32_t kind = 0; kind < kSettingCount; ++kind)
        state.saved_settings[static_cast<size_t>(kind)] = *launcher_setting(state, kind);
}

void apply_launcher_settings(LauncherState &state, JsonFields fields, int32_t desktop_height) {
    state.settings_fields = std::move(fields);
    const JsonFields &f = state.settings_fields;
    for (const OptionSpec &option : kOptions) {
        int32_t &setting = state.*option.field;
        switch (option.form) {
        case OptionForm::HeightFit: {
            int32_t height = json_get_int(f, option.key, 0);
            setting = fit_index(option.numbers, height == 0 ? desktop_height : height);
            break;
        }
        case OptionForm::Number:
            setting = number_index(
                option, json_get_int(f, option.key, option.numbers[option.default_index]));
            break;
        case OptionForm::Flag:
            setting = json_get_bool(f, option.key, option.default_index != 0) ? 1 : 0;
            break;
        case OptionForm::Name:
            setting = name_index(option, json_get_string(f, option.key));
            break;
        }
    }
    note_settings_saved(state);
}

void load_launcher_settings(LauncherState &state) {
    JsonFields fields = scan_json_fields(read_whole_file(root_path(state.root_dir, kSettingsFile)));
    int32_t desktop_height = kFallbackDesktopHeight;
    // Only a missing or zero height needs the display.
    bool needs_desktop = std::any_of(std::begin(kOptions), std::end(kOptions), [&](auto &option) {
        return option.form == OptionForm::HeightFit && json_get_int(fields, option.key, 0) == 0;
    });
    if (needs_desktop) {
        const SDL_DisplayMode *mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
        if (mode)
            desktop_height = mode->h;
    }
    apply_launcher_settings(state, std::move(fields), desktop_height);
}

void json_set_field(JsonFields &fields, std::string_view key, std::string value) {
    // Every copy: most readers take the last one, the launcher the first.
    bool found = false;
    for (JsonField &field : fields) {
        if (field.key == key) {
            field.value = value;
            field.key_text.clear();
            found = true;
        }
    }
    if (!found)
        fields.push_back({std::string(key), std::move(value)});
}

std::string json_quote(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string launcher_settings_text(const JsonFields &fields) {
    std::string text = "{\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        text += "  ";
        text += fields[i].key_text.empty() ? json_quote(fields[i].key) : fields[i].key_text;
        text += ": ";
        text += fields[i].value;
        text += i + 1 < fields.size() ? ",\n" : "\n";
    }
    text += "}\n";
    return text;
}

bool replace_file_atomically(const std::string &path, std::string_view bytes, bool keep_links) {
    std::string target = keep_links ? write_target(path) : own_target(path);
    if (target.empty())
        return false;
    struct stat old {};
    bool had_old = stat(target.c_str(), &old) == 0;
    std::string dir = parent_dir(target);
    std::string base = target.substr(target.rfind('/') + 1);

    // Whatever an earlier save left when it was killed goes first, so at most
    // one such file is ever left, and the names it took are free again.
    remove_dead_temp_files(dir, base);

    // A fresh name beside the target, so the rename stays on one file system.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target;
        temp += kTempInfix;
        temp += std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
        if (fd >= 0 && !lock_still_named(fd, temp)) {
            close(fd); // another save took it for a dead one and removed it
            fd = -1;
        }
    }
    if (fd < 0)
        return false;
    if (had_old)
        (void)fchmod(fd, old.st_mode & 07777); // the game reads it with the old permissions

    bool ok = write_all(fd, bytes);
    ok = ok && fsync(fd) == 0;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    close(fd); // after the rename, so no other save takes the file for a dead one
    // The rename lasts only once the directory itself is on disk.
    return ok && flush_directory(dir);
}

void update_settings_fields(LauncherState &state) {
    JsonFields &fields = state.settings_fields;
    // A value the file left open (cut off inside a string or bracket) would
    // swallow every member written after it, the launcher's own included.
    std::erase_if(fields, [](const JsonField &f) { return !json_value_is_closed(f.value); });
    for (const OptionSpec &option : kOptions) {
        int32_t index = state.*option.field;
        switch (option.form) {
        case OptionForm::HeightFit:
        case OptionForm::Number:
            json_set_field(fields, option.key, std::to_string(option_entry(option.numbers, index)));
            break;
        case OptionForm::Flag:
            json_set_field(fields, option.key, bool_text(index));
            break;
        case OptionForm::Name:
            json_set_field(fields, option.key, json_quote(option_entry(option.names, index)));
            break;
        }
    }
    if (state.selected_disc >= 0 &&
        static_cast<size_t>(state.selected_disc) < state.disc_paths.size())
        json_set_field(fields, "iso", json_quote(state.disc_paths[state.selected_disc]));
}

bool settings_unsaved(const LauncherState &state) {
    for (int32_t kind = 0; kind < kSettingCount; ++kind)
        if (state.saved_settings[static_cast<size_t>(kind)] != *launcher_setting(state, kind))
            return true;
    return false;
}

bool save_launcher_settings(LauncherState &state) {
    update_settings_fields(state);
    std::error_code ignored;
    std::filesystem::create_directories(root_path(state.root_dir, "private"), ignored);
    if (!replace_file_atomically(root_path(state.root_dir, kSettingsFile),
                                 launcher_settings_text(state.settings_fields)))
        return false;
    note_settings_saved(state);
    return true;
}
