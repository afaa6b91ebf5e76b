// The editing rules on the vertex table, given model positions and no window: what each press,
// release, drag and key does, and whether it asks for a new frame.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input/editing_rules.h"
#include "model/vertex_table.h"
#include "support/oracle.h"
#include "support/test_support.h"

namespace {

const Corners &triangle = defaultTriangle;
const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};
const Corners segment = {{100, 100}, {300, 100}};

Corners flatFullTable() {
    Corners full;
    for (int i = 0; i < cornerLimit; i++)
        full.emplace_back(100 + i, 100);  // a flat run along y = 100
    return full;
}

// The rules at model positions, each returning whether a new frame is asked for.
bool leftPressAt(int x, int y) { return applyButton({leftButton, buttonDown, x, y, 0}); }
bool leftReleaseAt(int x, int y) { return applyButton({leftButton, buttonUp, x, y, 0}); }
bool rightPressAt(int x, int y) { return applyButton({rightButton, buttonDown, x, y, 0}); }
bool dragInStartWindow(int x, int y) { return applyMotion({x, y, startWidth, startHeight}); }

class EditingRules : public testing::Test {
  protected:
    void SetUp() override { setTable(triangle); }
};

TEST_F(EditingRules, GrabbingACornerOffCentreMovesItToThePointerWithoutOffset) {
    leftPressAt(253, 420);
    EXPECT_EQ(selectedVertex, 0);
    EXPECT_EQ(numVertices, 3) << "a press on a handle inserts nothing";
    dragInStartWindow(260, 420);
    EXPECT_EQ(tableCorners(), (Corners{{260, 420}, {50, 80}, {450, 80}}));
    leftReleaseAt(260, 420);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(EditingRules, PressOnTheBaseInsertsBetweenItsCornersAndDragsIt) {
    leftPressAt(250, 80);
    EXPECT_EQ(tableCorners(), (Corners{{250, 420}, {50, 80}, {250, 80}, {450, 80}}));
    EXPECT_EQ(selectedVertex, 2);
    dragInStartWindow(240, 30);
    EXPECT_EQ(vertices[2].x, 240);
    EXPECT_EQ(vertices[2].y, 30);
    leftReleaseAt(240, 30);
    EXPECT_EQ(selectedVertex, -1);
    dragInStartWindow(10, 10);
    EXPECT_EQ(vertices[2].x, 240) << "after release the corner stays";
}

TEST_F(EditingRules, InsertedCornerIsThePointerItselfNotAPointOnTheEdge) {
    leftPressAt(250, 90);
    EXPECT_EQ(tableCorners(), (Corners{{250, 420}, {50, 80}, {250, 90}, {450, 80}}));
}

// The apex (250, 420) is grabbed from anywhere in its hit box; one pixel beyond, on any side,
// the press lies beside an edge and inserts a corner there instead.
TEST_F(EditingRules, APressGrabsInsideTheHitBoxAndInsertsOnePixelBeyondIt) {
    struct Case { int x, y; bool grabs; };
    const Case cases[] = {
        {250 + hitReach, 420 + hitReach, true},
        {250 - hitReach, 420 - hitReach, true},
        {250 + hitReach + 1, 420, false},
        {250 - hitReach - 1, 420, false},
        {250, 420 - hitReach - 1, false},
    };
    for (const Case &c : cases) {
        setTable(triangle);
        leftPressAt(c.x, c.y);
        const std::string where = "press at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
        if (c.grabs) {
            EXPECT_EQ(tableCorners(), triangle) << where;
            EXPECT_EQ(selectedVertex, 0) << where;
        } else {
            EXPECT_EQ(numVertices, 4) << where;
            EXPECT_NE(selectedVertex, 0) << where;
            EXPECT_EQ(vertices[selectedVertex].x, c.x) << where << ": the grab is the new corner";
        }
    }
}

TEST_F(EditingRules, ClosingEdgeInsertsAfterTheLastCorner) {
    leftPressAt(360, 260);  // beside the edge from (450, 80) back to (250, 420)
    EXPECT_EQ(numVertices, 4);
    EXPECT_EQ(selectedVertex, 3);
    EXPECT_EQ(vertices[3].x, 360);
}

TEST_F(EditingRules, NoQualifyingEdgeChangesNothing) {
    setTable(square);
    leftPressAt(50, 50);
    EXPECT_EQ(tableCorners(), square);
    EXPECT_EQ(selectedVertex, -1);
    dragInStartWindow(60, 60);
    EXPECT_EQ(tableCorners(), square);
    leftReleaseAt(60, 60);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(EditingRules, TwoCornersInsertBesideTheSegmentButNotBeyondIt) {
    setTable(segment);
    leftPressAt(350, 100);
    EXPECT_EQ(numVertices, 2);
    leftPressAt(200, 150);
    EXPECT_EQ(tableCorners(), (Corners{{100, 100}, {200, 150}, {300, 100}}));
    EXPECT_EQ(selectedVertex, 1);
}

TEST_F(EditingRules, EmptyTableInsertsNothing) {
    setTable({});
    leftPressAt(250, 250);
    EXPECT_EQ(numVertices, 0);
    EXPECT_EQ(selectedVertex, -1);
}

// The toolkit counts a pointer at x equal to the width, or at y equal to the height (model y
// -1), as inside; one pixel further the corner stays where it was.
TEST_F(EditingRules, DragStopsAtTheViewportsInclusiveBounds) {
    struct Step { int width, height; int toolkitX, toolkitY; int expectX, expectY; };
    const Step steps[] = {
        {500, 500, 500, 79, 500, 420},  // x may equal the width
        {500, 500, 501, 79, 500, 420},  // one further: the corner stays
        {500, 500, 250, 500, 250, -1},  // toolkit y equal to the height still counts: model y -1
        {500, 500, 250, 501, 250, -1},
        {500, 500, -1, 100, 250, -1},
        {500, 500, 0, 0, 0, 499},
        {500, 500, 20, -1, 0, 499},
        {800, 300, 790, 0, 790, 299},  // another viewport: its own width and height
        {800, 300, 800, 300, 800, -1},
        {800, 300, 801, 150, 800, -1},
        {800, 300, 400, 301, 800, -1},
        {800, 300, 400, -1, 800, -1},
    };
    leftPressAt(250, 420);
    for (const Step &s : steps) {
        EXPECT_TRUE(applyMotion({s.toolkitX, modelY(s.toolkitY, s.height), s.width, s.height}));
        const std::string where = "motion to toolkit (" + std::to_string(s.toolkitX) + ", " +
                                  std::to_string(s.toolkitY) + ") in " + std::to_string(s.width) +
                                  " x " + std::to_string(s.height);
        EXPECT_EQ(vertices[0].x, s.expectX) << where;
        EXPECT_EQ(vertices[0].y, s.expectY) << where;
    }
}

TEST_F(EditingRules, RightClickDeletesDownToTwoCornersAndNoFurther) {
    rightPressAt(250, 420);
    EXPECT_EQ(tableCorners(), (Corners{{50, 80}, {450, 80}}));
    rightPressAt(50, 80);
    EXPECT_EQ(tableCorners(), (Corners{{50, 80}, {450, 80}}));
}

TEST_F(EditingRules, RightClickOnEmptySpaceOrAReleaseDeletesNothing) {
    rightPressAt(250, 250);
    applyButton({rightButton, buttonUp, 250, 420, 0});
    applyButton({middleButton, buttonDown, 250, 420, 0});
    EXPECT_EQ(tableCorners(), triangle);
}

TEST_F(EditingRules, DeletingDuringADragKeepsTheGrabIndex) {
    setTable(square);
    leftPressAt(400, 100);  // corner 3
    rightPressAt(100, 100);
    rightPressAt(100, 400);
    EXPECT_EQ(numVertices, 2);
    EXPECT_EQ(selectedVertex, 3) << "the index now names a slot that is not drawn";
    dragInStartWindow(10, 10);
    EXPECT_EQ(tableCorners(), (Corners{{400, 400}, {400, 100}}));
}

TEST_F(EditingRules, FullTableGrabsNothingAndSaysSoOnce) {
    const Corners full = flatFullTable();
    setTable(full);
    OutputCapture output;
    leftPressAt(150, 200);
    dragInStartWindow(150, 250);
    leftReleaseAt(150, 250);
    EXPECT_EQ(output.finish(), fullTableMessage);
    EXPECT_EQ(tableCorners(), full);
    EXPECT_EQ(selectedVertex, -1);
}

// One free slot left: the press takes it silently, fills the table and grabs the new corner;
// the next press beside an edge is refused, and the grab it leaves is none.
TEST_F(EditingRules, TheLastFreeSlotTakesAPressAndTheNextIsRefused) {
    Corners almostFull = flatFullTable();
    almostFull.pop_back();
    setTable(almostFull);
    OutputCapture output;
    leftPressAt(150, 200);
    const std::string printedForTheLastSlot = output.finish();
    EXPECT_EQ(printedForTheLastSlot, "");
    EXPECT_EQ(numVertices, cornerLimit);
    ASSERT_GE(selectedVertex, 0);
    EXPECT_EQ(vertices[selectedVertex].x, 150);
    EXPECT_EQ(vertices[selectedVertex].y, 200);
    leftReleaseAt(150, 200);
    OutputCapture refused;
    leftPressAt(250, 200);
    EXPECT_EQ(refused.finish(), fullTableMessage);
    EXPECT_EQ(numVertices, cornerLimit);
    EXPECT_EQ(selectedVertex, -1);
}

TEST_F(EditingRules, ALeftButtonEventThatIsNeitherPressNorReleaseKeepsTheGrab) {
    leftPressAt(250, 420);
    applyButton({leftButton, 7, 100, 100, 0});
    EXPECT_EQ(selectedVertex, 0);
    EXPECT_EQ(tableCorners(), triangle);
}

TEST_F(EditingRules, AMiddlePressOrReleaseDuringADragKeepsTheGrab) {
    leftPressAt(250, 420);
    applyButton({middleButton, buttonDown, 100, 100, 0});
    applyButton({middleButton, buttonUp, 100, 100, 0});
    EXPECT_EQ(selectedVertex, 0);
    EXPECT_EQ(tableCorners(), triangle);
}

TEST(Keys, OnlyEscapeEndsTheProgram) {
    for (int key = 0; key < 256; key++)
        EXPECT_EQ(endsProgram(static_cast<unsigned char>(key)), key == escapeCharacter) << "key " << key;
}

// Every edit asks for a new frame, and so do a few events that change nothing; the rest don't.
struct RedrawCase {
    const char *name;
    Corners table;
    bool (*event)();
    bool redraws;
};

void PrintTo(const RedrawCase &c, std::ostream *os) { *os << c.name; }

class Redraw : public testing::TestWithParam<RedrawCase> {};

TEST_P(Redraw, IsAskedForExactlyAfterTheEventsThatNeedIt) {
    const RedrawCase &c = GetParam();
    setTable(c.table);
    EXPECT_EQ(c.event(), c.redraws);
}

// Grabs the apex, then moves the pointer: only the move is asked about.
bool grabApexAndDragTo(int x, int y) {
    leftPressAt(250, 420);
    return dragInStartWindow(x, y);
}

INSTANTIATE_TEST_SUITE_P(Events, Redraw, testing::Values(
    RedrawCase{"left press on a corner", triangle, [] { return leftPressAt(250, 420); }, true},
    RedrawCase{"left press beside an edge", triangle, [] { return leftPressAt(250, 90); }, true},
    RedrawCase{"left press where no edge qualifies", square, [] { return leftPressAt(50, 50); }, true},
    RedrawCase{"left press refused by a full table", flatFullTable(), [] {
        OutputCapture message;  // kept off the test's own output
        return leftPressAt(150, 200);
    }, true},
    RedrawCase{"left release", triangle, [] { return leftReleaseAt(10, 10); }, true},
    RedrawCase{"left event neither press nor release", triangle, [] { return applyButton({leftButton, 7, 10, 10, 0}); }, true},
    RedrawCase{"right press on a corner", triangle, [] { return rightPressAt(250, 420); }, true},
    RedrawCase{"right press on empty space", triangle, [] { return rightPressAt(250, 250); }, true},
    RedrawCase{"right press with two corners", segment, [] { return rightPressAt(100, 100); }, false},
    RedrawCase{"right release", triangle, [] { return applyButton({rightButton, buttonUp, 250, 420, 0}); }, false},
    RedrawCase{"middle press", triangle, [] { return applyButton({middleButton, buttonDown, 250, 420, 0}); }, false},
    RedrawCase{"motion with nothing grabbed", triangle, [] { return dragInStartWindow(200, 200); }, false},
    RedrawCase{"motion with a corner grabbed", triangle, [] { return grabApexAndDragTo(200, 200); }, true},
    RedrawCase{"motion outside the window with a corner grabbed", triangle, [] { return grabApexAndDragTo(600, 200); }, true}),
    [](const testing::TestParamInfo<RedrawCase> &param) { return testName(param.param.name); });

}  // namespace
