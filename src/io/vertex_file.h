// Start-up load of the polygon from "read.txt": one number per line, x and y alternating.
#pragma once

#include <climits>
#include <cstdio>

#include "io/line_number.h"

extern const char *const vertexFileName;  // "read.txt", in the current working directory
// The trace: 0 off, 1 load sequence, 2 number reading. Fixed by the build (POLYEDIT_DEBUG_LEVEL)
// for the program; the tests and benchmarks set it at run time to try every level in one binary.
extern int debugLevel;
extern int *myVertices;                   // the numbers of the last load, in file order
extern FILE *inputFile;                   // the vertex file's stream while one is open, otherwise nullptr

// Fills the vertex table from the file, or with the default triangle when it cannot be read:
// when it is missing, is not a regular file, or a read of it fails. It is read twice, to count
// its lines and then for its numbers, and the table holds the version read last. The default
// build reads only as far as the table can use (the first 200 corners' lines); trace builds
// read it all, and their whole trace is written out by the time it returns. Holes of a sparse
// file are skipped, as they hold no line feed.
void loadVertices();

// Opens a regular file (or a link to one) for reading as a stream, without ever waiting;
// nullptr for anything else (a pipe, a device, a directory) and for a failed open.
FILE *openRegularFile(const char *name);

// Number of line feeds from the stream's position to its end, or `limit` once it has counted
// that many, without reading further.
int countLines(FILE *stream, int limit = INT_MAX);

// Reads one number per line into a zeroed heap array with room for 3 * count + 1 values.
// Values beyond that room are dropped. Trace builds read to the end and store the digits after
// the final line feed too; the default build stops after `count` lines, as the rest is never
// used. `linesRead` gets the number of line feeds read (at most INT_MAX): below `count` when
// the file has fewer lines (it shrank since it was counted, or the count was only a bound).
// Returns nullptr, after "Out of memory", when the heap cannot supply the array, as where
// size_t is too small to size it.
int *readNumbers(FILE *stream, int count, int *linesRead);

// Closes inputFile if it holds a stream; a failing close is reported and ends the process.
void closeInputFile();

// Gives back all a load holds: closes inputFile as closeInputFile does and frees myVertices,
// so that a load can follow with nothing of the last one left.
void unloadVertices();
