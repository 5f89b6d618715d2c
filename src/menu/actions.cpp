#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/state.h"
#include "browse/browse.h"
#include "build/build.h"
#include "data/data.h"
#include "menu/menu.h"

namespace {

// SDL keeps the pointer until the dialog completes, so it lives for the whole run.
constexpr SDL_DialogFileFilter kDiscImageFilters[] = {{"Xbox disc image", "iso;xiso"}};

constexpr const char *kMusicFolder = "private/UserMusic";

bool is_unreserved_byte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '/' || byte == '-' || byte == '.' ||
           byte == '_' || byte == '~';
}

void open_file_dialog(LauncherState &state) {
    std::string start = browse_start_folder(std::getenv("HOME"));
    state.dialog_opened = true;
    {
        std::lock_guard<std::mutex> hold(state.dialog_lock);
        ++state.dialogs_open;
    }
    SDL_ShowOpenFileDialog(on_file_dialog_done, &state, state.window, kDiscImageFilters,
                           static_cast<int>(std::size(kDiscImageFilters)),
                           start.empty() ? nullptr : start.c_str(), false);
}

int32_t play(LauncherState &state) {
    // Another launcher may have started a build since the last poll.
    if (!own_build_running(state))
        poll_build(state);
    if (build_running(state) || !build_present_now(state)) {
        switch_section(state, Build);
        return -1;
    }
    if (save_launcher_settings(state))
        return 0;
    set_status(state, Status::CannotWriteSettings);
    return -1;
}

// A file of the port directory as the desktop must be told it, whatever its working directory.
std::string absolute_port_path(std::string_view root_dir, std::string_view name,
                               std::string_view cwd) {
    return absolute_path(cwd, root_path(root_dir, name));
}

std::string current_directory() {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

void open_music_folder(LauncherState &state) {
    std::error_code error;
    std::string folder = music_folder_path(state.root_dir, current_directory());
    std::filesystem::create_directories(folder, error); // the file manager reports what is missing
    SDL_OpenURL(file_url_for_path(folder).c_str());
}

} // namespace

bool big_screen_mode() {
    // A handheld's big-screen mode announces itself by these variables, set or empty.
    return SDL_getenv("SteamTenfoot") || SDL_getenv("SteamDeck");
}

std::string browse_start_folder(const char *home) {
    if (!home || !*home)
        return {};
    // Without the slash a picker opens the folder above, with the home folder highlighted.
    std::string folder = home;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string music_folder_path(std::string_view root_dir, std::string_view cwd) {
    return absolute_port_path(root_dir, kMusicFolder, cwd);
}

void open_build_log(LauncherState &state) {
    if (!state.build.log.exists)
        return; // nothing to open; the footer does not offer it either
    std::string log = absolute_port_path(state.root_dir, kBuildLogName, current_directory());
    if (SDL_OpenURL(file_url_for_path(log).c_str()))
        return;
    set_status(state, Status::CannotOpenLog);
}

void SDLCALL on_file_dialog_done(void *userdata, const char *const *filelist, int filter) {
    (void)filter;
    auto *state = static_cast<LauncherState *>(userdata);
    {
        std::lock_guard<std::mutex> hold(state->dialog_lock);
        --state->dialogs_open;
        if (!filelist)
            state->dialog_result = kNoPickerSentinel;
        else if (filelist[0])
            state->dialog_result = filelist[0];
        // An empty list is a cancel: nothing to hand over.
    }
    // The loop may be asleep in its wait; SDL lets any thread push an event.
    if (state->wake_event != 0) {
        SDL_Event wake{};
        wake.type = state->wake_event;
        SDL_PushEvent(&wake);
    }
}

std::string file_url_for_path(std::string_view path) {
    std::string url = "file://";
    url.reserve(url.size() + path.size() * 3);
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (is_unreserved_byte(byte)) {
            url += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(byte));
            url += escaped;
        }
    }
    return url;
}

int32_t activate_row(LauncherState &state, RowKind kind, bool enabled, int32_t direction) {
    if (!enabled)
        return -1;
    switch (kind) {
    case RowKind::Resolution:
    case RowKind::Msaa:
    case RowKind::Fog:
    case RowKind::Volume:
    case RowKind::Shuffle:
    case RowKind::UnlockSwimsuits:
    case RowKind::DemoCutHold:
    case RowKind::FreeCamera:
    case RowKind::TitleIdle:
    case RowKind::Disc:
        step_row_value(state, kind, direction);
        break;
    case RowKind::Browse:
        // A handheld's big-screen mode seldom has a desktop dialog, and never a mouse to drop with.
        if (big_screen_mode())
            open_file_browser(state);
        else
            open_file_dialog(state);
        break;
    case RowKind::BuildGame:
        // While a build runs, ours or another launcher's, the row reads Cancel build.
        if (build_running(state))
            press_cancel_build(state);
        // The image matters only to a build about to start.
        else if (disc_image_may_build(state))
            press_build_game(state);
        break;
    case RowKind::Play:
        return play(state);
    case RowKind::OpenReleasePage:
        SDL_OpenURL(state.update.release_page_url.c_str());
        break;
    case RowKind::OpenMusicFolder:
        open_music_folder(state);
        break;
    }
    return -1;
}
