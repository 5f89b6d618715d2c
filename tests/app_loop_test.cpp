// The event loop: dispatch of keys, mouse, gamepad, drops and quits, the
// file-dialog hand-off, gamepad auto-repeat on a virtual gamepad, and the
// waiting rule: what wakes the loop, how long it sleeps, when it draws.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/app.h"
#include "browse/browse.h"
#include "build/build.h"
#include "data/data.h"
#include "menu/menu.h"
#include "render/layout.h"
#include "support/build_fixtures.h"
#include "support/render_probe.h"
#include "support/test_support.h"
#include "support/virtual_pad.h"

namespace {

uint64_t fake_now = 0;
uint64_t fake_clock() {
    return fake_now;
}

// What the loop asked of its wait; the recorder returns at once, as on a timeout.
std::vector<Sint32> waits;
bool SDLCALL record_wait(SDL_Event *, Sint32 ms) {
    waits.push_back(ms);
    return false;
}

// HOME pointed at an empty folder while it lives, so that a disc scan the
// test lets run finds nothing of the machine's own home.
struct EmptyHome {
    TempDir dir;
    bool had = false;
    std::string saved;
    EmptyHome() {
        if (const char *home = std::getenv("HOME")) {
            had = true;
            saved = home;
        }
        setenv("HOME", dir.path.c_str(), 1);
    }
    ~EmptyHome() {
        if (had)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }
    EmptyHome(const EmptyHome &) = delete;
    EmptyHome &operator=(const EmptyHome &) = delete;
};

class LoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok) << SDL_GetError();
        sdl.attach(state);
        state.root_dir = root.path;
        state.discs_scanned = true; // keep the machine's own drives out
        loop.now_ms = fake_clock;
        loop.wait_event = record_wait;
        fake_now = 0;
        waits.clear();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }

    void push(SDL_Event event) {
        event.common.timestamp = SDL_GetTicksNS();
        ASSERT_TRUE(SDL_PushEvent(&event));
    }
    void push_key(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = key;
        e.key.mod = mod;
        e.key.down = true;
        e.key.repeat = repeat;
        e.key.windowID = SDL_GetWindowID(sdl.window);
        push(e);
    }
    void push_click(float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.button = button;
        e.button.down = true;
        e.button.x = x;
        e.button.y = y;
        e.button.windowID = SDL_GetWindowID(sdl.window);
        push(e);
    }
    void push_pad_button(Uint8 button) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.button = button;
        e.gbutton.down = true;
        push(e);
    }
    void iterate() { run_loop_iteration(state, loop); }

    TempDir root;
    HeadlessSdl sdl;
    LauncherState state;
    LoopState loop;
};

// Events of one iteration must see each other's effects.
TEST_F(LoopTest, DownThenReturnActivatesTheRowBelow) {
    state.section = Graphics;
    push_key(SDLK_DOWN);
    push_key(SDLK_RETURN); // steps MSAA, the second row
    iterate();
    EXPECT_EQ(state.selected_row, 1);
    EXPECT_EQ(state.msaa_index, 1);
    EXPECT_EQ(state.resolution_index, 0);
    EXPECT_EQ(loop.exit_status, -1);
}

// Escape ends draining at once, yet the rest of the iteration still runs,
// the last frame's drawing among it.
TEST_F(LoopTest, EscapeStopsDrainingButFinishesTheIteration) {
    iterate(); // the first frame, so the quit's own frame is not it
    state.section = Graphics;
    state.selected_row = 2; // a handled Tab would reset it
    push_key(SDLK_ESCAPE);
    push_key(SDLK_TAB);
    {
        std::lock_guard<std::mutex> hold(state.dialog_lock);
        state.dialog_result = "\n";
    }
    SDL_SetRenderDrawColor(sdl.renderer, 1, 2, 3, 255); // a colour no frame uses
    SDL_RenderClear(sdl.renderer);
    iterate();
    EXPECT_EQ(loop.exit_status, 1);
    EXPECT_EQ(loop.frames_drawn, 2u);
    EXPECT_EQ(state.selected_row, 2) << "the queued Tab must not be handled";
    EXPECT_TRUE(state.browser.open) << "the no-picker answer is still taken";
    Canvas frame = read_canvas(sdl.renderer);
    ASSERT_EQ(frame.w, 640);
    EXPECT_TRUE(near(frame.at(634, 1), {127, 216, 255, 255}, 0)) << "the gradient's top band";
}

TEST_F(LoopTest, QuitRequestsEndWithStatusOneUnlessBuilding) {
    EmptyHome home;
    // A saved disc that exists: the refusal's scan lists it and keeps the status text.
    write_file(root / "saved.iso", "");
    state.settings_fields = {{"iso", json_quote(root / "saved.iso")}};
    struct Case {
        const char *name;
        SDL_Event event;
    };
    SDL_Event close{};
    close.type = SDL_EVENT_QUIT;
    SDL_Event east{};
    east.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    east.gbutton.button = SDL_GAMEPAD_BUTTON_EAST;
    SDL_Event escape{};
    escape.type = SDL_EVENT_KEY_DOWN;
    escape.key.key = SDLK_ESCAPE;
    if (state.wake_event == 0)
        state.wake_event = SDL_RegisterEvents(1);
    SDL_Event ctrl_c{};
    ctrl_c.type = state.wake_event;
    ctrl_c.user.code = SIGINT;
    for (const Case &c : {Case{"window close", close}, Case{"East", east}, Case{"Escape", escape},
                          Case{"Ctrl+C", ctrl_c}}) {
        SCOPED_TRACE(c.name);
        LoopState idle;
        state.build.pid = -1;
        SDL_Event event = c.event;
        handle_event(state, idle, event);
        EXPECT_EQ(idle.exit_status, 1);

        // While a build runs the quit is refused and the user is shown the Build
        // tab, its disc list filled.
        LoopState building;
        state.build.pid = 4242;
        state.section = Audio;
        state.selected_row = 2;
        state.discs_scanned = false;
        state.disc_paths.clear();
        state.own_executable = LAUNCHER_BINARY;
        event = c.event;
        handle_event(state, building, event);
        EXPECT_EQ(building.exit_status, -1);
        EXPECT_TRUE(state.discs_scanned);
        EXPECT_TRUE(wait_for_disc_search(state, 30000));
        EXPECT_EQ(state.disc_paths, std::vector<std::string>{root / "saved.iso"});
        EXPECT_EQ(state.section, Build);
        EXPECT_EQ(state.selected_row, 0);
        EXPECT_EQ(state.status.text, "Setup is still building. Wait for it to finish.");
        EXPECT_EQ(state.status.color, kStatusError);

        // Another launcher's build is not ours to wait for.
        LoopState other;
        state.build.pid = -1;
        state.build.other_running = true;
        event = c.event;
        handle_event(state, other, event);
        state.build.other_running = false;
        EXPECT_EQ(other.exit_status, 1);
    }
    state.build.pid = -1;
}

// Catches a session's end refused like a quit: the desktop's log-out and
// `kill` send SIGTERM, a closed terminal SIGHUP, and the launcher must end
// with 1 whether its build runs or not (the build goes on by itself). The
// signal travels as it does in the launcher: handler, pipe, thread, event.
TEST_F(LoopTest, SessionEndSignalsEndWithStatusOneEvenWhileBuilding) {
    ASSERT_TRUE(start_signal_watch(state));
    for (int signal : {SIGTERM, SIGHUP}) {
        for (int32_t build_pid : {-1, 4242}) {
            SCOPED_TRACE(std::to_string(signal) + (build_pid > 0 ? " building" : " idle"));
            LoopState ended;
            ASSERT_EQ(raise(signal), 0);
            for (int i = 0; i < 100 && ended.exit_status < 0; ++i) {
                SDL_WaitEventTimeout(nullptr, 100); // until the watch thread's event is queued
                state.build.pid = build_pid;        // the poll forgets a child it cannot reap
                run_loop_iteration(state, ended);
            }
            EXPECT_EQ(ended.exit_status, 1);
        }
    }
    state.build.pid = -1;
    stop_signal_watch(state);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        std::signal(signal, SIG_DFL);
}

TEST_F(LoopTest, SectionKeysAndShouldersWrap) {
    struct Case {
        const char *name;
        int32_t from;
        bool key;
        SDL_Keycode keycode;
        SDL_Keymod mod;
        Uint8 button;
        int32_t to;
    };
    const Case cases[] = {
        {"Tab from Help", Help, true, SDLK_TAB, SDL_KMOD_NONE, 0, MainMenu},
        {"Shift+Tab from Main Menu", MainMenu, true, SDLK_TAB, SDL_KMOD_LSHIFT, 0, Help},
        {"right Shift+Tab", Audio, true, SDLK_TAB, SDL_KMOD_RSHIFT, 0, Graphics},
        {"Page Down", Graphics, true, SDLK_PAGEDOWN, SDL_KMOD_NONE, 0, Audio},
        {"Page Up from Main Menu", MainMenu, true, SDLK_PAGEUP, SDL_KMOD_NONE, 0, Help},
        {"right shoulder", Game, false, 0, SDL_KMOD_NONE, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, Help},
        {"left shoulder", Graphics, false, 0, SDL_KMOD_NONE, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
         Build},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state.section = c.from;
        state.selected_row = 1;
        if (c.key)
            push_key(c.keycode, c.mod);
        else
            push_pad_button(c.button);
        iterate();
        EXPECT_EQ(state.section, c.to);
        EXPECT_EQ(state.selected_row, 0);
    }
}

// Keys outside the table, the keypad's Enter among them, do nothing.
TEST_F(LoopTest, UnlistedKeysDoNothing) {
    state.section = Graphics;
    push_key(SDLK_KP_ENTER);
    push_key(SDLK_A);
    iterate();
    EXPECT_EQ(state.resolution_index, 0);
    EXPECT_EQ(state.selected_row, 0);
    EXPECT_EQ(loop.exit_status, -1);
}

