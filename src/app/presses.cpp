// Presses that cannot chain by accident. A press that changes what its own
// control does (Build game becoming Cancel build, a warning armed, Play
// leading to the Build section) holds that control back until it has rested
// kPressRestMs; and the second press of a two-press confirmation counts only
// from kConfirmAfterMs after the first. A quick run of presses on one button
// is one press.
#include <algorithm>
#include <iterator>

#include "app/app.h"
#include "browse/browse.h"
#include "build/build.h"
#include "menu/bindings.h"
#include "menu/menu.h"

namespace {

// The two-press confirmations, one bit each: armed by a first press, carried
// out by a second.
constexpr bool (*kConfirmations[])(const LauncherState &) = {
    [](const LauncherState &s) { return s.build.cancel.stage == CancelStage::Armed; },
    [](const LauncherState &s) { return s.image_check.warned; },
    [](const LauncherState &s) { return !s.space_check.warned_image.empty(); },
    [](const LauncherState &s) { return s.quit_asked_until_ms != 0; },
};

uint32_t armed_confirmations(const LauncherState &state) {
    uint32_t armed = 0;
    for (size_t i = 0; i < std::size(kConfirmations); ++i)
        if (kConfirmations[i](state))
            armed |= 1u << i;
    return armed;
}

// The actions that act on what they point at; moves and section changes are meant to be
// pressed quickly.
constexpr Action kActingActions[] = {Action::Activate, Action::Play, Action::Quit,
                                     Action::BrowserOpen, Action::BrowserBack};

bool acts(const LauncherState &state, const SDL_Event &event) {
    BoundAction bound{};
    bool found = false;
    if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN)
        return true;
    if (event.type == SDL_EVENT_KEY_DOWN)
        found = key_action(input_mode(state), event.key.key, event.key.mod, bound);
    if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN)
        found = button_action(input_mode(state),
                              static_cast<SDL_GamepadButton>(event.gbutton.button), bound);
    return found && std::find(std::begin(kActingActions), std::end(kActingActions), bound.action) !=
                        std::end(kActingActions);
}

// What a press would act on: the row under the pointer for a click (`pointer`), else the
// selected row.
PressMeaning meaning_at(const LauncherState &state, const SDL_FPoint *pointer) {
    PressMeaning meaning;
    meaning.browsing = state.browser.open;
    meaning.armed = armed_confirmations(state);
    if (meaning.browsing)
        return meaning;
    std::vector<MenuRow> rows = build_menu_rows(state, state.section);
    int32_t row = -1;
    if (pointer) {
        // The row under the pointer; Play sits at one place in every section.
        row = hit_test_menu(state, pointer->x, pointer->y).row;
    } else if (!rows.empty()) {
        meaning.section = state.section;
        row = std::clamp<int32_t>(state.selected_row, 0, static_cast<int32_t>(rows.size()) - 1);
    }
    if (row < 0 || static_cast<size_t>(row) >= rows.size())
        return meaning;
    const MenuRow &r = rows[static_cast<size_t>(row)];
    if (meaning.section >= 0)
        meaning.row = row; // under the pointer, what the row is matters, not where it is
    meaning.kind = static_cast<int32_t>(r.kind);
    meaning.label = r.label;
    meaning.enabled = r.enabled;
    return meaning;
}

PressMeaning meaning_of(const LauncherState &state, const SDL_Event &event) {
    SDL_FPoint pointer = {event.button.x, event.button.y};
    return meaning_at(state, event.type == SDL_EVENT_MOUSE_BUTTON_DOWN ? &pointer : nullptr);
}

// The same thing to act on, wherever it was pointed at from.
bool same_target(const PressMeaning &a, const PressMeaning &b) {
    return a.browsing == b.browsing && a.kind == b.kind && a.label == b.label &&
           a.enabled == b.enabled && a.armed == b.armed;
}

} // namespace

bool press_control(const SDL_Event &event, PressControl &control) {
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        control = {event.type, static_cast<int64_t>(event.key.key)};
        return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        control = {event.type, event.button.button};
        return true;
    case SDL_EVENT_MOUSE_WHEEL:
        control = {event.type, 0};
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        control = {event.type, event.gbutton.button};
        return true;
    default:
        return false;
    }
}

void note_confirmations(const LauncherState &state, LoopState &loop, uint64_t now) {
    uint32_t armed = armed_confirmations(state);
    if (armed & ~loop.presses.armed) {
        loop.presses.confirm_from = now + kConfirmAfterMs;
        loop.presses.confirm_target = meaning_at(state, nullptr);
    }
    loop.presses.armed = armed;
}

bool confirmation_settling(const LoopState &loop, uint64_t now) {
    return now < loop.presses.confirm_from;
}

bool hold_back_press(const LauncherState &state, LoopState &loop, const SDL_Event &event,
                     uint64_t now) {
    PressGuard &guard = loop.presses;
    guard.held_back = false;
    PressControl control;
    if (!press_control(event, control))
        return false;
    // Only at what it changed: the mouse may click another row at once.
    if (control == guard.resting && now < guard.rest_until &&
        meaning_of(state, event) == guard.rest_meaning) {
        guard.rest_until = now + kPressRestMs; // a run of quick presses is one
        guard.held_back = true;
        return true;
    }
    // Too soon to confirm: a press on what was armed is not taken. Others act, but do not
    // disarm it (confirmation_settling).
    guard.held_back = confirmation_settling(loop, now) && acts(state, event) &&
                      same_target(meaning_of(state, event), guard.confirm_target);
    return guard.held_back;
}

PressWatch watch_press(const LauncherState &state, const SDL_Event &event) {
    PressWatch watch;
    if (!press_control(event, watch.control))
        return watch;
    watch.acting = acts(state, event);
    if (watch.acting)
        watch.before = meaning_of(state, event);
    return watch;
}

void settle_press(const LauncherState &state, LoopState &loop, const PressWatch &watch,
                  const SDL_Event &event, uint64_t now) {
    if (watch.control.type == 0)
        return; // no press
    note_confirmations(state, loop, now);
    if (PressMeaning after = meaning_of(state, event); watch.acting && !(after == watch.before)) {
        loop.presses.resting = watch.control;
        loop.presses.rest_meaning = after;
        loop.presses.rest_until = now + kPressRestMs;
    }
}
