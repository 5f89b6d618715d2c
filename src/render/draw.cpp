#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "data/data.h"
#include "render/render.h"

SDL_Color color_channels(ColorRGBA color) {
    return SDL_Color{static_cast<Uint8>(color & 0xFF), static_cast<Uint8>((color >> 8) & 0xFF),
                     static_cast<Uint8>((color >> 16) & 0xFF),
                     static_cast<Uint8>((color >> 24) & 0xFF)};
}

void set_draw_color(const LauncherState &state, ColorRGBA color) {
    SDL_Color c = color_channels(color);
    SDL_SetRenderDrawColor(state.renderer, c.r, c.g, c.b, c.a);
}

size_t glyph_bytes(std::string_view text, size_t at) {
    if (at >= text.size())
        return 0;
    // The decoder takes every byte below 0x80 alone, zero too; long log lines are measured on
    // every frame, so those need no call.
    if (static_cast<unsigned char>(text[at]) < 0x80)
        return 1;
    // SDL's own decoder, the one the debug font draws with, so that measuring never
    // disagrees with drawing, invalid sequences included.
    const char *start = text.data() + at;
    const char *next = start;
    size_t left = text.size() - at;
    SDL_StepUTF8(&next, &left);
    return static_cast<size_t>(next - start);
}

size_t text_glyphs(std::string_view text) {
    size_t glyphs = 0;
    for (size_t at = 0; at < text.size(); at += glyph_bytes(text, at))
        ++glyphs;
    return glyphs;
}

size_t glyph_offset(std::string_view text, size_t glyphs) {
    size_t at = 0;
    for (; glyphs > 0 && at < text.size(); --glyphs)
        at += glyph_bytes(text, at);
    return at;
}

float text_width(std::string_view text, float scale) {
    return 8.0f * static_cast<float>(text_glyphs(text)) * scale;
}

std::string_view fit_text_head(std::string_view text, size_t n) {
    return text.substr(0, glyph_offset(text, n));
}

std::string fit_text_tail(std::string_view text, size_t n) {
    size_t glyphs = text_glyphs(text);
    if (glyphs <= n)
        return std::string(text);
    // The decoder only looks ahead, so the tail decodes on its own into the same glyphs.
    if (n < 3) // no room for the dots; never asked for, but must not throw
        return std::string(text.substr(glyph_offset(text, glyphs - n)));
    return "..." + std::string(text.substr(glyph_offset(text, glyphs - (n - 3))));
}

std::string fit_text_start(std::string_view text, size_t n) {
    if (text_glyphs(text) <= n)
        return std::string(text);
    if (n < 3)
        return std::string(fit_text_head(text, n));
    return std::string(fit_text_head(text, n - 3)) + "...";
}

std::string fit_text_middle(std::string_view text, size_t n, size_t keep) {
    size_t glyphs = text_glyphs(text);
    if (glyphs <= n)
        return std::string(text);
    if (n < keep + 4) // no room for a start of its own
        return fit_text_tail(text, n);
    return std::string(fit_text_head(text, n - 3 - keep)) + "..." +
           std::string(text.substr(glyph_offset(text, glyphs - keep)));
}

float centred_x(float left, float box_w, float width) {
    return left + (box_w - width) / 2.0f;
}
float right_aligned_x(float right, float width) {
    return right - width;
}
float centred_y(float top, float box_h) {
    return top + (box_h - 8.0f) / 2.0f;
}

namespace {

// The debug font wants a terminated string; the launcher's texts are short. SDL's decoder
// reads up to three bytes past a lead byte before it looks at them, also past the end of the
// text, so the terminator is four zero bytes.
constexpr size_t kTerminator = 4;
struct TerminatedText {
    char small[128];
    std::string large;
    const char *bytes = small;
    explicit TerminatedText(std::string_view text) {
        if (text.size() + kTerminator <= sizeof small) {
            std::copy(text.begin(), text.end(), small);
            std::fill_n(small + text.size(), kTerminator, '\0');
        } else {
            large.assign(text);
            large.append(kTerminator - 1, '\0'); // c_str() adds the last one
            bytes = large.c_str();
        }
    }
};

// One pass of the text at the current render scale; (x, y) in canvas units.
void debug_text(const LauncherState &state, const TerminatedText &text, ColorRGBA color, float x,
                float y, float scale) {
    set_draw_color(state, color);
    SDL_RenderDebugText(state.renderer, x / scale, y / scale, text.bytes);
}

} // namespace

void draw_text(const LauncherState &state, std::string_view text, ColorRGBA color, float x, float y,
               float scale) {
    TerminatedText bytes(text);
    SDL_SetRenderScale(state.renderer, scale, scale);
    debug_text(state, bytes, color, x, y, scale);
    SDL_SetRenderScale(state.renderer, 1.0f, 1.0f);
}

