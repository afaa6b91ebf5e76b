// Saves a picture of the editor showing a sample polygon, one corner held, for the README.
// Usage: screenshot OUTPUT.png POLYGON.txt
#include <cstdio>
#include <sstream>
#include <string>

#include "harness.h"
#include "support/pixels.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT.png POLYGON.txt\n", argv[0]);
        return 2;
    }
    const std::string text = readFile(argv[2]);
    if (text.empty()) {
        fprintf(stderr, "cannot read %s, or it is empty\n", argv[2]);
        return 1;
    }
    XServer server;
    if (!server.ok()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ProgramRun editor(server, text.c_str());
    if (!editor.waitForWindow()) {
        fprintf(stderr, "no window appeared\n");
        return 1;
    }
    // Grab the first corner so that the picture shows a held (red) handle too.
    int x = 0, y = 0;
    std::istringstream(text) >> x >> y;
    editor.moveTo(x, y);
    editor.press(1);
    if (!editor.waitForHandle(x, y, red).empty() || !writePng(editor.last, argv[1])) {
        fprintf(stderr, "could not take the picture\n");
        return 1;
    }
    editor.release(1);
    editor.quit();
    if (xErrorsReported() > 0)
        return 1;
    printf("wrote %s\n", argv[1]);
    return 0;
}
