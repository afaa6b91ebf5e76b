// Each build of the program that ships: the build's trace setting reaches the program, which
// prints its load trace before the window opens (level 1 the load sequence, whose text the
// loader's own tests check; level 2 every line's number); the default build prints nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "harness.h"
#include "harness_gtest.h"

namespace {

const char *const twoCorners = "10\n20\n30\n40\n";
const char *const parityLine = "Just so you know, 0mod2 is 0, 1mod2 is 1, 2mod2 is 0, 3mod2 is 1\n";

std::string numberedLines(int count) {
    std::string lines;
    for (int i = 0; i < count; i++)
        lines += std::to_string(i % 500) + "\n";
    return lines;
}

std::string levelTwoTrace(int count) {
    std::string trace;
    for (int i = 0; i < count; i++)
        trace += "data[" + std::to_string(i) + "] is " + std::to_string(i % 500) + "\n";
    return trace + "data[" + std::to_string(count) + "] is 0\n" + parityLine;  // and the trailing value
}

struct BuildCase {
    const char *name;
    const char *binary;
    std::string file;
    std::string expected;  // what it prints on standard output: all of it, or how it starts
    bool whole;
};

void PrintTo(const BuildCase &c, std::ostream *os) { *os << c.name; }

class TraceBuild : public testing::TestWithParam<BuildCase> {};

// Runs the build on the file until its window is up, then ends it with Escape.
TEST_P(TraceBuild, PrintsItsTraceAndEndsWithStatusZero) {
    const BuildCase &c = GetParam();
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramRun ed(server, c.file.c_str(), 0, {}, c.binary);
    ASSERT_TRUE(ed.waitForWindow());  // the trace is complete before the window exists
    if (c.file == twoCorners) {
        EXPECT_TRUE(shown(ed.waitForHandle(30, 40))) << "the table is what the file holds";
    }
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    if (c.whole) {
        EXPECT_EQ(e.out, c.expected);
    } else {
        EXPECT_EQ(e.out.substr(0, c.expected.size()), c.expected) << "how the output starts";
        EXPECT_GT(e.out.size(), c.expected.size()) << "the rest of the trace";
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, TraceBuild, testing::Values(
    // The first line is level 1's alone: the build's setting is the program's.
    BuildCase{"level_1", POLYEDIT_TRACE1_BINARY, twoCorners, "The size of the file is 4\n", false},
    BuildCase{"level_2", POLYEDIT_TRACE2_BINARY, twoCorners,
              std::string("data[0] is 10\ndata[1] is 20\ndata[2] is 30\ndata[3] is 40\ndata[4] is 0\n") + parityLine, true},
    // Trace builds read every line, also past the 400 that the table can use.
    BuildCase{"level_2_beyond_the_lines_it_uses", POLYEDIT_TRACE2_BINARY, numberedLines(1001), levelTwoTrace(1001), true},
    BuildCase{"default", polyeditBinary, twoCorners, "", true}),
    [](const testing::TestParamInfo<BuildCase> &param) { return std::string(param.param.name); });

// The file is read, and all of its trace written, before the window exists: the moment the
// window is first seen on screen, the log already holds every line the run will print.
TEST(TraceOrder, TheWholeTraceIsInTheLogBeforeTheWindowIsMapped) {
    std::string lines;
    for (int i = 0; i < 20000; i++)
        lines += std::to_string(100 + i % 300) + "\n";
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramRun ed(server, lines.c_str(), 0, {}, POLYEDIT_TRACE1_BINARY);
    ASSERT_TRUE(ed.waitForWindow());
    const std::string atMap = readFile(ed.dir + "/stdout.txt");
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(atMap.size(), e.out.size()) << "bytes of the trace in the log when the window was mapped, and in all";
    EXPECT_EQ(atMap, e.out);
}

// The trace goes out in blocks, as buffered output does, not a line at a time: strace counts
// the writes to standard output (a file here) of a level-2 trace of some thousand lines.
TEST(TraceOutput, IsWrittenInBlocksNotALineAtATime) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed (Debian package strace)";
    const int lines = 3000;
    XServer server;
    ASSERT_TRUE(server.ok());
    ProgramRun ed(server, numberedLines(lines).c_str(), 0,
                  {"strace", "-f", "-qq", "-e", "trace=write", "-o", "strace.txt"}, POLYEDIT_TRACE2_BINARY);
    ASSERT_TRUE(ed.waitForWindow());
    const Exit e = ed.quit();
    EXPECT_EQ(e.status, 0);
    ASSERT_EQ(e.out, levelTwoTrace(lines));
    std::istringstream trace(readFile(ed.dir + "/strace.txt"));
    int writes = 0;
    for (std::string line; std::getline(trace, line);)
        if (line.find("write(1, ") != std::string::npos)
            writes++;
    EXPECT_GT(writes, 0) << "strace saw no write to standard output, so it traced nothing";
    EXPECT_LE(writes * 64, lines + 2) << writes << " writes for " << lines + 2 << " lines of trace ("
                                      << e.out.size() << " bytes)";
}

}  // namespace
