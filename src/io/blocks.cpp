// Reading a stream in blocks, skipping the holes of a sparse file on the way.
#include "io/blocks.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A file of any size is addressed, also where long has 32 bits (the build asks for it).
static_assert(sizeof(off_t) >= 8, "the build must use 64-bit file offsets");

// Blocks of this size rather than a character at a time, into one buffer outside the stack,
// which may be small (ulimit -s). Only scratch: a reading starts with no block in it, so
// nothing one reading leaves there is ever read by the next.
static const size_t blockSize = 256 * 1024;
static char blockBuffer[blockSize];

static const off_t noMoreHoleQuestions = INT64_MAX;

// Moves the stream past a hole of its file at the reader's place, to the file's next data or
// its end. A hole reads as zero bytes, which hold no line feed and no digit; a block of zeros is
// the only sign of one, and zeros the file really stores are data and are still read. The skip
// only ever goes forwards: an answer that would not move the stream on, a failing question, or
// "no data after here" that the file's size or its answer about holes contradicts (as synthetic
// and network file systems can give) mean the file system cannot tell holes apart, and the
// bytes are read as they come, without asking again in this reading. So a file is read to its
// end once at most, whatever the file system answers.
static void skipHole(BlockReader *reader) {
    const off_t here = reader->place;
    const int fd = fileno(reader->stream);
    off_t next = here;  // where the reading goes on
    const off_t data = lseek(fd, here, SEEK_DATA);
    struct stat info;
    if (data > here) {
        next = data;
    } else if (data == here) {  // zeros the file stores: ask again only past them
        const off_t hole = lseek(fd, here, SEEK_HOLE);
        reader->holeQuestionsFrom = hole > here ? hole : noMoreHoleQuestions;
    } else if (data < 0 && errno == ENXIO && fstat(fd, &info) == 0 && info.st_size > here &&
               lseek(fd, here, SEEK_HOLE) == here) {
        next = info.st_size;  // a hole to the end, as the size and both answers agree
    } else {
        reader->holeQuestionsFrom = noMoreHoleQuestions;
    }
    // The questions moved the descriptor under the stream: the stream takes its place again.
    if (fseeko(reader->stream, next, SEEK_SET) != 0)
        reader->holeSkipFailed = true;
    reader->place = next;
}

static bool allZeros(const char *block, size_t length) {
    return length > 0 && block[0] == '\0' && memcmp(block, block + 1, length - 1) == 0;
}

// After a block of zeros, any hole the file has from there is skipped, where holes are still
// asked about (only then are the zeros looked for).
bool readNextBlock(BlockReader *reader) {
    if (reader->block == nullptr) {  // the first block: the reading starts at the stream's place
        reader->block = blockBuffer;
        reader->place = fileno(reader->stream) < 0 ? -1 : ftello(reader->stream);
        reader->holeQuestionsFrom = reader->place < 0 ? noMoreHoleQuestions : 0;
    }
    if (reader->place >= reader->holeQuestionsFrom && allZeros(reader->block, reader->length))
        skipHole(reader);
    reader->length = reader->holeSkipFailed ? 0 : fread(blockBuffer, 1, blockSize, reader->stream);
    if (reader->place >= 0)
        reader->place += static_cast<off_t>(reader->length);
    return reader->length > 0;
}

bool readingFailed(const BlockReader &reader) { return reader.holeSkipFailed || ferror(reader.stream) != 0; }
