// The icons as a menu draws them: each rendered by librsvg (rsvg-convert) at the size a menu
// asks for, its pixels read back. Each size is drawn as designed: the tile's border, the four
// handles as solid squares on whole pixels (no blue spilt beside them), the outline green.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Pixel {
    int r, g, b, a;
};

struct Image {
    int size = 0;
    std::vector<png_byte> rgba;
    Pixel at(int x, int y) const {  // rows from the top, as the file has them
        const size_t i = 4 * (static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x));
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// The icon rendered at size x size; an empty image (and a failure) if it cannot be.
Image render(const std::string &svg, int size) {
    char png[] = "/tmp/polyedit-icon-XXXXXX";
    const int fd = mkstemp(png);
    EXPECT_GE(fd, 0);
    close(fd);
    const std::string command = "rsvg-convert -w " + std::to_string(size) + " -h " + std::to_string(size) + " '" +
                                svg + "' -o '" + png + "'";
    Image image;
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "expected `" << command << "` to render the icon, found it failed";
        unlink(png);
        return image;
    }
    png_image read = {};
    read.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&read, png) != 0) {
        read.format = PNG_FORMAT_RGBA;
        image.rgba.resize(PNG_IMAGE_SIZE(read));
        if (png_image_finish_read(&read, nullptr, image.rgba.data(), 0, nullptr) != 0)
            image.size = static_cast<int>(read.width);
    }
    unlink(png);
    EXPECT_EQ(image.size, size) << "the render of " << svg;
    EXPECT_EQ(static_cast<int>(read.height), size) << "the render of " << svg;
    return image;
}

bool isHandleBlue(Pixel p) { return p.r == 0 && p.g == 0 && p.b == 255 && p.a == 255; }
bool isWhite(Pixel p) { return p.r == 255 && p.g == 255 && p.b == 255 && p.a == 255; }
bool isOutlineGreen(Pixel p) { return p.g >= 150 && p.r <= 130 && p.b <= 130 && p.a == 255; }

struct Handle {
    int x, y;  // its top-left pixel
};

struct IconCase {
    const char *file;  // in data/
    int size;          // the size it is drawn for and rendered at
    int border;        // the innermost ring of pixels the tile's border covers, from the edge
    int borderGrey;    // its grey, red, green and blue alike
    int cornerRound;   // pixels of each side of the ring left to its rounded corner
    int handleSide;
    Handle handles[4];  // in the outline's order
};

void PrintTo(const IconCase &c, std::ostream *os) { *os << c.file << " at " << c.size; }

class Icon : public testing::TestWithParam<IconCase> {};

TEST_P(Icon, DrawsAsDesignedAtItsSize) {
    const IconCase &c = GetParam();
    const Image image = render(std::string(POLYEDIT_SOURCE_DIR "/data/") + c.file, c.size);
    if (image.size != c.size)
        return;
    const int near = c.border, far = c.size - 1 - c.border;
    for (int i = near + c.cornerRound; i <= far - c.cornerRound; i++) {
        const struct { int x, y; } ring[] = {{i, near}, {i, far}, {near, i}, {far, i}};
        for (const auto &p : ring)
            EXPECT_TRUE(image.at(p.x, p.y).r == c.borderGrey && image.at(p.x, p.y).g == c.borderGrey &&
                        image.at(p.x, p.y).b == c.borderGrey && image.at(p.x, p.y).a == 255)
                << "expected the border's grey " << c.borderGrey << " at (" << p.x << ", " << p.y << "), found ("
                << image.at(p.x, p.y).r << ", " << image.at(p.x, p.y).g << ", " << image.at(p.x, p.y).b << ", "
                << image.at(p.x, p.y).a << ")";
    }
    // Just inside the border nothing of it spills: white, or a handle's solid blue.
    for (int i = near + 1 + c.cornerRound; i <= far - 1 - c.cornerRound; i++) {
        const struct { int x, y; } inside[] = {{i, near + 1}, {i, far - 1}, {near + 1, i}, {far - 1, i}};
        for (const auto &p : inside)
            EXPECT_TRUE(isWhite(image.at(p.x, p.y)) || isHandleBlue(image.at(p.x, p.y)))
                << "expected white or a handle's blue just inside the border at (" << p.x << ", " << p.y << "), found ("
                << image.at(p.x, p.y).r << ", " << image.at(p.x, p.y).g << ", " << image.at(p.x, p.y).b << ")";
    }
    int blue = 0;
    for (int y = 0; y < c.size; y++)
        for (int x = 0; x < c.size; x++)
            blue += image.at(x, y).b > image.at(x, y).r + 40 && image.at(x, y).b > image.at(x, y).g + 40;
    for (const Handle &h : c.handles)
        for (int y = h.y; y < h.y + c.handleSide; y++)
            for (int x = h.x; x < h.x + c.handleSide; x++)
                EXPECT_TRUE(isHandleBlue(image.at(x, y)))
                    << "expected the handle at (" << h.x << ", " << h.y << ") solid blue at (" << x << ", " << y
                    << "), found (" << image.at(x, y).r << ", " << image.at(x, y).g << ", " << image.at(x, y).b << ")";
    EXPECT_EQ(blue, 4 * c.handleSide * c.handleSide) << "bluish pixels: the handles' squares and no blur beside them";
    // The outline runs through the handles' centres: each edge shows green beside its handles.
    for (int i = 0; i < 4; i++) {
        const Handle &from = c.handles[i], &to = c.handles[(i + 1) % 4];
        const double half = c.handleSide / 2.0;
        bool shown = false;
        for (int step = 0; step <= 64 && !shown; step++) {
            const double t = step / 64.0;
            const int x = static_cast<int>(from.x + half + t * (to.x - from.x));
            const int y = static_cast<int>(from.y + half + t * (to.y - from.y));
            shown = isOutlineGreen(image.at(x, y));
        }
        EXPECT_TRUE(shown) << "expected the outline's green along edge " << i << ", from the handle at (" << from.x
                           << ", " << from.y << ") to the one at (" << to.x << ", " << to.y << ")";
    }
    EXPECT_TRUE(isWhite(image.at(c.size / 2, c.size / 2 + c.size / 8))) << "expected the tile white inside the outline";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Icon, testing::Values(
    IconCase{"org.example.polyedit-16.svg", 16, 0, 0x90, 0, 3, {{7, 1}, {12, 9}, {7, 12}, {1, 8}}},
    IconCase{"org.example.polyedit-24.svg", 24, 0, 0x90, 2, 4, {{10, 3}, {17, 14}, {12, 17}, {3, 13}}},
    IconCase{"org.example.polyedit-32.svg", 32, 0, 0x90, 3, 6, {{13, 3}, {24, 20}, {16, 24}, {2, 18}}},
    IconCase{"org.example.polyedit.svg", 256, 9, 0xc8, 28, 32, {{112, 24}, {200, 168}, {136, 200}, {24, 152}}},
    IconCase{"org.example.polyedit.svg", 128, 4, 0xc8, 14, 16, {{56, 12}, {100, 84}, {68, 100}, {12, 76}}}),
    [](const testing::TestParamInfo<IconCase> &param) { return "at_" + std::to_string(param.param.size); });

}  // namespace
