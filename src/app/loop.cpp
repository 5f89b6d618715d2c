#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "app/app.h"
#include "browse/browse.h"
#include "build/build.h"
#include "data/data.h"
#include "menu/menu.h"
#include "render/render.h"
#include "update/update.h"

static constexpr uint64_t kFirstRepeatMs = 350;
static constexpr uint64_t kRepeatMs = 120;
// Each idle wake of the loop looks for a finished build again.
static_assert(kBuildLookMs < kIdlePollMs);
static constexpr float kWheelLines = 3; // log rows a wheel notch scrolls

// Streams that change nothing by themselves: a held direction acts through
// poll_held_directions, which reports its own moves. A resting stick that
// jitters must not keep the loop drawing.
static constexpr uint32_t kEventsWithoutPicture[] = {
    SDL_EVENT_JOYSTICK_AXIS_MOTION,
    SDL_EVENT_JOYSTICK_BALL_MOTION,
    SDL_EVENT_JOYSTICK_HAT_MOTION,
    SDL_EVENT_JOYSTICK_BUTTON_DOWN,
    SDL_EVENT_JOYSTICK_BUTTON_UP,
    SDL_EVENT_JOYSTICK_BATTERY_UPDATED,
    SDL_EVENT_JOYSTICK_UPDATE_COMPLETE,
    SDL_EVENT_GAMEPAD_AXIS_MOTION,
    SDL_EVENT_GAMEPAD_BUTTON_UP,
    SDL_EVENT_GAMEPAD_TOUCHPAD_MOTION,
    SDL_EVENT_GAMEPAD_SENSOR_UPDATE,
    SDL_EVENT_GAMEPAD_UPDATE_COMPLETE,
    SDL_EVENT_SENSOR_UPDATE,
};

// Work that goes on without an event, one row each: whether the loop must
// keep looking at it closely, and a mark of what the frame shows of it, so
// that a poll which moved a mark changed the picture.
struct BackgroundWork {
    bool (*pending)(const LauncherState &);
    int64_t (*shown)(const LauncherState &);
};

static constexpr BackgroundWork kBackgroundWork[] = {
    // Our build child: its end clears its id. Its new log bytes, which move
    // the offset, wait for kLogFrameMs rather than show at once.
    {own_build_running, [](const LauncherState &s) -> int64_t { return s.build.pid; }},
    // Another launcher's build starts or ends.
    {[](const LauncherState &s) { return s.build.other_running; },
     [](const LauncherState &s) -> int64_t { return s.build.other_running; }},
    // The release check's end clears its id.
    {[](const LauncherState &s) { return s.update.pid > 0; },
     [](const LauncherState &s) -> int64_t { return s.update.pid; }},
    // The disc search's answer ends its wait.
    {[](const LauncherState &s) { return answer_child_running(s.disc_search); },
     [](const LauncherState &s) -> int64_t { return answer_pending(s.disc_search); }},
    // A folder listing arrives, or the drives.
    {[](const LauncherState &s) { return file_browser_busy(s.browser); },
     [](const LauncherState &s) -> int64_t {
         return static_cast<int64_t>(s.browser.listing) * 4 +
                (answer_pending(s.browser.reader) ? 2 : 0) +
                (answer_pending(s.browser.places) ? 1 : 0);
     }},
    // The image check shows nothing until Build game is pressed.
    {[](const LauncherState &s) { return answer_child_running(s.image_check); },
     [](const LauncherState &) -> int64_t { return 0; }},
    // A Build game press waiting for the room check: its end starts a build or warns.
    {[](const LauncherState &s) { return answer_child_running(s.space_check); },
     [](const LauncherState &s) -> int64_t { return space_check_waiting(s); }},
    // The build check's answer, and the report of a build's end that waited for it.
    {[](const LauncherState &s) { return answer_child_running(s.build_check); },
     [](const LauncherState &s) -> int64_t {
         return (build_present(s) ? 2 : 0) + (s.build_check.report_end ? 1 : 0);
     }},
    // No work of its own: the Build section's log to open comes or goes.
    {[](const LauncherState &) { return false; },
     [](const LauncherState &s) -> int64_t { return s.section == Build && s.build.log.exists; }},
    // No work of its own: a quit question that lapses (loop_wait_ms wakes the loop for it).
    {[](const LauncherState &) { return false; },
     [](const LauncherState &s) -> int64_t { return s.quit_asked_until_ms != 0; }},
    // No work of its own: a cancel disarmed by its timer (cancel_wait_ms wakes the loop).
    {[](const LauncherState &) { return false; },
     [](const LauncherState &s) -> int64_t { return static_cast<int64_t>(s.build.cancel.stage); }},
};

