// The loader's failure paths, made to happen for real: opens, checks, reads, seeks and closes
// of "read.txt" fail through a shim over the C library's open, fstat, fdopen, fseeko and fclose,
// the file changes between the two passes, and the heap runs out under an address-space limit
// in a child process.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "io/vertex_file.h"
#include "model/vertex_table.h"
#include "support/oracle.h"
#include "support/test_support.h"

extern char **environ;

namespace {

// The shim's steps on "read.txt". An open can fail at any of its first three: the open itself,
// the check of what it opened, the stream; a stream's reads can fail, its seek past a hole of
// the file, and a close.
enum Step { openStep, fstatStep, fdopenStep, readStep, seekStep, closeStep, stepCount };
const char *const stepNames[stepCount] = {"open", "fstat", "fdopen", "read", "seek", "close"};

// How "read.txt" gets its new content between the passes.
enum Rewrite {
    inPlace,   // cut and written over, as a program that writes to the file it opened
    byRename,  // written beside it and renamed over it, as an editor saves
    appended,  // the new content added at its end
};
const char *const rewriteNames[] = {"in place", "replaced", "appended"};

// How the shim answers lseek's questions about holes of "read.txt": as the file system does,
// or as synthetic and network file systems may.
enum HoleAnswers { realAnswers, failingAnswers, startAnswers, noDataAnswers, dataAndHoleHereAnswers };

// A field of what fstat reports that the shim can change.
enum StatField { noField, deviceField, mtimeSecondsField, mtimeNanosecondsField, ctimeSecondsField, ctimeNanosecondsField };

// The opens (and streams) of "read.txt" the shim tells apart; a load makes two.
constexpr int trackedOpens = 8;

// All the shim knows and is asked to do, in one record that a test arms and resetFaults clears.
struct Faults {
    // Which one of each step fails, counted from 1, 0 for none. open, fstat, fdopen, read and
    // seek count by the open they belong to, close by the closes of "read.txt".
    int failing[stepCount];
    long readBudget;  // the bytes a failing read stream delivers before it fails
    int rewriteBefore;  // just before this open, "read.txt" gets rewriteContent
    Rewrite rewrite;
    std::string rewriteContent;
    bool endless;  // every stream goes on after the file with endless lines
    // Where set, every fstat of "read.txt" reports the same times, as a file system whose clock
    // did not tick between the passes (or that keeps no times) would; from fstat call number
    // movedFrom on, movedField is reported one more.
    bool steadyClock;
    StatField movedField;
    int movedFrom;
    int fstats;  // of "read.txt" so far
    HoleAnswers holeAnswers;
    bool sizeZero;  // fstat of "read.txt" reports a size of 0, as synthetic file systems do
    bool fstatFailsAfterNoData;  // the next fstat of "read.txt" after a "no data" answer fails
    bool noDataAnswered;
    int holeQuestions;  // SEEK_DATA and SEEK_HOLE questions about "read.txt" so far
    int opens, closes;  // of "read.txt" so far
    int fds[trackedOpens];  // descriptors opened for "read.txt", by open number - 1
    FILE *streams[trackedOpens];
    int streamCount;
};
Faults faults;

void resetFaults() {
    faults = Faults{};
    for (int &fd : faults.fds)
        fd = -1;
}

// The open number (from 1) of a "read.txt" descriptor, 0 for any other. Numbers are reused
// once closed, so the latest open with it is the one.
int vertexOpenOf(int fd) {
    for (int i = (faults.opens < trackedOpens ? faults.opens : trackedOpens) - 1; i >= 0; i--)
        if (faults.fds[i] == fd)
            return i + 1;
    return 0;
}

// The one step every wrapper takes on "read.txt": counts this call and says whether it must
// fail. An open and a close are counted as they come; fstat, fdopen, a stream's reads and its
// seeks take the number of the open that gave their descriptor `fd`.
bool faultStep(Step step, int fd = -1) {
    int number;
    if (step == openStep)
        number = ++faults.opens;
    else if (step == closeStep)
        number = ++faults.closes;
    else
        number = vertexOpenOf(fd);
    return number != 0 && faults.failing[step] == number;
}

// Forgets a closed "read.txt" stream, whose address a later stream of any file may reuse.
bool takeVertexStream(FILE *stream) {
    for (int i = 0; i < faults.streamCount; i++)
        if (faults.streams[i] == stream) {
            faults.streams[i] = faults.streams[--faults.streamCount];
            return true;
        }
    return false;
}

// A stream over a descriptor that delivers `budget` bytes and then fails with EIO where the
// file goes on, as a disk with a bad sector would.
struct FailingReader {
    int fd;
    long budget;
};

ssize_t failingRead(void *cookie, char *buffer, size_t size) {
    auto *r = static_cast<FailingReader *>(cookie);
    if (r->budget <= 0) {
        char next;
        if (read(r->fd, &next, 1) == 0)
            return 0;  // the end of the file comes first
        errno = EIO;
        return -1;
    }
    if (size > static_cast<size_t>(r->budget))
        size = static_cast<size_t>(r->budget);
    const ssize_t n = read(r->fd, buffer, size);
    if (n > 0)
        r->budget -= n;
    return n;
}

int failingClose(void *cookie) {
    auto *r = static_cast<FailingReader *>(cookie);
    const int status = close(r->fd);
    delete r;
    return status;
}

// A stream over a descriptor that, once the file ends, goes on with "5\n" lines for ever, as
// a file too big to read to its end would.
ssize_t endlessRead(void *cookie, char *buffer, size_t size) {
    const int fd = *static_cast<int *>(cookie);
    const ssize_t n = read(fd, buffer, size);
    if (n != 0)
        return n;
    size -= size % 2;
    for (size_t i = 0; i < size; i += 2) {
        buffer[i] = '5';
        buffer[i + 1] = '\n';
    }
    return static_cast<ssize_t>(size);
}

int endlessClose(void *cookie) {
    auto *fd = static_cast<int *>(cookie);
    const int status = close(*fd);
    delete fd;
    return status;
}

// Gives "read.txt" its new content as faults.rewrite says; `realOpen` is the C library's, as
// this runs inside the shim's open.
void rewriteVertexFile(int (*realOpen)(const char *, int, ...)) {
    const bool byRenaming = faults.rewrite == byRename;
    const int flags = O_WRONLY | O_CREAT | (faults.rewrite == appended ? O_APPEND : O_TRUNC);
    const int fd = realOpen(byRenaming ? "read.txt.new" : "read.txt", flags, 0644);
    const std::string &content = faults.rewriteContent;
    const bool written = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (fd >= 0)
        close(fd);
    if (!written || (byRenaming && rename("read.txt.new", "read.txt") != 0))
        abort();  // the test cannot set up its case
}

}  // namespace

