// The vertex file loader, run for real on small files in a scratch working directory,
// with exactly what it prints on standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "io/vertex_file.h"
#include "model/vertex_table.h"
#include "support/oracle.h"
#include "support/test_support.h"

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
        unloadVertices();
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
    FileCase{"the characters next to the digits are skipped", "1:2\n3/4\n", {{12, 34}}},
    FileCase{"carriage returns are skipped", "100\r\n200\r\n300\r\n400\r\n", {{100, 200}, {300, 400}}},
    FileCase{"four and five digits are read whole", "1234\n99999\n0999\n00012\n",
             {{1234, 99999}, {999, 12}}},
    FileCase{"values below the bound stay, the bound stays, above it they saturate",
             "99990\n99998\n99999\n100000\n100001\n99989\n", {{99990, 99998}, {99999, 99999}, {99999, 99989}}},
    FileCase{"long digit runs saturate", std::string(5000, '7') + "\n123456\n",
             {{99999, 99999}}},
    FileCase{"binary bytes are skipped", std::string("1\0" "2\n\xff\xfe" "3\n", 8), {{12, 3}}}),
    [](const testing::TestParamInfo<FileCase> &param) { return testName(param.param.name); });

TEST_F(Loader, MissingFileGivesTheDefaultTriangleWithAMessage) {
    const LoadResult r = load(std::nullopt);
    EXPECT_EQ(r.out, noFileMessage);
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
    EXPECT_EQ(r.out, noFileMessage);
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

// Reading is all the load asks of read.txt: a read-only file in a folder its user may not
// write loads as any other. One its user may not read cannot be opened; root, whose open
// ignores the modes, reads it all the same. The suite runs once more as an ordinary user.
TEST_F(Loader, ReadAccessIsAllTheLoadNeeds) {
    const Corners corners = {{10, 20}, {30, 40}};
    dir.write("read.txt", "10\n20\n30\n40\n");
    ASSERT_EQ(chmod("read.txt", 0444), 0);
    ASSERT_EQ(chmod(".", 0555), 0);
    LoadResult r = load(std::nullopt);
    chmod(".", 0755);
    EXPECT_EQ(r.out, "") << "a read-only read.txt in a read-only folder";
    EXPECT_EQ(tableCorners(), corners);
    ASSERT_EQ(chmod("read.txt", 0), 0);
    r = load(std::nullopt);
    if (geteuid() == 0) {
        EXPECT_EQ(r.out, "") << "as root";
        EXPECT_EQ(tableCorners(), corners);
    } else {
        EXPECT_EQ(r.out, noFileMessage) << "as an ordinary user";
        EXPECT_EQ(tableCorners(), triangle);
    }
}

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
    EXPECT_EQ(r.out, noFileMessage);
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count++;
    return count;
}

TEST_F(Loader, ARepeatedLoadReplacesTheFirstAndKeepsOneStream) {
    load("1\n2\n3\n4\n");
    ASSERT_NE(inputFile, nullptr);
    const int withOneStream = openDescriptors();
    const LoadResult r = load("5\n6\n");  // the first stream is still open: the load closes it
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tableCorners(), (Corners{{5, 6}}));
    EXPECT_NE(inputFile, nullptr);
    for (int i = 0; i < 3; i++)
        load("7\n8\n");
    EXPECT_EQ(openDescriptors(), withOneStream) << "each load closes the stream it replaces";
    load(std::nullopt);
    std::remove("read.txt");
    load(std::nullopt);  // no file: the last stream is closed and none replaces it
    EXPECT_EQ(inputFile, nullptr);
    EXPECT_EQ(openDescriptors(), withOneStream - 1);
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

