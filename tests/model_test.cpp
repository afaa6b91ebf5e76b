// The vertex table's edits and the two picking queries, checked on small known polygons.
#include <gtest/gtest.h>

#include <ostream>

#include "model/picking.h"
#include "model/vertex_table.h"
#include "support/oracle.h"
#include "support/test_support.h"

namespace {

// Its corners are (250, 420), (50, 80) and (450, 80), so edge 1 is the level base and edge 2
// closes the shape from corner 2 back to corner 0.
const Corners &triangle = defaultTriangle;
// Listed from the lower left through the upper left, so edge 0 is the left side, 1 the top, 2 the
// right and 3, the closing edge, the bottom.
const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};
// Two corners still make two edges: 0 and the closing edge 1 cover the same line in opposite
// directions, so they tie at each point beside it.
const Corners segment = {{100, 100}, {300, 100}};

// Fills the table to capacity with corners that all differ, so one that was lost, moved or
// overwritten shows up in a comparison.
Corners fullTable() {
    Corners corners;
    for (int i = 0; i < MAX_VERTICES; i++)
        corners.emplace_back(i, 2 * i);
    return corners;
}

TEST(VertexTable, InsertPlacesTheCornerBeforeTheOneAtItsIndex) {
    struct Case { int index; Corners expected; };
    const Case cases[] = {
        {0, {{7, 8}, {250, 420}, {50, 80}, {450, 80}}},
        {1, {{250, 420}, {7, 8}, {50, 80}, {450, 80}}},
        {3, {{250, 420}, {50, 80}, {450, 80}, {7, 8}}},  // at numVertices: appended
    };
    // The table is set again for each case because the insertion before has changed it.
    for (const Case &c : cases) {
        setTable(triangle);
        insertVertex(c.index, 7, 8);
        EXPECT_EQ(tableCorners(), c.expected) << "index " << c.index;
    }
}

TEST(VertexTable, FullTableRefusesOnceAndKeepsEveryCorner) {
    const Corners full = fullTable();
    setTable(full);
    // Capturing has to start before the insertion. The whole text is compared, so a message
    // printed twice would fail as well.
    testing::internal::CaptureStdout();
    insertVertex(0, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fullTableMessage);
    EXPECT_EQ(numVertices, MAX_VERTICES);
    EXPECT_EQ(tableCorners(), full);
}

