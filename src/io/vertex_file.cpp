// The load sequence: counts the file's lines, reads its numbers, pairs them into corners.
#include "io/vertex_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "io/blocks.h"
#include "io/line_number.h"
#include "model/vertex_table.h"

#ifndef POLYEDIT_DEBUG_LEVEL
#define POLYEDIT_DEBUG_LEVEL 0
#endif

const char *const vertexFileName = "read.txt";
int debugLevel = POLYEDIT_DEBUG_LEVEL;
int *myVertices = nullptr;
FILE *inputFile = nullptr;

// Two numbers per corner: lines past these never change the table.
const int usableLines = 2 * MAX_VERTICES;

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

// The line feeds of a reading, up to `limit`.
static int countBlocks(BlockReader *reader, int limit) {
    int count = 0;
    while (count < limit && readNextBlock(reader)) {
        const char *next = reader->block;
        const char *const end = reader->block + reader->length;
        while (count < limit &&
               (next = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)))) != nullptr) {
            count++;
            next++;
        }
    }
    return count;
}

int countLines(FILE *stream, int limit) {
    BlockReader reader = {stream, nullptr, 0, 0, 0, false};
    return countBlocks(&reader, limit);
}

// Stores the number built from one line's digits, if the array has room for it.
static void storeNumber(int *numbers, size_t capacity, size_t index, int value) {
    if (index >= capacity)
        return;  // the file grew since it was counted
    numbers[index] = value;
    trace(2, "data[%zu] is %d\n", index, value);
}

// The numbers of a reading's lines into `numbers`, `capacity` of them at most; the default build
// stops after `count` lines. The number of line feeds read (at most INT_MAX).
static int readBlocks(BlockReader *reader, int count, int *numbers, size_t capacity) {
    const bool wholeFile = readsWholeFile();
    const size_t lastLine = static_cast<size_t>(count);
    size_t index = 0;  // the line being read; a size_t counts every line a file can hold
    int value = 0;  // the line's digits so far, as a number that stops growing at the bound
    bool done = !wholeFile && index == lastLine;
    while (!done && readNextBlock(reader)) {
        const char *next = reader->block;
        const char *const end = reader->block + reader->length;
        while (next < end && !done) {
            const char *lineEnd = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)));
            if (value < maxNumberValue)
                value = addDigits(value, next, lineEnd != nullptr ? lineEnd : end);
            if (lineEnd == nullptr)
                break;  // the line goes on in the next block
            storeNumber(numbers, capacity, index++, value);
            value = 0;
            next = lineEnd + 1;
            done = !wholeFile && index == lastLine;  // the rest is never used
        }
    }
    if (wholeFile)
        storeNumber(numbers, capacity, index, value);  // the digits after the last line feed
    return index < static_cast<size_t>(INT_MAX) ? static_cast<int>(index) : INT_MAX;
}

// readNumbers on a reading that its caller keeps, to see whether it failed.
static int *readNumbersFrom(BlockReader *reader, int count, int *linesRead) {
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
    *linesRead = readBlocks(reader, count, numbers, capacity);
    return numbers;
}

int *readNumbers(FILE *stream, int count, int *linesRead) {
    BlockReader reader = {stream, nullptr, 0, 0, 0, false};
    return readNumbersFrom(&reader, count, linesRead);
}