using PollMarks = std::array<int64_t, std::size(kBackgroundWork)>;

static PollMarks poll_marks(const LauncherState &state) {
    PollMarks marks{};
    for (size_t i = 0; i < marks.size(); ++i)
        marks[i] = kBackgroundWork[i].shown(state);
    return marks;
}

// Presses that count as input of their own: between the two presses of
// Cancel build, any of them disarms it. Motion and releases do not.
static constexpr uint32_t kPressEvents[] = {
    SDL_EVENT_KEY_DOWN,    SDL_EVENT_MOUSE_BUTTON_DOWN,
    SDL_EVENT_MOUSE_WHEEL, SDL_EVENT_GAMEPAD_BUTTON_DOWN,
    SDL_EVENT_DROP_FILE,
};

// A held key's repeats are no press of their own.
static bool is_press(const SDL_Event &event) {
    return std::find(std::begin(kPressEvents), std::end(kPressEvents), event.type) !=
               std::end(kPressEvents) &&
           !(event.type == SDL_EVENT_KEY_DOWN && event.key.repeat);
}

// With unsaved option changes the first quit request asks and a second within kQuitAskMs
// quits; a build of ours refuses either way.
static void request_quit_asking(LauncherState &state, LoopState &loop) {
    if (!own_build_running(state) && state.quit_asked_until_ms == 0 && settings_unsaved(state)) {
        state.quit_asked_until_ms = state.now_ms + kQuitAskMs;
        return;
    }
    request_quit(state, loop);
}

static void activate(LauncherState &state, LoopState &loop, const MenuRow &row, int32_t direction) {
    loop.exit_status = activate_row(state, row.kind, row.enabled, direction);
}

// The log's bindings act in the Build section only, where its panel is.
static bool action_applies(const LauncherState &state, Action action) {
    return (action != Action::OpenLog && action != Action::ScrollLog) || state.section == Build;
}

// The row an activation acts on: the selected one, clamped to the list; null for none.
static const MenuRow *current_row(const LauncherState &state, const std::vector<MenuRow> &rows) {
    if (rows.empty())
        return nullptr;
    return &rows[static_cast<size_t>(
        std::clamp<int32_t>(state.selected_row, 0, static_cast<int32_t>(rows.size()) - 1))];
}

// What a bound input does; `rows` are the current section's, unused while browsing.
static void perform(LauncherState &state, LoopState &loop, BoundAction bound,
                    const std::vector<MenuRow> &rows) {
    if (!action_applies(state, bound.action))
        return;
    switch (bound.action) {
    case Action::SwitchSection:
        switch_section(state, state.section + bound.direction);
        break;
    case Action::MoveSelection:
        navigate_menu(state, bound.direction, 0);
        break;
    case Action::StepValue:
        navigate_menu(state, 0, bound.direction);
        break;
    case Action::Activate:
        if (const MenuRow *current = current_row(state, rows))
            activate(state, loop, *current, 1);
        break;
    case Action::Play: {
        auto play = std::find_if(rows.begin(), rows.end(),
                                 [](const MenuRow &r) { return r.kind == RowKind::Play; });
        if (play != rows.end())
            activate(state, loop, *play, 1);
        break;
    }
    case Action::Quit:
        request_quit_asking(state, loop);
        break;
    case Action::OpenLog:
        open_build_log(state);
        break;
    case Action::ScrollLog:
        scroll_log(state, bound.direction);
        break;
    case Action::BrowserOpen:
        browser_activate(state);
        break;
    case Action::BrowserBack:
        browser_back(state);
        break;
    case Action::BrowserMove:
        browser_move(state, bound.direction);
        break;
    case Action::BrowserPage:
        browser_page(state, bound.direction);
        break;
    }
}

// Notches turned away from the user, whatever way round the system reports them.
static float wheel_notches(const SDL_MouseWheelEvent &wheel) {
    return wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
}

