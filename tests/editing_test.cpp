// The mouse and keyboard callbacks, called with a real window and viewport behind them.
// Toolkit positions count y from the top: oracle.h turns model rows into them.
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "gl_window.h"
#include "input/editing.h"
#include "model/vertex_table.h"
#include "render/view.h"
#include "test_support.h"
#include "oracle.h"

namespace {

const Corners &triangle = defaultTriangle;
const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};

int toolkitY(int modelRow) { return ::toolkitY(modelRow, startHeight); }

class Editing : public testing::Test {
  protected:
    void SetUp() override {
        resizeWindow(startWidth, startHeight);
        setTable(triangle);
    }
    void TearDown() override { pumpEvents(); }  // the toolkit answers the redisplay requests
    static void pressLeft(int mx, int my) { mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, mx, toolkitY(my)); }
    static void releaseLeft(int mx, int my) { mouse(GLUT_LEFT_BUTTON, GLUT_UP, mx, toolkitY(my)); }
    static void pressRight(int mx, int my) { mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, mx, toolkitY(my)); }
    static void moveTo(int mx, int my) { motion(mx, toolkitY(my)); }
};

TEST_F(Editing, GrabbingACornerOffCentreMovesItToThePointerWithoutOffset) {
    pressLeft(253, 420);
    EXPECT_EQ(selectedVertex, 0);
    EXPECT_EQ(numVertices, 3) << "a press on a handle inserts nothing";
    moveTo(260, 420);
    EXPECT_EQ(tableCorners(), (Corners{{260, 420}, {50, 80}, {450, 80}}));
    releaseLeft(260, 420);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(Editing, PressOnTheBaseInsertsBetweenItsCornersAndDragsIt) {
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, 419);  // model (250, 80)
    EXPECT_EQ(tableCorners(), (Corners{{250, 420}, {50, 80}, {250, 80}, {450, 80}}));
    EXPECT_EQ(selectedVertex, 2);
    moveTo(240, 30);
    EXPECT_EQ(vertices[2].x, 240);
    EXPECT_EQ(vertices[2].y, 30);
    releaseLeft(240, 30);
    EXPECT_EQ(selectedVertex, -1);
    moveTo(10, 10);
    EXPECT_EQ(vertices[2].x, 240) << "after release the corner stays";
}

TEST_F(Editing, InsertedCornerIsThePointerItselfNotAPointOnTheEdge) {
    pressLeft(250, 90);
    EXPECT_EQ(tableCorners(), (Corners{{250, 420}, {50, 80}, {250, 90}, {450, 80}}));
}

TEST_F(Editing, FourPixelsFromACornerInsertsInsteadOfGrabbing) {
    pressLeft(254, 420);
    EXPECT_EQ(numVertices, 4);
    EXPECT_NE(selectedVertex, 0);
}

TEST_F(Editing, ClosingEdgeInsertsAfterTheLastCorner) {
    pressLeft(360, 260);  // beside the edge from (450, 80) back to (250, 420)
    EXPECT_EQ(numVertices, 4);
    EXPECT_EQ(selectedVertex, 3);
    EXPECT_EQ(vertices[3].x, 360);
}

TEST_F(Editing, NoQualifyingEdgeChangesNothing) {
    setTable(square);
    pressLeft(50, 50);
    EXPECT_EQ(tableCorners(), square);
    EXPECT_EQ(selectedVertex, -1);
    moveTo(60, 60);
    EXPECT_EQ(tableCorners(), square);
    releaseLeft(60, 60);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(Editing, TwoCornersInsertBesideTheSegmentButNotBeyondIt) {
    setTable({{100, 100}, {300, 100}});
    pressLeft(350, 100);
    EXPECT_EQ(numVertices, 2);
    pressLeft(200, 150);
    EXPECT_EQ(tableCorners(), (Corners{{100, 100}, {200, 150}, {300, 100}}));
    EXPECT_EQ(selectedVertex, 1);
}

TEST_F(Editing, EmptyTableInsertsNothing) {
    setTable({});
    pressLeft(250, 250);
    EXPECT_EQ(numVertices, 0);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(Editing, DragStopsAtTheWindowsInclusiveBounds) {
    pressLeft(250, 420);
    struct Step { int x, y; int expectX, expectY; };
    const Step steps[] = {
        {500, 79, 500, 420},  // x may equal the width
        {501, 79, 500, 420},  // one further: the corner stays
        {250, 500, 250, -1},  // toolkit y equal to the height still counts: model y -1
        {250, 501, 250, -1},
        {-1, 100, 250, -1},
        {0, 0, 0, 499},
        {20, -1, 0, 499},
    };
    for (const Step &s : steps) {
        motion(s.x, s.y);
        EXPECT_EQ(vertices[0].x, s.expectX) << "motion to " << s.x << ", " << s.y;
        EXPECT_EQ(vertices[0].y, s.expectY) << "motion to " << s.x << ", " << s.y;
    }
}

TEST_F(Editing, DragFollowsTheResizedViewport) {
    resizeWindow(800, 300);
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, 300 - 420 - 1);  // the apex, now above the window
    EXPECT_EQ(selectedVertex, 0) << "picking converts with the new height";
    releaseLeft(0, 0);
    setTable({{700, 250}, {100, 20}, {400, 150}});
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 700, 300 - 250 - 1);
    EXPECT_EQ(selectedVertex, 0);
    motion(790, 0);
    EXPECT_EQ(vertices[0].x, 790);
    EXPECT_EQ(vertices[0].y, 299);
}