// A selection past the end of a shorter list acts on its last row.
TEST_F(LoopTest, ReturnPastTheEndActivatesTheLastRow) {
    state.section = Graphics; // Resolution, MSAA, Fog, Play
    state.selected_row = 7;
    push_key(SDLK_SPACE);
    iterate();
    // Play without a finished build sends the user to Build.
    EXPECT_EQ(state.section, Build);
    EXPECT_EQ(loop.exit_status, -1);
}

TEST_F(LoopTest, MouseClickDirectionFollowsTheRowHalf) {
    // The Resolution row spans x 272..612; its middle is 442.
    struct Case {
        float x;
        Uint8 button;
        int32_t expected_index;
    };
    const Case cases[] = {
        {300.0f, SDL_BUTTON_LEFT, 4},  // left half steps back from 480p to 2160p
        {442.0f, SDL_BUTTON_LEFT, 1},  // the middle counts as the right half
        {441.5f, SDL_BUTTON_RIGHT, 4}, // any button activates
        {600.0f, SDL_BUTTON_MIDDLE, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        state.section = Graphics;
        state.selected_row = 3;
        state.resolution_index = 0;
        push_click(c.x, 120.0f, c.button);
        iterate();
        EXPECT_EQ(state.selected_row, 0);
        EXPECT_EQ(state.resolution_index, c.expected_index);
    }
}

TEST_F(LoopTest, MouseOnTabsAndMisses) {
    state.section = Graphics;
    state.selected_row = 2;
    push_click(100.0f, 162.0f); // the gap between two tabs
    iterate();
    EXPECT_EQ(state.section, Graphics);
    EXPECT_EQ(state.selected_row, 2);

    push_click(100.0f, 310.0f); // the Help tab
    iterate();
    EXPECT_EQ(state.section, Help);
    EXPECT_EQ(state.selected_row, 0);
}

TEST_F(LoopTest, MouseMotionSelectsRowsOnly) {
    state.section = Graphics;
    SDL_Event move{};
    move.type = SDL_EVENT_MOUSE_MOTION;
    move.motion.windowID = SDL_GetWindowID(sdl.window);
    move.motion.x = 300.0f;
    move.motion.y = 170.0f; // Fog
    push(move);
    iterate();
    EXPECT_EQ(state.selected_row, 2);
    EXPECT_EQ(state.fog, 0) << "motion must not activate";

    move.motion.x = 100.0f;
    move.motion.y = 140.0f; // a tab: selection stays, section stays
    push(move);
    iterate();
    EXPECT_EQ(state.selected_row, 2);
    EXPECT_EQ(state.section, Graphics);
}

TEST_F(LoopTest, StartActivatesPlayFromAnyRow) {
    state.section = Graphics;
    state.selected_row = 1;
    push_pad_button(SDL_GAMEPAD_BUTTON_START);
    iterate();
    // No finished build: Play sends the user to Build instead of stepping MSAA.
    EXPECT_EQ(state.msaa_index, 0);
    EXPECT_EQ(state.section, Build);
    EXPECT_EQ(state.selected_row, 0);
}

TEST_F(LoopTest, SouthActivatesTheCurrentRow) {
    state.section = Graphics;
    state.selected_row = 2;
    push_pad_button(SDL_GAMEPAD_BUTTON_SOUTH);
    iterate();
    EXPECT_EQ(state.fog, 1);
}

TEST_F(LoopTest, DroppedFiles) {
    state.disc_paths = {"/d/a.iso", "/d/b.iso"};
    state.selected_disc = 0;
    auto drop = [&](const char *name) {
        SDL_Event e{};
        e.type = SDL_EVENT_DROP_FILE;
        e.drop.data = name;
        handle_event(state, loop, e);
    };

    drop("/d/b.iso"); // already listed: selected, not added again
    EXPECT_EQ(state.disc_paths, (std::vector<std::string>{"/d/a.iso", "/d/b.iso"}));
    EXPECT_EQ(state.selected_disc, 1);
    EXPECT_EQ(state.section, Build);

    state.section = Audio;
    state.status.text = "something else";
    state.status.color = kStatusError;
    drop("/new/c.iso"); // new: goes to the top and is selected
    EXPECT_EQ(state.disc_paths.front(), "/new/c.iso");
    EXPECT_EQ(state.selected_disc, 0);
    EXPECT_EQ(state.section, Build);
    EXPECT_EQ(state.status.text, "Pick your ISO, then build once.");
    EXPECT_EQ(state.status.color, kStatusNeutral);

    drop(nullptr); // no file name
    state.build.pid = 4242;
    drop("/while/building.iso");
    state.build.pid = -1;
    state.build.other_running = true;
    drop("/while/another/builds.iso");
    state.build.other_running = false;
    EXPECT_EQ(state.disc_paths.size(), 3u);
}

// A pick before the disc scan runs the scan first, so that the scan's list
// does not replace the picked file afterwards.
TEST_F(LoopTest, PickBeforeTheDiscScanSurvivesTheScan) {
    EmptyHome home;
    const char *picked[] = {"/new/c.iso", nullptr};
    const struct {
        const char *name;
        bool dropped; // else chosen in the file dialog
    } cases[] = {{"dropped", true}, {"dialog", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        state.discs_scanned = false;
        state.disc_paths.clear();
        state.selected_disc = 3;
        if (c.dropped) {
            SDL_Event e{};
            e.type = SDL_EVENT_DROP_FILE;
            e.drop.data = picked[0];
            handle_event(state, loop, e);
        } else {
            on_file_dialog_done(&state, picked, 0);
            take_dialog_result(state);
        }
        EXPECT_TRUE(state.discs_scanned);
        EXPECT_EQ(state.disc_paths.empty() ? "(none)" : state.disc_paths.front(), "/new/c.iso");
        EXPECT_EQ(state.selected_disc, 0);
        EXPECT_EQ(state.status.text, "Pick your ISO, then build once.");
    }
}

// A child of this process for the polls to see: `program` run with no output.
struct Child {
    pid_t pid = -1;
    explicit Child(const char *program, const char *arg = nullptr, const char *arg2 = nullptr) {
        char *argv[] = {const_cast<char *>(program), const_cast<char *>(arg),
                        const_cast<char *>(arg2), nullptr};
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    // Until it has ended, left unreaped for the loop's poll.
    void wait_ended() const {
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    }
    ~Child() {
        if (pid > 0 && kill(pid, SIGKILL) == 0)
            waitpid(pid, nullptr, 0);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
};

TEST(LoopWait, DeadlinesTheLoopSleepsTo) {
    const struct {
        const char *name;
        uint64_t frames_drawn;
        int32_t row_step, value_step;
        uint64_t repeat_at, now;
        int32_t build_pid, update_pid;
        int32_t want;
    } cases[] = {
        {"first frame", 0, 0, 0, 0, 0, -1, -1, 0},
        {"first frame during a build", 0, 0, 0, 0, 0, 77, -1, 0},
        {"nothing pending: until an event or the idle look", 1, 0, 0, 0, 5000, -1, -1, kIdlePollMs},
        {"held down: its next repeat", 1, 1, 0, 1350, 1100, -1, -1, 250},
        {"held left: its next repeat", 1, 0, -1, 500, 480, -1, -1, 20},
        {"held, repeat overdue", 1, -1, 0, 1350, 1400, -1, -1, 0},
        {"build child", 1, 0, 0, 0, 5000, 77, -1, kBackgroundPollMs},
        {"release check", 1, 0, 0, 0, 5000, -1, 78, kBackgroundPollMs},
        {"repeat before the poll", 1, 1, 0, 1120, 1100, 77, -1, 20},
        {"poll before the repeat", 1, 1, 0, 1350, 1100, -1, 78, kBackgroundPollMs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LauncherState state;
        state.build.pid = c.build_pid;
        state.update.pid = c.update_pid;
        LoopState loop;
        loop.frames_drawn = c.frames_drawn;
        if (c.row_step != 0)
            loop.held = {Action::MoveSelection, c.row_step};
        else if (c.value_step != 0)
            loop.held = {Action::StepValue, c.value_step};
        loop.repeat_at = c.repeat_at;
        EXPECT_EQ(loop_wait_ms(state, loop, c.now), c.want);
    }
    EXPECT_LE(kBackgroundPollMs, 50) << "the log must look live";

    // With a pad open, its next read: a held direction's repeat may come first.
    const struct {
        const char *name;
        uint64_t read_at, repeat_at, now;
        int32_t want;
    } pads[] = {
        {"just read", 5000, 0, 5000, kPadReadMs},
        {"read 10 ms ago", 4990, 0, 5000, kPadReadMs - 10},
        {"read overdue", 4900, 0, 5000, 0},
        {"a repeat sooner", 1090, 1110, 1100, 10},
    };
    for (const auto &c : pads) {
        SCOPED_TRACE(c.name);
        LauncherState state;
        LoopState loop;
        loop.frames_drawn = 1;
        loop.pads_open = 1;
        loop.pads_read_at = c.read_at;
        loop.held = {Action::MoveSelection, c.repeat_at ? 1 : 0};
        loop.repeat_at = c.repeat_at;
        EXPECT_EQ(loop_wait_ms(state, loop, c.now), c.want);
    }

    // Another launcher's build is followed as closely as our own.
    LauncherState state;
    state.build.other_running = true;
    LoopState loop;
    loop.frames_drawn = 1;
    EXPECT_EQ(loop_wait_ms(state, loop, 5000), kBackgroundPollMs);

    // The disc search until its answer is in and its child reaped.
    LauncherState answer_due, child_unreaped;
    answer_due.disc_search.fd = 99; // its pipe, open
    child_unreaped.disc_search.pid = 4242;
    EXPECT_EQ(loop_wait_ms(answer_due, loop, 5000), kBackgroundPollMs);
    EXPECT_EQ(loop_wait_ms(child_unreaped, loop, 5000), kBackgroundPollMs);

    // And the build check likewise, so its answer shows soon after it comes.
    LauncherState check_due, check_unreaped;
    check_due.build_check.fd = 99;
    check_unreaped.build_check.pid = 4242;
    EXPECT_EQ(loop_wait_ms(check_due, loop, 5000), kBackgroundPollMs);
    EXPECT_EQ(loop_wait_ms(check_unreaped, loop, 5000), kBackgroundPollMs);
}

// After the first frame, an iteration draws exactly when one of its steps
// changed something, and sleeps to the deadline of loop_wait_ms first.
TEST_F(LoopTest, DrawsOnceWhenSomethingChangedAndNothingOtherwise) {
    iterate();
    ASSERT_EQ(loop.frames_drawn, 1u) << "the first frame is drawn without any input";
    ASSERT_EQ(waits, std::vector<Sint32>{}) << "nor waited for";
    Uint32 window = SDL_GetWindowID(sdl.window);
    auto window_event = [&](SDL_EventType type) {
        SDL_Event e{};
        e.type = type;
        e.window.windowID = window;
        e.window.data1 = 800;
        e.window.data2 = 500;
        push(e);
    };
    auto log_path = root / "private/launcher-build.log";
    write_file(log_path, "");
    Child quiet("sleep", "30");
    Child ended("true");
    ASSERT_GT(quiet.pid, 0);
    ASSERT_GT(ended.pid, 0);
    ended.wait_ended();
    int search_pipe[2];
    ASSERT_EQ(pipe(search_pipe), 0);
    ASSERT_EQ(fcntl(search_pipe[0], F_SETFL, O_NONBLOCK), 0);

    const struct {
        const char *name;
        std::function<void()> setup;
        uint64_t drawn;
        Sint32 slept_to;
    } cases[] = {
        {"nothing", [] {}, 0, kIdlePollMs},
        {"a key", [&] { push_key(SDLK_DOWN); }, 1, kIdlePollMs},
        {"a key that does nothing", [&] { push_key(SDLK_A); }, 1, kIdlePollMs},
        {"window exposed", [&] { window_event(SDL_EVENT_WINDOW_EXPOSED); }, 1, kIdlePollMs},
        {"window resized", [&] { window_event(SDL_EVENT_WINDOW_RESIZED); }, 1, kIdlePollMs},
        {"focus gained", [&] { window_event(SDL_EVENT_WINDOW_FOCUS_GAINED); }, 1, kIdlePollMs},
        {"a dropped file",
         [&] {
             SDL_Event e{};
             e.type = SDL_EVENT_DROP_FILE;
             e.drop.data = "/d/x.iso";
             push(e);
         },
         1, kIdlePollMs},
        {"stick motion alone",
         [&] {
             SDL_Event e{};
             e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
             e.gaxis.value = 123;
             push(e);
         },
         0, kIdlePollMs},
        {"a dialog answer without its event",
         [&] {
             std::lock_guard<std::mutex> hold(state.dialog_lock);
             state.dialog_result = "/picked/y.iso";
         },
         1, kIdlePollMs},
        {"a build child writing nothing", [&] { state.build.pid = quiet.pid; }, 0,
         kBackgroundPollMs},
        {"the build log grows", [&] { write_file(log_path, "step 1\n"); }, 1, kBackgroundPollMs},
        {"the log grows by a part line", [&] { write_file(log_path, "step 1\nst"); }, 1,
         kBackgroundPollMs},
        {"the build still quiet", [] {}, 0, kBackgroundPollMs},
        {"the release check ends",
         [&] {
             state.build.pid = -1;
             state.update.pid = ended.pid;
         },
         1, kBackgroundPollMs},
        {"a disc search writing nothing", [&] { state.disc_search.fd = search_pipe[0]; }, 0,
         kBackgroundPollMs},
        {"the search answers",
         [&] {
             ASSERT_EQ(write(search_pipe[1], "f/found.iso", 12), 12);
             close(search_pipe[1]);
         },
         1, kBackgroundPollMs},
        {"nothing again", [] {}, 0, kIdlePollMs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_now += 200; // past the log's turn, short of the build clock's next second
        c.setup();
        uint64_t before = loop.frames_drawn;
        waits.clear();
        iterate();
        EXPECT_EQ(loop.frames_drawn - before, c.drawn);
        EXPECT_EQ(waits, std::vector<Sint32>{c.slept_to});
    }
    EXPECT_EQ(state.build.log.lines, std::deque<std::string>{"step 1"});
    EXPECT_EQ(state.update.pid, -1);
    ended.pid = -1; // reaped by the poll
    EXPECT_EQ(state.disc_paths,
              (std::vector<std::string>{"/picked/y.iso", "/d/x.iso", "/found.iso"}));
}

// Catches a finished build that appears while the launcher sits idle (the
// script run by hand, or a build copied in) and shows only once some input
// comes: each idle wake looks again and draws what it found, an idle wake
// that finds nothing new draws nothing, and an event that leads to the Main
// Menu looks at once.
TEST_F(LoopTest, IdleLauncherShowsAFinishedBuildThatAppears) {
    constexpr SDL_Color kMint = {154, 245, 200, 255};
    constexpr SDL_Color kAmber = {255, 210, 122, 255};
    const ExpectedText ready = {"Ready to play", 272, 112, 2, kMint};
    const ExpectedText build_first = {"Build the game first", 272, 112, 2, kAmber};
    auto marker = root / "private/active-build.json";
    make_dirs(root / "private");
    const struct {
        const char *name;
        std::function<void()> setup;
        uint64_t now;
        uint64_t drawn;
        const ExpectedText *shown; // on the frame drawn, if one was
    } steps[] = {
        {"the first frame", [] {}, 0, 1, &build_first},
        {"a build copied in, before the next look", [&] { write_file(marker, "{}"); }, 500, 0,
         nullptr},
        {"the idle wake looks", [] {}, 1000, 1, &ready},
        {"the next look finds the same", [] {}, 2000, 0, nullptr},
        {"the build removed", [&] { std::remove(marker.c_str()); }, 3000, 1, &build_first},
        {"to Help, a build copied in meanwhile",
         [&] {
             push_key(SDLK_TAB, SDL_KMOD_SHIFT);
             write_file(marker, "{}");
         },
         3100, 1, nullptr},
        {"back to the Main Menu before the next look", [&] { push_key(SDLK_TAB); }, 3200, 1,
         &ready},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.setup();
        fake_now = step.now;
        uint64_t before = loop.frames_drawn;
        waits.clear();
        iterate();
        ASSERT_EQ(loop.frames_drawn - before, step.drawn);
        if (step.shown) {
            Canvas frame = read_canvas(sdl.renderer);
            EXPECT_EQ(text_faults(state, frame, *step.shown), 0);
        }
        if (step.now > 0) {
            EXPECT_EQ(waits, std::vector<Sint32>{kIdlePollMs}) << "asleep until the next look";
        }
    }
}

// Catches an answer of the check's child that is taken in but not drawn: the
// frame drawn while the child runs shows no build, the iteration that takes
// the answer in draws once more, and the loop polls closely only meanwhile.
TEST_F(LoopTest, TheCheckChildsAnswerIsDrawnWhenItComes) {
    write_file(root / "private/active-build.json", "{}");
    state.own_executable = LAUNCHER_BINARY;
    iterate();
    ASSERT_EQ(loop.frames_drawn, 1u);
    ASSERT_TRUE(answer_child_running(state.build_check));
    EXPECT_FALSE(state.build_check.present) << "no answer yet counts as no build";
    for (int i = 0; i < 2000 && answer_child_running(state.build_check); ++i) {
        waits.clear();
        iterate();
        EXPECT_EQ(waits, std::vector<Sint32>{kBackgroundPollMs});
        SDL_Delay(2);
    }
    ASSERT_FALSE(answer_child_running(state.build_check))
        << "the child was neither heard nor reaped";
    EXPECT_TRUE(state.build_check.present);
    EXPECT_EQ(loop.frames_drawn, 2u);
    Canvas frame = read_canvas(sdl.renderer);
    EXPECT_EQ(text_faults(state, frame, {"Ready to play", 272, 112, 2, {154, 245, 200, 255}}), 0);
    waits.clear();
    iterate();
    EXPECT_EQ(waits, std::vector<Sint32>{kIdlePollMs});
}

// The first line the Build section's log panel shows, and whether it is held back.
struct Shown {
    size_t first;
    bool scrolled;
    bool operator==(const Shown &) const = default;
};
Shown shown(const LauncherState &state) {
    LogWindow window = log_window(state);
    return {window.first, window.scrolled};
}

// Catches a wheel that scrolls outside the panel or the wrong way (also when the system flips
// it), fractions of a notch lost, keys that miss an end, and keys that act in other sections.
TEST_F(LoopTest, LogPanelScrollsWithTheWheelAndKeys) {
    for (int i = 1; i <= 30; ++i)
        state.build.log.lines.push_back("l" + std::to_string(i));
    state.build.log.lines_added = 30;
    state.section = Build;
    auto wheel = [&](float x, float y, float amount,
                     SDL_MouseWheelDirection direction = SDL_MOUSEWHEEL_NORMAL) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_WHEEL;
        e.wheel.windowID = SDL_GetWindowID(sdl.window);
        e.wheel.mouse_x = x;
        e.wheel.mouse_y = y;
        e.wheel.y = amount;
        e.wheel.direction = direction;
        push(e);
    };
    const struct {
        const char *what;
        std::function<void()> input;
        Shown want;
    } steps[] = {
        {"a notch away from the user over the panel", [&] { wheel(400, 250, 1); }, {18, true}},
        {"a notch above the panel", [&] { wheel(400, 190, 1); }, {18, true}},
        {"a notch right of it", [&] { wheel(615, 250, 1); }, {18, true}},
        {"a notch towards the user", [&] { wheel(276, 300, -1); }, {21, false}},
        {"a flipped wheel", [&] { wheel(400, 250, -1, SDL_MOUSEWHEEL_FLIPPED); }, {18, true}},
        {"two half notches",
         [&] {
             wheel(400, 250, 0.5f);
             wheel(400, 250, 0.5f);
         },
         {15, true}},
        {"[", [&] { push_key(SDLK_LEFTBRACKET); }, {14, true}},
        {"]", [&] { push_key(SDLK_RIGHTBRACKET); }, {15, true}},
        {"Home", [&] { push_key(SDLK_HOME); }, {0, true}},
        {"End", [&] { push_key(SDLK_END); }, {21, false}},
        {"Home in another section",
         [&] {
             state.section = Audio;
             push_key(SDLK_HOME);
             wheel(400, 250, 1);
         },
         {21, false}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        s.input();
        iterate();
        EXPECT_EQ(shown(state), s.want);
    }
    EXPECT_EQ(state.section, Audio) << "a log key must not move between sections";
}

// L and the North button open the log in the Build section while one exists; with no URL
// handler on PATH, SDL's failure shows as the status. Catches the keys acting with no log, in
// another section, or a failure that goes unreported.
TEST_F(LoopTest, LKeyAndNorthOpenTheLogOrSayWhereItIs) {
    TempDir no_handler;
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", no_handler.path.c_str(), 1);
    const char *yourself = "Open private/launcher-build.log yourself.";
    const std::string pick = status_line(Status::PickImage).text;
    const struct {
        const char *what;
        bool log;
        int32_t section;
        bool north; // else the L key
        const char *status;
    } cases[] = {
        {"L, no log", false, Build, false, pick.c_str()},
        {"North, no log", false, Build, true, pick.c_str()},
        {"L with a log", true, Build, false, yourself},
        {"North with a log", true, Build, true, yourself},
        {"L in the Main Menu", true, MainMenu, false, pick.c_str()},
        {"North in Audio", true, Audio, true, pick.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(root / "private/launcher-build.log");
        if (c.log)
            write_file(root / "private/launcher-build.log", "step 1\n");
        state.section = c.section;
        state.status.text = pick;
        iterate(); // the poll that finds the log, as the footer then shows
        if (c.north)
            push_pad_button(SDL_GAMEPAD_BUTTON_NORTH);
        else
            push_key(SDLK_L);
        iterate();
        EXPECT_EQ(state.status.text, c.status);
        EXPECT_EQ(state.section, c.section);
    }
    setenv("PATH", saved_path.c_str(), 1);
}

// A running build's time changes the picture once a second on the loop's clock, not more,
// and the wait wakes for it. Catches ticks drawn late by a poll interval, a frame for every
// poll, and the time or its quiet part away from their places on the y 178 line.
TEST_F(LoopTest, BuildTimeDrawsOnceASecondAtItsPlace) {
    write_file(root / "private/launcher-build.log", "");
    Child quiet("sleep", "30");
    ASSERT_GT(quiet.pid, 0);
    state.build.pid = quiet.pid;
    state.section = Build;
    fake_now = 10000;
    iterate(); // the first frame; the clock starts with this poll
    const struct {
        uint64_t now;
        Sint32 slept_to;
        uint64_t drawn;
    } steps[] = {
        {10400, kBackgroundPollMs, 0}, {10980, 20, 0}, {11000, kBackgroundPollMs, 1},
        {11010, kBackgroundPollMs, 0}, {11999, 1, 0},  {12000, kBackgroundPollMs, 1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.now);
        fake_now = s.now;
        uint64_t before = loop.frames_drawn;
        waits.clear();
        iterate();
        EXPECT_EQ(waits, std::vector<Sint32>{s.slept_to});
        EXPECT_EQ(loop.frames_drawn - before, s.drawn);
    }
    fake_now = 81000; // 71 s without a byte of log
    iterate();
    Canvas frame = read_canvas(sdl.renderer);
    EXPECT_EQ(text_faults(state, frame, {"1:11", 476, 178, 1, {217, 246, 247, 255}}), 0);
    EXPECT_EQ(text_faults(state, frame, {", quiet 1:11", 508, 178, 1, {255, 210, 122, 255}}), 0);
    state.build.pid = -1;
}

// A motion draws only when it moves the highlight: within the highlighted row, onto
// nothing or onto a tab the picture stays as it is.
TEST_F(LoopTest, HoverDrawsOnlyWhenTheHighlightMoves) {
    state.section = Graphics;
    iterate();
    std::vector<MenuRow> rows = build_menu_rows(state, Graphics);
    ASSERT_GE(rows.size(), 2u);
    const MenuRow &first = rows[0], &second = rows[1];
    ASSERT_EQ(hit_test_menu(state, 240, 20), MenuHit{}) << "the fixture's empty spot";
    const struct {
        const char *name;
        float x, y;
        uint64_t drawn;
        int32_t selected;
    } cases[] = {
        {"within the highlighted row", first.x + 5, first.y + 5, 0, 0},
        {"elsewhere in it", first.x + first.w - 5, first.y + first.h - 5, 0, 0},
        {"into another row", second.x + 5, second.y + 5, 1, 1},
        {"within that one", second.x + second.w / 2, second.y + second.h / 2, 0, 1},
        {"onto nothing", 240, 20, 0, 1},
        {"onto a tab", 100, 140, 0, 1},
        {"back into the first row", first.x + 5, first.y + 5, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Event move{};
        move.type = SDL_EVENT_MOUSE_MOTION;
        move.motion.windowID = SDL_GetWindowID(sdl.window);
        move.motion.x = c.x;
        move.motion.y = c.y;
        EXPECT_EQ(motion_changes_nothing(state, c.x, c.y), c.drawn == 0);
        push(move);
        uint64_t before = loop.frames_drawn;
        iterate();
        EXPECT_EQ(loop.frames_drawn - before, c.drawn);
        EXPECT_EQ(state.selected_row, c.selected);
    }
    // The launcher's filter keeps the motions that change nothing out of the queue, at the
    // window's own coordinates, and lets the others through; the frames are the same.
    state.selected_row = 0;
    iterate();
    filter_idle_motion(&state);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("filtered: ") + c.name);
        SDL_Event move{};
        move.type = SDL_EVENT_MOUSE_MOTION;
        move.motion.windowID = SDL_GetWindowID(sdl.window);
        move.motion.x = c.x;
        move.motion.y = c.y;
        move.common.timestamp = SDL_GetTicksNS();
        EXPECT_EQ(SDL_PushEvent(&move), c.drawn == 1);
        uint64_t before = loop.frames_drawn;
        iterate();
        EXPECT_EQ(loop.frames_drawn - before, c.drawn);
        EXPECT_EQ(state.selected_row, c.selected);
    }
    filter_idle_motion(nullptr);
}

// New log text waits for the log's turn, kLogFrameMs after the last frame, and the
// loop sleeps no longer than that; any other change draws at once and shows it too.
TEST_F(LoopTest, LogOutputRedrawsAtMostTenTimesASecond) {
    auto log_path = root / "private/launcher-build.log";
    write_file(log_path, "");
    Child quiet("sleep", "30");
    ASSERT_GT(quiet.pid, 0);
    state.build.pid = quiet.pid;
    iterate(); // the first frame, at 0
    std::string log;
    const struct {
        const char *name;
        uint64_t now;
        const char *line; // appended to the log, or null
        bool key;
        uint64_t drawn;
        Sint32 slept_to; // by the wait before this iteration; 0: none
    } cases[] = {
        {"a line long after the last frame", 1000, "one\n", false, 1, kBackgroundPollMs},
        {"a line 30 ms later", 1030, "two\n", false, 0, kBackgroundPollMs},
        {"nothing new before its turn", 1080, nullptr, false, 0, 20},
        {"its turn, nothing new", 1100, nullptr, false, 1, 0},
        {"a line", 1150, "three\n", false, 0, kBackgroundPollMs},
        {"a key before the turn", 1160, nullptr, true, 1, 40},
        {"nothing unshown", 1200, nullptr, false, 0, kBackgroundPollMs},
        {"a line 10 ms before its turn", 1250, "four\n", false, 0, kBackgroundPollMs},
        {"still before", 1255, nullptr, false, 0, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake_now = c.now;
        if (c.line)
            write_file(log_path, log += c.line);
        if (c.key)
            push_key(SDLK_A);
        uint64_t before = loop.frames_drawn;
        waits.clear();
        iterate();
        EXPECT_EQ(loop.frames_drawn - before, c.drawn);
        EXPECT_EQ(waits, c.slept_to ? std::vector<Sint32>{c.slept_to} : std::vector<Sint32>{});
    }
    EXPECT_EQ(state.build.log.lines, (std::deque<std::string>{"one", "two", "three", "four"}));
}

// Catches a cancel armed and fired by a held key's repeats, an armed cancel
// that other input leaves armed (so a later press stops the build unasked),
// motion taken for input, a disarm that does not run on the loop's clock or
// is never drawn, and a wait that sleeps past it.
// A changed option and a quit request: the first asks, a second within five seconds quits;
// any other press, or five seconds, take the question back; saved or loaded values and the
// chosen image do not count; Ctrl+C keeps its own rule.
TEST_F(LoopTest, QuitWithUnsavedChangesAsksOnce) {
    SDL_Event close{};
    close.type = SDL_EVENT_QUIT;
    if (state.wake_event == 0)
        state.wake_event = SDL_RegisterEvents(1);
    SDL_Event ctrl_c{};
    ctrl_c.type = state.wake_event;
    ctrl_c.user.code = SIGINT;
    iterate(); // the first frame
    const struct {
        const char *name;
        std::function<void()> quit;
    } quits[] = {
        {"Escape", [&] { push_key(SDLK_ESCAPE); }},
        {"East", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_EAST); }},
        {"window close", [&] { push(close); }},
    };
    for (const auto &c : quits) {
        SCOPED_TRACE(c.name);
        LoopState fresh;
        fresh.now_ms = fake_clock;
        fresh.wait_event = record_wait;
        fresh.frames_drawn = 1;
        state.fog = state.saved_settings[2] == 0 ? 1 : 0;
        c.quit();
        run_loop_iteration(state, fresh);
        EXPECT_EQ(fresh.exit_status, -1);
        EXPECT_NE(state.quit_asked_until_ms, 0u);
        fake_now += kPressRestMs; // the second request, once the question can be read
        c.quit();
        run_loop_iteration(state, fresh);
        EXPECT_EQ(fresh.exit_status, 1);
        state.quit_asked_until_ms = 0;
    }

    // Another press takes it back, and so do five seconds; the loop wakes for them.
    fake_now = 1000;
    push_key(SDLK_ESCAPE);
    iterate();
    ASSERT_EQ(state.quit_asked_until_ms, 6000u);
    fake_now += kConfirmAfterMs; // a press sooner would neither answer nor take it back
    push_key(SDLK_DOWN);
    iterate();
    EXPECT_EQ(state.quit_asked_until_ms, 0u);
    push_key(SDLK_ESCAPE);
    iterate();
    ASSERT_NE(state.quit_asked_until_ms, 0u);
    EXPECT_EQ(loop_wait_ms(state, loop, 5900), 500);
    fake_now = 6400; // five seconds after it was asked
    iterate();
    EXPECT_EQ(state.quit_asked_until_ms, 0u);
    EXPECT_EQ(loop.exit_status, -1);

    // Ctrl+C quits at once, as it always has.
    LoopState interrupted;
    SDL_Event event = ctrl_c;
    handle_event(state, interrupted, event);
    EXPECT_EQ(interrupted.exit_status, 1);

    // Once saved (or loaded), or with only the image changed, quitting is at once.
    ASSERT_TRUE(save_launcher_settings(state));
    state.disc_paths = {"/other.iso"};
    LoopState saved;
    event = close;
    handle_event(state, saved, event);
    EXPECT_EQ(saved.exit_status, 1);
    state.fog = state.fog ? 0 : 1;
    load_launcher_settings(state);
    LoopState loaded;
    event = close;
    handle_event(state, loaded, event);
    EXPECT_EQ(loaded.exit_status, 1);
}

TEST_F(LoopTest, CancelBuildIsArmedByOnePressAndDisarmedByAnyOther) {
    // Stands in for our build's supervisor, which takes a cancel's request (SIGUSR1) in.
    Child build("sh", "-c", "trap '' USR1; exec sleep 30");
    ASSERT_GT(build.pid, 0);
    state.build.pid = build.pid;
    state.disc_paths = {"/a.iso"};
    auto on_cancel = [&] {
        state.section = Build;
        state.selected_row = 2;
        state.status.text = "Building... this can take a while.";
        state.status.color = kStatusNeutral;
    };
    auto push_return = [&](bool repeat) { push_key(SDLK_RETURN, SDL_KMOD_NONE, repeat); };
    iterate(); // the first frame
    const struct {
        const char *name;
        std::function<void()> input;
        const char *status;
    } disarming[] = {
        {"a key that does nothing", [&] { push_key(SDLK_A); },
         "Building... this can take a while."},
        {"a click elsewhere", [&] { push_click(600, 380); }, "Building... this can take a while."},
        {"a gamepad button", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_NORTH); },
         "Building... this can take a while."},
        {"a refused quit, whose report stays", [&] { push_key(SDLK_ESCAPE); },
         "Setup is still building. Wait for it to finish."},
    };
    for (const auto &c : disarming) {
        SCOPED_TRACE(c.name);
        on_cancel();
        fake_now += 1000;
        push_return(false);
        iterate();
        ASSERT_EQ(state.build.cancel.stage, CancelStage::Armed);
        EXPECT_EQ(state.status.text, "Press Cancel build again to stop.");
        fake_now += kConfirmAfterMs; // a press sooner neither confirms nor disarms
        c.input();
        iterate();
        EXPECT_EQ(state.build.cancel.stage, CancelStage::None);
        EXPECT_EQ(state.status.text, c.status);
        EXPECT_EQ(loop.exit_status, -1);
    }

    // Repeats of the held key and motion over the button leave it armed, for its five seconds.
    on_cancel();
    fake_now = 10000;
    push_return(false);
    iterate();
    push_return(true);
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = 457;
    motion.motion.y = 149;
    push(motion);
    iterate();
    EXPECT_EQ(state.build.cancel.stage, CancelStage::Armed)
        << "a repeat or motion moved the cancel on";
    EXPECT_EQ(loop_wait_ms(state, loop, 14980), 20) << "the loop would sleep past the disarm";
    fake_now = 15000;
    uint64_t drawn = loop.frames_drawn;
    iterate();
    EXPECT_EQ(state.build.cancel.stage, CancelStage::None);
    EXPECT_EQ(state.status.text, "Building... this can take a while.");
    EXPECT_EQ(loop.frames_drawn, drawn + 1) << "the disarm was not drawn";

    // A press, then a click on the button within its time: stopping.
    push_return(false);
    iterate();
    fake_now = 19999;
    push_click(kBuildGameButton.x + kBuildGameButton.w / 2,
               kBuildGameButton.y + kBuildGameButton.h / 2);
    iterate();
    EXPECT_EQ(state.build.cancel.stage, CancelStage::Stopping);
    EXPECT_EQ(state.status.text, "Stopping the build...");
    state.build.pid = -1;
}

// Catches quick presses that chain: a run of presses on Cancel build arming
// and firing it, a second control confirming 90 ms after the first, Play's
// jump to Build followed by steps of the disc, while presses that change
// nothing about their control (a flag flipped) stay quick.
TEST_F(LoopTest, QuickPressesOfOneControlDoNotChain) {
    // Stands in for our build's supervisor, which takes a cancel's request (SIGUSR1) in.
    Child build("sh", "-c", "trap '' USR1; exec sleep 30");
    ASSERT_GT(build.pid, 0);
    state.disc_paths = {"/a.iso", "/b.iso", "/c.iso"};
    iterate();
    auto press_every = [&](uint64_t from, int count, uint64_t gap, auto press) {
        for (int i = 0; i < count; ++i) {
            fake_now = from + static_cast<uint64_t>(i) * gap;
            press();
            iterate();
        }
    };
    auto pad_south = [&] { push_pad_button(SDL_GAMEPAD_BUTTON_SOUTH); };
    auto key_return = [&] { push_key(SDLK_RETURN); };
    auto click_cancel = [&] { push_click(457, 149); };

    const struct {
        const char *name;
        std::function<void()> press;
    } controls[] = {{"pad", pad_south}, {"keys", key_return}, {"mouse", click_cancel}};
    uint64_t t = 1000;
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        state.build.pid = build.pid;
        state.section = Build;
        state.selected_row = 2; // Cancel build
        press_every(t, 20, 80, c.press);
        EXPECT_EQ(state.build.cancel.stage, CancelStage::Armed) << "a quick run is one press";
        fake_now += kPressRestMs; // rested: the next press is a press again
        c.press();
        iterate();
        EXPECT_EQ(state.build.cancel.stage, CancelStage::Stopping);
        state.build.cancel = {};
        t = fake_now + 10000;
    }

    // Another control 90 ms after the arming press neither confirms nor disarms; at 400 ms
    // it confirms.
    press_every(t, 1, 0, pad_south);
    press_every(t + 90, 1, 0, key_return);
    EXPECT_EQ(state.build.cancel.stage, CancelStage::Armed);
    press_every(t + 90 + 80, 1, 0, [&] { push_key(SDLK_A); });
    EXPECT_EQ(state.build.cancel.stage, CancelStage::Armed) << "disarmed too soon";
    press_every(t + kConfirmAfterMs, 1, 0, key_return);
    EXPECT_EQ(state.build.cancel.stage, CancelStage::Stopping);
    state.build.pid = -1;
    state.build.cancel = {};

    // Play with no build leads to Build's disc row: the following quick presses step nothing.
    t = fake_now + 10000;
    state.section = MainMenu;
    state.selected_row = 0;
    state.selected_disc = 0;
    press_every(t, 6, 80, pad_south);
    EXPECT_EQ(state.section, Build);
    EXPECT_EQ(state.selected_disc, 0);
    fake_now += kPressRestMs;
    pad_south();
    iterate();
    EXPECT_EQ(state.selected_disc, 1) << "a rested press steps the disc";

    // Fog flips with every quick press: its button does the same each time.
    state.section = Graphics;
    state.selected_row = 2;
    int32_t fog = state.fog;
    press_every(fake_now + 10000, 3, 80, key_return);
    EXPECT_EQ(state.fog, 1 - fog);
}

// The loop really sleeps in SDL's wait with nothing pending; the dialog's
// completion on another thread must wake it, not some later input.
TEST_F(LoopTest, DialogAnswerWakesTheSleepingLoop) {
    iterate();
    // The real wait, bounded so that a missing wake fails instead of hanging.
    loop.wait_event = [](SDL_Event *event, Sint32 ms) {
        waits.push_back(ms);
        return SDL_WaitEventTimeout(event, 5000);
    };
    const char *chosen[] = {"/picked/z.iso", nullptr};
    auto start = std::chrono::steady_clock::now();
    std::thread dialog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        on_file_dialog_done(&state, chosen, 0);
    });
    iterate();
    auto slept = std::chrono::steady_clock::now() - start;
    dialog.join();
    EXPECT_EQ(waits, std::vector<Sint32>{kIdlePollMs}) << "nothing pending: asleep until an event";
    EXPECT_GE(slept, std::chrono::milliseconds(150)) << "it must have slept";
    EXPECT_LT(slept, std::chrono::milliseconds(4000)) << "the completion did not wake it";
    EXPECT_EQ(loop.frames_drawn, 2u);
    EXPECT_EQ(state.disc_paths.empty() ? "(none)" : state.disc_paths.front(), "/picked/z.iso");
}