// The row a pointer motion to (x, y) highlights, in the browser while it is open, else in the
// menu; -1 when it changes nothing: off every row, or on the one already highlighted. The
// highlight is all a motion can change; the pointer is the system's own.
static int32_t motion_highlight(const LauncherState &state, float x, float y) {
    bool browsing = state.browser.open;
    int32_t hit = browsing ? browser_hit_test(state.browser, x, y) : hit_test_menu(state, x, y).row;
    return hit == (browsing ? state.browser.selected : state.selected_row) ? -1 : hit;
}

static void handle_wheel(LauncherState &state, LoopState &loop, const SDL_MouseWheelEvent &wheel) {
    if (state.section != Build || !in_log_panel(wheel.mouse_x, wheel.mouse_y))
        return;
    // Away from the user goes back to older lines; fine-grained wheels add up to whole lines.
    loop.wheel_lines -= wheel_notches(wheel) * kWheelLines;
    auto lines = static_cast<int64_t>(loop.wheel_lines);
    loop.wheel_lines -= static_cast<float>(lines);
    if (lines != 0)
        scroll_log(state, lines);
}

static void handle_key(LauncherState &state, LoopState &loop, const SDL_KeyboardEvent &key,
                       const std::vector<MenuRow> &rows) {
    BoundAction bound;
    if (!key_action(input_mode(state), key.key, key.mod, bound))
        return;
    // A held key must not give the second press that stops a build.
    const MenuRow *current = current_row(state, rows);
    if (bound.action == Action::Activate && key.repeat && current &&
        current->kind == RowKind::BuildGame && build_running(state))
        return;
    perform(state, loop, bound, rows);
}

static void handle_gamepad_button(LauncherState &state, LoopState &loop, uint8_t button,
                                  const std::vector<MenuRow> &rows) {
    BoundAction bound;
    auto pressed = static_cast<SDL_GamepadButton>(button);
    if (button_action(input_mode(state), pressed, bound)) {
        perform(state, loop, bound, rows);
    } else if (held_button_action(input_mode(state), pressed, bound) &&
               action_applies(state, bound.action)) {
        // The d-pad acts as its press comes, so a tap released before the next poll still
        // moves once; the poll repeats it while it is held.
        loop.held = bound;
        loop.repeat_at = state.now_ms + kFirstRepeatMs;
        perform(state, loop, bound, rows);
    }
}

static void handle_click(LauncherState &state, LoopState &loop, const std::vector<MenuRow> &rows,
                         float x, float y) {
    MenuHit hit = hit_test_menu(state, x, y);
    if (hit.tab >= 0) {
        switch_section(state, hit.tab);
        return;
    }
    if (hit.row < 0 || static_cast<size_t>(hit.row) >= rows.size())
        return;
    const MenuRow &row = rows[static_cast<size_t>(hit.row)];
    state.selected_row = hit.row;
    activate(state, loop, row, row.x + 0.5f * row.w > x ? -1 : 1);
}

// While the browser is open it takes the keys, the pad and the mouse; the
// section keys and buttons do nothing, and Back never quits.
static bool handle_browser_event(LauncherState &state, LoopState &loop, const SDL_Event &event) {
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        // A letter or digit goes to the next name that starts with it.
        if ((event.key.key >= SDLK_A && event.key.key <= SDLK_Z) ||
            (event.key.key >= SDLK_0 && event.key.key <= SDLK_9)) {
            if ((event.key.mod & (SDL_KMOD_CTRL | SDL_KMOD_ALT | SDL_KMOD_GUI)) == 0)
                browser_jump(state, static_cast<char>(event.key.key));
            return true;
        }
        handle_key(state, loop, event.key, {});
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        handle_gamepad_button(state, loop, event.gbutton.button, {});
        return true;
    case SDL_EVENT_MOUSE_MOTION:
        if (int32_t row = motion_highlight(state, event.motion.x, event.motion.y); row >= 0)
            state.browser.selected = row;
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        browser_click(state, event.button.x, event.button.y);
        return true;
    case SDL_EVENT_MOUSE_WHEEL:
        browser_wheel(state, wheel_notches(event.wheel));
        return true;
    default:
        return false;
    }
}

PadFaces pad_faces_for_south_label(SDL_GamepadButtonLabel south) {
    switch (south) {
    case SDL_GAMEPAD_BUTTON_LABEL_CROSS:
        return PadFaces::PlayStation;
    case SDL_GAMEPAD_BUTTON_LABEL_B:
        return PadFaces::Nintendo;
    default:
        return PadFaces::Letters;
    }
}

