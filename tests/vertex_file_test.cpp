// The vertex file loader, run for real on small files in a scratch working directory,
// with exactly what it prints on standard output and standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/shell.h"
#include "io/vertex_file.h"
#include "model/vertex_table.h"
#include "test_support.h"

namespace {

const Corners &triangle = defaultTriangle;

std::string repeated(const std::string &line, int times) {
    std::string s;
    for (int i = 0; i < times; i++)
        s += line;
    return s;
}

struct LoadResult {
    std::string out;
    std::string err;
};

class Loader : public testing::Test {
  protected:
    void SetUp() override {
        numVertices = 0;
        selectedVertex = -1;
    }
    void TearDown() override {
        closeInputFile();
        debugLevel = 0;
    }
    // Loads with "read.txt" holding `content`, or with no such file when there is none.
    LoadResult load(const std::optional<std::string> &content, int level = 0) {
        if (content)
            dir.write("read.txt", *content);
        debugLevel = level;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loadVertices();
        fflush(stdout);
        LoadResult r;
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }
    ScratchDir dir;
};

struct FileCase {
    const char *name;
    std::string content;
    Corners expected;
};

void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

class LoaderFiles : public Loader, public testing::WithParamInterface<FileCase> {};

TEST_P(LoaderFiles, ReadsTheCornersSilently) {
    const FileCase &c = GetParam();
    const LoadResult r = load(c.content);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tableCorners(), c.expected);
    EXPECT_NE(inputFile, nullptr) << "the second stream stays open until shut-down";
    EXPECT_EQ(selectedVertex, -1);
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderFiles, testing::Values(
    FileCase{"the default triangle's numbers", "250\n420\n50\n80\n450\n80\n", triangle},
    FileCase{"empty file", "", {}},
    FileCase{"no line feed at all", "250 420 50 80", {}},
    FileCase{"odd last line is unused", "10\n20\n30\n40\n50\n", {{10, 20}, {30, 40}}},
    FileCase{"last line without a line feed is lost", "1\n2\n3\n4", {{1, 2}}},
    FileCase{"signs, points, spaces and letters are skipped",
             "-12\n3.5\n1 2\nx=12, y=7\n", {{12, 35}, {12, 127}}},
    FileCase{"blank lines read as 0", "\n\n5\n\n", {{0, 0}, {5, 0}}},
    FileCase{"carriage returns are skipped", "100\r\n200\r\n300\r\n400\r\n", {{100, 200}, {300, 400}}},
    FileCase{"four and five digits are read whole", "1234\n99999\n0999\n00012\n",
             {{1234, 99999}, {999, 12}}},
    FileCase{"long digit runs saturate", std::string(5000, '7') + "\n123456\n",
             {{99999, 99999}}},
    FileCase{"binary bytes are skipped", std::string("1\0" "2\n\xff\xfe" "3\n", 8), {{12, 3}}}),
    [](const testing::TestParamInfo<FileCase> &param) { return testName(param.param.name); });