// Around the 400 lines the table can use, the default build (which stops reading there) and a
// trace build (which reads every line) give the same table, and the trace still counts them all.
TEST_F(Loader, EveryBuildGivesTheSameTableAroundTheUsableLines) {
    for (int lines : {398, 399, 400, 401, 402, 1001}) {
        std::string content;
        for (int i = 0; i < lines; i++)
            content += std::to_string(i) + "\n";
        Corners expected;
        for (int i = 0; i + 1 < lines && i < 400; i += 2)
            expected.push_back({i, i + 1});
        const bool oddSlot = lines % 2 == 1 && lines < 400;  // the odd value lands beyond the table in use
        for (int level : {0, 1, 2}) {
            if (oddSlot)
                vertices[lines / 2].x = -1;  // so that only this load can put the value there
            const LoadResult r = load(content, level);
            const std::string where = std::to_string(lines) + " lines at level " + std::to_string(level);
            EXPECT_EQ(tableCorners(), expected) << where;
            if (oddSlot) {
                EXPECT_EQ(vertices[lines / 2].x, lines - 1) << where << ": the odd value's slot";
            }
            if (level == 1) {
                EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
                          "The size of the file is " + std::to_string(lines) + "\n") << where;
            }
            if (level == 2) {
                EXPECT_NE(r.out.find("data[" + std::to_string(lines) + "] is 0\n"), std::string::npos)
                    << where << ": every line and the trailing value are traced";
            }
        }
    }
}

TEST_F(Loader, OddLineCountFillsTheTableWithoutWritingPastIt) {
    // 399 lines: 199 corners, and the odd value lands in the last slot, which is not in use.
    const LoadResult r = load(repeated("5\n", 398) + "777\n");
    EXPECT_EQ(numVertices, 199);
    EXPECT_EQ(vertices[199].x, 777);
}

TEST_F(Loader, TraceBuildsReadTheTrailingValueTheDefaultBuildStopsAtTheLastLine) {
    load("1\n2\n3\n45", 2);
    ASSERT_NE(myVertices, nullptr);
    EXPECT_EQ(myVertices[0], 1);
    EXPECT_EQ(myVertices[2], 3);
    EXPECT_EQ(myVertices[3], 45);  // digits after the last line feed, never paired
    EXPECT_EQ(myVertices[4], 0);   // room nobody wrote reads as 0
    load("1\n2\n3\n45", 0);
    ASSERT_NE(myVertices, nullptr);
    EXPECT_EQ(myVertices[2], 3);
    EXPECT_EQ(myVertices[3], 0) << "the default build reads nothing after the lines it counted";
}