// The shim: every open, fstat, lseek, fdopen, fseeko and fclose of the process passes through
// here to the C library's own.
// With 64-bit file offsets the headers name open's and fstat's 64-bit forms, which these define,
// so the C library's own are looked up by those names too (aliases of the plain ones on a 64-bit
// system). A 32-bit system's plain fstat fills a struct of another layout.
extern "C" int open(const char *path, int flags, ...) {
    using Open = int (*)(const char *, int, ...);
    static const Open realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (strcmp(path, "read.txt") != 0)
        return realOpen(path, flags, mode);
    const bool fail = faultStep(openStep);
    const int number = faults.opens;
    if (number == faults.rewriteBefore)
        rewriteVertexFile(realOpen);
    if (fail) {
        errno = EACCES;
        return -1;
    }
    const int fd = realOpen(path, flags, mode);
    if (number <= trackedOpens)
        faults.fds[number - 1] = fd;
    return fd;
}

extern "C" int fstat(int fd, struct stat *info) noexcept {
    using Fstat = int (*)(int, struct stat *);
    static const Fstat realFstat = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat64"));
    const bool vertexFile = vertexOpenOf(fd) != 0;
    const int call = vertexFile ? ++faults.fstats : 0;
    const bool failsAfterNoData = vertexFile && faults.fstatFailsAfterNoData && faults.noDataAnswered;
    if (failsAfterNoData)
        faults.noDataAnswered = false;
    if (faultStep(fstatStep, fd) || failsAfterNoData) {
        errno = EIO;  // as a network file system can answer
        return -1;
    }
    const int status = realFstat(fd, info);
    if (status == 0 && vertexFile && faults.sizeZero)
        info->st_size = 0;
    if (status != 0 || !vertexFile || !faults.steadyClock)
        return status;
    info->st_mtim = {1000000000, 500};
    info->st_ctim = {1000000000, 500};
    if (faults.movedFrom != 0 && call >= faults.movedFrom) {
        switch (faults.movedField) {
        case deviceField: info->st_dev++; break;
        case mtimeSecondsField: info->st_mtim.tv_sec++; break;
        case mtimeNanosecondsField: info->st_mtim.tv_nsec++; break;
        case ctimeSecondsField: info->st_ctim.tv_sec++; break;
        case ctimeNanosecondsField: info->st_ctim.tv_nsec++; break;
        case noField: break;
        }
    }
    return status;
}