PadFaces pad_faces_of(SDL_Gamepad *pad) {
    if (!pad)
        return PadFaces::Letters;
    return pad_faces_for_south_label(SDL_GetGamepadButtonLabel(pad, SDL_GAMEPAD_BUTTON_SOUTH));
}

static int32_t count_open_pads() {
    int count = 0;
    int32_t open = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&count);
    for (int i = 0; ids && i < count; i++)
        open += SDL_GetGamepadFromID(ids[i]) != nullptr;
    SDL_free(ids);
    return open;
}

void read_pads(LoopState &loop, uint64_t now) {
    int32_t every = loop.pads_open > 0 ? kPadReadMs : kIdlePollMs;
    if (now < loop.pads_read_at + static_cast<uint64_t>(every))
        return;
    SDL_UpdateJoysticks(); // their events join the queue the pass drains next
    loop.pads_read_at = now;
}

static bool dialog_up(LauncherState &state) {
    std::lock_guard<std::mutex> hold(state.dialog_lock);
    return state.dialogs_open > 0;
}

static bool handle_input(LauncherState &state, LoopState &loop, SDL_Event &event);

// The names shown are the pad's last used, a stick pushed included. A pad there from the
// start counts until another is used; the defaults come back when the pad in use goes.
// True when the names changed.
static bool follow_pad_in_use(LauncherState &state, const SDL_Event &event) {
    SDL_JoystickID used = 0;
    switch (event.type) {
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        used = event.gbutton.which;
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        if (std::abs(static_cast<int32_t>(event.gaxis.value)) > kStickPress)
            used = event.gaxis.which;
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        if (state.pad_in_use == 0)
            used = event.gdevice.which;
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        if (event.gdevice.which != state.pad_in_use)
            return false;
        state.pad_in_use = 0;
        break;
    default:
        return false;
    }
    PadFaces was = state.pad_faces;
    if (used != 0)
        state.pad_in_use = used;
    state.pad_faces = pad_faces_of(SDL_GetGamepadFromID(state.pad_in_use));
    return state.pad_faces != was;
}

static bool dispatch_event(LauncherState &state, LoopState &loop, SDL_Event &event) {
    if (event.type == state.wake_event && event.type != 0 && event.user.code != 0) {
        answer_signal(state, loop, event.user.code);
        return true;
    }
    SDL_ConvertEventToRenderCoordinates(state.renderer, &event);
    PressControl control;
    bool press = press_control(event, control);
    // A desktop dialog is the pad's and the keyboard's dead end: what they press meanwhile
    // would act on the launcher behind it. A window close still quits.
    if (press && dialog_up(state))
        return false;
    if (hold_back_press(state, loop, event, state.now_ms))
        return false;
    if (press)
        state.press_from_pad = event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    PressWatch watch = watch_press(state, event);
    bool changed = handle_input(state, loop, event);
    settle_press(state, loop, watch, event, state.now_ms);
    return follow_pad_in_use(state, event) || changed;
}

