// A real toolkit window on the X server in DISPLAY, with the program's callbacks registered,
// and piglit-style probes of the pixels it shows.
#pragma once

#include <string>
#include <vector>

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb &o) const { return !(*this == o); }
};

const Rgb white = {255, 255, 255};
const Rgb green = {0, 255, 0};
const Rgb blue = {0, 0, 255};
const Rgb red = {255, 0, 0};

// The window's pixels, row 0 at the bottom, as the model counts them.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Lets the toolkit handle what the X server has sent (configure, expose, redisplay requests).
void pumpEvents();

// Resizes the window and waits until the toolkit has seen the new size.
void resizeWindow(int width, int height);

// Calls display and reads back what the window shows.
Frame drawFrame();

// "" when every pixel of the rectangle (lower-left x, y; w by h) has the colour, otherwise a
// description of the first pixel that differs.
std::string probeRect(const Frame &f, int x, int y, int w, int h, Rgb expected);

// Number of pixels of the colour in the whole frame.
int countColour(const Frame &f, Rgb colour);
