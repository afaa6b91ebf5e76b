// The vertex table's edits, checked on small known polygons.
#include <gtest/gtest.h>

#include "model/vertex_table.h"
#include "test_dir.h"

namespace {

const Corners triangle = {{250, 420}, {50, 80}, {450, 80}};
const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};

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
    for (const Case &c : cases) {
        setTable(triangle);
        insertVertex(c.index, 7, 8);
        EXPECT_EQ(tableCorners(), c.expected) << "index " << c.index;
    }
}

TEST(VertexTable, FullTableRefusesOnceAndKeepsEveryCorner) {
    const Corners full = fullTable();
    setTable(full);
    testing::internal::CaptureStdout();
    insertVertex(0, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot add more vertices\n");
    EXPECT_EQ(numVertices, MAX_VERTICES);
    EXPECT_EQ(tableCorners(), full);
}

TEST(VertexTable, TheLastFreeSlotStillTakesACorner) {
    Corners corners = fullTable();
    corners.pop_back();
    setTable(corners);
    testing::internal::CaptureStdout();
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
    for (const Case &c : cases) {
        setTable(c.before);
        deleteVertex(c.index);
        EXPECT_EQ(tableCorners(), c.expected) << "index " << c.index;
    }
}

TEST(VertexTable, EditsLeaveTheGrabAlone) {
    setTable(triangle);
    selectedVertex = 1;
    insertVertex(0, 1, 1);
    deleteVertex(0);
    setDefaultPolygon();
    EXPECT_EQ(selectedVertex, 1);
}

TEST(VertexTable, DefaultPolygonReplacesALargerTable) {
    setTable(square);
    insertVertex(0, 9, 9);
    setDefaultPolygon();
    EXPECT_EQ(tableCorners(), triangle);
}

}  // namespace