// Pairs the first `count` numbers into corners; past the table's capacity the rest are ignored.
static void pairNumbers(const int *numbers, int count) {
    numVertices = count / 2;
    if (numVertices > MAX_VERTICES)
        numVertices = MAX_VERTICES;
    trace(1, "The numVertices is %d, while temp is %d\n", numVertices, count);
    // An odd count's last value lands in the first slot not in use, where nothing reads it;
    // stopping at the usable lines keeps that slot inside the table.
    const int pairedValues = count < usableLines ? count : usableLines;
    int i = 0;
    for (int j = 0; j < pairedValues; j++) {
        const int value = numbers[j];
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

// All that the two passes of a load share, handed from step to step: the first pass's count,
// which sizes the second's array, and what the second read. The second pass takes nothing else
// from the first: it finds its own lines, so the table always holds one version of the file, the
// one read last. (A second pass that stopped at the lines the first counted, trusting the
// file's size and times to say it had not changed, showed a stale or empty table where those
// cannot tell: times in whole seconds on ext4 with small inodes, two seconds on vfat, constant
// or cached ones on FUSE. Trusting them only where a rule proves it safe would need a rule for
// every file system's clock and cache. Reading again costs only a file with fewer line feeds
// than the table can use: a second reading to its end, about cat's time once more (a GiB
// without line feeds is a tenth of a second); any other file is read to its 400th line, twice.)
struct Passes {
    int counted;     // the line feeds the first pass counted, up to the lines it looked for
    int *numbers;    // the second pass's array, with room for 3 * its count + 1 values
    int linesRead;   // the line feeds the second pass read
};

// The one way out for a file that cannot be used: releases what the load holds of it and,
// unless the heap already said why, says that it could not be opened.
static bool giveUp(Passes *passes, bool sayUnreadable) {
    if (inputFile != nullptr)
        fclose(inputFile);  // a stream that failed already: its close has nothing to add
    inputFile = nullptr;
    free(passes->numbers);
    passes->numbers = nullptr;
    if (sayUnreadable)
        printMessage("Couldn't open the file %s\n", vertexFileName);
    return false;
}

// First pass: the number of lines, and whether they could all be read. Closes the stream.
static bool countPass(FILE *stream, Passes *passes) {
    BlockReader reader = {stream, nullptr, 0, 0, 0, false};
    passes->counted = countBlocks(&reader, readsWholeFile() ? INT_MAX : usableLines);
    // A read that fails part-way would pass for a shorter file: it counts as no file at all.
    const bool countFailed = readingFailed(reader);
    if (!countFailed)
        trace(1, "The size of the file is %d\n", passes->counted);
    if (fclose(stream) != 0)
        fprintf(stderr, "Couldn't close input file on line %d\n", __LINE__);
    return !countFailed;
}

// Second pass: the numbers, from a stream opened anew. A trace build sizes the array by the
// count, as it prints both; the default build has room for the lines the table can use whatever
// the count, so a file that grew since it was counted shows its first lines as they are now.
static bool readPass(FILE *stream, Passes *passes) {
    BlockReader reader = {stream, nullptr, 0, 0, 0, false};
    passes->numbers = readNumbersFrom(&reader, readsWholeFile() ? passes->counted : usableLines, &passes->linesRead);
    return passes->numbers != nullptr && !readingFailed(reader);
}

// The lines whose numbers make the table: those read last, and in a trace build no more than
// were counted, as it prints that many.
static int usedLines(const Passes &passes) {
    if (readsWholeFile() && passes.counted < passes.linesRead)
        return passes.counted;
    return passes.linesRead;
}

// Fills the table from the file; false, having said why, when the default triangle must do.
static bool loadFromFile() {
    Passes passes = {0, nullptr, 0};
    inputFile = openRegularFile(vertexFileName);
    const bool counted = inputFile != nullptr && countPass(inputFile, &passes);
    inputFile = nullptr;  // the count closed it
    if (!counted)
        return giveUp(&passes, true);
    inputFile = openRegularFile(vertexFileName);  // again, now that the array can be sized
    if (inputFile == nullptr)
        return giveUp(&passes, true);
    if (!readPass(inputFile, &passes))
        return giveUp(&passes, passes.numbers != nullptr);  // no array: the heap has said so
    const int count = usedLines(passes);
    for (int j = 0; j < count; j++)
        trace(1, "For My Vertices, myVertices[%d]=%d\n", j, passes.numbers[j]);
    pairNumbers(passes.numbers, count);
    myVertices = passes.numbers;
    return true;
}

void loadVertices() {
    if (inputFile != nullptr)  // only a repeated load finds the previous stream still open
        fclose(inputFile);
    inputFile = nullptr;
    free(myVertices);  // only a repeated load has one
    myVertices = nullptr;
    if (!loadFromFile())
        setDefaultPolygon();
    trace(2, "Just so you know, 0mod2 is %d, 1mod2 is %d, 2mod2 is %d, 3mod2 is %d\n", 0 % 2, 1 % 2, 2 % 2,
          3 % 2);
    flushMessages();  // the whole trace is out before the window opens
}
