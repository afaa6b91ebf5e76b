// The console and the standard descriptors: a message is on its stream the moment it is
// printed, a stream that cannot take it is said once on standard error, and a program started
// with a standard descriptor closed gets /dev/null there before it opens anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "support/oracle.h"
#include "support/test_support.h"

namespace {

std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

TEST(Console, AMessageIsInTheFileAsSoonAsItIsPrinted) {
    ScratchDir dir;
    fflush(stdout);
    const int saved = dup(1);
    const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(log, 0);
    dup2(log, 1);
    printMessage("%s", noFileMessage);
    const int reader = open("log.txt", O_RDONLY);
    const std::string inFile = readAll(reader);  // before anything else flushes standard output
    dup2(saved, 1);
    close(saved);
    close(log);
    close(reader);
    EXPECT_EQ(inFile, noFileMessage);
}

TEST(Console, AStreamThatCannotTakeTheMessagesIsSaidOnceOnStandardError) {
    EXPECT_EXIT(
        {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
            printMessage("%s", noFileMessage);
            printMessage("%s", fullTableMessage);
            exit(0);
        },
        testing::ExitedWithCode(0), "^" + std::string(unwritableOutputMessage) + "$");
}

void printUnflushed(const char *format, ...) __attribute__((format(printf, 1, 2)));
void printUnflushed(const char *format, ...) {
    va_list args;
    va_start(args, format);
    printUnflushedList(format, args);
    va_end(args);
}

// Lines printed without a flush (a trace) fail only when they are written out: the failure is
// said then, once, also with messages after them.
TEST(Console, UnflushedLinesThatCannotBeWrittenAreSaidOnceWhenWrittenOut) {
    EXPECT_EXIT(
        {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
            for (int i = 0; i < 3; i++)
                printUnflushed("data[%d] is %d\n", i, 7);
            fputs("before the flush\n", stderr);
            flushMessages();
            fputs("after the flush\n", stderr);
            flushMessages();
            printMessage("%s", fullTableMessage);
            exit(0);
        },
        testing::ExitedWithCode(0),
        "^before the flush\n" + std::string(unwritableOutputMessage) + "after the flush\n$");
}

// On a terminal standard output is line-buffered: there the failing write happens inside the
// printing, and the flush after it has nothing left to fail on. Unbuffered, the same.
TEST(Console, ALineBufferedOrUnbufferedStreamThatCannotTakeThemIsSaidOnceToo) {
    for (const int mode : {_IOLBF, _IONBF}) {
        EXPECT_EXIT(
            {
                const int full = open("/dev/full", O_WRONLY);
                dup2(full, 1);
                setvbuf(stdout, nullptr, mode, 0);
                printMessage("Couldn't open the file %s\n", "read.txt");
                printMessage("Cannot add more vertices\n");
                exit(0);
            },
            testing::ExitedWithCode(0), "^Couldn't write to standard output\n$")
            << (mode == _IOLBF ? "line-buffered" : "unbuffered");
    }
}

// Runs openStandardDescriptors in a child started with `closed` descriptors (a bit each for 0,
// 1 and 2) shut, after `prepare` (if any), and returns what `probe` then reports of 0, 1 and 2.
std::string afterStartInChild(int closed, void (*prepare)(), std::string (*probe)()) {
    int ends[2];
    if (pipe(ends) != 0)
        return "pipe failed";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (prepare != nullptr)
            prepare();
        for (int fd = 0; fd <= 2; fd++)
            if ((closed & (1 << fd)) != 0)
                close(fd);
        openStandardDescriptors();
        const std::string report = probe();
        if (write(ends[1], report.data(), report.size()) < 0)
            _exit(2);
        flushCoverage();
        _exit(0);
    }
    close(ends[1]);
    std::string text = readAll(ends[0]);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "[child did not exit cleanly]";
    return text;
}

// What each of 0, 1 and 2 is, one line each.
std::string descriptorTargets() {
    std::string report;
    for (int fd = 0; fd <= 2; fd++) {
        char target[PATH_MAX] = "";
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        report += std::to_string(fd) + ": " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "closed") + "\n";
    }
    return report;
}

std::string descriptorsAfterStart(int closed) { return afterStartInChild(closed, nullptr, descriptorTargets); }

TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullOthersAreLeftAlone) {
    const std::string asStarted = descriptorsAfterStart(0);  // what the suite has on 0 to 2
    ASSERT_EQ(asStarted.find("closed"), std::string::npos) << asStarted;
    const std::string line0 = asStarted.substr(0, asStarted.find("1: "));
    const std::string line2 = asStarted.substr(asStarted.find("2: "));
    EXPECT_EQ(descriptorsAfterStart(0), asStarted) << "nothing open is touched";
    EXPECT_EQ(descriptorsAfterStart(0b111), "0: /dev/null\n1: /dev/null\n2: /dev/null\n");
    EXPECT_EQ(descriptorsAfterStart(0b110), line0 + "1: /dev/null\n2: /dev/null\n");
    EXPECT_EQ(descriptorsAfterStart(0b010), line0 + "1: /dev/null\n" + line2);
    EXPECT_EQ(descriptorsAfterStart(0b100), asStarted.substr(0, asStarted.find("2: ")) + "2: /dev/null\n");
}

// What each descriptor opened for a closed one can do: 0 is read (at its end, as /dev/null
// is), 1 and 2 are written, as the console and any library expect of them.
std::string descriptorAccess() {
    char byte = 'x';
    return "0: read gives " + std::to_string(read(0, &byte, 1)) + "\n1: write gives " +
           std::to_string(write(1, &byte, 1)) + "\n2: write gives " + std::to_string(write(2, &byte, 1)) + "\n";
}

// For the ones left open: the suite's own stay clean.
void quietStandardDescriptors() {
    const int quiet = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; fd++)
        dup2(quiet, fd);
    close(quiet);
}

std::string accessAfterStart(int closed) {
    return afterStartInChild(closed, quietStandardDescriptors, descriptorAccess);
}

TEST(StandardDescriptors, TheOnesOpenedCanBeReadOnZeroAndWrittenOnOneAndTwo) {
    for (const int closed : {0b111, 0b001, 0b010, 0b100, 0b110})
        EXPECT_EQ(accessAfterStart(closed), "0: read gives 0\n1: write gives 1\n2: write gives 1\n")
            << "started with descriptors closed by the mask " << closed;
}

}  // namespace