void draw_outlined_text(const LauncherState &state, std::string_view text, ColorRGBA outline,
                        float x, float y, float scale, ColorRGBA face) {
    // The nine passes share one scale setting: the same draws as nine draw_text calls.
    TerminatedText bytes(text);
    SDL_SetRenderScale(state.renderer, scale, scale);
    // Offsets go in before the division by the scale: one canvas unit at any scale.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                debug_text(state, bytes, outline, x + static_cast<float>(dx),
                           y + static_cast<float>(dy), scale);
    debug_text(state, bytes, face, x, y, scale);
    SDL_SetRenderScale(state.renderer, 1.0f, 1.0f);
}

float panel_radius(float h) {
    return std::min(h / 2.0f, 10.0f);
}

std::array<SDL_FPoint, kPanelOutlinePoints> panel_outline(float x, float y, float w, float h) {
    const float r = panel_radius(h);
    // Top right, top left, bottom left, bottom right: counter-clockwise on screen.
    const SDL_FPoint centres[4] = {
        {x + w - r, y + r}, {x + r, y + r}, {x + r, y + h - r}, {x + w - r, y + h - r}};
    std::array<SDL_FPoint, kPanelOutlinePoints> points{};
    int n = 0;
    for (int corner = 0; corner < 4; ++corner) {
        for (int step = 0; step < 7; ++step) {
            float degrees = static_cast<float>(corner * 90 + step * 15);
            float a = (degrees * 3.1415927f) / 180.0f;
            points[n++] = {centres[corner].x + std::cos(a) * r,
                           centres[corner].y - std::sin(a) * r};
        }
    }
    return points;
}

