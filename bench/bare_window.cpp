// The floor for start-up: a bare toolkit program that opens the same 500 x 500 window and draws
// the same kinds of primitive as polyedit's first frame (one green line loop, one blue quad)
// with nothing else: no file, no camera set-up. Its quad covers the pixels of polyedit's apex
// handle (247..252, 417..422), which is where the start-up benchmark looks for the first frame.
#include <GL/glut.h>

#include "app/shell.h"
#include "oracle.h"

namespace {

// Pixel edge to normalised device coordinates, the view being the identity (a square window).
float ndc(int pixel) { return 2.0f * static_cast<float>(pixel) / static_cast<float>(startWidth) - 1.0f; }

void display() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 1, 0);
    glBegin(GL_LINE_LOOP);
    glVertex2f(ndc(250), ndc(420));
    glVertex2f(ndc(50), ndc(80));
    glVertex2f(ndc(450), ndc(80));
    glEnd();
    glColor3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex2f(ndc(247), ndc(417));
    glVertex2f(ndc(247), ndc(423));
    glVertex2f(ndc(253), ndc(423));
    glVertex2f(ndc(253), ndc(417));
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