static bool handle_input(LauncherState &state, LoopState &loop, SDL_Event &event) {
    if (state.browser.open) {
        int32_t was = state.browser.selected;
        if (handle_browser_event(state, loop, event)) // a motion shows only a new highlight
            return event.type != SDL_EVENT_MOUSE_MOTION || state.browser.selected != was;
    }
    std::vector<MenuRow> rows = build_menu_rows(state, state.section);
    if (rows.empty())
        return event_changes_picture(event.type);
    bool armed = state.build.cancel.stage == CancelStage::Armed;

    switch (event.type) {
    case SDL_EVENT_QUIT:
        request_quit_asking(state, loop);
        break;
    case SDL_EVENT_KEY_DOWN:
        handle_key(state, loop, event.key, rows);
        break;
    case SDL_EVENT_MOUSE_MOTION: {
        int32_t row = motion_highlight(state, event.motion.x, event.motion.y);
        if (row < 0)
            return false;
        state.selected_row = row;
        break;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        handle_click(state, loop, rows, event.button.x, event.button.y);
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        handle_wheel(state, loop, event.wheel);
        break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        handle_gamepad_button(state, loop, event.gbutton.button, rows);
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
        SDL_OpenGamepad(event.gdevice.which); // kept open while it is there
        loop.pads_open = count_open_pads();
        break;
    case SDL_EVENT_GAMEPAD_REMOVED:
        // Closed at once: an open pad keeps SDL reading it, and the loop waking for it.
        SDL_CloseGamepad(SDL_GetGamepadFromID(event.gdevice.which));
        loop.pads_open = count_open_pads();
        break;
    case SDL_EVENT_DROP_FILE:
        if (!build_running(state) && event.drop.data) {
            close_file_browser(state); // a dropped file answers it too
            pick_disc_image(state, event.drop.data);
        }
        break;
    default:
        break;
    }
    // Still armed after a press: it was not the second press of Cancel build.
    if (armed && is_press(event) && state.build.cancel.stage == CancelStage::Armed &&
        !confirmation_settling(loop, state.now_ms))
        disarm_cancel_build(state);
    return event_changes_picture(event.type);
}

bool handle_event(LauncherState &state, LoopState &loop, SDL_Event &event) {
    bool asked = state.quit_asked_until_ms != 0;
    bool changed = dispatch_event(state, loop, event);
    // Any other press takes the question back; only a second quit request answers it. A
    // press not taken, or one too soon, does neither.
    if (asked && loop.exit_status < 0 && is_press(event) && !loop.presses.held_back &&
        !confirmation_settling(loop, state.now_ms)) {
        state.quit_asked_until_ms = 0;
        changed = true;
    }
    return changed;
}

bool motion_changes_nothing(const LauncherState &state, float x, float y) {
    if (!state.browser.open && build_menu_rows(state, state.section).empty())
        return false; // handle_event draws for any event there
    return motion_highlight(state, x, y) < 0;
}

static bool SDLCALL keep_motion_that_shows(void *userdata, SDL_Event *event) {
    if (event->type != SDL_EVENT_MOUSE_MOTION)
        return true; // pushed on any thread: nothing else is looked at
    const auto *state = static_cast<const LauncherState *>(userdata);
    SDL_Event converted = *event;
    SDL_ConvertEventToRenderCoordinates(state->renderer, &converted);
    return !motion_changes_nothing(*state, converted.motion.x, converted.motion.y);
}

void filter_idle_motion(const LauncherState *state) {
    // Each queued event makes SDL's wait send itself a wake-up through the display server
    // and the loop run once; a pointer moving within a row did both for nothing.
    if (state)
        SDL_SetEventFilter(keep_motion_that_shows, const_cast<LauncherState *>(state));
    else
        SDL_SetEventFilter(nullptr, nullptr);
}

void request_quit(LauncherState &state, LoopState &loop) {
    // Only our own child holds the quit: another launcher's build goes on without us.
    if (!own_build_running(state))
        loop.exit_status = 1;
    else
        loop.exit_status = refuse_quit_while_building(state);
}

int32_t refuse_quit_while_building(LauncherState &state) {
    close_file_browser(state); // it would cover the reason
    set_status(state, Status::QuitWhileBuilding);
    switch_section(state, Build);
    return -1;
}

bool take_dialog_result(LauncherState &state) {
    std::lock_guard<std::mutex> hold(state.dialog_lock);
    bool taken = !state.dialog_result.empty();
    if (state.dialog_result == kNoPickerSentinel) {
        if (!build_running(state))
            open_file_browser(state); // the launcher's own picker, which every machine has
    } else if (!state.dialog_result.empty() && !build_running(state)) {
        pick_disc_image(state, state.dialog_result);
    }
    state.dialog_result.clear();
    return taken;
}

// Where each stick points: every axis with its hysteresis; of a stick pushed both ways,
// the axis pushed further decides (a tie goes up or down).
static PadAxes acting_axes(SDL_Gamepad *pad, const PadAxes &held) {
    PadAxes axes = held;
    constexpr SDL_GamepadAxis kSticks[][2] = {{SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY},
                                              {SDL_GAMEPAD_AXIS_RIGHTX, SDL_GAMEPAD_AXIS_RIGHTY}};
    for (const auto &stick : kSticks) {
        auto across = static_cast<size_t>(stick[0]);
        auto along = static_cast<size_t>(stick[1]);
        if (axes[across] == 0 || axes[along] == 0)
            continue;
        if (std::abs(SDL_GetGamepadAxis(pad, stick[1])) >=
            std::abs(SDL_GetGamepadAxis(pad, stick[0])))
            axes[across] = 0;
        else
            axes[along] = 0;
    }
    return axes;
}

bool poll_held_directions(LauncherState &state, LoopState &loop) {
    int count = 0;
    SDL_JoystickID *ids = SDL_GetGamepads(&count);
    std::vector<StickHold> sticks;
    std::vector<std::pair<SDL_Gamepad *, PadAxes>> pads;
    for (int i = 0; ids && i < count; i++) {
        SDL_Gamepad *pad = SDL_GetGamepadFromID(ids[i]);
        if (!pad)
            continue; // not opened yet
        StickHold was{ids[i], {}};
        for (const StickHold &hold : loop.sticks)
            if (hold.pad == ids[i])
                was = hold;
        StickHold now{ids[i], {}};
        for (size_t axis = 0; axis < now.axes.size(); ++axis)
            now.axes[axis] = stick_direction(
                SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(axis)), was.axes[axis]);
        sticks.push_back(now);
        pads.emplace_back(pad, acting_axes(pad, now.axes));
    }
    loop.sticks = std::move(sticks); // a pad gone takes its holds with it
    // One direction acts: the first binding held in table order. Within it later inputs
    // win, and a later pad over an earlier one.
    BoundAction want = {Action::MoveSelection, 0};
    for (const Binding &binding : bindings()) {
        if (binding.mode != input_mode(state) || !action_applies(state, binding.action))
            continue;
        int32_t direction = 0;
        for (const auto &[pad, axes] : pads)
            for (const PadInput &input : binding.pad)
                if (is_held_input(input) && pad_input_held(pad, axes, input))
                    direction = input.direction;
        if (direction != 0) {
            want = {binding.action, direction};
            break;
        }
    }
    SDL_free(ids);
    uint64_t now = state.now_ms; // the pass's time
    if (want.direction == 0) {
        loop.held.direction = 0;
        return false;
    }
    if (loop.held.action == want.action && loop.held.direction == want.direction) {
        if (now < loop.repeat_at)
            return false;
        loop.repeat_at = now + kRepeatMs;
    } else {
        loop.held = want;
        loop.repeat_at = now + kFirstRepeatMs;
    }
    perform(state, loop, want, build_menu_rows(state, state.section));
    return true;
}

