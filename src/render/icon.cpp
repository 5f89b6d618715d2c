/*
 * Builds the window icon in memory from a small character picture: each character becomes a
 * colour, then a square block of pixels, which set_window_icon wraps in an SDL surface.
 */
#include <array>

#include "render/palette.h"
#include "render/render.h"

// The window's icon: a K on the launcher's blue, drawn here so that it needs no file.
// '.' is clear, 'o' the pale rim, 'B' the blue, 'W' the letter.
static constexpr const char *kIconArt[kIconArtSize] = {
    "..oooooooooooo..", ".oBBBBBBBBBBBBo.", "oBBBBBBBBBBBBBBo", "oBBWWBBBBBWWBBBo",
    "oBBWWBBBBWWBBBBo", "oBBWWBBBWWBBBBBo", "oBBWWBBWWBBBBBBo", "oBBWWWWWBBBBBBBo",
    "oBBWWWWWBBBBBBBo", "oBBWWBBWWBBBBBBo", "oBBWWBBBWWBBBBBo", "oBBWWBBBBWWBBBBo",
    "oBBWWBBBBBWWBBBo", "oBBBBBBBBBBBBBBo", ".oBBBBBBBBBBBBo.", "..oooooooooooo..",
};

// The palette keeps red in the low byte and ARGB8888 keeps blue there, so the two change places:
// kBaseBlue 0xFFB88A17 becomes 0xFF178AB8.
static uint32_t argb(ColorRGBA color) {
    SDL_Color c = color_channels(color);
    return (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

static uint32_t icon_art_color(char code) {
    switch (code) {
    case 'o':
        return argb(kPaleText);
    case 'B':
        return argb(kBaseBlue);
    case 'W':
        return argb(kWhite);
    default:
        return 0;
    }
}

std::vector<uint32_t> icon_pixels(int size) {
    // The size must be a positive multiple of kIconArtSize, or the division below leaves the
    // picture or divides by zero. At scale 2, pixel (7, 7) reads row 3, column 3, a 'W'.
    int scale = size / kIconArtSize;
    std::vector<uint32_t> pixels(static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[static_cast<size_t>(y * size + x)] =
                icon_art_color(kIconArt[y / scale][x / scale]);
    return pixels;
}

std::vector<uint32_t> window_icon_pixels() {
    return icon_pixels(kWindowIconSize);
}

bool set_window_icon(SDL_Window *window) {
    std::vector<uint32_t> pixels = window_icon_pixels();
    // The surface borrows the vector's memory, so pixels must outlive it.
    SDL_Surface *icon =
        SDL_CreateSurfaceFrom(kWindowIconSize, kWindowIconSize, SDL_PIXELFORMAT_ARGB8888,
                              pixels.data(), kWindowIconSize * 4);
    bool set = icon && SDL_SetWindowIcon(window, icon); // SDL keeps a copy
    SDL_DestroySurface(icon);
    return set;
}
