// polyedit: an interactive editor for one closed polygon.
// Set-up (load the corners, open the window, register callbacks), then the toolkit's loop.
#include <GL/glut.h>
#include <signal.h>

#include "app/shell.h"
#include "console/console.h"
#include "io/vertex_file.h"

int main(int argc, char **argv) {
    // A write to a pipe whose reader has gone, or past a file-size limit, then fails as on a
    // full disk, which the console reports, instead of ending the program and the user's edits.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    openStandardDescriptors();  // before anything is opened, so nothing lands on 0, 1 or 2
    loadVertices();  // before any window, so its messages come first

    openWindow(&argc, argv);
    registerCallbacks();

    glutMainLoop();

    closeInputFile();  // reached only with a toolkit whose loop returns
    return 0;
}
