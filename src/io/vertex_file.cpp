// The vertex file loader: counts the file's lines, reads its numbers, pairs them into corners.
#include "io/vertex_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "model/vertex_table.h"

#ifndef POLYEDIT_DEBUG_LEVEL
#define POLYEDIT_DEBUG_LEVEL 0
#endif

const char *const vertexFileName = "read.txt";
const int maxNumberValue = 99999;
int debugLevel = POLYEDIT_DEBUG_LEVEL;
int *myVertices = nullptr;
FILE *inputFile = nullptr;

// Two numbers per corner: lines past these never change the table.
const int usableLines = 2 * MAX_VERTICES;

// Both passes read the file in blocks of this size rather than a character at a time, into
// one buffer outside the stack, which may be small (ulimit -s).
static const size_t readBlockSize = 64 * 1024;
static char readBlock[readBlockSize];

// A file of any size is addressed, also where long has 32 bits (the build asks for it).
static_assert(sizeof(off_t) >= 8, "the build must use 64-bit file offsets");

// The trace builds read every line, since they print every line; the default build stops
// once it has the lines the table can use, however big the file.
static bool readsWholeFile() { return debugLevel != 0; }

// One trace line, printed only at exactly this level: a level does not include the others.
static void trace(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void trace(int level, const char *format, ...) {
    if (debugLevel != level)
        return;
    va_list args;
    va_start(args, format);
    printUnflushedList(format, args);  // a line at a time would cost a write each
    va_end(args);
}

// Set when skipping a hole lost the stream's place: the reading has failed, like a failed read.
static bool holeSkipFailed = false;

// Moves the stream past a hole of its file at its position, to the file's next data or its end.
// A hole reads as zero bytes, which hold no line feed and no digit; a block of zeros is the
// only sign of one, and zeros the file really stores are data and are still read.
static void skipHole(FILE *stream) {
    const int fd = fileno(stream);
    const off_t here = fd < 0 ? -1 : ftello(stream);
    if (here < 0)
        return;  // not a file's stream: nothing to skip
    const off_t data = lseek(fd, here, SEEK_DATA);
    if (data >= 0 || errno == ENXIO) {  // ENXIO: no data after here, the hole runs to the end
        // The descriptor has moved under the stream: the stream takes the new place as its own.
        if ((data >= 0 ? fseeko(stream, data, SEEK_SET) : fseeko(stream, 0, SEEK_END)) != 0)
            holeSkipFailed = true;
    }  // otherwise the file system cannot tell holes apart, and the zeros are read as they come
}

// The next block of the stream into readBlock; its length, 0 at the end or on a failure.
// After a block of zeros, any hole the file has from there is skipped.
static size_t readNextBlock(FILE *stream, bool afterZeros) {
    if (afterZeros)
        skipHole(stream);
    return holeSkipFailed ? 0 : fread(readBlock, 1, readBlockSize, stream);
}

static bool allZeros(const char *block, size_t length) {
    return length > 0 && block[0] == '\0' && memcmp(block, block + 1, length - 1) == 0;
}

int countLines(FILE *stream, int limit) {
    holeSkipFailed = false;
    int count = 0;
    size_t length = 0;
    while (count < limit && (length = readNextBlock(stream, allZeros(readBlock, length))) > 0) {
        const char *next = readBlock;
        const char *const end = readBlock + length;
        while (count < limit &&
               (next = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)))) != nullptr) {
            count++;
            next++;
        }
    }
    return count;
}

// Stores the number built from one line's digits, if the array has room for it.
static void storeNumber(int *numbers, size_t capacity, size_t index, int value) {
    if (index >= capacity)
        return;  // the file grew since it was counted
    numbers[index] = value;
    trace(2, "data[%zu] is %d\n", index, value);
}

// A line's value so far, `value`, with the digits of [from, to) of it appended; every other
// character is skipped. It stops growing at maxNumberValue, where later digits change nothing.
static int addDigits(int value, const char *from, const char *to) {
    const char *p = from;
    if (value == 0)  // leading zeros and other characters change nothing: a quick skip, for long runs
        while (p < to && (*p < '1' || *p > '9'))
            p++;
    for (; p < to && value < maxNumberValue; p++) {
        const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit <= 9) {
            value = value * 10 + static_cast<int>(digit);  // at most 999999 before the clamp: no overflow
            if (value > maxNumberValue)
                value = maxNumberValue;
        }
    }
    return value;
}

