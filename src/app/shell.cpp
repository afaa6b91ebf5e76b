// Callback registration and shut-down of the application shell.
#include "app/shell.h"

#include <GL/glut.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "input/editing.h"
#include "io/vertex_file.h"
#include "model/console.h"
#include "render/view.h"

void openStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
        if (fcntl(fd, F_GETFD) == -1)  // closed: the one way F_GETFD fails on a small number
            open("/dev/null", O_RDWR);  // every lower one is open by now, so it lands on fd
}

void openWindow(int *argc, char **argv) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);  // no depth buffer: the picture is flat
    glutInitWindowSize(windowWidth, windowHeight);
    glutInitWindowPosition(windowX, windowY);
    glutCreateWindow(argv[0]);
}

void registerCallbacks() {
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutKeyboardFunc(keyboard);
}

void closeInputFile() {
    if (inputFile == nullptr)
        return;
    const int status = fclose(inputFile);
    inputFile = nullptr;
    if (status != 0) {
        printMessage("Couldn't close file.  Program aborted.\n");
        exit(0);
    }
}
