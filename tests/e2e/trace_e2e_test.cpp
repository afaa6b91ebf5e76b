// Each build of the program that ships: a tracing build prints its load trace before the
// window opens, level 1 the load sequence and level 2 every line's number; the default build
// prints nothing for the same file.
#include <gtest/gtest.h>

#include <string>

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

const char *const parityLine = "Just so you know, 0mod2 is 0, 1mod2 is 1, 2mod2 is 0, 3mod2 is 1\n";

TEST(TraceBuild, LevelTwoPrintsEveryNumberAndTheParityLine) {
    XServer server;
    ASSERT_TRUE(server.ok());
    Editor ed(server, twoCorners, 0, {}, POLYEDIT_TRACE2_BINARY);
    ASSERT_TRUE(ed.waitForWindow());
    EXPECT_TRUE(ed.waitForHandle(30, 40));
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, std::string("data[0] is 10\n"
                                 "data[1] is 20\n"
                                 "data[2] is 30\n"
                                 "data[3] is 40\n"
                                 "data[4] is 0\n") +
                         parityLine);
}

TEST(TraceBuild, LevelTwoReadsAFileBeyondTheLinesItUses) {
    std::string lines, expected;
    for (int i = 0; i < 1001; i++) {
        lines += std::to_string(i % 500) + "\n";
        expected += "data[" + std::to_string(i) + "] is " + std::to_string(i % 500) + "\n";
    }
    expected += "data[1001] is 0\n" + std::string(parityLine);
    XServer server;
    ASSERT_TRUE(server.ok());
    Editor ed(server, lines.c_str(), 0, {}, POLYEDIT_TRACE2_BINARY);
    ASSERT_TRUE(ed.waitForWindow());  // the trace is complete before the window exists
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, expected);
}

// The file is read, and all of its trace written, before the window exists: the moment the
// window is first seen on screen, the log already holds every line the run will print.
TEST(TraceBuild, TheWholeTraceIsInTheLogBeforeTheWindowIsMapped) {
    std::string lines;
    for (int i = 0; i < 20000; i++)
        lines += std::to_string(100 + i % 300) + "\n";
    XServer server;
    ASSERT_TRUE(server.ok());
    Editor ed(server, lines.c_str(), 0, {}, POLYEDIT_TRACE1_BINARY);
    ASSERT_TRUE(ed.waitForWindow());
    const std::string atMap = readFile(ed.dir + "/stdout.txt");
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(atMap.size(), e.out.size()) << "bytes of the trace in the log when the window was mapped, and in all";
    EXPECT_EQ(atMap, e.out);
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
