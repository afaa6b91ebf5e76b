// The floor for start-up: a bare toolkit program that opens the same 500 x 500 window and draws
// the same kinds of primitive as polyedit's first frame (one green line loop, one blue quad)
// with nothing else: no file, no camera set-up. Its quad covers the pixels of polyedit's apex
// handle, the square of oracle.h around (250, 420), where the start-up benchmark looks for the
// first frame.
#include <GL/glut.h>

#include "app/shell.h"
#include "support/oracle.h"

namespace {

// polyedit's picture without a read.txt: the default triangle, its apex first.
const int triangle[3][2] = {{250, 420}, {50, 80}, {450, 80}};

// Pixel edge to normalised device coordinates, the view being the identity (a square window).
float ndc(int pixel) { return 2.0f * static_cast<float>(pixel) / static_cast<float>(startWidth) - 1.0f; }

void display() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 1, 0);
    glBegin(GL_LINE_LOOP);
    for (const auto &corner : triangle)
        glVertex2f(ndc(corner[0]), ndc(corner[1]));
    glEnd();
    const int x = triangle[0][0], y = triangle[0][1];
    const int low = -handleBelow, high = handleSide - handleBelow;  // the square's pixel edges
    glColor3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex2f(ndc(x + low), ndc(y + low));
    glVertex2f(ndc(x + low), ndc(y + high));
    glVertex2f(ndc(x + high), ndc(y + high));
    glVertex2f(ndc(x + high), ndc(y + low));
    glEnd();
    glFlush();
    glutSwapBuffers();
}

}  // namespace

int main(int argc, char **argv) {
    openWindow(&argc, argv);  // polyedit's own window set-up, so both open the same window
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}
