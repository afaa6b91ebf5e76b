// Drawing into a real window: pixels read back and probed against the model's coordinates.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl_window.h"
#include "model/vertex_table.h"
#include "render/view.h"
#include "test_dir.h"

namespace {

const Corners triangle = {{250, 420}, {50, 80}, {450, 80}};

class Drawing : public testing::Test {
  protected:
    void SetUp() override {
        resizeWindow(500, 500);
        setTable({});
    }
};

// The handle of a corner at (x, y) covers exactly the 6 x 6 pixels from (x-3, y-3) to (x+2, y+2),
// and none of the ring just outside it has the handle's colour.
void expectHandle(const Frame &f, int x, int y, Rgb colour) {
    EXPECT_EQ(probeRect(f, x - 3, y - 3, 6, 6, colour), "") << "handle at " << x << ", " << y;
    for (int i = -4; i <= 3; i++) {
        const int ring[4][2] = {{x + i, y - 4}, {x + i, y + 3}, {x - 4, y + i}, {x + 3, y + i}};
        for (const auto &p : ring) {
            if (p[0] >= 0 && p[1] >= 0 && p[0] < f.width && p[1] < f.height) {
                EXPECT_NE(f.at(p[0], p[1]), colour)
                    << "pixel (" << p[0] << ", " << p[1] << ") outside the handle at " << x << ", " << y;
            }
        }
    }
}

// A one-pixel line through integer coordinates runs along pixel borders, so either pixel
// beside the exact point may carry it.
bool greenNear(const Frame &f, int x, int y) {
    for (int dy = -1; dy <= 0; dy++)
        for (int dx = -1; dx <= 0; dx++)
            if (f.at(x + dx, y + dy) == green)
                return true;
    return false;
}

TEST_F(Drawing, EmptyTableIsPlainWhite) {
    const Frame f = drawFrame();
    ASSERT_EQ(f.width, 500);
    EXPECT_EQ(probeRect(f, 0, 0, 500, 500, white), "");
}

TEST_F(Drawing, DefaultTriangleHandlesSitExactlyOnTheirCorners) {
    setTable(triangle);
    const Frame f = drawFrame();
    for (const auto &c : triangle)
        expectHandle(f, c.first, c.second, blue);
    EXPECT_EQ(countColour(f, blue), 3 * 36);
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
    EXPECT_EQ(countColour(f, blue), 36);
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
    EXPECT_EQ(countColour(f, blue), 3 * 36);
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

TEST_F(Drawing, HandlesAtTheWindowEdgesAreClippedNotMoved) {
    setTable({{0, 0}, {499, 499}, {900, 900}});  // the last one lies outside the window
    const Frame f = drawFrame();
    EXPECT_EQ(probeRect(f, 0, 0, 3, 3, blue), "");
    EXPECT_EQ(probeRect(f, 496, 496, 4, 4, blue), "");
    EXPECT_EQ(countColour(f, blue), 9 + 16);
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
