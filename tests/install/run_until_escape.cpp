// Runs a program as a user would on an Xvfb of its own, with an optional read.txt, until its
// window shows, then ends it with Escape, and reports what happened for a script to check:
//   run_until_escape PROGRAM [READ_TXT]
// prints "window: TITLE WIDTHxHEIGHT", "status: N", then the program's standard output and
// error after "--- stdout" and "--- stderr". Exits 0 when the window showed and the program
// ended by itself on Escape, 1 otherwise.
#include <cstdio>
#include <string>

#include "harness.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s PROGRAM [READ_TXT]\n", argv[0]);
        return 2;
    }
    XServer server;
    if (!server.ok()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string readTxt = argc == 3 ? readFile(argv[2]) : "";
    ProgramRun editor(server, argc == 3 ? readTxt.c_str() : nullptr, readTxt.size(), {}, argv[1]);
    const bool shown = editor.waitForWindow();
    printf("window: %s %dx%d\n", shown ? editor.title.c_str() : "(none)", editor.width, editor.height);
    const Exit e = editor.quit();
    printf("status: %s\n", e.exited ? std::to_string(e.status).c_str() : "(did not exit)");
    printf("--- stdout\n%s--- stderr\n%s", e.out.c_str(), e.err.c_str());
    return shown && e.exited ? 0 : 1;
}
