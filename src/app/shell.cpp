// Callback registration and shut-down of the application shell.
#include "app/shell.h"

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "input/editing.h"
#include "render/view.h"

FILE *inputFile = nullptr;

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
        printf("Couldn't close file.  Program aborted.\n");
        exit(0);
    }
}