// The loop polls the search child every iteration: its answer is taken in
// after a file dropped meanwhile, and the child is reaped.
TEST_F(LoopTest, IterationsTakeTheSearchAnswerIn) {
    TempDir home;
    make_sparse(home / "found.iso", kGiB);
    state.discs_scanned = false;
    state.own_executable = LAUNCHER_BINARY;
    scan_disc_images_in(state, home.path.c_str(), {});
    ASSERT_TRUE(answer_pending(state.disc_search));
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    drop.drop.data = "/dropped.iso";
    push(drop);
    for (int i = 0; i < 3000 && answer_child_running(state.disc_search); ++i) {
        iterate();
        SDL_Delay(1);
    }
    EXPECT_FALSE(answer_child_running(state.disc_search))
        << "the child was neither heard nor reaped";
    char found[PATH_MAX];
    ASSERT_TRUE(realpath((home / "found.iso").c_str(), found));
    EXPECT_EQ(state.disc_paths, (std::vector<std::string>{"/dropped.iso", found}));
    EXPECT_EQ(state.selected_disc, 0);
}

TEST(DialogHandOff, CompletionFromAnotherThreadIsTakenOverOnce) {
    LauncherState state;
    state.discs_scanned = true;
    state.disc_paths = {"/d/a.iso"};
    const char *chosen[] = {"/picked/x.iso", "/picked/ignored.iso", nullptr};
    std::thread dialog([&] { on_file_dialog_done(&state, chosen, 0); });
    dialog.join();
    take_dialog_result(state);
    EXPECT_EQ(state.disc_paths, (std::vector<std::string>{"/picked/x.iso", "/d/a.iso"}));
    EXPECT_EQ(state.selected_disc, 0);
    EXPECT_EQ(state.section, Build);
    EXPECT_TRUE(state.dialog_result.empty());

    take_dialog_result(state); // nothing left to take
    EXPECT_EQ(state.disc_paths.size(), 2u);
}