// With 64-bit file offsets the headers name lseek's 64-bit form, which this defines.
extern "C" off_t lseek(int fd, off_t offset, int whence) noexcept {
    using Lseek = off_t (*)(int, off_t, int);
    static const Lseek realLseek = reinterpret_cast<Lseek>(dlsym(RTLD_NEXT, "lseek64"));
    if ((whence != SEEK_DATA && whence != SEEK_HOLE) || vertexOpenOf(fd) == 0)
        return realLseek(fd, offset, whence);
    faults.holeQuestions++;
    switch (faults.holeAnswers) {
    case failingAnswers:
        errno = EIO;
        return -1;
    case startAnswers:
        return 0;
    case noDataAnswers:
        faults.noDataAnswered = true;
        errno = ENXIO;
        return -1;
    case dataAndHoleHereAnswers:
        return offset;
    case realAnswers:
        break;
    }
    return realLseek(fd, offset, whence);
}

extern "C" FILE *fdopen(int fd, const char *mode) noexcept {
    using Fdopen = FILE *(*)(int, const char *);
    static const Fdopen realFdopen = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
    if (vertexOpenOf(fd) == 0)
        return realFdopen(fd, mode);
    if (faultStep(fdopenStep, fd)) {
        errno = ENOMEM;
        return nullptr;
    }
    FILE *stream;
    if (faultStep(readStep, fd)) {
        static const cookie_io_functions_t failing = {failingRead, nullptr, nullptr, failingClose};
        stream = fopencookie(new FailingReader{fd, faults.readBudget}, mode, failing);
    } else if (faults.endless) {
        static const cookie_io_functions_t endless = {endlessRead, nullptr, nullptr, endlessClose};
        stream = fopencookie(new int(fd), mode, endless);
    } else {
        stream = realFdopen(fd, mode);
    }
    if (stream != nullptr && faults.streamCount < trackedOpens)
        faults.streams[faults.streamCount++] = stream;
    return stream;
}

// With 64-bit file offsets the headers name fseeko's 64-bit form, which this defines.
extern "C" int fseeko(FILE *stream, off_t offset, int whence) {
    using Fseeko = int (*)(FILE *, off_t, int);
    static const Fseeko realFseeko = reinterpret_cast<Fseeko>(dlsym(RTLD_NEXT, "fseeko64"));
    const int fd = fileno(stream);
    if (fd >= 0 && faultStep(seekStep, fd)) {
        errno = EIO;
        return -1;
    }
    return realFseeko(stream, offset, whence);
}

extern "C" int fclose(FILE *stream) {
    using Fclose = int (*)(FILE *);
    static const Fclose realFclose = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
    const bool vertexStream = takeVertexStream(stream);
    const int status = realFclose(stream);  // the stream is released either way, as on EIO
    if (vertexStream && faultStep(closeStep)) {
        errno = EIO;
        return EOF;
    }
    return status;
}

#if defined(__SANITIZE_ADDRESS__)
#define POLYEDIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POLYEDIT_ASAN 1
#endif
#endif
#ifdef POLYEDIT_ASAN
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

namespace {

const Corners &triangle = defaultTriangle;

class LoaderFaults : public testing::Test {
  protected:
    void SetUp() override {
        startCase();
        dir.write("read.txt", "10\n20\n30\n40\n");
    }
    // Every case, also each of a table, starts disarmed and from an empty table.
    static void startCase() {
        resetFaults();
        numVertices = 0;
    }
    void TearDown() override {
        resetFaults();
        unloadVertices();
    }
    void load() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loadVertices();
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    // What a load that found the file unreadable leaves: the message, the default triangle, no stream.
    void expectUnreadable(const std::string &where) const {
        EXPECT_EQ(out, noFileMessage) << where;
        EXPECT_EQ(err, "") << where;
        EXPECT_EQ(tableCorners(), triangle) << where;
        EXPECT_EQ(inputFile, nullptr) << where;
    }
    ScratchDir dir;
    std::string out, err;
};

TEST_F(LoaderFaults, ShimPassesEverythingThroughWhenDisarmed) {
    load();
    EXPECT_EQ(out, "");
    EXPECT_EQ(tableCorners(), (Corners{{10, 20}, {30, 40}}));
    EXPECT_EQ(faults.opens, 2);
    EXPECT_EQ(faults.closes, 1);
}

TEST_F(LoaderFaults, AnyStepOfEitherOpenFailingSaysSoAndGivesTheDefaultTriangle) {
    for (Step step : {openStep, fstatStep, fdopenStep}) {
        for (int failing : {1, 2}) {  // the open that counts the lines, then the one that reads them
            startCase();
            faults.failing[step] = failing;
            load();
            const std::string where = std::string(stepNames[step]) + " of open " + std::to_string(failing);
            expectUnreadable(where);
            EXPECT_EQ(faults.opens, failing) << "no open is tried after the failing one";
            const int fd = faults.fds[failing - 1];
            EXPECT_TRUE(fd < 0 || fcntl(fd, F_GETFD) == -1) << where << ": its descriptor was left open";
        }
    }
}

// A read that fails part-way through either pass, at the start, in the middle of a line or
// just before the end: never taken for a shorter file.
TEST_F(LoaderFaults, ReadFailingInEitherPassSaysSoAndGivesTheDefaultTriangle) {
    for (int pass : {1, 2}) {
        for (long after : {0L, 4L, 11L}) {  // the file is 12 bytes long
            startCase();
            faults.failing[readStep] = pass;
            faults.readBudget = after;
            load();
            const std::string where = "pass " + std::to_string(pass) + ", after " + std::to_string(after);
            expectUnreadable(where);
            EXPECT_EQ(faults.opens, pass) << "no open is tried after the failing read";
            EXPECT_EQ(faults.closes, pass) << "the failing stream is closed";
        }
    }
}

// A sparse file's hole is skipped by a seek; a seek that fails loses the stream's place, which
// counts as a failed read, in either pass.
TEST_F(LoaderFaults, ASeekPastAHoleFailingInEitherPassSaysSoAndGivesTheDefaultTriangle) {
    for (int failing : {0, 1, 2}) {
        startCase();
        const std::string path = dir.path + "/read.txt";  // by its full path: the shim counts no open of it
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "10\n20\n", 6, 1 << 20), 6) << "after a hole of 1 MiB";
        close(fd);
        faults.failing[seekStep] = failing;
        load();
        if (failing == 0) {
            EXPECT_EQ(out, "") << "no seek failing";
            EXPECT_EQ(tableCorners(), (Corners{{10, 20}})) << "no seek failing";
            continue;
        }
        const std::string where = "the seek of pass " + std::to_string(failing);
        expectUnreadable(where);
        EXPECT_EQ(faults.opens, failing) << where << ": no open is tried after it";
    }
}

