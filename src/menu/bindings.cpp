/*
 * Maps key and pad events to actions by scanning one constant table, and turns the same table's
 * pad entries into on-screen names. input_mode picks which rows count, then a press goes through
 * key_action, button_action or held_button_action, which fill a BoundAction with the row's action
 * and the input's direction. Sticks are handled apart: stick_direction reduces an axis value to
 * -1, 0 or 1, and pad_input_held compares that with an entry. help_line builds on pad_names, which
 * builds on pad_input_name. Nothing here changes the launcher's state.
 */
#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "menu/bindings.h"
#include "menu/menu.h"

namespace {

// Read through a binding's `offered` pointer. The lookups below do not consult it, so L or North
// yields OpenLog in any section of the menu.
bool log_on_offer(const LauncherState &state) {
    return state.section == Build && state.build.log.exists;
}

// Sets the button and leaves the axis invalid; stick() does the reverse. pad_input_held tests the
// axis first, so an entry with both set would ignore its button.
constexpr PadInput button(SDL_GamepadButton b, int32_t direction = 1) {
    return {b, SDL_GAMEPAD_AXIS_INVALID, direction};
}
constexpr PadInput stick(SDL_GamepadAxis axis, int32_t direction) {
    return {SDL_GAMEPAD_BUTTON_INVALID, axis, direction};
}

// In the Help page's order; the footer takes its entries by slot. The held-direction poll
// tries the rows in this order, so up and down win over left and right, and both over the
// log's scroll; within a row a later input wins over an earlier one.
constexpr Binding kBindings[] = {
    {InputMode::Menu,
     Action::SwitchSection,
     {{{SDLK_TAB, 1, ShiftRule::Up},
       {SDLK_TAB, -1, ShiftRule::Held},
       {SDLK_PAGEUP, -1},
       {SDLK_PAGEDOWN, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, -1), button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER)}},
     "Section",
     2,
     nullptr,
     "Switch section"},
    {InputMode::Menu,
     Action::MoveSelection,
     {{{SDLK_UP, -1}, {SDLK_DOWN, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_DPAD_UP, -1), stick(SDL_GAMEPAD_AXIS_LEFTY, -1),
       button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), stick(SDL_GAMEPAD_AXIS_LEFTY, 1)}},
     nullptr,
     -1,
     nullptr,
     "Move between options"},
    {InputMode::Menu,
     Action::StepValue,
     {{{SDLK_LEFT, -1}, {SDLK_RIGHT, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, -1), stick(SDL_GAMEPAD_AXIS_LEFTX, -1),
       button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), stick(SDL_GAMEPAD_AXIS_LEFTX, 1)}},
     nullptr,
     -1,
     nullptr,
     "Change an option"},
    {InputMode::Menu,
     Action::Activate,
     {{{SDLK_RETURN, 1}, {SDLK_SPACE, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_SOUTH)}},
     "Select",
     1,
     nullptr,
     "Tick or press"},
    {InputMode::Menu,
     Action::Play,
     {},
     {{button(SDL_GAMEPAD_BUTTON_START)}},
     nullptr,
     -1,
     nullptr,
     "Play"},
    {InputMode::Menu,
     Action::Quit,
     {{{SDLK_ESCAPE, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_EAST)}},
     "Quit",
     0,
     nullptr,
     "Quit"},
    {InputMode::Menu,
     Action::OpenLog,
     {{{SDLK_L, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_NORTH)}},
     "Open log",
     3,
     log_on_offer,
     "Open the build log"},
    {InputMode::Menu,
     Action::ScrollLog,
     {{{SDLK_LEFTBRACKET, -1},
       {SDLK_RIGHTBRACKET, 1},
       {SDLK_HOME, -kScrollToEnd},
       {SDLK_END, kScrollToEnd}}},
     {{stick(SDL_GAMEPAD_AXIS_RIGHTY, -1), stick(SDL_GAMEPAD_AXIS_RIGHTY, 1)}},
     nullptr,
     -1,
     nullptr,
     "Scroll the build log"},
    {InputMode::Browser,
     Action::BrowserOpen,
     {{{SDLK_RETURN, 1}, {SDLK_SPACE, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_SOUTH)}},
     "Open",
     1,
     nullptr,
     "Open"},
    {InputMode::Browser,
     Action::BrowserBack,
     {{{SDLK_ESCAPE, 1}, {SDLK_BACKSPACE, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_EAST)}},
     "Back",
     0,
     nullptr,
     "Back"},
    {InputMode::Browser,
     Action::BrowserMove,
     {{{SDLK_UP, -1}, {SDLK_DOWN, 1}}},
     {{button(SDL_GAMEPAD_BUTTON_DPAD_UP, -1), stick(SDL_GAMEPAD_AXIS_LEFTY, -1),
       button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), stick(SDL_GAMEPAD_AXIS_LEFTY, 1)}},
     "Move",
     2,
     nullptr,
     "Move"},
    {InputMode::Browser,
     Action::BrowserPage,
     {{{SDLK_PAGEUP, -1},
       {SDLK_PAGEDOWN, 1},
       {SDLK_HOME, -kScrollToEnd},
       {SDLK_END, kScrollToEnd}}},
     {{button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, -1), button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER),
       stick(SDL_GAMEPAD_AXIS_LEFTX, -1), stick(SDL_GAMEPAD_AXIS_LEFTX, 1)}},
     nullptr,
     -1,
     nullptr,
     nullptr}, // Help's page has no row left for it
    {InputMode::Browser,
     Action::BrowserPage,
     {},
     {{button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, -1), button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT)}},
     nullptr,
     -1,
     nullptr,
     nullptr},
};