TEST_F(Editing, RightClickDeletesDownToTwoCornersAndNoFurther) {
    pressRight(250, 420);
    EXPECT_EQ(tableCorners(), (Corners{{50, 80}, {450, 80}}));
    pressRight(50, 80);
    EXPECT_EQ(tableCorners(), (Corners{{50, 80}, {450, 80}}));
}

TEST_F(Editing, RightClickOnEmptySpaceOrAReleaseDeletesNothing) {
    pressRight(250, 250);
    mouse(GLUT_RIGHT_BUTTON, GLUT_UP, 250, toolkitY(420));
    mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 250, toolkitY(420));
    EXPECT_EQ(tableCorners(), triangle);
}

TEST_F(Editing, DeletingDuringADragKeepsTheGrabIndex) {
    setTable(square);
    pressLeft(400, 100);  // corner 3
    pressRight(100, 100);
    pressRight(100, 400);
    EXPECT_EQ(numVertices, 2);
    EXPECT_EQ(selectedVertex, 3) << "the index now names a slot that is not drawn";
    moveTo(10, 10);
    EXPECT_EQ(tableCorners(), (Corners{{400, 400}, {400, 100}}));
}

TEST_F(Editing, FullTableGrabsNothingAndSaysSoOnce) {
    Corners full;
    for (int i = 0; i < MAX_VERTICES; i++)
        full.emplace_back(100 + i, 100);  // a flat run along y = 100
    setTable(full);
    testing::internal::CaptureStdout();
    pressLeft(150, 200);
    moveTo(150, 250);
    releaseLeft(150, 250);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot add more vertices\n");
    EXPECT_EQ(tableCorners(), full);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(Editing, KeysOtherThanEscapeChangeNothing) {
    for (int key = 0; key < 256; key++)
        if (key != escapeKey)
            keyboard(static_cast<unsigned char>(key), 10, 10);
    EXPECT_EQ(tableCorners(), triangle);
}

TEST_F(Editing, ALeftButtonEventThatIsNeitherPressNorReleaseKeepsTheGrab) {
    pressLeft(250, 420);
    mouse(GLUT_LEFT_BUTTON, 7, 100, toolkitY(100));
    EXPECT_EQ(selectedVertex, 0);
    EXPECT_EQ(tableCorners(), triangle);
}

// Every edit asks for a new frame, and so do a few events that change nothing; the rest don't.
// Seen through the toolkit: a display callback that counts, and the toolkit's own event pump.
int framesDrawn = 0;
void countingDisplay() {
    framesDrawn++;
    display();
}

struct RedisplayCase {
    const char *name;
    Corners table;
    std::function<void()> events;
    bool redisplays;
};

void PrintTo(const RedisplayCase &c, std::ostream *os) { *os << c.name; }

class Redisplay : public Editing, public testing::WithParamInterface<RedisplayCase> {};

TEST_P(Redisplay, IsRequestedExactlyAfterTheEventsThatNeedIt) {
    const RedisplayCase &c = GetParam();
    setTable(c.table);
    glutDisplayFunc(countingDisplay);
    pumpEvents();  // whatever was pending before
    framesDrawn = 0;
    c.events();
    pumpEvents();
    glutDisplayFunc(display);
    EXPECT_EQ(framesDrawn > 0, c.redisplays) << framesDrawn << " frames drawn";
}

const Corners segment = {{100, 100}, {300, 100}};

// Grabs the apex and lets its frame be drawn, then moves the pointer: only the move is counted.
void dragApexTo(int x, int y) {
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitY(420));
    pumpEvents();
    framesDrawn = 0;
    motion(x, y);
}

INSTANTIATE_TEST_SUITE_P(Events, Redisplay, testing::Values(
    RedisplayCase{"left press on a corner", triangle, [] { mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitY(420)); }, true},
    RedisplayCase{"left press beside an edge", triangle, [] { mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitY(90)); }, true},
    RedisplayCase{"left press where no edge qualifies", square, [] { mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 50, toolkitY(50)); }, true},
    RedisplayCase{"left release", triangle, [] { mouse(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10); }, true},
    RedisplayCase{"right press on a corner", triangle, [] { mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 250, toolkitY(420)); }, true},
    RedisplayCase{"right press on empty space", triangle, [] { mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 250, toolkitY(250)); }, true},
    RedisplayCase{"right press with two corners", segment, [] { mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 100, toolkitY(100)); }, false},
    RedisplayCase{"right release", triangle, [] { mouse(GLUT_RIGHT_BUTTON, GLUT_UP, 250, toolkitY(420)); }, false},
    RedisplayCase{"middle press", triangle, [] { mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 250, toolkitY(420)); }, false},
    RedisplayCase{"motion with nothing grabbed", triangle, [] { motion(200, 200); }, false},
    RedisplayCase{"motion with a corner grabbed", triangle, [] { dragApexTo(200, 200); }, true},
    RedisplayCase{"motion outside the window with a corner grabbed", triangle, [] { dragApexTo(600, 200); }, true},
    RedisplayCase{"a key other than Escape", triangle, [] { keyboard('a', 10, 10); }, false}),
    [](const testing::TestParamInfo<RedisplayCase> &param) { return testName(param.param.name); });

TEST_F(Editing, EscapeEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child opens its own window
    EXPECT_EXIT(keyboard(escapeKey, 0, 0), testing::ExitedWithCode(0), "");
}

}  // namespace
