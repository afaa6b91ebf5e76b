// A tracing build of the program prints its load trace before the window opens; the default
// build prints nothing for the same file.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

const char *const twoCorners = "10\n20\n30\n40\n";

TEST(TraceBuild, LevelOnePrintsTheLoadSequence) {
    XServer server;
    ASSERT_TRUE(server.ok());
    Editor ed(server, twoCorners, 0, {}, POLYEDIT_TRACE1_BINARY);
    ASSERT_TRUE(ed.waitForWindow());
    EXPECT_TRUE(ed.waitForHandle(30, 40));
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out,
              "The size of the file is 4\n"
              "For My Vertices, myVertices[0]=10\n"
              "For My Vertices, myVertices[1]=20\n"
              "For My Vertices, myVertices[2]=30\n"
              "For My Vertices, myVertices[3]=40\n"
              "The numVertices is 2, while temp is 4\n"
              "Currently at myVertices[0]=10\n"
              "vertices[0].x=10\n"
              "Currently at myVertices[1]=20\n"
              "vertices[0].y=20\n"
              "Currently at myVertices[2]=30\n"
              "vertices[1].x=30\n"
              "Currently at myVertices[3]=40\n"
              "vertices[1].y=40\n");
}

TEST(TraceBuild, TheDefaultBuildPrintsNothing) {
    XServer server;
    ASSERT_TRUE(server.ok());
    Editor ed(server, twoCorners);
    ASSERT_TRUE(ed.waitForWindow());
    EXPECT_TRUE(ed.waitForHandle(30, 40));
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "");
}

}  // namespace