// The face buttons' names by family, in PadFaces order: South, East, West, North.
constexpr const char *kFaceNames[][4] = {
    {"A", "B", "X", "Y"},
    {"Cross", "Circle", "Square", "Triangle"},
    {"B", "A", "Y", "X"}, // Nintendo's layout: South says B
};
// And the shoulders': left, right.
constexpr const char *kShoulderNames[][2] = {{"LB", "RB"}, {"L1", "R1"}, {"L", "R"}};
// One family index reads both tables, and pad_input_name checks it against kFaceNames alone. A
// family added to one table needs its row in the other.
static_assert(std::size(kShoulderNames) == std::size(kFaceNames));

// Each entry sets either a button or an axis and marks the other invalid.
struct ControlName {
    SDL_GamepadButton button;
    SDL_GamepadAxis axis;
    const char *name;
};

constexpr ControlName kControlNames[] = {
    {SDL_GAMEPAD_BUTTON_START, SDL_GAMEPAD_AXIS_INVALID, "Start"},
    {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_AXIS_INVALID, "Up"},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_AXIS_INVALID, "Down"},
    {SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_AXIS_INVALID, "Left"},
    {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, SDL_GAMEPAD_AXIS_INVALID, "Right"},
    {SDL_GAMEPAD_BUTTON_INVALID, SDL_GAMEPAD_AXIS_RIGHTX, "Right stick"},
    {SDL_GAMEPAD_BUTTON_INVALID, SDL_GAMEPAD_AXIS_RIGHTY, "Right stick"},
};

// Help's key column: two spaces, then the names padded so the descriptions line up.
constexpr size_t kHelpIndent = 2, kHelpNameColumns = 12;

// SDL_KMOD_SHIFT covers both shift keys. With shift held, Tab fails the Up entry (true against
// false) and goes on to match the Held one, giving direction -1.
bool shift_matches(ShiftRule rule, SDL_Keymod mod) {
    bool held = (mod & SDL_KMOD_SHIFT) != 0;
    return rule == ShiftRule::Any || held == (rule == ShiftRule::Held);
}

} // namespace

// While the browser is open the menu's rows are out of reach, so Escape gives BrowserBack instead
// of Quit.
InputMode input_mode(const LauncherState &state) {
    return state.browser.open ? InputMode::Browser : InputMode::Menu;
}

std::span<const Binding> bindings() {
    return kBindings;
}

// The first match in table order wins, and `out` is left untouched when there is none.
bool key_action(InputMode mode, SDL_Keycode key, SDL_Keymod mod, BoundAction &out) {
    for (const Binding &b : kBindings) {
        if (b.mode != mode)
            continue;
        // Unfilled slots of `keys` hold SDLK_UNKNOWN. Without the first test, a key SDL cannot
        // name would match one of them.
        for (const KeyInput &k : b.keys)
            if (k.key != SDLK_UNKNOWN && k.key == key && shift_matches(k.shift, mod)) {
                out = {b.action, k.direction};
                return true;
            }
    }
    return false;
}

// Passes over d-pad entries, which held_button_action answers for, so a given button is found by
// at most one of the two.
bool button_action(InputMode mode, SDL_GamepadButton pressed, BoundAction &out) {
    for (const Binding &b : kBindings) {
        if (b.mode != mode)
            continue;
        for (const PadInput &p : b.pad)
            if (p.button != SDL_GAMEPAD_BUTTON_INVALID && p.button == pressed &&
                !is_held_input(p)) {
                out = {b.action, p.direction};
                return true;
            }
    }
    return false;
}

