// Rendering: drawing primitives, image loading, the frame and section bodies.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/state.h"
#include "menu/bindings.h"
#include "render/glyphs.h"
#include "render/layout.h" // every place on the canvas

inline constexpr int32_t kPanelOutlinePoints = 28;
inline constexpr int32_t kPanelVertices = kPanelOutlinePoints + 1; // centre first
inline constexpr int32_t kPanelIndices = 3 * kPanelOutlinePoints;

// canvas.cpp
// The texture each frame is shown from; false (and frames drawn straight into
// the letter-box at the window's size) when the renderer cannot make one.
bool create_canvas(LauncherState &state);
// A window of pixel_w x pixel_h pixels this little past a whole scale shows the canvas at it.
inline constexpr float kWholeScaleReach = 1.01f;
// How the canvas is placed in a window of that many pixels: letter-boxed to fit, or at the
// whole scale just below when the fit is within kWholeScaleReach of it.
SDL_RendererLogicalPresentation canvas_presentation(int pixel_w, int pixel_h);
SDL_ScaleMode canvas_scale_mode(float scale); // for a canvas shown `scale` times its size
// draw_frame at one pixel a unit; the base layers come from state.canvas_base while its key
// holds, and are kept there when drawn afresh.
void draw_frame_on_canvas(LauncherState &state);
SDL_Surface *read_canvas(const LauncherState &state); // the frame just drawn, canvas-sized
void present_canvas(const LauncherState &state);      // scaled into the letter-box, shown

// draw.cpp
struct FreePixels {
    void operator()(unsigned char *pixels) const; // stbi_image_free
};
// RGBA pixels of one file, decoded on any thread, uploaded on the main one.
struct DecodedImage {
    std::unique_ptr<unsigned char, FreePixels> pixels; // null when it did not decode
    int width = 0, height = 0, channels = 0;
    bool attempted = false; // false: nobody has decoded it yet
};
// The start-up images, decoded on worker threads while SDL starts.
struct PendingImages {
    std::string root_dir;
    DecodedImage background, beach, logo, button_a, button_b;
    std::vector<std::jthread> workers; // last, so they are joined before the pixels go
};
void draw_text(const LauncherState &state, std::string_view text, ColorRGBA color, float x, float y,
               float scale);
void draw_outlined_text(const LauncherState &state, std::string_view text, ColorRGBA outline,
                        float x, float y, float scale,
                        ColorRGBA face = 0xFFFFFFFF); // eight outline draws, then the face
void draw_panel(const LauncherState &state, ColorRGBA top, ColorRGBA bottom, bool gloss, float x,
                float y, float w, float h);
float text_width(std::string_view text, float scale); // 8 units a glyph at scale 1
SDL_Texture *load_texture(SDL_Renderer *renderer,
                          const std::string &path); // null when it won't load
void draw_image_fitted(const LauncherState &state, SDL_Texture *texture, SDL_FRect box);
void draw_image_cover(const LauncherState &state, SDL_Texture *texture); // fills the canvas
DecodedImage decode_image(const std::string &path);                      // any thread
SDL_Texture *upload_image(SDL_Renderer *renderer, DecodedImage &image);  // frees the pixels
// Starts the decodes; only the pictures a frame can show are decoded.
void start_image_decodes(PendingImages &pending, const std::string &root_dir);
// Joins the decodes and fills Textures and background_is_custom.
void finish_launcher_images(LauncherState &state, PendingImages &pending);
SDL_Color color_channels(ColorRGBA color); // red from the low byte
void set_draw_color(const LauncherState &state, ColorRGBA color);
float centred_x(float left, float box_w, float width); // text centred in a box
float right_aligned_x(float right, float width);
float centred_y(float top, float box_h); // scale-1 text centred vertically
float panel_radius(float h);             // min(h / 2, 10)
std::array<SDL_FPoint, kPanelOutlinePoints> panel_outline(float x, float y, float w, float h);
SDL_FColor gradient_color(ColorRGBA top, ColorRGBA bottom, float t); // t clamped to [0, 1]
std::array<SDL_Vertex, kPanelVertices> panel_vertices(ColorRGBA top, ColorRGBA bottom, float x,
                                                      float y, float w, float h);
const std::array<int, kPanelIndices> &panel_indices(); // fan round the centre
SDL_FRect panel_gloss_band(float x, float y, float w, float h);
SDL_FRect fitted_rect(float tw, float th, SDL_FRect box); // uniform fit, centred in the box
SDL_FRect cover_rect(float tw, float th);                 // uniform cover of the canvas

// icon.cpp
inline constexpr int kIconArtSize = 16; // the icon's art, scaled by whole steps
inline constexpr int kWindowIconSize = 32;
// The built-in icon at `size` pixels square (a multiple of kIconArtSize), row by
// row, as 0xAARRGGBB; the window's icon and the installed icon files alike.
std::vector<uint32_t> icon_pixels(int size);
std::vector<uint32_t> window_icon_pixels(); // at kWindowIconSize
bool set_window_icon(SDL_Window *window);   // false when SDL refused it

// frame.cpp
// One entry of the footer's legend, from its binding: a face button's mark in its box, then
// the text, which names the binding's other controls.
struct FooterEntry {
    const Binding *binding;
    std::string text;
    SDL_GamepadButton face; // SDL_GAMEPAD_BUTTON_INVALID: no box
    const char *mark;       // the face button's name on the pad in use
    float text_x;           // left edge of the text
    float box_x;            // left edge of the box; negative without one
};

void draw_frame(const LauncherState &state);         // reads the state, changes nothing
void draw_canvas_layers(const LauncherState &state); // draw_frame but its clear: the canvas alone
SDL_Color background_band_color(float top);          // gradient band starting at `top`
// The layers in two parts: the base reads only what canvas_base_key holds, the top the rest.
// Base: backdrop, title, tabs, panels, heading, footer. Top: the body or the browser, rows.
void draw_canvas_base(const LauncherState &state);
void draw_canvas_top(const LauncherState &state);
CanvasBaseKey canvas_base_key(const LauncherState &state);
std::string upper_case(std::string_view text);
// The entries shown, laid out right to left from kFooterRight; the browser's own while it is
// open.
std::vector<FooterEntry> footer_legend(const LauncherState &state);

// browser.cpp
void draw_file_browser(const LauncherState &state); // the folder line and the rows in view

// panels.cpp
struct BodyLine {
    std::string text;
    float y;
    float x = kLogTextX; // a log line's continuation rows stand further in
};
struct HelpText {
    std::string text;
    ColorRGBA color;
};
void draw_section_body(const LauncherState &state); // between the subtitle and the rows
// The Help page's lines, top to bottom, the bindings named as the pad in use names them.
std::vector<HelpText> help_page(PadFaces faces);
std::array<std::string, 3>
main_menu_summary(const LauncherState &state);                     // Display, Rendering, Extras
std::vector<BodyLine> build_log_lines(const LauncherState &state); // what the log panel shows
// The marker of a scrolled log panel, a thumb in its right edge; height 0 when it follows.
SDL_FRect log_scroll_marker(const LauncherState &state);
// A status text as one line, or two split after its first sentence or at a space; one line cut
// from the front when no split fits `columns` glyphs a line.
std::vector<std::string> status_lines(std::string_view text, size_t columns);
