// Saves what the X11 window with the given id shows as a 24-bit BMP file,
// for tests that look at the real launcher's window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Reads the window's pixels through Xlib and builds the whole BMP in memory before the output file
// is opened, so a failed grab leaves an existing file untouched. Header numbers are appended
// lowest byte first, as BMP wants them whatever the machine's byte order, and each X pixel is
// split by the image's masks into 8-bit channels. Exit 2 means wrong arguments, 1 a failure of the
// display or file.
void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The channel of `pixel` under `mask`, as 0-255.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    // Mask 0xF800 ends as 31 with shift 11, so a full channel gives 31 * 255 / 31 = 255.
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    unsigned long v = (pixel >> shift) & mask;
    return static_cast<uint8_t>(mask ? v * 255 / mask : 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_grab_window WINDOW_ID FILE.bmp\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_grab_window: no display\n");
        return 1;
    }
    Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return 1;
    int w = attributes.width, h = attributes.height;
    XImage *image = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image)
        return 1;
    // BMP rows fill whole groups of four bytes: w = 5 needs 15 bytes, and (15 + 3) & ~3 = 16.
    uint32_t row = static_cast<uint32_t>((w * 3 + 3) & ~3);
    std::vector<uint8_t> out = {'B', 'M'};
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header.
    put32(out, 54 + row * h);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(w));
    put32(out, static_cast<uint32_t>(h));
    put32(out, 1 | (24 << 16)); // one plane, 24 bits
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    for (int y = h - 1; y >= 0; --y) { // bottom row first
        size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            out.push_back(channel(p, image->blue_mask));
            out.push_back(channel(p, image->green_mask));
            out.push_back(channel(p, image->red_mask));
        }
        out.resize(start + row, 0);
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    FILE *file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size())
        return 1;
    // Buffered bytes may fail to reach the disk until the close, so its result counts too.
    return std::fclose(file) == 0 ? 0 : 1;
}
