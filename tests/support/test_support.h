// Test helpers: a scratch working directory, and the polygon table as a comparable list.
#pragma once

#include <string>
#include <utility>
#include <vector>

using Corners = std::vector<std::pair<int, int>>;

// The table the program starts with when there is no file.
const Corners defaultTriangle = {{250, 420}, {50, 80}, {450, 80}};

// Creates a fresh directory, makes it the working directory, and undoes both on destruction.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    void write(const std::string &name, const std::string &content) const;
    std::string path;
    std::string previous;
};

// Standard output going to a file of its own until finish() (or the end of the object) puts it
// back. Unlike gtest's capture, a failure reported after finish() reaches the screen, and a
// second capture may follow at once.
struct OutputCapture {
    OutputCapture();
    ~OutputCapture();
    std::string finish();  // what was printed meanwhile
    int saved = -1;
    std::string path;
};

// The corners in use, in order.
Corners tableCorners();

// Replaces the table with the given corners and clears the grab.
void setTable(const Corners &corners);

// Writes the coverage counters of a coverage build (nothing otherwise); a forked child that
// ends with _exit calls it first, since only a normal exit writes them.
void flushCoverage();

// A readable case name turned into a test name: letters and digits, words joined by '_'.
std::string testName(const std::string &description);
