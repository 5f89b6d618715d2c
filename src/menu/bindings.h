// Every key and pad input of the launcher in one table: what it does, what the footer's
// legend and the Help page call it. The event handling, the footer and Help all walk it, so
// what the screen tells and what a press does cannot disagree.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/state.h" // PadFaces

enum class Action : int32_t {
    SwitchSection, // direction -1: the section before, +1: the one after
    MoveSelection, // -1 up, +1 down
    StepValue,     // -1 left, +1 right
    Activate,      // the current row
    Play,          // the section's Play row, whatever row is current
    Quit,
    OpenLog,   // the build log in the desktop's program; Build section only
    ScrollLog, // the Build section's log panel, by rows; kScrollToEnd: to that end
    BrowserOpen,
    BrowserBack,
    BrowserMove, // -1 up, +1 down
    BrowserPage, // -1 a page up, +1 down; kScrollToEnd: to that end
};

// Which part of the launcher takes the input: the menu, or the open file browser.
enum class InputMode : int32_t { Menu, Browser };
InputMode input_mode(const LauncherState &state);

// Past the oldest or the newest row kept, whatever the log holds.
inline constexpr int32_t kScrollToEnd = 1 << 20;

enum class ShiftRule : uint8_t { Any, Up, Held };
struct KeyInput {
    SDL_Keycode key = SDLK_UNKNOWN; // SDLK_UNKNOWN: no key
    int32_t direction = 0;
    ShiftRule shift = ShiftRule::Any;
};

// A pad button, or a stick held towards `direction` (stick_direction). The d-pad and the
// sticks act while held, with repeats (the loop's held-direction poll), the d-pad also at
// once on its press; other buttons on the press.
struct PadInput {
    SDL_GamepadButton button = SDL_GAMEPAD_BUTTON_INVALID;
    SDL_GamepadAxis axis = SDL_GAMEPAD_AXIS_INVALID;
    int32_t direction = 0;
};
// A stick acts past kStickPress (beyond, not at) and lets go only below kStickRelease, so a
// worn one resting near the mark cannot flicker.
inline constexpr int16_t kStickPress = 20000;
inline constexpr int16_t kStickRelease = 12000;
int32_t stick_direction(int16_t value, int32_t held); // -1, 0 or 1, from the axis and its last
// Where each axis of a pad points, -1, 0 or 1, by SDL's axis number.
using PadAxes = std::array<int32_t, SDL_GAMEPAD_AXIS_COUNT>;

struct Binding {
    InputMode mode;
    Action action;
    std::array<KeyInput, 4> keys;
    std::array<PadInput, 4> pad;
    const char *legend = nullptr;                     // the footer's text; null: not in the footer
    int32_t footer_slot = -1;                         // right to left from the footer's right edge
    bool (*offered)(const LauncherState &) = nullptr; // in the footer only then; null: always
    const char *help = nullptr;                       // the Help page's text; null: not there
};

// What an input asks for.
struct BoundAction {
    Action action;
    int32_t direction;
};

std::span<const Binding> bindings();
// The binding of a key press or a pad button press in that mode; false when none has it.
bool key_action(InputMode mode, SDL_Keycode key, SDL_Keymod mod, BoundAction &out);
bool button_action(InputMode mode, SDL_GamepadButton button, BoundAction &out);
// A pad input held now: the button down, or its axis pointing its way in `axes`.
bool pad_input_held(SDL_Gamepad *pad, const PadAxes &axes, const PadInput &input);
// The binding of a d-pad press, which acts at once as well as while held; false for others.
bool held_button_action(InputMode mode, SDL_GamepadButton pressed, BoundAction &out);
bool is_held_input(const PadInput &input);     // the d-pad or a stick
bool is_face_button(SDL_GamepadButton button); // South, East, West or North
// The name a pad of that family prints on the button; null for the left stick, which
// doubles the d-pad and goes unnamed.
const char *pad_input_name(PadFaces faces, const PadInput &input);
// A binding's pad inputs by name, each name once, joined by "/": "LB/RB", "Up/Down".
std::string pad_names(PadFaces faces, const Binding &binding);
// A binding's line on the Help page: its pad names, then what it does.
std::string help_line(PadFaces faces, const Binding &binding);