bool background_work_pending(const LauncherState &state) {
    return std::any_of(std::begin(kBackgroundWork), std::end(kBackgroundWork),
                       [&state](const BackgroundWork &work) { return work.pending(state); });
}

int32_t loop_wait_ms(const LauncherState &state, const LoopState &loop, uint64_t now) {
    if (loop.frames_drawn == 0)
        return 0; // the first frame comes at once
    int64_t wait = -1;
    if (loop.held.direction != 0)
        wait = loop.repeat_at > now ? static_cast<int64_t>(loop.repeat_at - now) : 0;
    if (background_work_pending(state) && (wait < 0 || wait > kBackgroundPollMs))
        wait = kBackgroundPollMs;
    // A running build's time is shown to the second: up for its next one.
    if (int32_t tick = ms_to_next_build_second(state, now); tick >= 0 && (wait < 0 || wait > tick))
        wait = tick;
    if (loop.log_unshown) {
        uint64_t due = loop.drawn_at + kLogFrameMs;
        int64_t until_due = due > now ? static_cast<int64_t>(due - now) : 0;
        if (wait < 0 || wait > until_due)
            wait = until_due;
    }
    if (int64_t cancel = cancel_wait_ms(state, now); cancel >= 0 && (wait < 0 || wait > cancel))
        wait = cancel;
    if (loop.pads_open > 0) {
        uint64_t due = loop.pads_read_at + kPadReadMs;
        int64_t until_due = due > now ? static_cast<int64_t>(due - now) : 0;
        if (wait < 0 || wait > until_due)
            wait = until_due;
    }
    if (state.quit_asked_until_ms != 0) {
        int64_t until = state.quit_asked_until_ms > now
                            ? static_cast<int64_t>(state.quit_asked_until_ms - now)
                            : 0;
        if (wait < 0 || wait > until)
            wait = until;
    }
    // Another launcher may start a build in this port directory at any time.
    if (wait < 0 || wait > kIdlePollMs)
        wait = kIdlePollMs;
    return static_cast<int32_t>(std::min<int64_t>(wait, INT32_MAX));
}

