// What the tests and benchmarks expect of the picture and of the pointer, written down once from
// what a user sees and apart from the program's own code, so that it can catch a change there:
// the window at start-up, a corner's handle, the box a press must hit, the corner limit, the
// key that ends the program, and the step from the toolkit's y (from the top) to the model's y (from the bottom).
// Also what the program prints, word for word, and the stream each message goes on.
#pragma once

#include <string>

// The window at start-up: its drawing area and its position on the screen.
constexpr int startWidth = 500;
constexpr int startHeight = 500;
constexpr int startX = 100;
constexpr int startY = 100;

// A corner's handle is a square of handleSide pixels a side: from handleBelow pixels left of
// and below the corner to handleSide - handleBelow - 1 right of and above it. Every other size
// of a handle in the tests and the benchmarks follows from handleSide.
constexpr int handleSide = 6;
constexpr int handleBelow = handleSide / 2;
constexpr int handlePixels = handleSide * handleSide;

// A press hits a corner when it lies at most hitReach pixels from it each way: a box of
// hitBoxSide pixels a side, one more than the drawn square, so that a press anywhere on a
// handle grabs it.
constexpr int hitReach = handleSide / 2;
constexpr int hitBoxSide = 2 * hitReach + 1;
static_assert(hitBoxSide == handleSide + 1, "the hit box is one pixel larger than the square");

// The most corners the polygon holds: a left press that would add one more adds nothing.
constexpr int cornerLimit = 200;

// The character the toolkit passes for the Escape key, which ends the program.
constexpr unsigned char escapeCharacter = 27;

// Row `toolkitY` from the top of a window `height` pixels high is model row modelY from the
// bottom, and back.
constexpr int modelY(int toolkitY, int height) { return height - 1 - toolkitY; }
constexpr int toolkitY(int modelRow, int height) { return height - 1 - modelRow; }

// The program's messages, each exactly as a user reads it, with its line feed.
// Standard output: there is no readable read.txt, so the default triangle is shown.
constexpr char noFileMessage[] = "Couldn't open the file read.txt\n";
// Standard output: a left press would insert a corner into the full table.
constexpr char fullTableMessage[] = "Cannot add more vertices\n";
// Standard output, tracing builds only: the file's numbers do not fit in memory.
constexpr char outOfMemoryMessage[] = "Out of memory\n";
// Standard error: closing read.txt after counting its lines failed; %d is a line number.
constexpr char countedCloseFailedFormat[] = "Couldn't close input file on line %d\n";
// Standard output: closing read.txt at shut-down failed.
constexpr char shutDownCloseFailedMessage[] = "Couldn't close file.  Program aborted.\n";
// Standard error, once a run: a message could not be written to standard output.
constexpr char unwritableOutputMessage[] = "Couldn't write to standard output\n";

// countedCloseFailedFormat up to its number, and the whole message for line `line`.
inline std::string countedCloseFailedPrefix() {
    const std::string format = countedCloseFailedFormat;
    return format.substr(0, format.find("%d"));
}
inline std::string countedCloseFailedMessage(int line) {
    const std::string format = countedCloseFailedFormat;
    const std::string::size_type number = format.find("%d");
    return format.substr(0, number) + std::to_string(line) + format.substr(number + 2);
}
