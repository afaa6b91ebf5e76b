// Reading a stream in blocks, skipping the holes of a sparse file on the way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// One reading of a stream from its place to its end (or as far as its reader wants), all of
// its state in view: each pass of a load makes its own and hands it to no other. It is made as
// {stream, nullptr, 0, 0, 0, false}: the first block takes the stream's place.
struct BlockReader {
    FILE *stream;
    const char *block;  // the block read last, `length` bytes long; nullptr before the first
    size_t length;
    // The reading's place in its file, kept as it reads and skips (asking the stream would cost a
    // system call a block); -1 where the stream has no place in a file.
    off_t place;
    // Holes are asked about from here on; past any file where the file system cannot tell
    // holes apart.
    off_t holeQuestionsFrom;
    bool holeSkipFailed;  // skipping a hole lost the stream's place: the reading has failed
};

// The next block into reader->block and reader->length; false at the end or on a failure.
bool readNextBlock(BlockReader *reader);

// Whether the reading failed part-way: a failed read, or a hole skip that lost the stream's place.
bool readingFailed(const BlockReader &reader);