TEST_F(Loader, MissingFileGivesTheDefaultTriangleWithAMessage) {
    const LoadResult r = load(std::nullopt);
    EXPECT_EQ(r.out, "Couldn't open the file read.txt\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tableCorners(), triangle);
    EXPECT_EQ(inputFile, nullptr);
}

// A read.txt that is there but is no regular file, or cannot be read through: each is taken
// as a file that cannot be opened, at once (a hang here ends the test by its alarm).
struct SpecialFileCase {
    const char *name;
    std::function<void()> make;  // creates "read.txt" in the working directory
};

void PrintTo(const SpecialFileCase &c, std::ostream *os) { *os << c.name; }

class LoaderSpecialFiles : public Loader, public testing::WithParamInterface<SpecialFileCase> {};

TEST_P(LoaderSpecialFiles, GiveTheMessageAndTheDefaultTriangleAtOnce) {
    GetParam().make();
    numVertices = 0;
    alarm(10);  // a blocking open or an endless count would otherwise hang the suite
    const LoadResult r = load(std::nullopt);
    alarm(0);
    EXPECT_EQ(r.out, "Couldn't open the file read.txt\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tableCorners(), triangle);
    EXPECT_EQ(inputFile, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, LoaderSpecialFiles, testing::Values(
    SpecialFileCase{"a dangling link", [] { ASSERT_EQ(symlink("/nonexistent/polyedit", "read.txt"), 0); }},
    SpecialFileCase{"a named pipe without a writer", [] { ASSERT_EQ(mkfifo("read.txt", 0600), 0); }},
    SpecialFileCase{"a link to /dev/zero", [] { ASSERT_EQ(symlink("/dev/zero", "read.txt"), 0); }},
    SpecialFileCase{"a link to /dev/urandom", [] { ASSERT_EQ(symlink("/dev/urandom", "read.txt"), 0); }},
    SpecialFileCase{"a directory", [] { ASSERT_EQ(mkdir("read.txt", 0700), 0); }},
    // A regular file whose every read fails with an I/O error: the process's own memory at
    // offset 0, where nothing is mapped.
    SpecialFileCase{"a regular file whose reads fail", [] { ASSERT_EQ(symlink("/proc/self/mem", "read.txt"), 0); }}),
    [](const testing::TestParamInfo<SpecialFileCase> &param) { return testName(param.param.name); });

TEST_F(Loader, ALinkToARegularFileLoadsLikeTheFile) {
    dir.write("polygon.txt", "10\n20\n30\n40\n");
    ASSERT_EQ(symlink("polygon.txt", "read.txt"), 0);
    const LoadResult r = load(std::nullopt);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tableCorners(), (Corners{{10, 20}, {30, 40}}));
    EXPECT_NE(inputFile, nullptr);
}

TEST_F(Loader, LevelOneTracesNothingOfAFileWhoseReadsFail) {
    ASSERT_EQ(symlink("/proc/self/mem", "read.txt"), 0);
    const LoadResult r = load(std::nullopt, 1);
    EXPECT_EQ(r.out, "Couldn't open the file read.txt\n");
}

TEST_F(Loader, ARepeatedLoadReplacesTheFirstAndKeepsOneStream) {
    load("1\n2\n3\n4\n");
    ASSERT_NE(inputFile, nullptr);
    const LoadResult r = load("5\n6\n");  // the first stream is still open: the load closes it
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tableCorners(), (Corners{{5, 6}}));
    EXPECT_NE(inputFile, nullptr);
}

TEST_F(Loader, OpenRegularFileOpensOnlyRegularFiles) {
    dir.write("plain.txt", "1\n");
    FILE *f = openRegularFile("plain.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), '1');
    fclose(f);
    EXPECT_EQ(openRegularFile("."), nullptr);
    EXPECT_EQ(openRegularFile("/dev/null"), nullptr);
    EXPECT_EQ(openRegularFile("missing.txt"), nullptr);
}

TEST_F(Loader, MoreThan400LinesKeepsTheFirst200Corners) {
    std::string content;
    for (int i = 0; i < 1001; i++)  // 500 corners and an odd line
        content += std::to_string(i) + "\n";
    const LoadResult r = load(content);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(numVertices, MAX_VERTICES);
    EXPECT_EQ(vertices[0].x, 0);
    EXPECT_EQ(vertices[MAX_VERTICES - 1].x, 398);
    EXPECT_EQ(vertices[MAX_VERTICES - 1].y, 399);
}

TEST_F(Loader, OddLineCountFillsTheTableWithoutWritingPastIt) {
    // 399 lines: 199 corners, and the odd value lands in the last slot, which is not in use.
    const LoadResult r = load(repeated("5\n", 398) + "777\n");
    EXPECT_EQ(numVertices, 199);
    EXPECT_EQ(vertices[199].x, 777);
}

TEST_F(Loader, ArrayHoldsEveryLineAndTheTrailingValue) {
    load("1\n2\n3\n45");
    ASSERT_NE(myVertices, nullptr);
    EXPECT_EQ(myVertices[0], 1);
    EXPECT_EQ(myVertices[2], 3);
    EXPECT_EQ(myVertices[3], 45);  // digits after the last line feed, never paired
    EXPECT_EQ(myVertices[4], 0);   // room nobody wrote reads as 0
}

TEST_F(Loader, ReadNumbersDropsValuesBeyondItsRoom) {
    // A file that grew after it was counted: counted as 1 line, it now holds 10.
    dir.write("grown.txt", repeated("9\n", 10));
    FILE *f = fopen("grown.txt", "r");
    ASSERT_NE(f, nullptr);
    int *numbers = readNumbers(f, 1);
    fclose(f);
    ASSERT_NE(numbers, nullptr);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(numbers[i], 9) << i;  // 3 * 1 + 1 slots, all of them filled, none beyond
    free(numbers);
}

TEST_F(Loader, ReadNumbersOnAShrunkFileLeavesZeros) {
    dir.write("shrunk.txt", "8\n");
    FILE *f = fopen("shrunk.txt", "r");
    ASSERT_NE(f, nullptr);
    int *numbers = readNumbers(f, 5);
    fclose(f);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers[0], 8);
    for (int i = 1; i < 16; i++)
        EXPECT_EQ(numbers[i], 0) << i;
    free(numbers);
}

TEST_F(Loader, ReadNumbersTakesANegativeCountAsNoLines) {
    dir.write("two.txt", "7\n8\n");
    FILE *f = fopen("two.txt", "r");
    ASSERT_NE(f, nullptr);
    int *numbers = readNumbers(f, -5);
    fclose(f);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers[0], 7);  // room for the trailing value only: the first line's number
    free(numbers);
}

