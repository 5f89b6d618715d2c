// Pixel probes for rendering tests: read-back canvases, BMP files, colour
// comparison with a tolerance and the box of drawn pixels.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"

struct Canvas {
    int w = 0;
    int h = 0;
    std::vector<SDL_Color> pixels;
    SDL_Color at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

Canvas canvas_from_surface(SDL_Surface *surface); // empty when null
Canvas read_canvas(SDL_Renderer *renderer);       // the whole viewport
Canvas load_bmp(const std::string &path);         // empty when it does not load
// A grab of the launcher's window showing the canvas at `scale` pixels a unit (a 1280 x 800
// window for 2), read back as the canvas; empty when it is not that size.
Canvas window_canvas(const std::string &path, int scale);

bool near(SDL_Color a, SDL_Color b, int tolerance); // every channel within tolerance

// Bounding box of pixels that differ from black in [x, x + w) x [y, y + h).
struct Box {
    bool found = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive
};
Box lit_box(const Canvas &canvas, int x, int y, int w, int h);

// Pixels within tolerance of `color` in [x, x + w) x [y, y + h).
int count_color(const Canvas &canvas, int x, int y, int w, int h, SDL_Color color, int tolerance);

// A w x h PNG of one colour, parent directories made; false when not written.
bool write_solid_png(const std::string &path, SDL_Color color, int w = 4, int h = 4);

// `src` blended over an opaque `dst` as SDL_BLENDMODE_BLEND does.
SDL_Color blend_over(SDL_Color src, SDL_Color dst);

// A text as it should appear: plain, or outlined when `outline` is opaque (face then white).
struct ExpectedText {
    std::string text;
    float x, y, scale;
    SDL_Color face;
    SDL_Color outline = {0, 0, 0, 0};
};

// Pixels of `canvas` that do not show `t`: glyph pixels not in the face colour, partly lit
// glyph pixels (off-grid positions) in a pure face or outline colour, and for an outlined text
// pixels of the ring one unit round the glyphs (all eight neighbours, next to no partly lit
// pixel) not in the outline colour; -1 when the text lights nothing. The glyphs are found by
// drawing the text alone in white, which clears the renderer: read `canvas` first.
int text_faults(const LauncherState &state, const Canvas &canvas, const ExpectedText &t,
                int tolerance = 0);
