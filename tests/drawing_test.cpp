// Drawing into a real window: pixels read back and probed against the model's coordinates.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "support/gl_window.h"
#include "model/vertex_table.h"
#include "support/pixels.h"
#include "render/view.h"
#include "support/oracle.h"
#include "support/test_support.h"

namespace {

const Corners &triangle = defaultTriangle;

class Drawing : public testing::Test {
  protected:
    void SetUp() override {
        resizeWindow(startWidth, startHeight);
        setTable({});
    }
};

void expectHandle(const Frame &f, int x, int y, Rgb colour) {
    EXPECT_EQ(probeHandle(f, x, y, colour), "");
}

TEST_F(Drawing, EmptyTableIsPlainWhite) {
    const Frame f = drawFrame();
    ASSERT_EQ(f.width, startWidth);
    EXPECT_EQ(probeRect(f, 0, 0, startWidth, startHeight, white), "");
}

TEST_F(Drawing, DefaultTriangleHandlesSitExactlyOnTheirCorners) {
    setTable(triangle);
    const Frame f = drawFrame();
    for (const auto &c : triangle)
        expectHandle(f, c.first, c.second, blue);
    EXPECT_EQ(countColour(f, blue), 3 * handlePixels);
}

TEST_F(Drawing, OutlineIsGreenAlongEveryEdge) {
    setTable(triangle);
    const Frame f = drawFrame();
    EXPECT_TRUE(greenNear(f, 250, 80)) << "base";
    EXPECT_TRUE(greenNear(f, 150, 250)) << "left edge";
    EXPECT_TRUE(greenNear(f, 350, 250)) << "closing edge";
    EXPECT_EQ(f.at(250, 200), white) << "inside stays unfilled";
    EXPECT_EQ(f.at(10, 10), white);
}

TEST_F(Drawing, OneCornerIsASquareWithoutALine) {
    setTable({{100, 200}});
    const Frame f = drawFrame();
    expectHandle(f, 100, 200, blue);
    EXPECT_EQ(countColour(f, blue), handlePixels);
    EXPECT_EQ(countColour(f, green), 0);
}

TEST_F(Drawing, TwoCornersAreOneSegmentAndTwoSquares) {
    setTable({{100, 100}, {300, 100}});
    const Frame f = drawFrame();
    expectHandle(f, 100, 100, blue);
    expectHandle(f, 300, 100, blue);
    EXPECT_TRUE(greenNear(f, 200, 100));
    EXPECT_FALSE(greenNear(f, 200, 150));
}

TEST_F(Drawing, GrabbedHandleIsRedUntilReleased) {
    setTable(triangle);
    selectedVertex = 1;
    Frame f = drawFrame();
    expectHandle(f, 50, 80, red);
    expectHandle(f, 250, 420, blue);
    expectHandle(f, 450, 80, blue);
    selectedVertex = -1;
    f = drawFrame();
    EXPECT_EQ(countColour(f, red), 0);
    EXPECT_EQ(countColour(f, blue), 3 * handlePixels);
}

// Deletions during a drag can leave the grab naming a slot past the corners in use, which
// keeps its old coordinates: nothing of it is drawn, and every corner in use stays blue.
TEST_F(Drawing, AGrabPastTheCornersInUseDrawsNoRedHandle) {
    setTable({{100, 100}, {300, 100}, {200, 300}});
    numVertices = 2;  // (200, 300) stays in its slot, unused
    selectedVertex = 2;
    const Frame f = drawFrame();
    EXPECT_EQ(countColour(f, red), 0);
    EXPECT_EQ(countColour(f, blue), 2 * handlePixels);
    EXPECT_EQ(f.at(200, 300), white) << "the unused slot's corner is not drawn";
    selectedVertex = -1;
}

// Where two handles overlap, the later corner's square lies on top, whichever is grabbed.
// Corner 1 lies `right` pixels right of corner 0 and `up` pixels above it, so their squares
// share handleSide - right columns and handleSide - up rows; what corner 1 leaves of corner 0 is
// a strip `right` columns wide on the left and one `up` rows high below corner 1's square.
TEST_F(Drawing, TheLaterCornersHandleIsDrawnOverTheEarlierOne) {
    const int right = handleSide / 2, up = handleSide / 2 - 1;
    const int overlap = (handleSide - right) * (handleSide - up);
    const int x0 = 100, y0 = 100, x1 = x0 + right, y1 = y0 + up;
    const int left0 = x0 - handleBelow, bottom0 = y0 - handleBelow;  // lower-left pixel of each square
    const int left1 = x1 - handleBelow, bottom1 = y1 - handleBelow;
    setTable({{x0, y0}, {x1, y1}});
    selectedVertex = 0;  // the earlier one grabbed: its red shows only where corner 1 leaves it
    Frame f = drawFrame();
    EXPECT_EQ(probeRect(f, left1, bottom1, handleSide, handleSide, blue), "") << "corner 1's square, on top";
    EXPECT_EQ(probeRect(f, left0, bottom0, right, handleSide, red), "");
    EXPECT_EQ(probeRect(f, left1, bottom0, handleSide - right, up, red), "");
    EXPECT_EQ(countColour(f, red), handlePixels - overlap);
    selectedVertex = 1;  // the later one grabbed: all of it red, over corner 0
    f = drawFrame();
    EXPECT_EQ(probeRect(f, left1, bottom1, handleSide, handleSide, red), "") << "corner 1's square, on top";
    EXPECT_EQ(countColour(f, blue), handlePixels - overlap);
    EXPECT_EQ(probeRect(f, left0, bottom0, right, handleSide, blue), "");
    selectedVertex = -1;
}

TEST_F(Drawing, MappingHoldsAfterAResize) {
    setTable({{700, 250}, {100, 20}, {400, 150}});
    resizeWindow(800, 300);
    const Frame f = drawFrame();
    ASSERT_EQ(f.width, 800);
    ASSERT_EQ(f.height, 300);
    expectHandle(f, 700, 250, blue);
    expectHandle(f, 100, 20, blue);
    expectHandle(f, 400, 150, blue);
}

// One pixel is one unit from the lower-left corner at odd sizes too, where the window's centre
// falls inside a pixel: every pixel of the picture (outline and handles) is the one it is at
// 500 x 500. Slanted and straight edges, so that a view shifted by half a pixel shows.
TEST_F(Drawing, OddSizesShowThePixelsOfTheEvenOne) {
    const Corners polygon = {{5, 5}, {30, 6}, {33, 31}, {12, 20}, {6, 30}};
    setTable(polygon);
    const Frame reference = drawFrame();
    const int sizes[][2] = {{501, 500}, {500, 501}, {501, 501}, {41, 37}, {37, 41}, {299, 201}};
    for (const auto &size : sizes) {
        resizeWindow(size[0], size[1]);
        const Frame f = drawFrame();
        ASSERT_EQ(f.width, size[0]);
        ASSERT_EQ(f.height, size[1]);
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < 37; y++)
            for (int x = 0; x < 37; x++)
                if (!(f.at(x, y) == reference.at(x, y)) && differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(differing, 0) << "at " << size[0] << " x " << size[1] << ", first at (" << firstX
                                << ", " << firstY << ")";
    }
}

// The file allows coordinates up to 99999, past 16 bits: a corner there is drawn there, far
// outside, not where its low 16 bits would put it (x 65836 is 300 in 16 bits, y 65636 is 100).
// How the edges to such a corner are clipped is the GL implementation's: Debian 12's llvmpipe
// draws them on to the window's edges, Debian 13's leaves them out, so only the handles count.
TEST_F(Drawing, CornersPastSixteenBitsAreDrawnWhereTheyAre) {
    const int past = 65536;
    setTable({{100, 250}, {past + 300, 250}, {100, past + 100}});
    const Frame f = drawFrame();
    expectHandle(f, 100, 250, blue);
    EXPECT_EQ(countColour(f, blue), handlePixels) << "only the corner inside has a handle: none at (300, 250) "
                                                  << "or (100, 100), where 16 bits would put the others";
}

// A corner on the lower-left pixel shows the part of its square right of and above it; one on
// the upper-right pixel shows the part left of and below it, its own pixel included.
TEST_F(Drawing, HandlesAtTheWindowEdgesAreClippedNotMoved) {
    const int right = startWidth - 1, top = startHeight - 1;
    setTable({{0, 0}, {right, top}, {900, 900}});  // the last one lies outside the window
    const int aboveCorner = handleSide - handleBelow, belowCorner = handleBelow + 1;
    const Frame f = drawFrame();
    EXPECT_EQ(probeRect(f, 0, 0, aboveCorner, aboveCorner, blue), "");
    EXPECT_EQ(probeRect(f, right - handleBelow, top - handleBelow, belowCorner, belowCorner, blue), "");
    EXPECT_EQ(countColour(f, blue), aboveCorner * aboveCorner + belowCorner * belowCorner);
}

// The smallest height that shows anything, and the next: the mapping holds there too.
TEST_F(Drawing, OneAndTwoPixelHighWindowsShowTheirBottomRows) {
    setTable({{100, 0}, {300, 1}});
    for (const int height : {1, 2}) {
        resizeWindow(startWidth, height);
        const Frame f = drawFrame();
        ASSERT_EQ(f.height, height);
        for (int row = 0; row < height; row++) {
            EXPECT_EQ(probeRect(f, 100 - handleBelow, row, handleSide, 1, blue), "") << "corner (100, 0), row " << row << " of " << height;
            EXPECT_EQ(probeRect(f, 300 - handleBelow, row, handleSide, 1, blue), "") << "corner (300, 1), row " << row << " of " << height;
        }
        EXPECT_EQ(countColour(f, blue), 2 * handleSide * height) << "a window " << height << " high";
    }
}

TEST_F(Drawing, ZeroHeightDrawsNothingAndTheNextSizeRestoresTheView) {
    setTable(triangle);
    reshape(500, 0);
    display();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    reshape(500, 500);
    const Frame f = drawFrame();
    expectHandle(f, 250, 420, blue);
}

}  // namespace
