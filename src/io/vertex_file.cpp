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
static const size_t readBlockSize = 256 * 1024;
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

// The reading's place in its file, kept by the passes as they read and skip (asking the stream
// for it would cost a system call a block); -1 where the stream has no place in a file.
static off_t readPlace = -1;
// Holes are asked about from here on in this pass; set past any file where the file system
// cannot tell holes apart.
static off_t holeQuestionsFrom = 0;
static const off_t noMoreHoleQuestions = INT64_MAX;

// Starts a pass at the stream's place.
static void startPass(FILE *stream) {
    holeSkipFailed = false;
    readPlace = fileno(stream) < 0 ? -1 : ftello(stream);
    holeQuestionsFrom = readPlace < 0 ? noMoreHoleQuestions : 0;
}

// Moves the stream past a hole of its file at its place, to the file's next data or its end.
// A hole reads as zero bytes, which hold no line feed and no digit; a block of zeros is the
// only sign of one, and zeros the file really stores are data and are still read. The skip only
// ever goes forwards: an answer that would not move the stream on, a failing question, or "no
// data after here" that the file's size or its answer about holes contradicts (as synthetic and
// network file systems can give) mean the file system cannot tell holes apart, and the bytes
// are read as they come, without asking again in this pass. So a file is read to its end once
// at most, whatever the file system answers.
static void skipHole(FILE *stream) {
    const off_t here = readPlace;
    const int fd = fileno(stream);
    off_t next = here;  // where the reading goes on
    const off_t data = lseek(fd, here, SEEK_DATA);
    struct stat info;
    if (data > here) {
        next = data;
    } else if (data == here) {  // zeros the file stores: ask again only past them
        const off_t hole = lseek(fd, here, SEEK_HOLE);
        holeQuestionsFrom = hole > here ? hole : noMoreHoleQuestions;
    } else if (data < 0 && errno == ENXIO && fstat(fd, &info) == 0 && info.st_size > here &&
               lseek(fd, here, SEEK_HOLE) == here) {
        next = info.st_size;  // a hole to the end, as the size and both answers agree
    } else {
        holeQuestionsFrom = noMoreHoleQuestions;
    }
    // The questions moved the descriptor under the stream: the stream takes its place again.
    if (fseeko(stream, next, SEEK_SET) != 0)
        holeSkipFailed = true;
    readPlace = next;
}

static bool allZeros(const char *block, size_t length) {
    return length > 0 && block[0] == '\0' && memcmp(block, block + 1, length - 1) == 0;
}

// The next block of the stream into readBlock, after the block of `length` bytes read last;
// its length, 0 at the end or on a failure. After a block of zeros, any hole the file has from
// there is skipped, where holes are still asked about (only then are the zeros looked for).
static size_t readNextBlock(FILE *stream, size_t length) {
    if (readPlace >= holeQuestionsFrom && allZeros(readBlock, length))
        skipHole(stream);
    if (holeSkipFailed)
        return 0;
    const size_t next = fread(readBlock, 1, readBlockSize, stream);
    if (readPlace >= 0)
        readPlace += static_cast<off_t>(next);
    return next;
}

// Where the last count ended: the place just after the last line feed it counted, or -1.
static off_t countedEnd = -1;

int countLines(FILE *stream, int limit) {
    startPass(stream);
    countedEnd = readPlace;
    int count = 0;
    size_t length = 0;
    while (count < limit && (length = readNextBlock(stream, length)) > 0) {
        const char *next = readBlock;
        const char *const end = readBlock + length;
        const char *lastFeed = nullptr;
        while (count < limit &&
               (next = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)))) != nullptr) {
            count++;
            lastFeed = next++;
        }
        if (lastFeed != nullptr && readPlace >= 0)
            countedEnd = readPlace - static_cast<off_t>(end - lastFeed) + 1;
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

// The first byte of [from, to) from `low` to `low + span` (both below 0x80), or `to`. Runs of
// bytes are tested a machine word at a time, each of the word's bytes on its own (no carry
// crosses between them, whatever the byte order), so long runs of letters, spaces or leading
// zeros are passed at memory speed.
static const char *findByteIn(const char *from, const char *to, unsigned char low, unsigned char span) {
    const size_t ones = ~size_t{0} / 255;  // 0x01 in every byte
    const size_t highBits = ones * 0x80;
    const size_t fromLow = ones * (0x80u - low);  // a byte's 7 low bits plus this: high bit set from `low` up
    const size_t pastSpan = ones * (0x7Fu - (low + span));  // ... and high bit set above `low + span`
    const size_t words = 8, run = words * sizeof(size_t);
    const char *p = from;
    while (static_cast<size_t>(to - p) >= run) {
        size_t found = 0;
        for (size_t k = 0; k < words; k++) {
            size_t word;
            memcpy(&word, p + k * sizeof word, sizeof word);
            const size_t low7 = word & ~highBits;  // a byte of 0x80 or more is none of them
            found |= (low7 + fromLow) & ~(low7 + pastSpan) & ~word & highBits;
        }
        if (found != 0)
            break;
        p += run;
    }
    while (p < to && static_cast<unsigned char>(static_cast<unsigned char>(*p) - low) > span)
        p++;
    return p;
}

