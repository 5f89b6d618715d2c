// Writes the launcher's built-in icon as a PNG file at build time, so the icon
// files a desktop shows are the window's own art: write_icon SIZE FILE.
#include <cstdio>
#include <cstdlib>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "render/render.h"

int main(int argc, char **argv) {
    int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < kIconArtSize || size % kIconArtSize != 0) {
        std::fprintf(stderr, "usage: write_icon SIZE FILE (SIZE a multiple of %d)\n", kIconArtSize);
        return 2;
    }
    std::vector<unsigned char> rgba;
    rgba.reserve(static_cast<size_t>(size * size * 4));
    for (uint32_t argb : icon_pixels(size)) {
        rgba.push_back(static_cast<unsigned char>(argb >> 16));
        rgba.push_back(static_cast<unsigned char>(argb >> 8));
        rgba.push_back(static_cast<unsigned char>(argb));
        rgba.push_back(static_cast<unsigned char>(argb >> 24));
    }
    if (!stbi_write_png(argv[2], size, size, 4, rgba.data(), size * 4)) {
        std::fprintf(stderr, "write_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