TEST(DialogHandOff, FailureCancelAndBuildingCases) {
    LauncherState state;
    state.discs_scanned = true;

    // No picker on this platform: the launcher's own browser, once, and the list stays.
    on_file_dialog_done(&state, nullptr, -1);
    take_dialog_result(state);
    EXPECT_TRUE(state.browser.open);
    EXPECT_EQ(state.section, Build);
    EXPECT_EQ(state.status.text, status_line(Status::PickImage).text);
    EXPECT_TRUE(state.disc_paths.empty());
    close_file_browser(state);
    state.status.text = "later text";
    take_dialog_result(state);
    EXPECT_FALSE(state.browser.open);
    EXPECT_EQ(state.status.text, "later text");
    // ...and while a build runs, nothing opens.
    state.build.pid = 4242;
    on_file_dialog_done(&state, nullptr, -1);
    take_dialog_result(state);
    EXPECT_FALSE(state.browser.open);
    state.build.pid = -1;

    // A cancel leaves everything as it was.
    const char *none[] = {nullptr};
    on_file_dialog_done(&state, none, 0);
    take_dialog_result(state);
    EXPECT_TRUE(state.disc_paths.empty());
    EXPECT_EQ(state.status.text, "later text");

    // A path that arrives while a build runs is dropped without a word.
    const char *chosen[] = {"/picked/x.iso", nullptr};
    state.build.pid = 4242;
    on_file_dialog_done(&state, chosen, 0);
    take_dialog_result(state);
    EXPECT_TRUE(state.disc_paths.empty());
    EXPECT_TRUE(state.dialog_result.empty());
    EXPECT_EQ(state.status.text, "later text");
}