// A line's value so far, `value`, with the digits of [from, to) of it appended; every other
// character is skipped. It stops growing at maxNumberValue, where later digits change nothing,
// so at most six digits of a line are ever looked at one by one.
static int addDigits(int value, const char *from, const char *to) {
    const char *p = from;
    if (value == 0)  // leading zeros change nothing either: on to the first digit from 1 to 9
        p = findByteIn(p, to, '1', 8);
    while (value < maxNumberValue && (p = findByteIn(p, to, '0', 9)) < to) {
        value = value * 10 + (*p++ - '0');  // at most 999999 before the clamp: no overflow
        if (value > maxNumberValue)
            value = maxNumberValue;
    }
    return value;
}

// readNumbers, which in the default build may also stop early: after line `stopLine` if that
// line's feed is where the count found it, at `stopPlace`.
static int *readNumbersUntil(FILE *stream, int count, int stopLine, off_t stopPlace, int *linesRead) {
    startPass(stream);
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
    const size_t earlyLine = stopLine >= 0 && stopPlace >= 0 ? static_cast<size_t>(stopLine) : SIZE_MAX;
    size_t index = 0;  // the line being read; a size_t counts every line a file can hold
    int value = 0;  // the line's digits so far, as a number that stops growing at the bound
    size_t length = 0;
    bool done = !wholeFile && (index == lastLine || (index == earlyLine && readPlace == stopPlace));
    while (!done && (length = readNextBlock(stream, length)) > 0) {
        const char *next = readBlock;
        const char *const end = readBlock + length;
        while (next < end && !done) {
            const char *lineEnd = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)));
            if (value < maxNumberValue)
                value = addDigits(value, next, lineEnd != nullptr ? lineEnd : end);
            if (lineEnd == nullptr)
                break;  // the line goes on in the next block
            storeNumber(numbers, capacity, index++, value);
            value = 0;
            next = lineEnd + 1;
            // The rest is never used; nor, where the file is as it was counted, what follows
            // the counted lines.
            done = !wholeFile && (index == lastLine ||
                                  (index == earlyLine && readPlace - static_cast<off_t>(end - next) == stopPlace));
        }
    }
    if (wholeFile)
        storeNumber(numbers, capacity, index, value);  // the digits after the last line feed
    *linesRead = index < static_cast<size_t>(INT_MAX) ? static_cast<int>(index) : INT_MAX;
    return numbers;
}

int *readNumbers(FILE *stream, int count, int *linesRead) { return readNumbersUntil(stream, count, -1, -1, linesRead); }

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

// What the first pass saw of the file: the same file, size and times at the second pass mean
// it has not changed in between, unless within one tick of the clock and at the same size, and
// then its counted line feeds are checked to be where they were.
static bool countedFileKnown = false;
static struct stat countedFile;

static bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// First pass: the number of lines, and whether they could all be read. Closes the stream.
static bool countPass(int *count) {
    struct stat before, after;
    const bool statted = fstat(fileno(inputFile), &before) == 0;
    *count = countLines(inputFile, readsWholeFile() ? INT_MAX : usableLines);
    // A read that fails part-way would pass for a shorter file: it counts as no file at all.
    const bool countFailed = ferror(inputFile) != 0 || holeSkipFailed;
    countedFileKnown = statted && fstat(fileno(inputFile), &after) == 0 && sameFile(before, after);
    if (countedFileKnown)
        countedFile = after;
    if (!countFailed)
        trace(1, "The size of the file is %d\n", *count);
    if (fclose(inputFile) != 0)
        fprintf(stderr, "Couldn't close input file on line %d\n", __LINE__);
    inputFile = nullptr;
    return !countFailed;
}

// Second pass: the numbers into myVertices, and in `count` the lines that are used, so that
// every corner comes from the one version just read, should the file have changed since it
// was counted. The default build has room for the usable lines whatever the count, so a file
// that grew shows its first lines as they are now; a file as it was counted is read only to
// its counted lines, so that one with fewer line feeds than the table can use is read to its
// end once, not twice. (Reading it in one pass would lose the version read last when the file
// is replaced between the opens.) A trace build keeps the count, and of a file that shrank
// only the lines it still holds count.
static bool readPass(int *count) {
    free(myVertices);  // only a repeated load has one
    int linesRead = 0;
    struct stat now;
    const bool unchanged = countedFileKnown && fstat(fileno(inputFile), &now) == 0 && sameFile(now, countedFile);
    if (readsWholeFile())
        myVertices = readNumbers(inputFile, *count, &linesRead);
    else
        myVertices = readNumbersUntil(inputFile, usableLines, unchanged ? *count : -1, countedEnd, &linesRead);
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
