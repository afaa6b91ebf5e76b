// The vertex file loader: counts the file's lines, reads its numbers, pairs them into corners.
#include "io/vertex_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/console.h"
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

// Both passes read the file in blocks of this size rather than a character at a time.
static const size_t readBlockSize = 64 * 1024;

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
    printMessageList(format, args);
    va_end(args);
}

int countLines(FILE *stream, int limit) {
    int count = 0;
    char block[readBlockSize];
    size_t length;
    while (count < limit && (length = fread(block, 1, sizeof block, stream)) > 0) {
        const char *next = block;
        const char *const end = block + length;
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

int *readNumbers(FILE *stream, int count, int *linesRead) {
    if (count < 0)
        count = 0;
    // 3 * INT_MAX + 1 values fit a 64-bit size_t many times over; calloc checks the bytes.
    static_assert(SIZE_MAX / 3 > static_cast<size_t>(INT_MAX) + 1, "the array's size must fit size_t");
    const size_t capacity = 3 * static_cast<size_t>(count) + 1;  // +1: the trailing value
    // Zeroed, so a value the reading never reached reads as 0.
    int *numbers = static_cast<int *>(calloc(capacity, sizeof(int)));
    if (numbers == nullptr) {
        printMessage("Out of memory\n");
        return nullptr;
    }
    const bool wholeFile = readsWholeFile();
    const size_t lastLine = static_cast<size_t>(count);
    size_t index = 0;  // the line being read; a size_t counts every line a file can hold
    int value = 0;  // the line's digits so far, as a number that stops growing at the bound
    char block[readBlockSize];
    size_t length;
    bool done = !wholeFile && index == lastLine;
    while (!done && (length = fread(block, 1, sizeof block, stream)) > 0) {
        for (size_t k = 0; k < length && !done; k++) {
            const char c = block[k];
            if (c == '\n') {
                storeNumber(numbers, capacity, index++, value);
                value = 0;
                done = !wholeFile && index == lastLine;  // the rest is never used
            } else if (c >= '0' && c <= '9') {
                value = value * 10 + (c - '0');  // at most 999999 before the clamp: no overflow
                if (value > maxNumberValue)
                    value = maxNumberValue;
            }  // every other character is skipped
        }
    }
    if (!done)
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
    const bool countFailed = ferror(inputFile) != 0;
    if (!countFailed)
        trace(1, "The size of the file is %d\n", *count);
    if (fclose(inputFile) != 0)
        fprintf(stderr, "Couldn't close input file on line %d\n", __LINE__);
    inputFile = nullptr;
    return !countFailed;
}

// Second pass: the numbers into myVertices. Of a file that shrank since it was counted, only
// the lines it still holds count, so every corner comes from the one version just read.
static bool readPass(int *count) {
    free(myVertices);  // only a repeated load has one
    int linesRead = 0;
    myVertices = readNumbers(inputFile, *count, &linesRead);
    if (linesRead < *count)
        *count = linesRead;
    return myVertices != nullptr && ferror(inputFile) == 0;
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
}