int *readNumbers(FILE *stream, int count, int *linesRead) {
    holeSkipFailed = false;
    if (count < 0)
        count = 0;
    // Where size_t has 32 bits, 3 * count + 1 values may not fit it: no heap has room for them.
    const bool sizable = static_cast<size_t>(count) <= (SIZE_MAX - 1) / 3;
    const size_t capacity = sizable ? 3 * static_cast<size_t>(count) + 1 : 0;  // +1: the trailing value
    // Zeroed, so a value the reading never reached reads as 0. calloc checks the bytes.
    int *numbers = sizable ? static_cast<int *>(calloc(capacity, sizeof(int))) : nullptr;
    if (numbers == nullptr) {
        printMessage("Out of memory\n");
        return nullptr;
    }
    const bool wholeFile = readsWholeFile();
    const size_t lastLine = static_cast<size_t>(count);
    size_t index = 0;  // the line being read; a size_t counts every line a file can hold
    int value = 0;  // the line's digits so far, as a number that stops growing at the bound
    size_t length = 0;
    bool done = !wholeFile && index == lastLine;
    while (!done && (length = readNextBlock(stream, allZeros(readBlock, length))) > 0) {
        const char *next = readBlock;
        const char *const end = readBlock + length;
        while (next < end && !done) {
            const char *lineEnd = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)));
            value = addDigits(value, next, lineEnd != nullptr ? lineEnd : end);
            if (lineEnd == nullptr)
                break;  // the line goes on in the next block
            storeNumber(numbers, capacity, index++, value);
            value = 0;
            done = !wholeFile && index == lastLine;  // the rest is never used
            next = lineEnd + 1;
        }
    }
    if (wholeFile)
        storeNumber(numbers, capacity, index, value);  // the digits after the last line feed
    *linesRead = index < static_cast<size_t>(INT_MAX) ? static_cast<int>(index) : INT_MAX;
    return numbers;
}

// Pairs the first `count` numbers into corners; past the table's capacity the rest are ignored.
static void pairNumbers(int count) {
    numVertices = count / 2;
    if (numVertices > MAX_VERTICES)
        numVertices = MAX_VERTICES;
    trace(1, "The numVertices is %d, while temp is %d\n", numVertices, count);
    // An odd count's last value lands in the first slot not in use, where nothing reads it;
    // stopping at the usable lines keeps that slot inside the table.
    const int pairedValues = count < usableLines ? count : usableLines;
    int i = 0;
    for (int j = 0; j < pairedValues; j++) {
        const int value = myVertices[j];
        trace(1, "Currently at myVertices[%d]=%d\n", j, value);
        if (j % 2 == 0) {
            trace(1, "vertices[%d].x=%d\n", i, value);
            vertices[i].x = value;
        } else {
            trace(1, "vertices[%d].y=%d\n", i, value);
            vertices[i].y = value;
            i++;
        }
    }
}

FILE *openRegularFile(const char *name) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that may never come.
    // A regular file's reads ignore the flag, so it can stay.
    const int fd = open(name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    // Checked on the descriptor itself, so the file cannot be swapped between check and open.
    // Devices, pipes and directories never read as a polygon (an endless one, or none at all).
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "r");
    if (stream == nullptr)
        close(fd);
    return stream;
}

// The one way out for a file that cannot be used: releases what the load holds of it and,
// unless the heap already said why, says that it could not be opened.
static bool giveUp(bool sayUnreadable) {
    if (inputFile != nullptr)
        fclose(inputFile);  // a stream that failed already: its close has nothing to add
    inputFile = nullptr;
    free(myVertices);
    myVertices = nullptr;
    if (sayUnreadable)
        printMessage("Couldn't open the file %s\n", vertexFileName);
    return false;
}

// First pass: the number of lines, and whether they could all be read. Closes the stream.
static bool countPass(int *count) {
    *count = countLines(inputFile, readsWholeFile() ? INT_MAX : usableLines);
    // A read that fails part-way would pass for a shorter file: it counts as no file at all.
    const bool countFailed = ferror(inputFile) != 0 || holeSkipFailed;
    if (!countFailed)
        trace(1, "The size of the file is %d\n", *count);
    if (fclose(inputFile) != 0)
        fprintf(stderr, "Couldn't close input file on line %d\n", __LINE__);
    inputFile = nullptr;
    return !countFailed;
}

// Second pass: the numbers into myVertices, and in `count` the lines that are used, so that
// every corner comes from the one version just read, should the file have changed since it
// was counted. The default build reads up to the usable lines whatever the count, so a file
// that grew shows its first lines as they are now; a trace build keeps the count, and of a
// file that shrank only the lines it still holds count.
static bool readPass(int *count) {
    free(myVertices);  // only a repeated load has one
    int linesRead = 0;
    myVertices = readNumbers(inputFile, readsWholeFile() ? *count : usableLines, &linesRead);
    if (!readsWholeFile() || linesRead < *count)
        *count = linesRead;
    return myVertices != nullptr && ferror(inputFile) == 0 && !holeSkipFailed;
}

// Fills the table from the file; false, having said why, when the default triangle must do.
static bool loadFromFile() {
    int count = 0;
    inputFile = openRegularFile(vertexFileName);
    if (inputFile == nullptr || !countPass(&count))
        return giveUp(true);
    inputFile = openRegularFile(vertexFileName);  // again, now that the array can be sized
    if (inputFile == nullptr)
        return giveUp(true);
    if (!readPass(&count))
        return giveUp(myVertices != nullptr);  // no array: the heap has said so
    for (int j = 0; j < count; j++)
        trace(1, "For My Vertices, myVertices[%d]=%d\n", j, myVertices[j]);
    pairNumbers(count);
    return true;
}

void loadVertices() {
    if (inputFile != nullptr)  // only a repeated load finds the previous stream still open
        fclose(inputFile);
    inputFile = nullptr;
    if (!loadFromFile())
        setDefaultPolygon();
    trace(2, "Just so you know, 0mod2 is %d, 1mod2 is %d, 2mod2 is %d, 3mod2 is %d\n", 0 % 2, 1 % 2, 2 % 2,
          3 % 2);
    flushMessages();  // the whole trace is out before the window opens
}
