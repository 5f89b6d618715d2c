/*
 * Decides what a start of the launcher does before SDL runs. classify_arguments turns the command
 * line into a StartRequest without printing; answer_start_request then prints what that request
 * calls for and gives the exit status, or lets the launcher go on. prepare_sdl_for_start is the
 * one place here that reads the environment, and it hands the values to start_video_driver. That
 * function and sdl_init_failure_line work from their parameters alone, so the same arguments give
 * the same result.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/app.h"

static constexpr const char *kAppName = "KESLUN launcher";
static constexpr const char *kAppIdentifier = LAUNCHER_APP_ID; // the desktop entry's name too

// A raw string: spaces and line breaks are printed exactly as typed here, and it ends in a newline
// of its own.
static constexpr const char *kUsage = R"(Usage: launcher [PORT_DIR]
       launcher --help | -h | --version

Opens the launcher of the port in PORT_DIR (default: the current directory).
Further arguments are ignored. A PORT_DIR whose name begins with - is given
as ./-name.

Environment:
  HOME                         searched for disc images; where Browse starts
  KESLUN_LAUNCHER_SCREENSHOTS  PREFIX: save each section as PREFIX-0.bmp ... PREFIX-5.bmp, then end
  SteamTenfoot, SteamDeck      when either is set, open fullscreen; Browse uses the launcher's own browser
  DISPLAY, WAYLAND_DISPLAY, SDL_VIDEO_DRIVER
                               the display; with none, the screenshot mode draws offscreen

Files, below PORT_DIR:
  private/launcher.json        options and the chosen disc image: read at start,
                               written on Play and when a build starts
  package.json                 its "version", for the release check
  build_game.sh                run by Build game, its output in private/launcher-build.log
  private/active-build.json, private/setup-*/build-receipt.json
                               read: whether a finished build is present
  private/launcher-update.txt  written by the release check
  private/launcher/*.png       read: background, beach, logo, button-a, button-b
  private/UserMusic/           created by Open music folder

Exit status:
  0  Play: the game is to be started; also --help and --version
  1  quit, SIGTERM or SIGHUP; SDL or the window did not start; PORT_DIR unusable;
     an unknown option; screenshots all saved
  2  the screenshot mode could not save a picture
)";

// The result is worded to follow the path in answer_start_request's message, as in "port directory
// /x does not exist". stat follows symbolic links, so a link to a directory passes; an empty path
// fails with ENOENT.
std::string port_dir_problem(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "does not exist" : std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    return {};
}

// Only argv[1] is looked at: "/port --help" runs the launcher in /port and shows no help.
StartRequest classify_arguments(int argc, const char *const *argv) {
    StartRequest request;
    if (argc < 2)
        return request; // the current directory, as always
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        request.action = StartAction::Help;
    } else if (first == "--version") {
        request.action = StartAction::Version;
    } else if (first.starts_with('-')) {
        // The known options were compared first, so what arrives here is any other word with a
        // leading dash, a lone "-" included.
        request.action = StartAction::UnknownOption;
        request.option = first;
    } else {
        // Kept even when the check below fails, because the error message names it.
        request.root_dir = first;
        request.problem = port_dir_problem(first);
        if (!request.problem.empty())
            request.action = StartAction::BadPortDir;
    }
    return request;
}

// Requested text goes to stdout with status 0, complaints to stderr with status 1.
int answer_start_request(const StartRequest &request) {
    switch (request.action) {
    case StartAction::Run:
        return -1;
    case StartAction::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case StartAction::Version:
        std::printf("launcher %s\n", LAUNCHER_VERSION);
        return 0;
    case StartAction::UnknownOption:
        std::fprintf(stderr, "launcher: unknown option %s\n", request.option.c_str());
        std::fputs(kUsage, stderr);
        return 1;
    case StartAction::BadPortDir:
        std::fprintf(stderr, "launcher: port directory %s %s\n", request.root_dir.c_str(),
                     request.problem.c_str());
        return 1;
    }
    // Each enumerator has returned above; only a value outside the enum gets here, and it counts
    // as a failure.
    return 1;
}

// A variable set to the empty string counts as not set.
static bool is_set(const char *value) {
    return value && *value;
}

std::string sdl_init_failure_line(const char *error, const char *display,
                                  const char *wayland_display) {
    // Most failures to start are a session that names no display, or the wrong one.
    std::string line = std::string("launcher: SDL_Init failed: ") + (error ? error : "");
    // These flags also guard the appends below: a null pointer must not be added to a std::string,
    // and each branch adds only values found set.
    bool x11 = is_set(display);
    bool wayland = is_set(wayland_display);
    if (x11 && wayland)
        line += std::string(" (DISPLAY=") + display + " and WAYLAND_DISPLAY=" + wayland_display +
                " are set)";
    else if (x11)
        line += std::string(" (DISPLAY=") + display + " is set, WAYLAND_DISPLAY is not)";
    else if (wayland)
        line += std::string(" (WAYLAND_DISPLAY=") + wayland_display + " is set, DISPLAY is not)";
    else
        line += " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return line + "\n";
}

// The order of the tests matters: a chosen driver wins over everything. With DISPLAY=":0" alone
// the answer is "x11"; with both displays set it is null. The result is a literal or null, so
// nobody frees it.
const char *start_video_driver(const char *screenshots, const char *display,
                               const char *wayland_display, const char *video_driver) {
    if (is_set(video_driver))
        return nullptr; // the user's choice stands
    // SDL tries Wayland first, and Wayland's library prints its own complaint
    // when it finds no compositor: an X11 session goes straight to X11.
    if (is_set(display) && !is_set(wayland_display))
        return "x11";
    // Pictures need no screen, so a machine without one still makes them.
    if (screenshots && !is_set(display) && !is_set(wayland_display))
        return "offscreen";
    return nullptr;
}

void prepare_sdl_for_start() {
    // Window managers and compositors name and group the window by these.
    SDL_SetAppMetadata(kAppName, LAUNCHER_VERSION, kAppIdentifier);
    // On null the hint stays untouched, and SDL picks the driver by its own rules.
    if (const char *driver =
            start_video_driver(SDL_getenv("KESLUN_LAUNCHER_SCREENSHOTS"), SDL_getenv("DISPLAY"),
                               SDL_getenv("WAYLAND_DISPLAY"), SDL_getenv("SDL_VIDEO_DRIVER")))
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver);
}
