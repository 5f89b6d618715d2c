// Waits until a rectangle of the launcher's 640 x 400 canvas, in an X11 window
// that shows it whole, holds at least MIN pixels within 24 of a colour in each
// channel, for window tests that must act only once a state is drawn. Exit 0
// when it does, 1 when TIMEOUT_MS pass first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTolerance = 24;
constexpr long kPollNs = 20'000'000;

int channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    unsigned long v = (pixel >> shift) & mask;
    return mask ? static_cast<int>(v * 255 / mask) : 0;
}

bool near(int a, int b) {
    return a - b <= kTolerance && b - a <= kTolerance;
}

// A window not yet mapped cannot be read; that is a count of 0, not an end.
int ignore_errors(Display *, XErrorEvent *) {
    return 0;
}

long count_pixels(Display *display, Window window, int x, int y, int w, int h, int r, int g,
                  int b) {
    XImage *image = XGetImage(display, window, x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image)
        return 0;
    long count = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            unsigned long p = XGetPixel(image, i, j);
            if (near(channel(p, image->red_mask), r) && near(channel(p, image->green_mask), g) &&
                near(channel(p, image->blue_mask), b))
                ++count;
        }
    XDestroyImage(image);
    return count;
}

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 9) {
        std::fprintf(
            stderr, "usage: x11_await_color WINDOW X Y W H RRGGBB MIN TIMEOUT_MS (canvas units)\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_await_color: no display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return 2;
    // Canvas units to window pixels; the window's aspect is the canvas's.
    double sx = attributes.width / 640.0, sy = attributes.height / 400.0;
    int x = static_cast<int>(std::atof(argv[2]) * sx),
        y = static_cast<int>(std::atof(argv[3]) * sy);
    int w = static_cast<int>(std::atof(argv[4]) * sx) + 1;
    int h = static_cast<int>(std::atof(argv[5]) * sy) + 1;
    unsigned long rgb = std::strtoul(argv[6], nullptr, 16);
    int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
        b = static_cast<int>(rgb & 0xFF);
    long min = std::atol(argv[7]);
    double deadline = now_ms() + std::atof(argv[8]);
    long best = 0;
    for (;;) {
        long seen = count_pixels(display, window, x, y, w, h, r, g, b);
        if (seen >= min) {
            XCloseDisplay(display);
            return 0;
        }
        best = seen > best ? seen : best;
        if (now_ms() >= deadline)
            break;
        timespec pause = {0, kPollNs};
        nanosleep(&pause, nullptr);
    }
    std::fprintf(stderr, "x11_await_color: %ld of %ld pixels of %06lx at most\n", best, min, rgb);
    XCloseDisplay(display);
    return 1;
}
