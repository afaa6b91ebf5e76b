// Frames of window pixels and piglit-style probes of them, for the drawing and end-to-end tests.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

// How a failing test shows a colour: (r, g, b).
void PrintTo(const Rgb &colour, std::ostream *os);

const Rgb white = {255, 255, 255};
const Rgb green = {0, 255, 0};
const Rgb blue = {0, 0, 255};
const Rgb red = {255, 0, 0};

// A pixel position in model coordinates: from the window's lower-left pixel, y upwards.
struct Point {
    int x, y;
};

// A window's pixels, row 0 at the bottom, as the model counts them.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    // Position of pixel (x, y) in `pixels`, rows from the bottom.
    size_t index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    }
    Rgb at(int x, int y) const { return pixels[index(x, y)]; }
};

// What the X server shows in a window (a Display* and a Window, kept opaque here so that
// test files need not include Xlib). An empty frame if it cannot be read.
Frame readWindowPixels(void *display, unsigned long window, int width, int height);
// The same for the w x h pixels whose lower-left one is (x, y) in a window `windowHeight`
// pixels high; the frame's (0, 0) is that pixel.
Frame readWindowRect(void *display, unsigned long window, int windowHeight, int x, int y, int w, int h);

// "" when every pixel of the rectangle (lower-left x, y; w by h) has the colour, otherwise a
// description of the first pixel that differs.
std::string probeRect(const Frame &f, int x, int y, int w, int h, Rgb expected);

// "" when the handle of a corner at (x, y) covers exactly its square of oracle.h in the colour
// (handleSide pixels a side, from handleBelow left of and below the corner) and the ring just
// outside has none of it; else the first fault, naming the oracle's value it breaks.
std::string probeHandle(const Frame &f, int x, int y, Rgb colour);

// "" when the frame shows the handles of exactly `corners`, in `colour`, and no other pixel of
// a handle's colour (blue or red); else the first fault, naming the oracle's value it breaks.
std::string probeHandles(const Frame &f, const std::vector<Point> &corners, Rgb colour);

// A one-pixel line through integer coordinates runs along pixel borders, so either pixel
// beside the exact point may carry it: true if one of the four around (x, y) is green.
bool greenNear(const Frame &f, int x, int y);

// Number of pixels of the colour in the whole frame.
int countColour(const Frame &f, Rgb colour);