// A virtual gamepad, so that the real SDL gamepad calls run.
class GamepadTest : public LoopTest {
  protected:
    void SetUp() override {
        LoopTest::SetUp();
        SDL_VirtualJoystickDesc desc = virtual_gamepad_desc(0, 0, "test pad");
        id = SDL_AttachVirtualJoystick(&desc);
        ASSERT_NE(id, 0u) << SDL_GetError();
        joystick = SDL_OpenJoystick(id);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        state.section = Graphics; // four rows
        iterate();                // takes SDL_EVENT_GAMEPAD_ADDED and opens the pad
        ASSERT_NE(SDL_GetGamepadFromID(id), nullptr) << "the loop must open an added gamepad";
    }
    void TearDown() override {
        if (joystick)
            SDL_CloseJoystick(joystick);
        if (id)
            SDL_DetachVirtualJoystick(id);
    }
    void hold(SDL_GamepadButton button, bool down) {
        SDL_SetJoystickVirtualButton(joystick, button, down);
    }
    void axis(SDL_GamepadAxis which, int16_t value) {
        SDL_SetJoystickVirtualAxis(joystick, which, value);
    }
    void at(uint64_t ms) {
        fake_now = ms;
        iterate();
    }

    SDL_JoystickID id = 0;
    SDL_Joystick *joystick = nullptr;
};

