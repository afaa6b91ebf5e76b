#include "test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/vertex_table.h"

ScratchDir::ScratchDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        previous = cwd;
    // In TMPDIR where it names one, so that a run given a folder of its own leaves nothing
    // elsewhere.
    const char *const tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/polyedit-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        abort();
    path = pattern;
    if (chdir(path.c_str()) != 0)
        abort();
}

ScratchDir::~ScratchDir() {
    if (chdir(previous.c_str()) != 0)
        abort();
    // The error_code form: a folder that cannot go (a mount left in it) is said, not thrown
    // out of a destructor, which would end the whole test program.
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
    if (failed)
        fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), failed.message().c_str());
}

// A file the test cannot set up ends the test binary, saying why (a full disk, say), rather
// than leaving a shorter file to pass for what the loader made of it.
void ScratchDir::write(const std::string &name, const std::string &content) const {
    const std::string file = path + "/" + name;
    FILE *f = fopen(file.c_str(), "wb");
    const bool written = f != nullptr && fwrite(content.data(), 1, content.size(), f) == content.size();
    if (f == nullptr || fclose(f) != 0 || !written) {
        fprintf(stderr, "the test could not write %s: %s\n", file.c_str(), strerror(errno));
        abort();
    }
}

OutputCapture::OutputCapture() {
    char pattern[] = "/tmp/polyedit-output-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        abort();
    path = pattern;
    fflush(stdout);
    saved = dup(1);
    dup2(fd, 1);
    close(fd);
}

std::string OutputCapture::finish() {
    if (saved < 0)
        return "";
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    saved = -1;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

OutputCapture::~OutputCapture() { finish(); }

#ifdef POLYEDIT_COVERAGE
extern "C" void __gcov_dump();
void flushCoverage() { __gcov_dump(); }
#else
void flushCoverage() {}
#endif

Corners tableCorners() {
    Corners corners;
    for (int i = 0; i < numVertices; i++)
        corners.emplace_back(vertices[i].x, vertices[i].y);
    return corners;
}

void setTable(const Corners &corners) {
    numVertices = 0;
    for (const auto &c : corners)
        insertVertex(numVertices, c.first, c.second);
    selectedVertex = -1;
}

std::string testName(const std::string &description) {
    std::string name;
    bool gap = false;
    for (char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty())
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}
