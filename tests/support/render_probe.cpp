/*
 * Turns rendered output into plain arrays of pixels and measures them. Surfaces read from a
 * renderer or a BMP file go through one conversion to RGBA, and a failure on the way gives an
 * empty canvas instead of an error. The probes then box, count or compare pixels, with near as the
 * shared test of a colour match. text_faults goes further: it draws the expected text again by
 * itself and uses that drawing as a mask over the canvas under test.
 */
#include "support/render_probe.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>

#include "render/layout.h"
#include "render/render.h"
#include "support/test_support.h"

Canvas canvas_from_surface(SDL_Surface *surface) {
    Canvas canvas;
    if (!surface)
        return canvas;
    // RGBA32 names a byte order, R first on every platform, which the indexing below depends on.
    // The caller keeps its own surface; only the converted copy is destroyed here.
    SDL_Surface *rgba = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGBA32);
    if (!rgba)
        return canvas;
    canvas.w = rgba->w;
    canvas.h = rgba->h;
    canvas.pixels.resize(static_cast<size_t>(canvas.w) * canvas.h);
    for (int y = 0; y < canvas.h; ++y) {
        // Rows are stepped by pitch, since a surface may pad them beyond 4 * w bytes.
        const Uint8 *row =
            static_cast<const Uint8 *>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch;
        for (int x = 0; x < canvas.w; ++x)
            canvas.pixels[static_cast<size_t>(y) * canvas.w + x] =
                SDL_Color{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    }
    SDL_DestroySurface(rgba);
    return canvas;
}

Canvas read_canvas(SDL_Renderer *renderer) {
    SDL_Surface *surface = SDL_RenderReadPixels(renderer, nullptr);
    Canvas canvas = canvas_from_surface(surface);
    SDL_DestroySurface(surface);
    return canvas;
}

Canvas load_bmp(const std::string &path) {
    SDL_Surface *surface = SDL_LoadBMP(path.c_str());
    Canvas canvas = canvas_from_surface(surface);
    SDL_DestroySurface(surface);
    return canvas;
}

Canvas window_canvas(const std::string &path, int scale) {
    Canvas window = load_bmp(path);
    Canvas canvas;
    // A file that did not load is 0 x 0 and fails this test too.
    if (window.w != kCanvasWidth * scale || window.h != kCanvasHeight * scale)
        return canvas;
    canvas.w = kCanvasWidth;
    canvas.h = kCanvasHeight;
    // Takes the top-left pixel of each scale x scale block: at scale 2, canvas point (10, 5) comes
    // from window pixel (20, 10). Going row by row gives the order that at() indexes.
    for (int y = 0; y < canvas.h; ++y)
        for (int x = 0; x < canvas.w; ++x)
            canvas.pixels.push_back(window.at(x * scale, y * scale));
    return canvas;
}

bool near(SDL_Color a, SDL_Color b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

Box lit_box(const Canvas &canvas, int x, int y, int w, int h) {
    Box box;
    // The area is clipped only at the right and bottom edges, so x and y must not be negative.
    // Alpha plays no part in what counts as black.
    for (int j = y; j < y + h && j < canvas.h; ++j)
        for (int i = x; i < x + w && i < canvas.w; ++i) {
            SDL_Color p = canvas.at(i, j);
            if (p.r == 0 && p.g == 0 && p.b == 0)
                continue;
            if (!box.found) {
                box = {true, i, j, i, j};
                continue;
            }
            box.x0 = std::min(box.x0, i);
            box.y0 = std::min(box.y0, j);
            box.x1 = std::max(box.x1, i);
            box.y1 = std::max(box.y1, j);
        }
    return box;
}

int count_color(const Canvas &canvas, int x, int y, int w, int h, SDL_Color color, int tolerance) {
    int n = 0;
    for (int j = y; j < y + h && j < canvas.h; ++j)
        for (int i = x; i < x + w && i < canvas.w; ++i)
            n += near(canvas.at(i, j), color, tolerance);
    return n;
}

SDL_Color blend_over(SDL_Color src, SDL_Color dst) {
    auto mix = [&](Uint8 s, Uint8 d) {
        // Adding 127 rounds to the nearest value: 3 at alpha 128 over 0 is 384 / 255, which gives
        // 2 where plain division gives 1.
        return static_cast<Uint8>((s * src.a + d * (255 - src.a) + 127) / 255);
    };
    return SDL_Color{mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255};
}

bool write_solid_png(const std::string &path, SDL_Color color, int w, int h) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        make_dirs(path.substr(0, slash));
    std::vector<unsigned char> px;
    for (int i = 0; i < w * h; ++i)
        px.insert(px.end(), {color.r, color.g, color.b, color.a});
    return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0;
}

int text_faults(const LauncherState &state, const Canvas &canvas, const ExpectedText &t,
                int tolerance) {
    // White on opaque black makes the red channel a measure of coverage: 255 inside a glyph, 0
    // outside, and values between on partly lit pixels.
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderClear(state.renderer);
    draw_text(state, t.text, 0xFFFFFFFF, t.x, t.y, t.scale);
    Canvas alone = read_canvas(state.renderer);
    // Canvases of different sizes cannot be compared pixel by pixel, so they give -1 as well.
    if (alone.w != canvas.w || alone.h != canvas.h)
        return -1;
    // Off-grid positions light some pixels partly; those must show a blend, not a pure colour.
    auto lit = [&](int x, int y) {
        // Neighbours beyond the edge count as unlit, so the ring check can run along the border.
        return x >= 0 && y >= 0 && x < alone.w && y < alone.h ? alone.at(x, y).r : 0;
    };
    // Off the unit grid, where the outline passes land depends on how the
    // renderer samples the font (nearest or pixel-art); only the face is checked.
    const bool on_grid = t.x == static_cast<float>(static_cast<int>(t.x)) &&
                         t.y == static_cast<float>(static_cast<int>(t.y));
    const bool outlined = t.outline.a != 0;
    int faults = 0, glyphs = 0;
    for (int y = 0; y < alone.h; ++y)
        for (int x = 0; x < alone.w; ++x) {
            SDL_Color got = canvas.at(x, y);
            int own = lit(x, y);
            if (own == 255) {
                ++glyphs;
                faults += !near(got, t.face, tolerance);
            } else if (own > 0) {
                faults +=
                    near(got, t.face, tolerance) || (outlined && near(got, t.outline, tolerance));
            } else if (outlined && on_grid) {
                // Filtered outline passes darken pixels beside partly lit ones: skip those.
                bool full = false, partial = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int n = lit(x + dx, y + dy);
                        full = full || n == 255;
                        partial = partial || (n > 0 && n < 255);
                    }
                if (full && !partial)
                    faults += !near(got, t.outline, tolerance);
            }
        }
    return glyphs ? faults : -1; // a text that lights nothing cannot be told apart
}