// Held: once at once, again after 350 ms, then every 120 ms counted from the
// frame that repeated, so a late frame delays the next repeat.
TEST_F(GamepadTest, HeldDpadRepeatsAfter350ThenEvery120) {
    hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    const struct {
        uint64_t ms;
        int32_t row;
    } steps[] = {{1000, 1}, {1100, 1}, {1349, 1}, {1350, 2}, {1400, 2},
                 {1469, 2}, {1470, 3}, {1600, 0}, {1719, 0}, {1720, 1}}; // 1600 is 10 ms late
    for (const auto &s : steps) {
        SCOPED_TRACE(s.ms);
        at(s.ms);
        EXPECT_EQ(state.selected_row, s.row);
    }
    // Released for one frame and pressed again: moves at once.
    hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    at(1730);
    EXPECT_EQ(state.selected_row, 1);
    hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    at(1740);
    EXPECT_EQ(state.selected_row, 2);
    hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    at(1750);
}

// A change of direction is a new direction; vertical wins over horizontal.
TEST_F(GamepadTest, StickDirectionsAndThresholds) {
    axis(SDL_GAMEPAD_AXIS_LEFTY, 20000); // exactly the threshold: centred
    axis(SDL_GAMEPAD_AXIS_LEFTX, -20000);
    at(10);
    EXPECT_EQ(state.selected_row, 0);
    EXPECT_EQ(state.resolution_index, 0);

    axis(SDL_GAMEPAD_AXIS_LEFTY, -30000); // up and right together: vertical only
    axis(SDL_GAMEPAD_AXIS_LEFTX, 30000);
    at(20);
    EXPECT_EQ(state.selected_row, 3);
    EXPECT_EQ(state.resolution_index, 0);

    axis(SDL_GAMEPAD_AXIS_LEFTY, 0); // now horizontal only: a new direction, at once
    state.selected_row = 0;
    at(30);
    EXPECT_EQ(state.resolution_index, 1);
    at(379);
    EXPECT_EQ(state.resolution_index, 1);
    at(380);
    EXPECT_EQ(state.resolution_index, 2);

    hold(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true); // right and left: right wins
    at(390);
    EXPECT_EQ(state.resolution_index, 2);
    axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    at(400); // left alone is a new direction
    EXPECT_EQ(state.resolution_index, 1);
    hold(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
    hold(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true); // each press moves once; held, down wins
    at(410);
    EXPECT_EQ(state.selected_row, 0);
    at(760);
    EXPECT_EQ(state.selected_row, 1);
}

// Catches a stick with no hysteresis (noise around the mark acting again and
// again) and one whose release mark is not kept on either side.
TEST(StickDirection, ActsPastTheMarkAndLetsGoBelowTheRelease) {
    const struct {
        int16_t value;
        int32_t held, want;
    } cases[] = {
        {20000, 0, 0},  {20001, 0, 1},    {-20001, 0, -1}, {19999, 1, 1},   {12000, 1, 1},
        {11999, 1, 0},  {-12000, -1, -1}, {-11999, -1, 0}, {-30000, 1, -1}, {30000, -1, 1},
        {15000, -1, 0}, {0, 0, 0},        {32767, 0, 1},   {-32768, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " held " << c.held);
        EXPECT_EQ(stick_direction(c.value, c.held), c.want);
    }
}

// Catches a worn stick resting near the mark stepping on every jitter, and a
// push mostly across that moves rows because the vertical axis always won.
TEST_F(GamepadTest, JitterAtTheMarkStepsAsASteadyHoldAndTheLargerAxisDecides) {
    state.selected_row = 0; // Resolution, five values
    auto steps_over = [&](uint64_t from, auto value_at) {
        int32_t steps = 0;
        for (uint64_t ms = from; ms < from + 5000; ms += 16) {
            axis(SDL_GAMEPAD_AXIS_LEFTX, value_at(ms));
            int32_t was = state.resolution_index;
            at(ms);
            steps += state.resolution_index != was;
        }
        axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
        at(from + 5000);
        return steps;
    };
    int32_t steady = steps_over(1000, [](uint64_t) { return int16_t{20150}; });
    int32_t jitter =
        steps_over(10000, [](uint64_t ms) { return int16_t(ms % 32 ? 20150 : 19850); });
    EXPECT_GE(steady, 36) << "the held repeat: at once, after 350 ms, then every 120 ms";
    EXPECT_LE(steady, 40);
    EXPECT_EQ(jitter, steady);
    EXPECT_EQ(state.selected_row, 0);

    // 40 degrees below the horizontal: one value step, the rows stay; 60 degrees: a row.
    axis(SDL_GAMEPAD_AXIS_LEFTX, 25100);
    axis(SDL_GAMEPAD_AXIS_LEFTY, 21062);
    int32_t was = state.resolution_index;
    at(20000);
    at(20100);
    EXPECT_EQ(state.resolution_index, (was + 1) % 5);
    EXPECT_EQ(state.selected_row, 0);
    axis(SDL_GAMEPAD_AXIS_LEFTX, 16384);
    axis(SDL_GAMEPAD_AXIS_LEFTY, 28377);
    at(20200);
    EXPECT_EQ(state.selected_row, 1);
    EXPECT_EQ(state.resolution_index, (was + 1) % 5);
}

// Catches d-pad taps read as the state once a pass: a press and release
// between two passes was lost.
TEST_F(GamepadTest, ADpadTapBetweenTwoPassesMovesOnce) {
    for (int tap = 1; tap <= 3; ++tap) {
        hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
        SDL_UpdateJoysticks();
        hold(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
        SDL_UpdateJoysticks();
        at(1000 + 10 * static_cast<uint64_t>(tap));
        EXPECT_EQ(state.selected_row, tap);
    }
    hold(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
    SDL_UpdateJoysticks();
    hold(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    SDL_UpdateJoysticks();
    state.selected_row = 1; // MSAA
    at(1100);
    EXPECT_EQ(state.msaa_index, 1);
}

// A held direction sends no events: the loop must wake for its repeat and draw
// only when it moves, whatever the resting stick reports meanwhile. With a pad
// open it never sleeps past the pad's next read.
TEST_F(GamepadTest, HeldDirectionDrawsOnlyWhenItMovesAndThePadIsReadOnTime) {
    axis(SDL_GAMEPAD_AXIS_LEFTY, 30000);
    const struct {
        uint64_t ms;
        int16_t stick; // a jitter of the held stick, 0 for none
        uint64_t drawn;
        int32_t row;
        Sint32 then_sleeps; // from the pass's time
    } steps[] = {
        {1000, 0, 1, 1, kPadReadMs},     // the press: moves at once
        {1100, 0, 0, 1, kPadReadMs},     // nothing to draw
        {1200, 30010, 0, 1, kPadReadMs}, // the stick jitters: still nothing to draw
        {1340, 0, 0, 1, 10},             // the first repeat comes before the next read
        {1350, 0, 1, 2, 23},             // due: one frame; the pad was read at 1340
        {1400, 0, 0, 2, kPadReadMs},     // then every 120 ms
        {1470, 30020, 1, 3, kPadReadMs}, // due
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.ms);
        if (s.stick != 0)
            axis(SDL_GAMEPAD_AXIS_LEFTY, s.stick);
        uint64_t before = loop.frames_drawn;
        at(s.ms);
        EXPECT_EQ(loop.frames_drawn - before, s.drawn);
        EXPECT_EQ(state.selected_row, s.row);
        EXPECT_EQ(loop_wait_ms(state, loop, s.ms), s.then_sleeps);
    }
    axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
    at(1540); // released: the held state clears, only the pad's reads are left to wake for
    EXPECT_EQ(loop.held.direction, 0);
    EXPECT_EQ(loop_wait_ms(state, loop, 1550), kPadReadMs - 10);
}

// Catches a removed pad left open, which keeps the loop waking for it, and a
// pad added later that the loop neither opens nor reads.
TEST_F(GamepadTest, ARemovedPadIsClosedAndTheLoopIdlesAsWithout) {
    EXPECT_EQ(loop.pads_open, 1);
    SDL_CloseJoystick(joystick);
    joystick = nullptr;
    ASSERT_TRUE(SDL_DetachVirtualJoystick(id));
    at(1000);
    EXPECT_EQ(SDL_GetGamepadFromID(id), nullptr) << "still open";
    EXPECT_EQ(loop.pads_open, 0);
    EXPECT_EQ(loop_wait_ms(state, loop, 1000), kIdlePollMs);
    id = 0;
}

// Catches a right stick that scrolls the wrong way, without the held repeat, outside the
// Build section (where it must neither act nor keep the loop awake), or that moves the rows.
TEST_F(GamepadTest, RightStickScrollsTheBuildLogWithTheRepeat) {
    for (int i = 1; i <= 30; ++i)
        state.build.log.lines.push_back("l" + std::to_string(i));
    state.build.log.lines_added = 30;
    axis(SDL_GAMEPAD_AXIS_RIGHTY, -30000);
    at(900);
    EXPECT_EQ(shown(state), (Shown{21, false})) << "in Graphics";
    EXPECT_EQ(loop.held.direction, 0) << "nothing held to wake for";
    state.section = Build;
    const struct {
        uint64_t ms;
        int16_t stick;
        Shown want;
    } steps[] = {
        {1000, -30000, {20, true}}, {1349, -30000, {20, true}}, {1350, -30000, {19, true}},
        {1470, -30000, {18, true}}, {1480, 30000, {19, true}},  {1500, 0, {19, true}},
        {1830, 20000, {19, true}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.ms);
        axis(SDL_GAMEPAD_AXIS_RIGHTY, s.stick);
        at(s.ms);
        EXPECT_EQ(shown(state), s.want);
        EXPECT_EQ(state.selected_row, 0);
    }
}

TEST_F(GamepadTest, ButtonsOfARealPadReachTheLoop) {
    state.selected_row = 2; // Fog
    hold(SDL_GAMEPAD_BUTTON_SOUTH, true);
    at(10);
    hold(SDL_GAMEPAD_BUTTON_SOUTH, false);
    at(20);
    EXPECT_EQ(state.fog, 1);
    // Fog is changed and not saved: the first East asks, the second quits.
    hold(SDL_GAMEPAD_BUTTON_EAST, true);
    at(30);
    EXPECT_EQ(loop.exit_status, -1);
    EXPECT_NE(state.quit_asked_until_ms, 0u);
    hold(SDL_GAMEPAD_BUTTON_EAST, false);
    at(40);
    hold(SDL_GAMEPAD_BUTTON_EAST, true);
    at(30 + kPressRestMs); // the second press, once the question can be read
    EXPECT_EQ(loop.exit_status, 1);
}

// Catches a threshold off by one, a content scale left out, a window enlarged past 90 % of the
// usable area, a fallback more than one size down, or any change at 100 %.
TEST(WindowSize, ScaleFollowsTheUsableAreaAndTheContentScale) {
    const struct {
        bool have;
        float content;
        int w, h;
        int want_w, want_h;
    } cases[] = {
        {true, 1, 1423, 889, 1280, 800},
        {true, 1, 1422, 889, 960, 600},
        {true, 1, 1423, 888, 960, 600},
        {true, 1, 1067, 667, 960, 600},
        {true, 1, 1067, 666, 640, 400},
        {true, 1, 1066, 667, 640, 400},
        {true, 1, 3840, 2160, 1280, 800},
        {false, 1, 3840, 2160, 640, 400},
        {true, 1, 0, 0, 640, 400},
        {true, 1, 1920, 1080, 1280, 800},
        {true, 1, 2560, 1600, 1280, 800},
        {true, 1.25f, 1920, 1080, 1200, 750}, // 1600 x 1000 is past 90 %
        {true, 1.25f, 2560, 1600, 1600, 1000},
        {true, 1.25f, 3840, 2160, 1600, 1000},
        {true, 1.25f, 1200, 700, 800, 500}, // the rule's 960 x 600 enlarged does not fit
        {true, 2, 1920, 1080, 1280, 800},   // neither 2560 x 1600 nor 1920 x 1200 fits
        {true, 2, 2560, 1600, 1920, 1200},
        {true, 2, 3840, 2160, 2560, 1600},
        {false, 2, 3840, 2160, 640, 400}, // nothing to fit an enlarged window in
        {true, 0, 1920, 1080, 1280, 800}, // content scale unknown
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << (c.have ? "" : " (no bounds)") << " at " << c.content);
        WindowSize size = window_size_for_usable_area(c.have, c.w, c.h, c.content);
        EXPECT_EQ(size.w, c.want_w);
        EXPECT_EQ(size.h, c.want_h);
    }
}

// Big-screen mode is announced by either variable's presence, even when empty.
TEST(WindowMode, FullscreenWhenEitherBigScreenVariableIsSet) {
    SDL_Environment *env = SDL_GetEnvironment();
    const struct {
        const char *tenfoot;
        const char *deck;
        SDL_WindowFlags want;
    } cases[] = {
        {nullptr, nullptr, SDL_WINDOW_RESIZABLE},
        {nullptr, "", SDL_WINDOW_FULLSCREEN},
        {"1", nullptr, SDL_WINDOW_FULLSCREEN},
        {"", "", SDL_WINDOW_FULLSCREEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.tenfoot ? c.tenfoot : "unset") << "/" << (c.deck ? c.deck : "unset"));
        SDL_UnsetEnvironmentVariable(env, "SteamTenfoot");
        SDL_UnsetEnvironmentVariable(env, "SteamDeck");
        if (c.tenfoot)
            SDL_SetEnvironmentVariable(env, "SteamTenfoot", c.tenfoot, true);
        if (c.deck)
            SDL_SetEnvironmentVariable(env, "SteamDeck", c.deck, true);
        EXPECT_EQ(window_flags_for_environment(), c.want);
    }
    SDL_UnsetEnvironmentVariable(env, "SteamTenfoot");
    SDL_UnsetEnvironmentVariable(env, "SteamDeck");
}

} // namespace

