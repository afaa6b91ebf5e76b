// The vertex file loader: counts the file's lines, reads its numbers, pairs them into corners.
#include "io/vertex_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/shell.h"
#include "model/vertex_table.h"

#ifndef POLYEDIT_DEBUG_LEVEL
#define POLYEDIT_DEBUG_LEVEL 0
#endif

const char *const vertexFileName = "read.txt";
const int maxNumberValue = 99999;
int debugLevel = POLYEDIT_DEBUG_LEVEL;
int *myVertices = nullptr;

int countLines(FILE *stream) {
    int count = 0;
    int c;
    while ((c = fgetc(stream)) != EOF)
        if (c == '\n' && count < INT_MAX)
            count++;
    return count;
}

// Stores the number built from one line's digits, if the array has room for it.
static void storeNumber(int *numbers, size_t capacity, size_t index, int value) {
    if (index >= capacity)
        return;  // the file grew since it was counted
    numbers[index] = value;
    if (debugLevel == 2)
        printf("data[%zu] is %d\n", index, value);
}

int *readNumbers(FILE *stream, int count) {
    if (count < 0)
        count = 0;
    // 3 * INT_MAX + 1 values fit a 64-bit size_t many times over; calloc checks the bytes.
    static_assert(SIZE_MAX / 3 > static_cast<size_t>(INT_MAX) + 1, "the array's size must fit size_t");
    const size_t capacity = 3 * static_cast<size_t>(count) + 1;  // +1: the trailing value
    // Zeroed, so a value the reading never reached (the file shrank) reads as 0.
    int *numbers = static_cast<int *>(calloc(capacity, sizeof(int)));
    if (numbers == nullptr) {
        printf("Out of memory\n");
        return nullptr;
    }
    size_t index = 0;  // the line being read; a size_t counts every line a file can hold
    int value = 0;  // the line's digits so far, as a number that stops growing at the bound
    int c;
    while ((c = fgetc(stream)) != EOF) {
        if (c == '\n') {
            storeNumber(numbers, capacity, index++, value);
            value = 0;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');  // at most 999999 before the clamp: no overflow
            if (value > maxNumberValue)
                value = maxNumberValue;
        }  // every other character is skipped
    }
    storeNumber(numbers, capacity, index, value);
    return numbers;
}

// Pairs the numbers into corners; past the table's capacity the rest are ignored.
static void pairNumbers(int count) {
    numVertices = count / 2;
    if (numVertices > MAX_VERTICES)
        numVertices = MAX_VERTICES;
    if (debugLevel == 1)
        printf("The numVertices is %d, while temp is %d\n", numVertices, count);
    // An odd count's last value lands in the first slot not in use, where nothing reads it;
    // stopping at twice the capacity keeps that slot inside the table.
    const int pairedValues = count < 2 * MAX_VERTICES ? count : 2 * MAX_VERTICES;
    int i = 0;
    for (int j = 0; j < pairedValues; j++) {
        const int value = myVertices[j];
        if (debugLevel == 1)
            printf("Currently at myVertices[%d]=%d\n", j, value);
        if (j % 2 == 0) {
            if (debugLevel == 1)
                printf("vertices[%d].x=%d\n", i, value);
            vertices[i].x = value;
        } else {
            if (debugLevel == 1)
                printf("vertices[%d].y=%d\n", i, value);
            vertices[i].y = value;
            i++;
        }
    }
}

static void reportUnreadable() { printf("Couldn't open the file %s\n", vertexFileName); }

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

// Opens the vertex file into inputFile, saying so when it cannot be opened.
static bool openVertexFile() {
    inputFile = openRegularFile(vertexFileName);
    if (inputFile == nullptr) {
        reportUnreadable();
        return false;
    }
    return true;
}

// Fills the table from the file; false, having said why, when the default triangle must do.
static bool loadFromFile() {
    if (!openVertexFile())
        return false;
    // A read that fails part-way would pass for a shorter file: it counts as no file at all.
    const int count = countLines(inputFile);
    const bool countFailed = ferror(inputFile) != 0;
    if (debugLevel == 1 && !countFailed)
        printf("The size of the file is %d\n", count);
    if (fclose(inputFile) != 0)
        fprintf(stderr, "Couldn't close input file on line %d\n", __LINE__);
    inputFile = nullptr;
    if (countFailed) {
        reportUnreadable();
        return false;
    }

    // Read a second time, now that the array can be sized.
    if (!openVertexFile())
        return false;
    free(myVertices);  // only a repeated load has one
    myVertices = readNumbers(inputFile, count);
    if (myVertices == nullptr)
        return false;
    if (ferror(inputFile) != 0) {
        fclose(inputFile);  // the stream has failed already; its close has nothing to add
        inputFile = nullptr;
        free(myVertices);
        myVertices = nullptr;
        reportUnreadable();
        return false;
    }
    if (debugLevel == 1)
        for (int j = 0; j < count; j++)
            printf("For My Vertices, myVertices[%d]=%d\n", j, myVertices[j]);
    pairNumbers(count);
    return true;
}

void loadVertices() {
    if (inputFile != nullptr)  // only a repeated load finds the previous stream still open
        fclose(inputFile);
    if (!loadFromFile())
        setDefaultPolygon();
    if (debugLevel == 2)
        printf("Just so you know, 0mod2 is %d, 1mod2 is %d, 2mod2 is %d, 3mod2 is %d\n",
               0 % 2, 1 % 2, 2 % 2, 3 % 2);
}