// readNumbers on a file of `content` with `count` lines counted, at a trace level.
struct ReadCase {
    const char *name;
    const char *content;
    int count;
    int level;
    std::vector<int> expected;  // the array's first values
    int linesRead;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadNumbers : public Loader, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadNumbers, FillsItsRoomAndSaysHowManyLinesItRead) {
    const ReadCase &c = GetParam();
    dir.write("numbers.txt", c.content);
    debugLevel = c.level;
    FILE *f = fopen("numbers.txt", "r");
    ASSERT_NE(f, nullptr);
    int linesRead = -1;
    testing::internal::CaptureStdout();  // the level-2 trace
    int *numbers = readNumbers(f, c.count, &linesRead);
    testing::internal::GetCapturedStdout();
    fclose(f);
    ASSERT_NE(numbers, nullptr);
    std::vector<int> found(numbers, numbers + c.expected.size());
    free(numbers);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(linesRead, c.linesRead);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadNumbers, testing::Values(
    // A file that grew after it was counted: counted as 1 line, it now holds 10.
    ReadCase{"grown file in a trace build fills all 3 * 1 + 1 slots", "9\n9\n9\n9\n9\n9\n9\n9\n9\n9\n", 1, 2,
             {9, 9, 9, 9}, 10},
    ReadCase{"grown file in the default build stops at the counted line", "9\n9\n9\n9\n9\n9\n", 1, 0,
             {9, 0, 0, 0}, 1},
    ReadCase{"shrunk file leaves zeros and says so", "8\n", 5, 0, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
    ReadCase{"shrunk file in a trace build too", "8\n", 5, 2, {8, 0, 0, 0, 0, 0}, 1},
    ReadCase{"a negative count is no lines: nothing read", "7\n8\n", -5, 0, {0}, 0},
    ReadCase{"a negative count in a trace build: room for the first number only", "7\n8\n", -5, 2, {7}, 2},
    ReadCase{"a count of minus one is no lines either", "7\n8\n", -1, 0, {0}, 0},
    ReadCase{"a count of minus one in a trace build: room for the first number only", "7\n8\n", -1, 2, {7}, 2}),
    [](const testing::TestParamInfo<ReadCase> &param) { return testName(param.param.name); });

// Streams that never end: the reading must stop by itself once it has what it can use.
ssize_t endlessLines(void *cookie, char *buffer, size_t size) {
    const char *line = static_cast<const char *>(cookie);
    const size_t length = strlen(line);
    for (size_t i = 0; i < size; i++)
        buffer[i] = line[i % length];
    return static_cast<ssize_t>(size - size % length);
}

FILE *openEndless(const char *line) {
    static const cookie_io_functions_t endless = {endlessLines, nullptr, nullptr, nullptr};
    return fopencookie(const_cast<char *>(line), "r", endless);
}

TEST_F(Loader, CountingAndReadingStopAtTheirLimitOnAnEndlessStream) {
    alarm(10);  // an endless read would otherwise hang the suite
    FILE *lineFeeds = openEndless("\n");
    ASSERT_NE(lineFeeds, nullptr);
    EXPECT_EQ(countLines(lineFeeds, 400), 400);
    fclose(lineFeeds);
    FILE *numbers = openEndless("12\n");
    ASSERT_NE(numbers, nullptr);
    int linesRead = -1;
    int *values = readNumbers(numbers, 400, &linesRead);
    fclose(numbers);
    alarm(0);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(linesRead, 400);
    EXPECT_EQ(values[0], 12);
    EXPECT_EQ(values[399], 12);
    EXPECT_EQ(values[400], 0) << "nothing is read after the last line asked for";
    free(values);
}

// A stream that is no file's (a pipe's, a cookie's) has no holes to skip: a block of zeros in
// it is data like any other, and the lines after it are counted and read.
struct Bytes {
    std::string data;
    size_t at = 0;
};

ssize_t readBytes(void *cookie, char *buffer, size_t size) {
    Bytes &bytes = *static_cast<Bytes *>(cookie);
    const size_t n = std::min(size, bytes.data.size() - bytes.at);
    memcpy(buffer, bytes.data.data() + bytes.at, n);
    bytes.at += n;
    return static_cast<ssize_t>(n);
}

FILE *openBytes(Bytes &bytes) {
    static const cookie_io_functions_t reader = {readBytes, nullptr, nullptr, nullptr};
    return fopencookie(&bytes, "r", reader);
}

TEST_F(Loader, ZerosInAStreamThatIsNoFilesAreReadAsTheyCome) {
    const std::string zeros(256 * 1024, '\0');  // blocks of zeros, as a hole of a file reads
    Bytes counted{zeros + "1\n" + zeros + "2\n3\n", 0};
    FILE *f = openBytes(counted);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(countLines(f, 400), 3);
    fclose(f);
    Bytes read = counted;
    read.at = 0;
    f = openBytes(read);
    ASSERT_NE(f, nullptr);
    int linesRead = -1;
    int *values = readNumbers(f, 3, &linesRead);
    fclose(f);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(linesRead, 3);
    EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{1, 2, 3}));
    free(values);
}

