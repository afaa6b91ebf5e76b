// polyedit: an interactive editor for one closed polygon.
// Set-up (load the corners, open the window, register callbacks), then the toolkit's loop.
#include <GL/glut.h>

#include "app/shell.h"
#include "io/vertex_file.h"

int main(int argc, char **argv) {
    openStandardDescriptors();  // before anything is opened, so nothing lands on 0, 1 or 2
    loadVertices();  // before any window, so its messages come first

    openWindow(&argc, argv);
    registerCallbacks();

    glutMainLoop();

    closeInputFile();  // reached only with a toolkit whose loop returns
    return 0;
}