TEST(VertexTable, TheLastFreeSlotStillTakesACorner) {
    Corners corners = fullTable();
    corners.pop_back();
    setTable(corners);
    testing::internal::CaptureStdout();
    // With one corner removed, this index equals numVertices, so the insertion appends into the
    // very last slot. The empty output shows it was not refused.
    insertVertex(MAX_VERTICES - 1, 5, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(numVertices, MAX_VERTICES);
    EXPECT_EQ(vertices[MAX_VERTICES - 1].x, 5);
}

TEST(VertexTable, DeleteClosesTheGapInOrder) {
    struct Case { Corners before; int index; Corners expected; };
    const Case cases[] = {
        {{{1, 1}, {2, 2}, {3, 3}}, 0, {{2, 2}, {3, 3}}},
        {{{1, 1}, {2, 2}, {3, 3}}, 1, {{1, 1}, {3, 3}}},
        {{{1, 1}, {2, 2}, {3, 3}}, 2, {{1, 1}, {2, 2}}},  // the last: only the count drops
        {{{1, 1}}, 0, {}},
    };
    // The single-corner case ends with an empty table, which deletion has to allow without falling
    // back to the default polygon.
    for (const Case &c : cases) {
        setTable(c.before);
        deleteVertex(c.index);
        EXPECT_EQ(tableCorners(), c.expected) << "index " << c.index;
    }
}

TEST(VertexTable, EditsLeaveTheGrabAlone) {
    setTable(triangle);
    selectedVertex = 1;
    // Inserting at 0 moves the corner at index 1 to index 2, yet the selection must still read 1:
    // the table functions do not renumber it, so that is left to whoever calls them.
    insertVertex(0, 1, 1);
    deleteVertex(0);
    setDefaultPolygon();
    EXPECT_EQ(selectedVertex, 1);
}

TEST(VertexTable, DefaultPolygonReplacesALargerTable) {
    setTable(square);
    // The table now holds five corners, so the reset has to bring the count down to three as well
    // as overwrite the first entries.
    insertVertex(0, 9, 9);
    setDefaultPolygon();
    EXPECT_EQ(tableCorners(), triangle);
}

// One query and its answer, shared by both suites. The point is in model coordinates, and expected
// is an edge index in one suite and a corner index in the other, with -1 for no match.
struct PickCase {
    const char *name;
    Corners polygon;
    int x, y;
    int expected;
};

// gtest finds this by argument type and shows the case's name in place of the raw bytes of the
// struct.
void PrintTo(const PickCase &c, std::ostream *os) { *os << c.name; }

class NearestEdge : public testing::TestWithParam<PickCase> {};

// Edge i runs from corner i to the next one, and the last edge returns to corner 0. An edge
// competes only if the point projects onto it, both ends included, and has nonzero length; the
// nearest wins and ties go to the lowest index.
TEST_P(NearestEdge, ChoosesTheEdgeExpected) {
    const PickCase &c = GetParam();
    setTable(c.polygon);
    EXPECT_EQ(findNearestEdge(c.x, c.y), c.expected);
}

// Take the origin against the triangle. Along edge 2, from (450, 80) by (-200, 340), the dot
// product is 90000 - 27200 = 62800, between 0 and the squared length 155600, so it qualifies. Edge
// 0 gives 192800, past its end, and edge 1 gives -20000, before its start. In the square, the
// centre is 150 from each side, so index 0 wins. Case names must stay distinct after testName, as
// gtest rejects duplicates within a suite.
INSTANTIATE_TEST_SUITE_P(Polygons, NearestEdge, testing::Values(
    PickCase{"empty table", {}, 10, 10, -1},
    PickCase{"one corner: its edge has length zero", {{10, 10}}, 10, 10, -1},
    PickCase{"triangle: on the base", triangle, 250, 80, 1},
    PickCase{"triangle: far below the base, distance unlimited", triangle, 250, 5, 1},
    PickCase{"triangle: origin projects only onto the closing edge", triangle, 0, 0, 2},
    PickCase{"triangle: 10 above the base", triangle, 250, 90, 1},
    PickCase{"square: outside a corner, beyond both edges", square, 50, 50, -1},
    PickCase{"square: centre ties four ways, lowest index wins", square, 250, 250, 0},
    PickCase{"square: just above the bottom edge", square, 250, 90, 3},
    PickCase{"segment: level with its end still qualifies", segment, 300, 150, 0},
    PickCase{"segment: beside it, tie with its reverse", segment, 200, 150, 0},
    PickCase{"segment: beyond its end", segment, 350, 100, -1},
    PickCase{"segment: one past its end", segment, 301, 150, -1},
    PickCase{"segment: one before its start", segment, 99, 150, -1},
    PickCase{"segment: level with its start still qualifies", segment, 100, 150, 0},
    PickCase{"negative point is mirrored into the positive quadrant", triangle, -250, -90, 1},
    PickCase{"repeated corner: the zero-length edge never wins", {{10, 10}, {10, 10}, {100, 10}},
             50, 12, 1},
    PickCase{"coordinates far beyond a window do not overflow",
             {{0, 0}, {99999, 0}, {99999, 99999}}, 99999, 50000, 1},
    // Products past 2^31 here: wrapped to 32 bits they would disqualify every edge.
    PickCase{"products past 32 bits still choose the nearest edge",
             {{1000, 99999}, {50000, 99999}, {100, 1000}}, 1000, 60000, 2},
    // Level with corner 0 of the square, left of it: edge 0 qualifies with t1 = 0 exactly;
    // without it the far edge 2 (t2 = 0) would be chosen.
    PickCase{"square: level with an edge's first corner qualifies", square, 50, 100, 0},
    // Level with corner 1, left of it: edge 0 qualifies with t2 = 0 exactly, against edge 2 (t1 = 0).
    PickCase{"square: level with an edge's second corner qualifies", square, 50, 400, 0},
    // A slanted edge: the pixel below its first corner lies one unit before it along the edge
    // (t1 = -1), and one unit beyond the reverse edge's end (t2 = -1): neither qualifies.
    PickCase{"slanted segment: one unit before its start", {{100, 100}, {300, 101}}, 100, 99, -1},
    PickCase{"slanted segment: one unit beyond its end", {{300, 101}, {100, 100}}, 100, 99, -1}),
    [](const testing::TestParamInfo<PickCase> &param) { return testName(param.param.name); });

class VertexHit : public testing::TestWithParam<PickCase> {};

// The lowest-numbered corner whose hit box contains the point is expected, even when a later
// corner is closer.
TEST_P(VertexHit, FindsTheCornerExpected) {
    const PickCase &c = GetParam();
    setTable(c.polygon);
    EXPECT_EQ(findVertex(c.x, c.y), c.expected);
}

// With hitReach 3, the apex box spans x 247 to 253 and y 417 to 423, so y 423 hits and 424 misses.
// The last case places a corner at (3, 3) and asks at (-3, -3): mirrored as in the edge query it
// would hit, but here it is 6 away each way and must miss.
INSTANTIATE_TEST_SUITE_P(Polygons, VertexHit, testing::Values(
    PickCase{"empty table", {}, 0, 0, -1},
    PickCase{"on the apex", triangle, 250, 420, 0},
    PickCase{"top border of the box is inside", triangle, 250, 420 + hitReach, 0},
    PickCase{"one pixel beyond the top border", triangle, 250, 420 + hitReach + 1, -1},
    PickCase{"bottom-left border corner", triangle, 50 - hitReach, 80 - hitReach, 1},
    PickCase{"one beyond on the left", triangle, 50 - hitReach - 1, 80, -1},
    PickCase{"right border", triangle, 450 + hitReach, 80, 2},
    PickCase{"one beyond on the right", triangle, 450 + hitReach + 1, 80, -1},
    PickCase{"one below the bottom border", triangle, 50 - hitReach, 80 - hitReach - 1, -1},
    // The point is corner 1 itself, on the border of corner 0's box: the nearer corner loses.
    PickCase{"overlapping boxes: the lower index wins", {{100, 100}, {100 + hitReach, 100}, {300, 300}},
             100 + hitReach, 100, 0},
    PickCase{"no mirroring of negative positions", {{hitReach, hitReach}, {100, 100}}, -hitReach, -hitReach, -1}),
    [](const testing::TestParamInfo<PickCase> &param) { return testName(param.param.name); });

}  // namespace