// Whatever a file system answers about holes, the load reads the bytes the file holds: here
// 1 MiB of zeros it stores, then the square. Answers that cannot be trusted are asked at the
// first block of zeros (once, or twice to check an answer) and then no more in that pass; a
// check that fails leaves an answer unconfirmed, and the bytes are read on. The
// FUSE tests give such answers from a real file system, where the user may mount one.
TEST_F(LoaderFaults, AnyAnswerAboutHolesReadsTheFilesBytesAndIsAskedOnceAPass) {
    const struct {
        const char *name;
        HoleAnswers answers;
        int maxQuestions;  // of both passes
        bool sizeZero, fstatFailing;
    } cases[] = {
        {"failing with EIO", failingAnswers, 2, false, false},
        {"data and holes at the start", startAnswers, 2, false, false},
        {"no data anywhere", noDataAnswers, 4, false, false},
        {"no data anywhere, in a file whose size reads as 0", noDataAnswers, 2, true, false},
        {"no data anywhere, and the fstat that checks it failing", noDataAnswers, 2, false, true},
        {"data and a hole wherever asked", dataAndHoleHereAnswers, 4, false, false},
    };
    for (const auto &c : cases) {
        startCase();
        dir.write("read.txt", std::string(1 << 20, '\0') + "100\n100\n100\n400\n400\n400\n400\n100\n");
        faults.holeAnswers = c.answers;
        faults.sizeZero = c.sizeZero;
        faults.fstatFailsAfterNoData = c.fstatFailing;
        load();
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(tableCorners(), (Corners{{100, 100}, {100, 400}, {400, 400}, {400, 100}})) << c.name;
        EXPECT_LE(faults.holeQuestions, c.maxQuestions) << c.name << ": asked again after answers that cannot be trusted";
        EXPECT_GT(faults.holeQuestions, 0) << c.name << ": the zeros were never asked about";
    }
}

TEST_F(LoaderFaults, AStreamThatDeliversTheWholeFileLoadsIt) {
    faults.failing[readStep] = 2;
    faults.readBudget = 12;  // all of it: the failure would come only after the end
    load();
    EXPECT_EQ(out, "");
    EXPECT_EQ(tableCorners(), (Corners{{10, 20}, {30, 40}}));
}