namespace {

// Catches Browse from the pad opening the desktop's dialog, which no pad can
// work, and presses taken while a dialog is up: A opened a second one, B quit
// behind it. A window close still quits; the dialog's answer, a cancel too,
// gives the input back.
TEST_F(LoopTest, ThePadBrowsesInTheOwnBrowserAndADesktopDialogTakesNoPresses) {
    EmptyHome home;
    state.own_executable = LAUNCHER_BINARY;
    state.section = Build;
    state.selected_row = 1; // Browse
    push_pad_button(SDL_GAMEPAD_BUTTON_SOUTH);
    iterate();
    EXPECT_TRUE(state.browser.open) << "the pad's Browse opens the launcher's own browser";
    EXPECT_FALSE(state.dialog_opened) << "and never the desktop's";
    stop_answer_child(state.browser.reader);
    close_file_browser(state);

    state.dialogs_open = 1; // as Return on Browse leaves it
    fake_now = 1000;
    push_pad_button(SDL_GAMEPAD_BUTTON_SOUTH);
    push_pad_button(SDL_GAMEPAD_BUTTON_EAST);
    push_key(SDLK_ESCAPE);
    push_key(SDLK_DOWN);
    push_click(457, 149);
    iterate();
    EXPECT_EQ(loop.exit_status, -1);
    EXPECT_EQ(state.selected_row, 1);
    EXPECT_FALSE(state.browser.open);
    const char *const cancelled[] = {nullptr};
    on_file_dialog_done(&state, cancelled, 0);
    fake_now = 2000;
    iterate();
    EXPECT_EQ(state.dialogs_open, 0);
    push_key(SDLK_DOWN);
    iterate();
    EXPECT_EQ(state.selected_row, 2) << "the input is back";

    state.dialogs_open = 1;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    push(quit);
    iterate();
    EXPECT_EQ(loop.exit_status, 1) << "a window close still quits";
    state.dialogs_open = 0;
}

// While the browser is open: Escape, Backspace and B go back and never quit;
// Tab, the page keys, LB/RB and Start do nothing; a window close still quits.
TEST_F(LoopTest, TheOpenBrowserTakesTheKeysAndThePad) {
    TempDir tree;
    make_dirs(tree / "a/b");
    state.own_executable = LAUNCHER_BINARY;
    state.browser.home = tree.path;
    state.browser.open = true;
    state.section = Build;
    enter_folder(state, tree / "a/b", "");
    iterate();
    const struct {
        const char *what;
        std::function<void()> press;
    } inert[] = {
        {"Tab", [&] { push_key(SDLK_TAB); }},
        {"Page Down", [&] { push_key(SDLK_PAGEDOWN); }},
        {"Left", [&] { push_key(SDLK_LEFT); }},
        {"LB", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER); }},
        {"RB", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER); }},
        {"Start", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_START); }},
    };
    for (const auto &c : inert) {
        SCOPED_TRACE(c.what);
        c.press();
        iterate();
        EXPECT_EQ(state.section, Build);
        EXPECT_TRUE(state.browser.open);
        EXPECT_EQ(state.browser.folder, tree / "a/b");
        EXPECT_EQ(loop.exit_status, -1);
    }
    // Back up to the Home place, then Back once more closes; none of it quits.
    push_key(SDLK_ESCAPE);
    iterate();
    EXPECT_EQ(state.browser.folder, tree / "a");
    push_key(SDLK_BACKSPACE);
    iterate();
    EXPECT_EQ(state.browser.folder, tree.path);
    push_pad_button(SDL_GAMEPAD_BUTTON_EAST);
    iterate();
    EXPECT_FALSE(state.browser.open);
    EXPECT_EQ(loop.exit_status, -1);

    open_file_browser(state);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    push(quit);
    iterate();
    EXPECT_EQ(loop.exit_status, 1) << "a window close still quits";
    stop_answer_child(state.browser.reader);
}