// What a level-2 trace shows of a file that grew after it was counted: exactly the values that
// fit the 3 * count + 1 slots, and not one more.
TEST_F(Loader, LevelTwoTracesOnlyTheValuesThatFitTheRoom) {
    dir.write("numbers.txt", "1\n2\n3\n4\n5\n6\n");
    debugLevel = 2;
    FILE *f = fopen("numbers.txt", "r");
    ASSERT_NE(f, nullptr);
    int linesRead = -1;
    testing::internal::CaptureStdout();
    int *numbers = readNumbers(f, 1, &linesRead);
    const std::string trace = testing::internal::GetCapturedStdout();
    fclose(f);
    free(numbers);
    EXPECT_EQ(trace, "data[0] is 1\ndata[1] is 2\ndata[2] is 3\ndata[3] is 4\n");
}

// A file of any length loads whole, wherever its last line feed falls: also when it is the
// one byte past a power of two, which a reader in blocks gets alone in its last read.
TEST_F(Loader, TheLastLineFeedCountsWhateverTheFilesLength) {
    for (int power = 10; power <= 20; power++) {
        for (const size_t extra : {size_t{0}, size_t{1}, size_t{2}}) {
            const size_t length = (size_t{1} << power) + extra;
            // "100", padding that reads as nothing, then "\n200\n": 8 bytes besides the padding
            const std::string content = "100" + std::string(length - 8, ' ') + "\n200\n";
            for (int level : {0, 1}) {
                load(content, level);
                EXPECT_EQ(tableCorners(), (Corners{{100, 200}}))
                    << "a file of " << length << " bytes at level " << level;
            }
        }
    }
}