bool is_held_input(const PadInput &input) {
    // A stick entry has an invalid button, so it falls to the default case and is told by its
    // axis.
    switch (input.button) {
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
        return true;
    default:
        return input.axis != SDL_GAMEPAD_AXIS_INVALID;
    }
}

int32_t stick_direction(int16_t value, int32_t held) {
    // The product is positive only while the stick still leans the held way. With held -1, a value
    // of -15000 gives 15000 and stays; -11000 gives 11000, under 12000, and ends at 0. From rest,
    // -15000 is short of the press mark and gives 0. A swing straight to the other side, past its
    // mark, returns the new direction at once.
    if (held != 0 && value * held >= kStickRelease)
        return held;
    if (value > kStickPress)
        return 1;
    if (value < -kStickPress)
        return -1;
    return 0;
}

bool pad_input_held(SDL_Gamepad *pad, const PadAxes &axes, const PadInput &input) {
    // The invalid axis is negative, so this test also guards the array index.
    if (input.axis != SDL_GAMEPAD_AXIS_INVALID)
        return axes[static_cast<size_t>(input.axis)] == input.direction;
    return input.button != SDL_GAMEPAD_BUTTON_INVALID && SDL_GetGamepadButton(pad, input.button);
}

bool held_button_action(InputMode mode, SDL_GamepadButton pressed, BoundAction &out) {
    for (const Binding &b : kBindings) {
        if (b.mode != mode)
            continue;
        for (const PadInput &p : b.pad)
            if (p.button != SDL_GAMEPAD_BUTTON_INVALID && p.button == pressed && is_held_input(p)) {
                out = {b.action, p.direction};
                return true;
            }
    }
    return false;
}

bool is_face_button(SDL_GamepadButton button) {
    return button == SDL_GAMEPAD_BUTTON_SOUTH || button == SDL_GAMEPAD_BUTTON_EAST ||
           button == SDL_GAMEPAD_BUTTON_WEST || button == SDL_GAMEPAD_BUTTON_NORTH;
}

const char *pad_input_name(PadFaces faces, const PadInput &input) {
    auto family = static_cast<size_t>(faces);
    // An unknown family takes the first row's names.
    if (family >= std::size(kFaceNames))
        family = 0;
    // SDL numbers these four South, East, West, North in a row, which the columns follow: North is
    // 3, so the third family gives "X".
    if (is_face_button(input.button))
        return kFaceNames[family][input.button - SDL_GAMEPAD_BUTTON_SOUTH];
    // The comparison is the column: false is 0 for left, true is 1 for right.
    if (input.button == SDL_GAMEPAD_BUTTON_LEFT_SHOULDER ||
        input.button == SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER)
        return kShoulderNames[family][input.button == SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER];
    // Both invalid checks are needed. Without them a left stick's invalid button would match the
    // "Right stick" entries, and any unlisted button's invalid axis would match "Start".
    for (const ControlName &c : kControlNames)
        if ((input.button != SDL_GAMEPAD_BUTTON_INVALID && c.button == input.button) ||
            (input.axis != SDL_GAMEPAD_AXIS_INVALID && c.axis == input.axis))
            return c.name;
    return nullptr;
}

std::string pad_names(PadFaces faces, const Binding &binding) {
    std::string out;
    std::vector<std::string_view> seen;
    for (const PadInput &input : binding.pad) {
        const char *name = pad_input_name(faces, input);
        // Up, left stick, Down, left stick becomes "Up/Down". The right stick's two directions
        // share a name and give it once.
        if (!name || std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.emplace_back(name);
        if (!out.empty())
            out += "/";
        out += name;
    }
    return out;
}

// Needs a binding whose `help` is set, since a null cannot be appended; the BrowserPage rows have
// none.
std::string help_line(PadFaces faces, const Binding &binding) {
    std::string names = pad_names(faces, binding);
    std::string line(kHelpIndent, ' ');
    line += names;
    // "LB/RB" has 5 characters and gets 7 spaces, so its text starts at column 14 counting the
    // indent. Names of 12 or more get one space, which also keeps the unsigned subtraction from
    // wrapping.
    line.append(names.size() < kHelpNameColumns ? kHelpNameColumns - names.size() : 1, ' ');
    return line + binding.help;
}