TEST_F(Loader, CountLinesCountsLineFeedsToTheEnd) {
    dir.write("lines.txt", "a\n\nb\r\nc");
    FILE *f = fopen("lines.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(countLines(f), 3);
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
}

TEST_F(Loader, LevelOneTracesTheLoadSequence) {
    const LoadResult r = load("10\n20\n30\n", 1);
    EXPECT_EQ(r.out,
              "The size of the file is 3\n"
              "For My Vertices, myVertices[0]=10\n"
              "For My Vertices, myVertices[1]=20\n"
              "For My Vertices, myVertices[2]=30\n"
              "The numVertices is 1, while temp is 3\n"
              "Currently at myVertices[0]=10\n"
              "vertices[0].x=10\n"
              "Currently at myVertices[1]=20\n"
              "vertices[0].y=20\n"
              "Currently at myVertices[2]=30\n"
              "vertices[1].x=30\n");
    EXPECT_EQ(tableCorners(), (Corners{{10, 20}}));
}

TEST_F(Loader, LevelTwoTracesOnlyTheNumbersAndTheParityLine) {
    const LoadResult r = load("10\n20\n7", 2);
    EXPECT_EQ(r.out,
              "data[0] is 10\n"
              "data[1] is 20\n"
              "data[2] is 7\n"
              "Just so you know, 0mod2 is 0, 1mod2 is 1, 2mod2 is 0, 3mod2 is 1\n");
}

TEST_F(Loader, LevelTwoPrintsTheParityLineWithoutAFileToo) {
    const LoadResult r = load(std::nullopt, 2);
    EXPECT_EQ(r.out,
              "Couldn't open the file read.txt\n"
              "Just so you know, 0mod2 is 0, 1mod2 is 1, 2mod2 is 0, 3mod2 is 1\n");
}

TEST_F(Loader, ShutDownClosesTheStream) {
    load("1\n2\n");
    ASSERT_NE(inputFile, nullptr);
    closeInputFile();
    EXPECT_EQ(inputFile, nullptr);
    closeInputFile();  // nothing open: nothing to do
}

}  // namespace