// A read.txt that changes between the two passes (an editor saving it just then) shows the
// corners of the version it read last, never corners at (0, 0) that no version holds; in a
// trace build too, which keeps the first pass's count of lines, more than the file now has.
TEST_F(LoaderFaults, AFileThatShrinksBetweenThePassesShowsOnlyTheVersionItReadLast) {
    const struct {
        const char *name;
        const char *now;
        Corners expected;
    } cases[] = {
        {"cut to one line", "100\n", {}},
        {"cut to two corners", "1\n2\n3\n4\n", {{1, 2}, {3, 4}}},
        {"cut to an odd number of lines", "1\n2\n3\n", {{1, 2}}},
        {"cut in the middle of a line", "100\n100\n10", {{100, 100}}},
        {"emptied", "", {}},
        {"the same length", "1\n2\n3\n4\n5\n6\n7\n8\n", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
    };
    for (int level : {0, 1}) {
        for (Rewrite rewrite : {inPlace, byRename}) {
            for (const auto &c : cases) {
                startCase();
                dir.write("read.txt", "100\n100\n100\n400\n400\n400\n400\n100\n");  // a square
                faults.rewriteBefore = 2;
                faults.rewriteContent = c.now;
                faults.rewrite = rewrite;
                debugLevel = level;
                load();
                debugLevel = 0;
                const std::string where = std::string(c.name) + ", " + rewriteNames[rewrite] + ", level " +
                                          std::to_string(level);
                if (level == 0) {
                    EXPECT_EQ(out, "") << where;
                }
                EXPECT_EQ(err, "") << where;
                EXPECT_EQ(tableCorners(), c.expected) << where;
                EXPECT_NE(inputFile, nullptr) << where;
            }
        }
    }
}

// The lines of `corners` corners (i, i + 1) for i = 1, 3, 5, ..., and those corners.
std::string cornerLines(int corners) {
    std::string lines;
    for (int i = 0; i < corners; i++)
        lines += std::to_string(2 * i + 1) + "\n" + std::to_string(2 * i + 2) + "\n";
    return lines;
}
Corners cornersOf(int corners) {
    Corners table;
    for (int i = 0; i < corners && i < MAX_VERTICES; i++)
        table.push_back({2 * i + 1, 2 * i + 2});
    return table;
}

// A read.txt that grows between the two passes: the default build shows the first lines of the
// version it read last, however many lines the first pass counted; a trace build keeps the
// count of the first pass and shows as many lines of the new version.
TEST_F(LoaderFaults, AFileThatGrowsBetweenThePassesShowsTheFirstLinesOfTheVersionItReadLast) {
    const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};
    Corners squareAndOne = square;
    squareAndOne.push_back({250, 250});
    const struct {
        const char *name;
        Rewrite rewrite;
        std::string now;  // for `appended`, what is added
        Corners expected, traced;
    } cases[] = {
        {"eight corners", byRename, cornerLines(8), cornersOf(8), cornersOf(4)},
        {"eight corners", inPlace, cornerLines(8), cornersOf(8), cornersOf(4)},
        {"one corner more", appended, "250\n250\n", squareAndOne, square},
        {"one line more", appended, "250\n", square, square},
        {"a line without its line feed", appended, "250\n250", square, square},
        {"past the usable lines", byRename, cornerLines(500), cornersOf(200), cornersOf(4)},
        {"past the usable lines", inPlace, cornerLines(201), cornersOf(200), cornersOf(4)},
    };
    for (int level : {0, 1}) {
        for (const auto &c : cases) {
            startCase();
            dir.write("read.txt", "100\n100\n100\n400\n400\n400\n400\n100\n");  // a square
            faults.rewriteBefore = 2;
            faults.rewriteContent = c.now;
            faults.rewrite = c.rewrite;
            debugLevel = level;
            load();
            debugLevel = 0;
            const std::string where = std::string(c.name) + ", " + rewriteNames[c.rewrite] + ", level " +
                                      std::to_string(level);
            EXPECT_EQ(tableCorners(), level == 0 ? c.expected : c.traced) << where;
            EXPECT_EQ(err, "") << where;
            EXPECT_NE(inputFile, nullptr) << where;
        }
    }
}

// A read.txt changed between the passes at the same size, on a file system whose clock did
// not tick in between: the version read last shows in full, whether fstat gives any sign of the
// change or none. So does one whose counted line feed moved, and one that had no line feed.
TEST_F(LoaderFaults, AFileChangedAtTheSameSizeBetweenThePassesShowsAllOfTheVersionItReadLast) {
    const Corners both = {{1, 2}, {3, 4}};
    // The fstat calls of "read.txt" in a load: each open's check of what it opened (1, 2).
    const struct {
        const char *name;
        Rewrite rewrite;
        StatField moved;
        const char *was, *now;
        Corners expected;
    } cases[] = {
        {"replaced by a file of the same size and times", byRename, noField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"rewritten in place at the same size and times", inPlace, noField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"without a line feed before, with lines now", inPlace, noField, "xxxxxxxx", "1\n2\n3\n4\n", both},
        {"now on another device", inPlace, deviceField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"modified a second later", inPlace, mtimeSecondsField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"modified a nanosecond later", inPlace, mtimeNanosecondsField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"changed a second later", inPlace, ctimeSecondsField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"changed a nanosecond later", inPlace, ctimeNanosecondsField, "1\n2\nxxxx", "1\n2\n3\n4\n", both},
        {"its counted line feed moved", inPlace, noField, "1\n2\nxxxxxxxx", "10\n20\n30\n40\n",
         {{10, 20}, {30, 40}}},
    };
    for (const auto &c : cases) {
        startCase();
        dir.write("read.txt", c.was);
        faults.rewriteBefore = 2;
        faults.rewrite = c.rewrite;
        faults.rewriteContent = c.now;
        faults.steadyClock = true;
        faults.movedField = c.moved;
        faults.movedFrom = 2;
        load();
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(tableCorners(), c.expected) << c.name << ": the table is not the version read last";
    }
}