TEST_F(Loader, CountLinesCountsLineFeedsToTheEnd) {
    dir.write("lines.txt", "a\n\nb\r\nc");
    FILE *f = fopen("lines.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(countLines(f), 3);
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
}

// Around a limit: one below, at it, one above. Reaching the limit ends the count there.
TEST_F(Loader, CountLinesStopsAtItsLimit) {
    dir.write("lines.txt", "1\n2\n3\n4\n");
    for (const auto &[limit, expected] : {std::pair{3, 3}, {4, 4}, {5, 4}, {0, 0}}) {
        FILE *f = fopen("lines.txt", "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(countLines(f, limit), expected) << "limit " << limit;
        fclose(f);
    }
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
    EXPECT_EQ(r.out, std::string(noFileMessage) +
              "Just so you know, 0mod2 is 0, 1mod2 is 1, 2mod2 is 0, 3mod2 is 1\n");
}

// Trace lines may be written out in blocks, but all of them are out when the load returns, as
// the window comes next; a message is out as soon as it is printed.
TEST_F(Loader, TheWholeTraceIsOutWhenTheLoadReturns) {
    std::string lines;
    for (int i = 0; i < 3000; i++)  // a trace far longer than any stream buffer
        lines += std::to_string(i) + "\n";
    const struct {
        const char *name;
        std::optional<std::string> content;
        int level;
    } cases[] = {{"level 1", lines, 1}, {"level 2", lines, 2}, {"level 2 without a file", std::nullopt, 2},
                 {"level 1 without a file", std::nullopt, 1}};
    for (const auto &c : cases) {
        std::remove("read.txt");
        if (c.content)
            dir.write("read.txt", *c.content);
        debugLevel = c.level;
        OutputCapture capture;
        loadVertices();
        std::ifstream log(capture.path, std::ios::binary);
        const std::string atReturn{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
        const std::string all = capture.finish();  // what the load left unflushed comes out here
        debugLevel = 0;
        EXPECT_FALSE(all.empty()) << c.name;
        EXPECT_EQ(atReturn.size(), all.size()) << c.name << ": bytes out when the load returned, and in all";
        EXPECT_EQ(all.substr(std::min(atReturn.size(), all.size())), "") << c.name << ": not out when the load returned";
        EXPECT_EQ(all.compare(0, atReturn.size(), atReturn), 0) << c.name << ": what was out is not how the trace starts";
    }
}

// A piece of a sparse file's content at its offset.
struct Piece {
    long long offset;
    std::string text;
};

// Sparse files: their holes read as zero bytes, which are no line feed and no digit, like the
// zeros a file really stores. Offsets past 4 GiB need 64-bit file offsets.
struct SparseCase {
    const char *name;
    std::vector<Piece> pieces;
    long long size;
    Corners expected;
    int lines;  // line feeds in the file
    int trailing;  // the value after the last line feed
};

void PrintTo(const SparseCase &c, std::ostream *os) { *os << c.name; }

class LoaderSparseFiles : public Loader, public testing::WithParamInterface<SparseCase> {};

TEST_P(LoaderSparseFiles, ReadAsTheirBytesAtEveryLevel) {
    const SparseCase &c = GetParam();
    const int fd = open("read.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const Piece &p : c.pieces)
        ASSERT_EQ(pwrite(fd, p.text.data(), p.text.size(), static_cast<off_t>(p.offset)),
                  static_cast<ssize_t>(p.text.size())) << "at " << p.offset;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
    close(fd);
    // A reading that lost its place past 4 GiB would go back into the data for ever; level 0
    // stops at its 400th line and says so, the levels that read on end here by the alarm.
    alarm(60);
    for (int level : {0, 1, 2}) {
        const LoadResult r = load(std::nullopt, level);
        const std::string where = "level " + std::to_string(level);
        EXPECT_EQ(tableCorners(), c.expected) << where;
        if (level == 1) {
            EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "The size of the file is " + std::to_string(c.lines) + "\n")
                << where;
        }
        if (level == 2) {
            const std::string last = "data[" + std::to_string(c.lines) + "] is " + std::to_string(c.trailing) + "\n";
            EXPECT_NE(r.out.find(last), std::string::npos) << where << ": the trailing value in " << r.out;
        }
    }
    alarm(0);
}

constexpr long long mebibyte = 1LL << 20;
constexpr long long gibibyte = 1LL << 30;
constexpr long long tebibyte = 1LL << 40;

INSTANTIATE_TEST_SUITE_P(Files, LoaderSparseFiles, testing::Values(
    SparseCase{"a hole before the first line", {{16 * mebibyte, "1\n2\n"}}, 16 * mebibyte + 4, {{1, 2}}, 2, 0},
    SparseCase{"lines on both sides of a hole", {{0, "1\n2\n"}, {16 * mebibyte, "3\n4\n"}}, 16 * mebibyte + 4,
               {{1, 2}, {3, 4}}, 4, 0},
    SparseCase{"a hole to the end after the last line", {{0, "1\n2\n3"}}, 64 * mebibyte, {{1, 2}}, 2, 3},
    SparseCase{"a hole within a line joins its digits", {{0, "1"}, {16 * mebibyte, "2\n3\n4\n"}},
               16 * mebibyte + 6, {{12, 3}}, 3, 0},
    SparseCase{"zeros the file stores between lines",
               {{0, "1\n2\n"}, {4, std::string(static_cast<size_t>(mebibyte), '\0')}, {4 + mebibyte, "3\n4\n"}},
               4 + mebibyte + 4, {{1, 2}, {3, 4}}, 4, 0},
    SparseCase{"a line past 4 GiB", {{0, "1\n2\n"}, {4 * gibibyte + 1, "3\n4\n5"}}, 4 * gibibyte + 6,
               {{1, 2}, {3, 4}}, 4, 5},
    SparseCase{"corners at 5 GiB of 64", {{5 * gibibyte, "1\n2\n3\n4\n"}}, 64 * gibibyte, {{1, 2}, {3, 4}}, 4, 0},
    SparseCase{"corners past 4 GiB, then a hole", {{0, "1\n2\n"}, {4 * gibibyte + 1, "3\n4\n5\n6\n"}},
               4 * gibibyte + 64 * mebibyte, {{1, 2}, {3, 4}, {5, 6}}, 6, 0},
    // Past stored zeros the holes are asked about again: read, the hole would outlast the alarm.
    SparseCase{"stored zeros past 4 GiB, then a hole of terabytes",
               {{4 * gibibyte, std::string(static_cast<size_t>(mebibyte), '\0')}, {8 * tebibyte, "1\n2\n"}},
               8 * tebibyte + 4, {{1, 2}}, 2, 0}),
    [](const testing::TestParamInfo<SparseCase> &param) { return testName(param.param.name); });

// The bytes this process has read so far, as the kernel counts them; -1 where it does not.
long long bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Zeros the file stores are read, but a hole after them is still skipped, not read: the load of
// a polygon, a mebibyte of stored zeros, a gibibyte of hole and one more corner reads about the
// stored bytes alone, in each pass.
TEST_F(Loader, AHoleAfterStoredZerosIsStillSkipped) {
    const long long stored = 4 + mebibyte, hole = gibibyte;
    const int fd = open("read.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string zeros(static_cast<size_t>(mebibyte), '\0');
    ASSERT_EQ(pwrite(fd, "1\n2\n", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), 4), static_cast<ssize_t>(zeros.size()));
    ASSERT_EQ(pwrite(fd, "3\n4\n", 4, static_cast<off_t>(stored + hole)), 4);
    const off_t data = lseek(fd, static_cast<off_t>(2 * mebibyte), SEEK_DATA);  // well inside the hole
    close(fd);
    if (data <= static_cast<off_t>(2 * mebibyte))
        GTEST_SKIP() << "this file system does not say where the hole is (SEEK_DATA gave " << data << ")";
    if (bytesReadSoFar() < 0)
        GTEST_SKIP() << "the kernel does not count the bytes read (/proc/self/io)";
    for (int level : {0, 1}) {
        const long long before = bytesReadSoFar();
        load(std::nullopt, level);
        const long long read = bytesReadSoFar() - before;
        EXPECT_EQ(tableCorners(), (Corners{{1, 2}, {3, 4}})) << "level " << level;
        EXPECT_LT(read, 16 * mebibyte) << "bytes read at level " << level << ", of " << stored
                                      << " stored and a hole of " << hole;
    }
}

TEST_F(Loader, ShutDownClosesTheStream) {
    load("1\n2\n");
    ASSERT_NE(inputFile, nullptr);
    closeInputFile();
    EXPECT_EQ(inputFile, nullptr);
    closeInputFile();  // nothing open: nothing to do
}

TEST_F(Loader, UnloadGivesBackTheStreamAndTheNumbers) {
    load("1\n2\n");
    ASSERT_NE(inputFile, nullptr);
    ASSERT_NE(myVertices, nullptr);
    unloadVertices();
    EXPECT_EQ(inputFile, nullptr) << "the stream is still held after the unload";
    EXPECT_EQ(myVertices, nullptr) << "the numbers are still held after the unload";
    unloadVertices();  // nothing held: nothing to do
}

// The file is read in blocks: a number or a line feed that falls on a block's end, at any of
// the sizes a reader is likely to use, reads as anywhere else, in every build.
TEST_F(Loader, NumbersAndLineFeedsAcrossAReadBlocksEndReadAsAnywhereElse) {
    for (const size_t block : {size_t{4096}, size_t{8192}, size_t{65536}, size_t{131072}, size_t{262144}}) {
        for (size_t padding = block - 10; padding <= block + 1; padding++) {
            // 10 and 1001 put a 1 on the block's last byte with zeros after it, in some paddings.
            const std::string content = std::string(padding, ' ') + "10\n1001\n1234\n5678\n90\n12\n";
            for (const int level : {0, 1}) {
                load(content, level);
                EXPECT_EQ(tableCorners(), (Corners{{10, 1001}, {1234, 5678}, {90, 12}}))
                    << padding << " spaces before the first digit, at level " << level;
            }
        }
    }
}

}  // namespace