// The face names of each kind of pad, from SDL's own label of its South
// button. Catches a PlayStation or Nintendo pad shown as lettered A/B, or an
// Xbox pad shown as anything else.
TEST(PadFaces, LabelsAcrossGamepadTypes) {
    HeadlessSdl sdl;
    ASSERT_TRUE(sdl.ok) << SDL_GetError();
    const struct {
        const char *what;
        Uint16 vendor, product;
        PadFaces faces;
    } cases[] = {
        {"PlayStation 5", 0x054C, 0x0CE6, PadFaces::PlayStation},
        {"PlayStation 4", 0x054C, 0x09CC, PadFaces::PlayStation},
        {"Switch Pro", 0x057E, 0x2009, PadFaces::Nintendo},
        {"Xbox 360", 0x045E, 0x028E, PadFaces::Letters},
        {"no ids", 0, 0, PadFaces::Letters},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SDL_VirtualJoystickDesc desc = virtual_gamepad_desc(c.vendor, c.product, c.what);
        SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        ASSERT_NE(id, 0u) << SDL_GetError();
        SDL_Gamepad *pad = SDL_OpenGamepad(id);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        EXPECT_EQ(pad_faces_of(pad), c.faces);
        SDL_CloseGamepad(pad);
        SDL_DetachVirtualJoystick(id);
    }
    EXPECT_EQ(pad_faces_of(nullptr), PadFaces::Letters);
}

// Catches shoulder and face names that stay those of a pad removed, that a
// pad there from the start shows only once pressed, or that a pushed stick
// does not claim; a resting stick's jitter must not.
TEST_F(LoopTest, TheNamesFollowThePadInUseAndFallBackWhenItGoes) {
    struct VirtualPad {
        SDL_JoystickID id = 0;
        SDL_Joystick *joystick = nullptr;
        VirtualPad(Uint16 vendor, Uint16 product) {
            SDL_VirtualJoystickDesc desc = virtual_gamepad_desc(vendor, product, "test pad");
            id = SDL_AttachVirtualJoystick(&desc);
            joystick = SDL_OpenJoystick(id);
        }
        void remove() {
            SDL_CloseJoystick(joystick);
            SDL_DetachVirtualJoystick(id);
            joystick = nullptr;
        }
        ~VirtualPad() {
            if (joystick)
                remove();
        }
        VirtualPad(const VirtualPad &) = delete;
        VirtualPad &operator=(const VirtualPad &) = delete;
    };
    state.section = Help;
    VirtualPad playstation(0x054C, 0x0CE6);
    ASSERT_NE(playstation.joystick, nullptr) << SDL_GetError();
    fake_now = 100;
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::PlayStation) << "there from the start";
    VirtualPad nintendo(0x057E, 0x2009);
    fake_now = 200;
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::PlayStation) << "a pad plugged in is not used yet";
    SDL_SetJoystickVirtualAxis(nintendo.joystick, SDL_GAMEPAD_AXIS_LEFTX, 30000);
    fake_now = 300;
    uint64_t drawn = loop.frames_drawn;
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::Nintendo) << "a pushed stick is use";
    EXPECT_GT(loop.frames_drawn, drawn) << "the new names are drawn";
    SDL_SetJoystickVirtualAxis(playstation.joystick, SDL_GAMEPAD_AXIS_LEFTY, 4000);
    fake_now = 400;
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::Nintendo) << "a resting stick's jitter is not";
    SDL_SetJoystickVirtualButton(playstation.joystick, SDL_GAMEPAD_BUTTON_NORTH, true);
    fake_now = 500;
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::PlayStation);
    playstation.remove();
    fake_now = 600;
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::Letters) << "the defaults, once the pad in use goes";
    auto sections = std::find_if(bindings().begin(), bindings().end(), [](const Binding &b) {
        return b.action == Action::SwitchSection;
    });
    ASSERT_NE(sections, bindings().end());
    EXPECT_EQ(pad_names(state.pad_faces, *sections), "LB/RB");
}

// The pad last pressed decides the names.
TEST_F(GamepadTest, APressTellsWhichNamesToShow) {
    EXPECT_EQ(state.pad_faces, PadFaces::Letters);
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = id;
    e.gbutton.button = SDL_GAMEPAD_BUTTON_DPAD_UP;
    e.gbutton.down = true;
    state.pad_faces = PadFaces::PlayStation; // as if a PlayStation pad was used before
    push(e);
    iterate();
    EXPECT_EQ(state.pad_faces, PadFaces::Letters) << "this test pad has lettered faces";
}

} // namespace

namespace {

// A big folder has fast ways through: End and Home, a page at a time by keys, shoulders and
// the d-pad, and a typed letter or digit to the next name starting with it (case aside).
TEST_F(LoopTest, FastMovesThroughABigFolder) {
    state.browser.open = true;
    state.browser.home = "/home/u";
    state.browser.folder = "/big";
    state.browser.listing = FolderListing::Listed;
    std::vector<FolderEntry> entries;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%03d.iso", i < 150 ? 'a' : 'M', i);
        entries.push_back({name, false, 1 << 30});
    }
    entries.push_back({"7 Days", true, 0});
    state.browser.entries = sorted_folder_entries(entries);
    state.section = Build;
    iterate();
    // Rows: Home, "..", "7 Days/", a000.iso ... a149.iso, M150.iso ... M299.iso.
    const int32_t last = 302;
    auto label = [&] { return browser_rows(state.browser)[state.browser.selected].label; };
    const struct {
        const char *what;
        std::function<void()> press;
        int32_t selected;
    } steps[] = {
        {"End", [&] { push_key(SDLK_END); }, last},
        {"Page Up", [&] { push_key(SDLK_PAGEUP); }, last - 12},
        {"Home", [&] { push_key(SDLK_HOME); }, 0},
        {"Page Up at the top stays", [&] { push_key(SDLK_PAGEUP); }, 0},
        {"Page Down", [&] { push_key(SDLK_PAGEDOWN); }, 12},
        {"RB", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER); }, 24},
        {"LB", [&] { push_pad_button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER); }, 12},
        {"m, a capital's name", [&] { push_key(SDLK_M); }, 153},
        {"m again, the next", [&] { push_key(SDLK_M); }, 154},
        {"7, a folder", [&] { push_key(SDLK_7); }, 2},
        {"a", [&] { push_key(SDLK_A); }, 3},
        {"x, none: stays", [&] { push_key(SDLK_X); }, 3},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.press();
        iterate();
        EXPECT_EQ(state.browser.selected, step.selected) << label();
    }
    EXPECT_EQ(loop.exit_status, -1);
    EXPECT_TRUE(state.browser.open);
    EXPECT_EQ(state.section, Build) << "the section keys do nothing in the browser";
}

// The mouse in the open browser: hover selects the row under it, a click
// opens it, the wheel scrolls the rows shown. Catches clicks that hit the
// section's own rows beneath, or a wheel that moves nothing.
TEST_F(LoopTest, TheMouseHoversClicksAndScrollsTheBrowser) {
    TempDir tree;
    for (int i = 0; i < 20; ++i)
        make_dirs(tree / ("d" + std::to_string(10 + i)));
    state.own_executable = LAUNCHER_BINARY;
    state.browser.home = tree.path;
    state.browser.open = true;
    state.section = Build;
    enter_folder(state, tree.path, "");
    for (int i = 0; i < 1000 && answer_pending(state.browser.reader); ++i) {
        poll_file_browser(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(state.browser.listing, FolderListing::Listed);
    // Rows: Home, "..", then d10/ ... d29/.
    SDL_FRect fourth = browser_row_rect(3);
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = fourth.x + 5;
    motion.motion.y = fourth.y + 5;
    EXPECT_FALSE(motion_changes_nothing(state, fourth.x + 5, fourth.y + 5));
    push(motion);
    iterate();
    EXPECT_EQ(state.browser.selected, 3);
    // Within the row it now highlights, and beside the rows, a motion changes nothing.
    EXPECT_TRUE(motion_changes_nothing(state, fourth.x + fourth.w - 5, fourth.y + 5));
    EXPECT_TRUE(motion_changes_nothing(state, 20, 20));

    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = -1; // towards the user: further down the list
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(wheel);
    iterate();
    EXPECT_EQ(state.browser.first_row, 3);
    EXPECT_EQ(state.browser.selected, 3) << "scrolling alone selects nothing";

    // The Browse button's place on the Build section lies under the browser's second row.
    push_click(fourth.x + 5, fourth.y + 5); // now the seventh row: d14/
    iterate();
    EXPECT_EQ(state.browser.folder, tree / "d14");
    EXPECT_TRUE(state.browser.open);
    stop_answer_child(state.browser.reader);
}

} // namespace