// Runs a command with its output in `log`; its exit status, or -1 when it cannot be started
// or does not exit by itself.
int runCommand(const std::vector<std::string> &command, const std::string &log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (const std::string &word : command)
        args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int status = -1;
    const bool ran = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid;
    posix_spawn_file_actions_destroy(&actions);
    return ran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system made in an image file of the scratch folder and loop-mounted on a folder beside
// it while the object lives; `why` says why there is none, where the machine cannot make one.
struct LoopMount {
    LoopMount(const std::string &dir, const char *type, const std::vector<std::string> &mkfs, const std::string &package)
        : outside(dir) {
        const std::string image = dir + "/" + type + ".img", mkfsLog = dir + "/mkfs.log", mountLog = dir + "/mount.log";
        point = dir + "/" + type;
        if (geteuid() != 0) {
            why = "a loop mount needs root";
            return;
        }
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool sized = fd >= 0 && ftruncate(fd, 32 << 20) == 0;
        if (fd >= 0)
            close(fd);
        std::vector<std::string> make = mkfs;
        make.push_back(image);
        for (const char *folder : {"/usr/sbin/", "/sbin/"})  // root's own folders, which a PATH may lack
            if (access((folder + make[0]).c_str(), X_OK) == 0) {
                make[0] = folder + make[0];
                break;
            }
        if (!sized || mkdir(point.c_str(), 0755) != 0) {
            why = "no room for the image in " + dir;
        } else if (const int made = runCommand(make, mkfsLog); made != 0) {
            why = made == -1 ? make[0] + " is missing (Debian's " + package + ")" : make[0] + " failed: " + firstLine(mkfsLog);
        } else if (runCommand({"mount", "-t", type, "-o", "loop", image, point}, mountLog) != 0) {
            why = std::string("this machine cannot loop-mount ") + type + ": " + firstLine(mountLog);
        } else {
            mounted = true;
        }
    }
    // Leaves the mount first, should a failed assertion have ended the test inside it: the
    // working folder and the load's stream would keep it busy.
    ~LoopMount() {
        if (!mounted)
            return;
        unloadVertices();
        if (chdir(outside.c_str()) != 0 || runCommand({"umount", point}, outside + "/umount.log") != 0)
            abort();  // the scratch folder cannot be removed with a mount in it
    }
    static std::string firstLine(const std::string &log) {
        std::ifstream in(log);
        std::string line;
        std::getline(in, line);
        return line;
    }
    bool mounted = false;
    std::string outside, point, why;
};

// A file system whose file times are too coarse to tell a rewrite within the same tick.
struct CoarseFileSystem {
    const char *name, *type;
    std::vector<std::string> mkfs;
    const char *package;  // the Debian package of its mkfs
};

void PrintTo(const CoarseFileSystem &fs, std::ostream *os) { *os << fs.name; }

class LoaderOnCoarseTimes : public LoaderFaults, public testing::WithParamInterface<CoarseFileSystem> {};

bool sameSizeAndTimes(const struct stat &a, const struct stat &b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// On a real file system whose times have whole seconds (ext4 with 128-byte inodes) or two
// (vfat), a read.txt rewritten in place at the same size between the passes keeps its inode,
// size and times: nothing the file system says tells the versions apart, and the table still
// holds the version read last. A case whose clock ticked in between is tried again, so that each
// really is one the file system cannot tell.
TEST_P(LoaderOnCoarseTimes, ARewriteAtTheSameSizeBetweenThePassesShowsTheVersionReadLast) {
    const CoarseFileSystem &fs = GetParam();
    const LoopMount mount(dir.path, fs.type, fs.mkfs, fs.package);
    if (!mount.mounted)
        GTEST_SKIP() << fs.name << ": " << mount.why;
    ASSERT_EQ(chdir(mount.point.c_str()), 0);
    const struct {
        const char *name, *was, *now;
        Corners expected;
    } cases[] = {
        {"a corner more in the same bytes", "100\n100\n100\n400\n400\n400\nxxxxxxxx", "100\n100\n100\n400\n400\n400\n250\n250\n",
         {{100, 100}, {100, 400}, {400, 400}, {250, 250}}},
        {"lines where there was no line feed", "xxxxxxxxxxxxxxxx", "100\n100\n400\n400\n", {{100, 100}, {400, 400}}},
    };
    for (const auto &c : cases) {
        bool untold = false;  // the case ran with nothing of the file changed but its bytes
        for (int attempt = 0; attempt < 5 && !untold; attempt++) {
            startCase();
            {
                std::ofstream(mount.point + "/read.txt", std::ios::binary | std::ios::trunc) << c.was;
            }
            struct stat before, after;
            ASSERT_EQ(stat("read.txt", &before), 0);
            faults.rewriteBefore = 2;
            faults.rewrite = inPlace;
            faults.rewriteContent = c.now;
            load();
            ASSERT_EQ(stat("read.txt", &after), 0);
            untold = sameSizeAndTimes(before, after);
            if (!untold)
                continue;
            EXPECT_EQ(out, "") << fs.name << ", " << c.name;
            EXPECT_EQ(tableCorners(), c.expected)
                << "on " << fs.name << ", " << c.name << ": the table is not the version read last";
        }
        EXPECT_TRUE(untold) << fs.name << ", " << c.name << ": its clock ticked during every try";
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LoaderOnCoarseTimes, testing::Values(
    CoarseFileSystem{"ext4 with 128-byte inodes", "ext4", {"mkfs.ext4", "-q", "-F", "-I", "128"}, "e2fsprogs"},
    CoarseFileSystem{"vfat", "vfat", {"mkfs.vfat"}, "dosfstools"}),
    [](const testing::TestParamInfo<CoarseFileSystem> &param) { return testName(param.param.name); });

// A file that never ends, read to its end, would never open the window: the load stops once
// it has the 400 lines the table can use (a hang here ends the test by its alarm).
TEST_F(LoaderFaults, AFileTooBigToReadToItsEndGivesTheTableOfItsFirstLines) {
    std::string lines;
    Corners expected;
    for (int i = 0; i < 300; i += 2) {
        lines += std::to_string(i) + "\n" + std::to_string(i + 1) + "\n";
        expected.push_back({i, i + 1});
    }
    while (expected.size() < MAX_VERTICES)
        expected.push_back({5, 5});  // the endless lines after the file
    dir.write("read.txt", lines);
    faults.endless = true;
    alarm(10);
    load();
    alarm(0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(tableCorners(), expected);
}

TEST_F(LoaderFaults, FailedCloseAfterCountingIsReportedAndLoadingGoesOn) {
    faults.failing[closeStep] = 1;
    load();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(err.rfind(countedCloseFailedPrefix(), 0) == 0) << err;
    int line = 0;
    EXPECT_EQ(sscanf(err.c_str(), countedCloseFailedFormat, &line), 1);
    EXPECT_GT(line, 0);
    EXPECT_EQ(err, countedCloseFailedMessage(line));
    EXPECT_EQ(tableCorners(), (Corners{{10, 20}, {30, 40}}));
}

// What a child process printed on each of its two streams, and how it ended.
struct ChildRun {
    std::string out, err;
    int status = -1;  // the exit status, or -1 when it did not exit by itself
    std::string ending;  // how it ended, or why it could not run, when not by exit status 0
};

std::string readBack(FILE *f) {
    std::string text;
    rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

// The exit status of a child whose output did not all reach its files.
constexpr int unwrittenOutput = 99;

// Runs `body` in a child with standard output and standard error each on a file of its own.
// A child that cannot be started says why in `ending`, rather than passing for one that
// printed nothing.
ChildRun runInChild(const std::function<void()> &body) {
    ChildRun run;
    FILE *out = tmpfile();
    FILE *err = tmpfile();
    if (out == nullptr || err == nullptr) {
        run.ending = std::string("no temporary file for the child's output: ") + strerror(errno);
        for (FILE *f : {out, err})
            if (f != nullptr)
                fclose(f);
        return run;
    }
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        body();
        const bool written = fflush(nullptr) == 0 && ferror(stdout) == 0 && ferror(stderr) == 0;
        flushCoverage();
        _exit(written ? 0 : unwrittenOutput);
    }
    int status = 0;
    if (child < 0)
        run.ending = std::string("no child: fork failed: ") + strerror(errno);
    else
        while (waitpid(child, &status, 0) < 0)
            if (errno != EINTR) {
                run.ending = std::string("the child was lost: waitpid failed: ") + strerror(errno);
                break;
            }
    if (run.ending.empty()) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status))
            run.ending = "the child was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")";
        else if (run.status == unwrittenOutput)
            run.ending = "the child could not write all it printed to its files (a full disk?)";
        else if (run.status != 0)
            run.ending = "the child exited with status " + std::to_string(run.status);
    }
    run.out = readBack(out);
    run.err = readBack(err);
    return run;
}