SDL_FColor gradient_color(ColorRGBA top, ColorRGBA bottom, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    SDL_Color a = color_channels(top);
    SDL_Color b = color_channels(bottom);
    auto mix = [t](Uint8 from, Uint8 to) {
        float f = static_cast<float>(from);
        return (f + (static_cast<float>(to) - f) * t) / 255.0f;
    };
    return SDL_FColor{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

std::array<SDL_Vertex, kPanelVertices> panel_vertices(ColorRGBA top, ColorRGBA bottom, float x,
                                                      float y, float w, float h) {
    std::array<SDL_Vertex, kPanelVertices> vertices{};
    auto place = [&](SDL_FPoint p) {
        return SDL_Vertex{p, gradient_color(top, bottom, (p.y - y) / h), SDL_FPoint{0.0f, 0.0f}};
    };
    vertices[0] = place(SDL_FPoint{x + w / 2.0f, y + h / 2.0f});
    std::array<SDL_FPoint, kPanelOutlinePoints> outline = panel_outline(x, y, w, h);
    for (int k = 0; k < kPanelOutlinePoints; ++k)
        vertices[k + 1] = place(outline[k]);
    return vertices;
}

static std::array<int, kPanelIndices> make_panel_indices() {
    std::array<int, kPanelIndices> indices{};
    for (int k = 1; k < kPanelOutlinePoints; ++k) {
        indices[3 * (k - 1)] = 0;
        indices[3 * (k - 1) + 1] = k;
        indices[3 * (k - 1) + 2] = k + 1;
    }
    // The closing triangle joins the last outline point to the first.
    indices[kPanelIndices - 3] = 0;
    indices[kPanelIndices - 2] = kPanelOutlinePoints;
    indices[kPanelIndices - 1] = 1;
    return indices;
}

const std::array<int, kPanelIndices> &panel_indices() {
    static const std::array<int, kPanelIndices> indices = make_panel_indices();
    return indices;
}

SDL_FRect panel_gloss_band(float x, float y, float w, float h) {
    float r = panel_radius(h);
    return SDL_FRect{x + r / 2.0f, y + 2.0f, w - r, 0.4f * h};
}

void draw_panel(const LauncherState &state, ColorRGBA top, ColorRGBA bottom, bool gloss, float x,
                float y, float w, float h) {
    std::array<SDL_Vertex, kPanelVertices> vertices = panel_vertices(top, bottom, x, y, w, h);
    SDL_RenderGeometry(state.renderer, nullptr, vertices.data(), kPanelVertices,
                       panel_indices().data(), kPanelIndices);
    if (gloss) {
        SDL_FRect band = panel_gloss_band(x, y, w, h);
        SDL_SetRenderDrawColor(state.renderer, 255, 255, 255, 50);
        SDL_RenderFillRect(state.renderer, &band);
    }
    // The outline is the fan's rim closed on its first point.
    SDL_FPoint rim[kPanelOutlinePoints + 1];
    for (int k = 0; k < kPanelOutlinePoints; ++k)
        rim[k] = vertices[k + 1].position;
    rim[kPanelOutlinePoints] = rim[0];
    SDL_SetRenderDrawColor(state.renderer, 255, 255, 255, 210);
    SDL_RenderLines(state.renderer, rim, kPanelOutlinePoints + 1);
}

void FreePixels::operator()(unsigned char *pixels) const {
    stbi_image_free(pixels);
}

DecodedImage decode_image(const std::string &path) {
    DecodedImage image;
    image.attempted = true;
    image.pixels.reset(stbi_load(path.c_str(), &image.width, &image.height, &image.channels, 4));
    return image;
}

SDL_Texture *upload_image(SDL_Renderer *renderer, DecodedImage &image) {
    if (!image.pixels)
        return nullptr;
    SDL_Surface *surface = SDL_CreateSurfaceFrom(
        image.width, image.height, SDL_PIXELFORMAT_ABGR8888, image.pixels.get(), image.width * 4);
    SDL_Texture *texture = nullptr;
    if (surface) {
        texture = SDL_CreateTextureFromSurface(renderer, surface);
        if (texture)
            SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    }
    SDL_DestroySurface(surface);
    image.pixels.reset();
    return texture;
}

SDL_Texture *load_texture(SDL_Renderer *renderer, const std::string &path) {
    DecodedImage image = decode_image(path);
    return upload_image(renderer, image);
}

SDL_FRect fitted_rect(float tw, float th, SDL_FRect box) {
    float k = std::min(box.h / th, box.w / tw);
    return SDL_FRect{box.x + (box.w - tw * k) / 2.0f, box.y + (box.h - th * k) / 2.0f, tw * k,
                     th * k};
}

SDL_FRect cover_rect(float tw, float th) {
    constexpr float w = kCanvasWidth, h = kCanvasHeight;
    float k = std::max(h / th, w / tw);
    return SDL_FRect{(w - tw * k) / 2.0f, (h - th * k) / 2.0f, tw * k, th * k};
}

void draw_image_fitted(const LauncherState &state, SDL_Texture *texture, SDL_FRect box) {
    float tw = 0.0f, th = 0.0f;
    if (!texture || !SDL_GetTextureSize(texture, &tw, &th) || tw <= 0.0f || th <= 0.0f)
        return;
    SDL_FRect dest = fitted_rect(tw, th, box);
    SDL_RenderTexture(state.renderer, texture, nullptr, &dest);
}

void draw_image_cover(const LauncherState &state, SDL_Texture *texture) {
    float tw = 0.0f, th = 0.0f;
    if (!texture || !SDL_GetTextureSize(texture, &tw, &th) || tw <= 0.0f || th <= 0.0f)
        return;
    SDL_FRect dest = cover_rect(tw, th);
    SDL_RenderTexture(state.renderer, texture, nullptr, &dest);
}

namespace {

constexpr const char *kBackgroundFile = "private/launcher/background.png";
constexpr const char *kBeachFile = "private/launcher/beach.png";
constexpr const char *kLogoFile = "private/launcher/logo.png";
constexpr const char *kButtonAFile = "private/launcher/button-a.png";
constexpr const char *kButtonBFile = "private/launcher/button-b.png";

void decode_unless_tried(DecodedImage &image, const std::string &root, const char *name) {
    if (!image.attempted)
        image = decode_image(root_path(root, name));
}

} // namespace

void start_image_decodes(PendingImages &pending, const std::string &root_dir) {
    pending.root_dir = root_dir;
    auto start = [&pending](auto work) {
        // Without a thread the image is simply decoded at upload time.
        try {
            pending.workers.emplace_back(work);
        } catch (const std::system_error &) {
        }
    };
    start([&pending] {
        const std::string &root = pending.root_dir;
        pending.background = decode_image(root_path(root, kBackgroundFile));
        if (!pending.background.pixels)
            pending.beach = decode_image(root_path(root, kBeachFile));
    });
    start([&pending] {
        // A custom background carries its own title, so the logo never shows beside it;
        // reading the header is enough to know, without waiting for the decode.
        const std::string &root = pending.root_dir;
        int w = 0, h = 0, channels = 0;
        if (!stbi_info(root_path(root, kBackgroundFile).c_str(), &w, &h, &channels))
            pending.logo = decode_image(root_path(root, kLogoFile));
    });
    start(
        [&pending] { pending.button_a = decode_image(root_path(pending.root_dir, kButtonAFile)); });
    start(
        [&pending] { pending.button_b = decode_image(root_path(pending.root_dir, kButtonBFile)); });
}

void finish_launcher_images(LauncherState &state, PendingImages &pending) {
    pending.workers.clear(); // joins them
    SDL_Renderer *renderer = state.renderer;
    const std::string &root = pending.root_dir;
    decode_unless_tried(pending.background, root, kBackgroundFile);
    state.background = upload_image(renderer, pending.background);
    state.background_is_custom = state.background != nullptr;
    if (!state.background_is_custom) {
        // Also when the header read fine but the file did not decode or upload.
        decode_unless_tried(pending.beach, root, kBeachFile);
        decode_unless_tried(pending.logo, root, kLogoFile);
        state.background = upload_image(renderer, pending.beach);
        state.logo = upload_image(renderer, pending.logo);
    }
    decode_unless_tried(pending.button_a, root, kButtonAFile);
    decode_unless_tried(pending.button_b, root, kButtonBFile);
    state.button_a = upload_image(renderer, pending.button_a);
    state.button_b = upload_image(renderer, pending.button_b);
}