bool event_changes_picture(uint32_t type) {
    return std::find(std::begin(kEventsWithoutPicture), std::end(kEventsWithoutPicture), type) ==
           std::end(kEventsWithoutPicture);
}

// The pass's steps, in their order.

// Asleep until an event or the next deadline; the event stays queued. The deadlines are
// measured from the moment the sleep begins.
static void wait_for_work(LauncherState &state, LoopState &loop) {
    if (state.wake_event == 0)
        state.wake_event = SDL_RegisterEvents(1); // before any dialog can open
    if (int32_t wait = loop_wait_ms(state, loop, loop.now_ms()); wait != 0)
        loop.wait_event(nullptr, wait);
}

// The events, then the file dialog's answer; true when they may have changed the picture.
static bool take_input(LauncherState &state, LoopState &loop) {
    // The devices are read once: every SDL_PollEvent would read the display's connection again.
    SDL_PumpEvents();
    read_pads(loop, state.now_ms);
    bool changed = false;
    int32_t section_before = state.section;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) {
        changed = handle_event(state, loop, event) || changed;
        if (loop.exit_status >= 0)
            break; // what is still queued is not read
    }
    changed = take_dialog_result(state) || changed;
    // The Main Menu says whether a build is present: it is shown a fresh answer.
    if (state.section == MainMenu && section_before != MainMenu)
        ask_build_check(state);
    return changed;
}

// Every child and file the frame shows, looked at without waiting; true when what the frame
// shows of them moved. `second` is the build's time the last pass showed.
static bool poll_children(LauncherState &state, LoopState &loop, int64_t second) {
    PollMarks before = poll_marks(state);
    int64_t log_before = state.build.log.offset;
    poll_disc_search(state);
    poll_file_browser(state);
    poll_build(state);
    poll_build_check(state, state.now_ms);
    poll_image_check(state);
    poll_space_check(state);
    poll_update_check(state);
    if (state.quit_asked_until_ms != 0 && state.now_ms >= state.quit_asked_until_ms)
        state.quit_asked_until_ms = 0; // the question lapses
    note_confirmations(state, loop, state.now_ms);
    state.build.log.exists = build_log_present(state.root_dir);
    track_build_clock(state, state.now_ms);
    // New log text waits for its turn rather than showing at once.
    loop.log_unshown = loop.log_unshown || state.build.log.offset != log_before;
    // A build's start and end show through its own marks; the clock adds its ticks.
    return poll_marks(state) != before || (second >= 0 && build_clock_second(state) != second);
}

// A held direction of the pad; a move is input too, which disarms Cancel build and takes a
// quit question back.
static bool take_held_directions(LauncherState &state, LoopState &loop) {
    if (!poll_held_directions(state, loop))
        return false;
    if (!confirmation_settling(loop, state.now_ms)) {
        disarm_cancel_build(state);
        state.quit_asked_until_ms = 0;
    }
    return true;
}

// Drawn when the picture changed, or when log text waits and its turn has come; else the
// picture on screen is still right.
static bool frame_due(const LauncherState &state, const LoopState &loop, bool changed) {
    return changed || (loop.log_unshown && state.now_ms >= loop.drawn_at + kLogFrameMs);
}

static void draw_frame_now(LauncherState &state, LoopState &loop) {
    draw_frame_on_canvas(state);
    present_canvas(state);
    ++loop.frames_drawn;
    loop.drawn_at = state.now_ms;
    loop.log_unshown = false;
}

void run_loop_iteration(LauncherState &state, LoopState &loop) {
    wait_for_work(state, loop);
    int64_t second = build_clock_second(state); // as the last pass showed it
    state.now_ms = loop.now_ms();               // the one time every step of the pass uses
    bool changed = loop.frames_drawn == 0;
    changed = take_input(state, loop) || changed;
    changed = poll_children(state, loop, second) || changed;
    changed = take_held_directions(state, loop) || changed;
    if (frame_due(state, loop, changed))
        draw_frame_now(state, loop);
}

void run_event_loop(LauncherState &state, LoopState &loop) {
    while (loop.exit_status < 0)
        run_loop_iteration(state, loop);
}