TEST_F(LoaderFaults, FailedCloseAtShutDownEndsTheProcessWithStatusZero) {
    load();
    ASSERT_NE(inputFile, nullptr);
    faults.failing[closeStep] = faults.closes + 1;
    const ChildRun run = runInChild([] {
        closeInputFile();
        printf("returned\n");  // not reached: the failing close ends the process
    });
    EXPECT_EQ(run.ending, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, shutDownCloseFailedMessage) << "on standard output, and only that";
    EXPECT_EQ(run.err, "");
}

// Runs the load in a child whose address space is capped at what it takes now plus `headroom`,
// and returns what it printed and its table, as text. The trace is left out unless
// `keepTrace`: that of every line of a big file would be hundreds of megabytes on the disk and
// in the test's memory, more than anything else in the suite takes, for nothing the test reads.
std::string loadUnderAddressLimit(size_t headroom, bool keepTrace) {
    const ChildRun run = runInChild([headroom, keepTrace] {
        rlim_t pages = 0;
        std::ifstream statm("/proc/self/statm");
        if (!(statm >> pages)) {
            fprintf(stderr, "[no size of the child's address space in /proc/self/statm]");
            return;
        }
        const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
        const struct rlimit cap = {limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) {
            fprintf(stderr, "[the address-space limit could not be set: %s]", strerror(errno));
            return;
        }
        fflush(stdout);
        const int shown = dup(1);
        if (!keepTrace) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            close(devnull);
        }
        loadVertices();
        fflush(stdout);
        dup2(shown, 1);
        close(shown);
        for (int i = 0; i < numVertices; i++)
            printf("(%d, %d)", vertices[i].x, vertices[i].y);
    });
    return run.out + run.err + (run.ending.empty() ? "" : " [" + run.ending + "]");
}

