// libFuzzer target: arbitrary bytes become "read.txt" and go through the real start-up load.
// Afterwards the table must be exactly what an independent reading of the bytes gives, and
// nothing but the loader's own messages may have been printed.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/vertex_file.h"
#include "model/vertex_table.h"
#include "../support/oracle.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "vertex file fuzzer: %s\n", what);
        abort();
    }
}

// The numbers the file's lines hold, read without the program's code: digits only, saturating.
std::vector<int> expectedNumbers(const uint8_t *data, size_t size) {
    std::vector<int> numbers;
    long value = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            numbers.push_back(static_cast<int>(value));
            value = 0;
        } else if (data[i] >= '0' && data[i] <= '9') {
            value = std::min(value * 10 + (data[i] - '0'), static_cast<long>(maxNumberValue));
        }
    }
    return numbers;  // complete lines only: text after the last line feed is not a line
}

int capturedOutput = -1;  // standard output goes to this file during each load
char scratchDir[] = "/tmp/polyedit-fuzz-XXXXXX";

void removeScratchDir() {
    unlink("read.txt");
    unlink("stdout.txt");
    rmdir(scratchDir);
}

void setUpOnce() {
    char *dir = mkdtemp(scratchDir);
    check(dir != nullptr, "no scratch directory");
    atexit(removeScratchDir);
    check(chdir(dir) == 0, "cannot enter the scratch directory");
    capturedOutput = open("stdout.txt", O_RDWR | O_CREAT | O_TRUNC, 0600);
    check(capturedOutput >= 0, "cannot capture standard output");
    fflush(stdout);
    check(dup2(capturedOutput, 1) == 1, "cannot redirect standard output");
}

std::string takeOutput() {
    fflush(stdout);
    std::string text;
    char buffer[256];
    check(lseek(capturedOutput, 0, SEEK_SET) == 0, "seek");
    ssize_t n;
    while ((n = read(capturedOutput, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    check(ftruncate(capturedOutput, 0) == 0 && lseek(capturedOutput, 0, SEEK_SET) == 0, "truncate");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = (setUpOnce(), true);
    (void)ready;

    FILE *f = fopen("read.txt", "wb");
    check(f != nullptr, "cannot write read.txt");
    check(fwrite(data, 1, size, f) == size && fclose(f) == 0, "cannot write read.txt");

    const int grabSentinel = -1;
    selectedVertex = grabSentinel;
    numVertices = 0;
    loadVertices();
    const std::string out = takeOutput();

    check(selectedVertex == grabSentinel, "the load touched the grab");
    check(numVertices >= 0 && numVertices <= MAX_VERTICES, "numVertices out of range");
    if (out == outOfMemoryMessage) {
        check(numVertices == 3, "no default triangle after running out of memory");
        return 0;
    }
    check(out.empty(), "printed something other than the loader's messages");

    const std::vector<int> numbers = expectedNumbers(data, size);
    const size_t corners = std::min(numbers.size() / 2, static_cast<size_t>(MAX_VERTICES));
    check(static_cast<size_t>(numVertices) == corners, "wrong number of corners");
    // Any bytes make a regular file, which always loads: its stream stays open to the end.
    check(inputFile != nullptr, "a regular file was taken as unreadable");
    for (size_t i = 0; i < corners; i++) {
        check(vertices[i].x >= 0 && vertices[i].x <= maxNumberValue, "x out of range");
        check(vertices[i].y >= 0 && vertices[i].y <= maxNumberValue, "y out of range");
        check(vertices[i].x == numbers[2 * i] && vertices[i].y == numbers[2 * i + 1],
              "a corner differs from the file");
    }
    unloadVertices();
    return 0;
}
