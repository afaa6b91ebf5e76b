// Reading a window's pixels from the X server, and probing them.
#include "pixels.h"
#include "oracle.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

Frame readWindowPixels(void *display, unsigned long window, int width, int height) {
    XSync(static_cast<Display *>(display), False);
    return readWindowRect(display, window, height, 0, 0, width, height);
}

Frame readWindowRect(void *display, unsigned long window, int windowHeight, int x, int y, int w, int h) {
    Frame f;
    XImage *image = XGetImage(static_cast<Display *>(display), window, x, windowHeight - y - h, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr)
        return f;
    f.width = w;
    f.height = h;
    f.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            const unsigned long p = XGetPixel(image, px, h - 1 - py);  // X counts from the top
            f.pixels[f.index(px, py)] = {
                static_cast<unsigned char>((p & image->red_mask) >> 16),
                static_cast<unsigned char>((p & image->green_mask) >> 8),
                static_cast<unsigned char>(p & image->blue_mask)};
        }
    XDestroyImage(image);
    return f;
}

void PrintTo(const Rgb &colour, std::ostream *os) {
    *os << "(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}

static std::string describe(int x, int y, Rgb got, const char *what, Rgb colour) {
    std::ostringstream os;
    os << "pixel (" << x << ", " << y << ") is (" << int(got.r) << ", " << int(got.g) << ", "
       << int(got.b) << "), " << what << " (" << int(colour.r) << ", " << int(colour.g) << ", "
       << int(colour.b) << ")";
    return os.str();
}

static bool inside(const Frame &f, int x, int y) {
    return x >= 0 && y >= 0 && x < f.width && y < f.height;
}

std::string probeRect(const Frame &f, int x, int y, int w, int h, Rgb expected) {
    for (int py = y; py < y + h; py++)
        for (int px = x; px < x + w; px++) {
            if (!inside(f, px, py))
                return "pixel (" + std::to_string(px) + ", " + std::to_string(py) + ") is outside the frame";
            if (f.at(px, py) != expected)
                return describe(px, py, f.at(px, py), "expected", expected);
        }
    return "";
}

// Where a handle's pixels come from, for a fault to name.
static std::string squareOfTheOracle() {
    return "the square of handleSide = " + std::to_string(handleSide) + " pixels a side from handleBelow = " +
           std::to_string(handleBelow) + " left of and below its corner (tests/support/oracle.h)";
}

std::string probeHandle(const Frame &f, int x, int y, Rgb colour) {
    const int low = -handleBelow, high = handleSide - handleBelow - 1;  // the square's extent
    const std::string handle = "handle at (" + std::to_string(x) + ", " + std::to_string(y) + "): ";
    std::string fault = probeRect(f, x + low, y + low, handleSide, handleSide, colour);
    if (!fault.empty())
        return handle + fault + ", inside " + squareOfTheOracle();
    for (int i = low - 1; i <= high + 1; i++) {  // the ring one pixel outside the square
        const int ring[4][2] = {{x + i, y + low - 1}, {x + i, y + high + 1}, {x + low - 1, y + i}, {x + high + 1, y + i}};
        for (const auto &p : ring)
            if (inside(f, p[0], p[1]) && f.at(p[0], p[1]) == colour)
                return handle + "pixel (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) +
                       ") has the handle's colour, yet lies outside " + squareOfTheOracle();
    }
    return "";
}

std::string probeHandles(const Frame &f, const std::vector<Point> &corners, Rgb colour) {
    for (const Point &p : corners) {
        const std::string fault = probeHandle(f, p.x, p.y, colour);
        if (!fault.empty())
            return fault;
    }
    const int expected = handlePixels * static_cast<int>(corners.size());
    const int found = countColour(f, blue) + countColour(f, red);
    if (found == expected)
        return "";
    return "expected handlePixels = " + std::to_string(handlePixels) + " (tests/support/oracle.h) pixels for each of " +
           std::to_string(corners.size()) + " handles, " + std::to_string(expected) +
           " blue or red in all, found " + std::to_string(found);
}

bool greenNear(const Frame &f, int x, int y) {
    for (int dy = -1; dy <= 0; dy++)
        for (int dx = -1; dx <= 0; dx++)
            if (inside(f, x + dx, y + dy) && f.at(x + dx, y + dy) == green)
                return true;
    return false;
}

int countColour(const Frame &f, Rgb colour) {
    int n = 0;
    for (const Rgb &p : f.pixels)
        n += (p == colour);
    return n;
}