// 4 million lines ask a trace build, which reads them all, for 48 MB of numbers; the child may
// grow by 16 MB. The default build reads only the lines it can use, so it needs no such room.
TEST_F(LoaderFaults, AllocationFailureSaysOutOfMemoryAndGivesTheDefaultTriangle) {
    if (underAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's shadow memory cannot run under an address-space limit";
    dir.write("read.txt", std::string(4 * 1000 * 1000, '\n'));
    debugLevel = 1;
    const std::string text = loadUnderAddressLimit(16u << 20, true);
    debugLevel = 0;
    EXPECT_EQ(text,
              "The size of the file is 4000000\n" + std::string(outOfMemoryMessage) + "(250, 420)(50, 80)(450, 80)");
}

TEST_F(LoaderFaults, TheSameFileLoadsWithEnoughRoom) {
    if (underAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's shadow memory cannot run under an address-space limit";
    dir.write("read.txt", std::string(4 * 1000 * 1000, '\n'));
    std::string corners;
    for (int i = 0; i < MAX_VERTICES; i++)
        corners += "(0, 0)";
    debugLevel = 1;
    const std::string traced = loadUnderAddressLimit(256u << 20, false);
    debugLevel = 0;
    EXPECT_EQ(traced, corners) << "a trace build with room";
    EXPECT_EQ(loadUnderAddressLimit(16u << 20, true), corners) << "the default build, in the room that was too small";
}

// The close failures' messages are in their files the moment they are printed, before anything
// else flushes: the count's on standard error when the load returns, the shut-down's on standard
// output when the exit begins (an atexit handler runs before the C library's own flush).
std::string heldBy(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

void reportStandardOutputAtExit() {
    const std::string held = "at exit, standard output held: " + heldBy(1);
    if (write(2, held.data(), held.size()) < 0)
        _exit(3);
}

TEST_F(LoaderFaults, CloseFailuresAreInTheirFilesAsSoonAsTheyArePrinted) {
    faults.failing[closeStep] = 1;
    const ChildRun counting = runInChild([] {
        loadVertices();
        const std::string held = "after the load, standard error held: " + heldBy(2);
        if (write(1, held.data(), held.size()) < 0)
            _exit(3);
    });
    const std::string countingMessage = "after the load, standard error held: " + countedCloseFailedPrefix();
    EXPECT_EQ(counting.out.substr(0, countingMessage.size()), countingMessage);
    faults.failing[closeStep] = 0;
    load();
    ASSERT_NE(inputFile, nullptr);
    faults.failing[closeStep] = faults.closes + 1;
    const ChildRun shutDown = runInChild([] {
        atexit(reportStandardOutputAtExit);
        closeInputFile();
    });
    EXPECT_EQ(shutDown.err, "at exit, standard output held: " + std::string(shutDownCloseFailedMessage));
    EXPECT_EQ(shutDown.status, 0);
}

}  // namespace
