// Rendering: drawing primitives, image loading, the frame and section bodies.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "app/state.h"

// draw.cpp
void draw_text(const LauncherState &state, std::string_view text, ColorRGBA color, float x, float y,
               float scale);
void draw_outlined_text(const LauncherState &state, std::string_view text, ColorRGBA outline, float x,
                        float y, float scale);
void draw_panel(const LauncherState &state, ColorRGBA top, ColorRGBA bottom, bool gloss, float x, float y,
                float w, float h);
float text_width(std::string_view text, float scale);            // 8 units a byte at scale 1
std::string fit_text_tail(std::string_view text, size_t n);      // "..." + last n - 3 bytes
SDL_Texture *load_texture(SDL_Renderer *renderer, const std::string &path);
void draw_image_fitted(const LauncherState &state, SDL_Texture *texture, SDL_FRect box);
void draw_image_cover(const LauncherState &state, SDL_Texture *texture);
void load_launcher_images(LauncherState &state);

// frame.cpp
void draw_frame(const LauncherState &state);                     // reads the state, changes nothing
