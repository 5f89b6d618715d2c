// The drawing's part of LauncherState: the pad's face names the footer shows
// and the cache of the canvas's base layers.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

// Which names the face buttons of the gamepad last used carry.
enum class PadFaces : int32_t { Letters, PlayStation, Nintendo };

// What the layers round the body and the rows are drawn from: the section (tabs, heading and
// the footer's log entry), whether the browser is open (no subtitle, its own legend), the
// pictures, whether a build log is there and the pad's face buttons.
struct CanvasBaseKey {
    int32_t section = -1;
    bool browsing = false;
    SDL_Texture *background = nullptr;
    SDL_Texture *logo = nullptr;
    bool background_is_custom = false;
    SDL_Texture *button_a = nullptr;
    SDL_Texture *button_b = nullptr;
    bool log_exists = false;
    PadFaces pad_faces = PadFaces::Letters;
    bool quit_asked = false; // the footer's note asks about unsaved changes
    bool operator==(const CanvasBaseKey &) const = default;
};
// Those layers as the last frame that drew them left the canvas, copied back while the key
// holds: the same pixels for a fraction of the fills and glyphs.
struct CanvasBase {
    SDL_Texture *texture = nullptr; // canvas-sized
    CanvasBaseKey key;
    bool valid = false;
};
