#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/app.h"

// The signals of a session's end and of a terminal, each answered by the loop.
static constexpr int kWatchedSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A handler has no argument, so this is its one way to reach the loop: the
// write end of the watch's pipe, set before any handler is installed.
static int g_signal_pipe = -1;

static void on_signal(int signal) {
    int saved = errno; // the interrupted code may be about to read it
    auto byte = static_cast<unsigned char>(signal);
    // write() is safe in a handler; SDL_PushEvent, which locks and allocates, is not.
    ssize_t ignored = write(g_signal_pipe, &byte, 1);
    (void)ignored;
    errno = saved;
}

// Hands each signal the handler wrote to the loop as an event, from a thread
// that may call SDL; a zero byte ends it.
static int SDLCALL watch_signals(void *data) {
    auto *watch = static_cast<SignalWatch *>(data);
    for (;;) {
        unsigned char byte = 0;
        ssize_t got = read(watch->read_fd, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == 0)
            return 0;
        SDL_Event event{};
        event.type = watch->event;
        event.user.code = byte;
        SDL_PushEvent(&event);
    }
}

bool start_signal_watch(LauncherState &state) {
    if (state.wake_event == 0)
        state.wake_event = SDL_RegisterEvents(1);
    SignalWatch &watch = state.signal_watch;
    int ends[2];
    if (state.wake_event == 0 || pipe2(ends, O_CLOEXEC) != 0)
        return false;
    watch.read_fd = ends[0];
    watch.write_fd = ends[1];
    watch.event = state.wake_event;
    watch.thread = SDL_CreateThread(watch_signals, "signals", &watch);
    if (!watch.thread) {
        close(ends[0]);
        close(ends[1]);
        watch.read_fd = watch.write_fd = -1;
        return false;
    }
    g_signal_pipe = watch.write_fd;
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kWatchedSignals)
        sigaction(signal, &action, nullptr);
    return true;
}

void stop_signal_watch(LauncherState &state) {
    SignalWatch &watch = state.signal_watch;
    if (!watch.thread)
        return;
    // The launcher is ending anyway; a signal now must not reach an SDL that
    // is shutting down. The pipe stays open, so a handler still running
    // writes to it and to nothing else.
    for (int signal : kWatchedSignals)
        std::signal(signal, SIG_IGN);
    unsigned char stop = 0;
    while (write(watch.write_fd, &stop, 1) < 0 && errno == EINTR) {
    }
    SDL_WaitThread(watch.thread, nullptr);
    watch.thread = nullptr;
}

void answer_signal(LauncherState &state, LoopState &loop, int32_t signal) {
    // A terminal's Ctrl+C is the user asking, like Escape. SIGTERM and SIGHUP
    // are the session ending: no answer would hold it, and a build of ours
    // goes on by itself, followed by whichever launcher starts next.
    if (signal == SIGINT)
        request_quit(state, loop);
    else
        loop.exit_status = 1;
}
