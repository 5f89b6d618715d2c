#include <algorithm>
#include <cmath>

#include "render/render.h"

namespace {

// The frame is drawn one pixel a unit into the top left corner of the window's
// own buffer, under a presentation of scale 1, and read back: so it is
// rasterised as in a window of the canvas's size (a gradient may round one
// step apart). On GL a target texture is
// rasterised upside down, and SDL draws lines without a presentation by
// another rule; either moves the odd pixel of an outline or a glyph.
bool canvas_fits(const LauncherState &state, int &w, int &h) {
    return state.canvas && SDL_GetRenderOutputSize(state.renderer, &w, &h) && w >= kCanvasWidth &&
           h >= kCanvasHeight;
}

// Black beside the canvas's place in the window, `shown`, still one pixel a unit: the canvas
// covers the rest, so the window is not cleared as a whole. A pixel of overlap each side
// leaves no seam whatever the rounding of the place.
void clear_bars(const LauncherState &state, int w, int h, const SDL_FRect &shown) {
    float x0 = std::floor(shown.x) + 1, y0 = std::floor(shown.y) + 1;
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const SDL_FRect bars[] = {
        {0, 0, fw, y0}, {0, fh - y0, fw, y0}, {0, 0, x0, fh}, {fw - x0, 0, x0, fh}};
    SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    SDL_RenderFillRects(state.renderer, bars, 4);
}

} // namespace

namespace {

// The window buffer's top left canvas-sized corner into `texture`; false when it could not be read.
bool copy_corner(const LauncherState &state, SDL_Texture *texture) {
    SDL_Surface *frame = read_canvas(state);
    if (frame && frame->format != SDL_PIXELFORMAT_ABGR8888) {
        SDL_Surface *converted = SDL_ConvertSurface(frame, SDL_PIXELFORMAT_ABGR8888);
        SDL_DestroySurface(frame);
        frame = converted;
    }
    bool copied = frame && SDL_UpdateTexture(texture, nullptr, frame->pixels, frame->pitch);
    SDL_DestroySurface(frame);
    return copied;
}

SDL_Texture *create_canvas_texture(const LauncherState &state) {
    SDL_Texture *texture =
        SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                          kCanvasWidth, kCanvasHeight);
    // Opaque throughout; copying it needs no blending.
    if (texture)
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return texture;
}

} // namespace

bool create_canvas(LauncherState &state) {
    state.canvas = create_canvas_texture(state);
    if (!state.canvas)
        return false;
    // Without it every frame draws all its layers, as before.
    state.canvas_base.texture = create_canvas_texture(state);
    if (state.canvas_base.texture)
        SDL_SetTextureScaleMode(state.canvas_base.texture, SDL_SCALEMODE_NEAREST); // 1:1
    state.canvas_base.valid = false;
    return true;
}

SDL_RendererLogicalPresentation canvas_presentation(int pixel_w, int pixel_h) {
    float scale = std::min(static_cast<float>(pixel_w) / kCanvasWidth,
                           static_cast<float>(pixel_h) / kCanvasHeight);
    // A window a pixel or two past a whole scale, as window managers make them, shows the
    // canvas at that whole scale with a thin bar: fitted exactly, every glyph edge would
    // blend. SDL's whole-scale presentation takes the scale down to a whole one, centred.
    float whole = std::floor(scale);
    if (whole >= 1.0f && scale < whole * kWholeScaleReach)
        return SDL_LOGICAL_PRESENTATION_INTEGER_SCALE;
    return SDL_LOGICAL_PRESENTATION_LETTERBOX;
}

SDL_ScaleMode canvas_scale_mode(float scale) {
    // Whole multiples: every canvas unit becomes the same square of pixels.
    if (scale >= 1.0f && std::fabs(scale - std::round(scale)) < 1e-3f)
        return SDL_SCALEMODE_NEAREST;
    // From three pixels a unit on, nearest sampling makes units at most a third wider than
    // their neighbours, and pixel-art sampling would cost twice the copy into a big window.
    if (scale >= 3.0f)
        return SDL_SCALEMODE_NEAREST;
#if SDL_VERSION_ATLEAST(3, 4, 0)
    // Sharp glyphs whose strokes all come out equally wide: nearest sampling would make
    // every other canvas unit one pixel wider than its neighbour.
    if (scale > 1.0f)
        return SDL_SCALEMODE_PIXELART;
#endif
    return SDL_SCALEMODE_LINEAR;
}

void draw_frame_on_canvas(LauncherState &state) {
    int w = 0, h = 0;
    if (!canvas_fits(state, w, h)) {
        draw_frame(state);
        return;
    }
    SDL_SetRenderLogicalPresentation(state.renderer, w, h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    // The canvas's opaque base covers its corner; clearing the rest of the window would
    // cost a pass over all its pixels.
    CanvasBase &base = state.canvas_base;
    CanvasBaseKey key = canvas_base_key(state);
    if (base.valid && base.key == key) {
        SDL_FRect whole = {0, 0, kCanvasWidth, kCanvasHeight};
        SDL_RenderTexture(state.renderer, base.texture, nullptr, &whole);
        SDL_SetRenderDrawBlendMode(state.renderer, SDL_BLENDMODE_BLEND); // as the base leaves it
    } else {
        draw_canvas_base(state);
        base.key = key;
        base.valid = base.texture && copy_corner(state, base.texture);
    }
    draw_canvas_top(state);
}

SDL_Surface *read_canvas(const LauncherState &state) {
    int w = 0, h = 0;
    if (!canvas_fits(state, w, h))
        return SDL_RenderReadPixels(state.renderer, nullptr); // the whole letter-box
    SDL_Rect corner = {0, 0, kCanvasWidth, kCanvasHeight};
    return SDL_RenderReadPixels(state.renderer, &corner);
}

void present_canvas(const LauncherState &state) {
    int w = 0, h = 0;
    if (!canvas_fits(state, w, h)) {
        SDL_RenderPresent(state.renderer); // drawn straight into the letter-box
        return;
    }
    copy_corner(state, state.canvas);
    // The canvas's own presentation, through which events are converted until the next frame.
    SDL_RendererLogicalPresentation mode = canvas_presentation(w, h);
    SDL_SetRenderLogicalPresentation(state.renderer, kCanvasWidth, kCanvasHeight, mode);
    SDL_FRect shown = {0, 0, kCanvasWidth, kCanvasHeight};
    SDL_GetRenderLogicalPresentationRect(state.renderer, &shown);
    SDL_SetRenderLogicalPresentation(state.renderer, w, h, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    clear_bars(state, w, h, shown);
    SDL_SetRenderLogicalPresentation(state.renderer, kCanvasWidth, kCanvasHeight, mode);
    if (!SDL_SetTextureScaleMode(state.canvas, canvas_scale_mode(shown.w / kCanvasWidth)))
        SDL_SetTextureScaleMode(state.canvas, SDL_SCALEMODE_LINEAR); // an older SDL library
    SDL_FRect whole = {0, 0, kCanvasWidth, kCanvasHeight};
    SDL_RenderTexture(state.renderer, state.canvas, nullptr, &whole);
    SDL_RenderPresent(state.renderer);
}
