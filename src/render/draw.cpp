#include "render/render.h"

// Stand-ins until the drawing primitives land.
void draw_text(const LauncherState &, std::string_view, ColorRGBA, float, float, float) {}
void draw_outlined_text(const LauncherState &, std::string_view, ColorRGBA, float, float, float) {}
void draw_panel(const LauncherState &, ColorRGBA, ColorRGBA, bool, float, float, float, float) {}

float text_width(std::string_view text, float scale)
{
    return 8.0f * static_cast<float>(text.size()) * scale;
}

std::string fit_text_tail(std::string_view text, size_t n)
{
    if (text.size() <= n)
        return std::string(text);
    return "..." + std::string(text.substr(text.size() - (n - 3)));
}

SDL_Texture *load_texture(SDL_Renderer *, const std::string &) { return nullptr; }
void draw_image_fitted(const LauncherState &, SDL_Texture *, SDL_FRect) {}
void draw_image_cover(const LauncherState &, SDL_Texture *) {}
void load_launcher_images(LauncherState &) {}
