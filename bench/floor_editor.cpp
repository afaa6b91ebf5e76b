// The floor for input-to-screen latency: the same toolkit, window and callbacks as polyedit,
// drawing the identical picture with plain GL and doing the least work an editor can.
// Corners come from "read.txt" (pairs of numbers, one per line). A left press grabs the
// corner under the pointer or else inserts the pointer as corner 1 (the benchmark presses
// beside edge 0, where polyedit inserts it too); motion moves the grabbed corner; a right
// press deletes the corner under the pointer; Escape ends it. The picture is a pixel-exact
// orthographic one: a green line loop through the corners and a handle's square (oracle.h) on
// each, red while grabbed, blue otherwise.
//
// Built twice: as floor_editor, and with FLOOR_ONE_QUAD as floor_one_quad, which draws only
// the grabbed or last-touched corner's square: the cost of one quad per event, for context.
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "app/shell.h"
#include "support/oracle.h"

namespace {

constexpr int capacity = 200;
int xs[capacity], ys[capacity];
int count = 0;
int grabbed = -1;
int lastTouched = 0;
int height = startHeight;

void readCorners() {
    FILE *in = fopen("read.txt", "r");
    if (in == nullptr)
        return;
    int x, y;
    while (count < capacity && fscanf(in, "%d %d", &x, &y) == 2) {
        xs[count] = x;
        ys[count] = y;
        count++;
    }
    fclose(in);
}

int cornerAt(int x, int y) {
    for (int i = 0; i < count; i++)
        if (xs[i] - hitReach <= x && x <= xs[i] + hitReach && ys[i] - hitReach <= y && y <= ys[i] + hitReach)
            return i;
    return -1;
}

void square(int i) {
    if (i == grabbed)
        glColor3f(1, 0, 0);
    else
        glColor3f(0, 0, 1);
    const int low = -handleBelow, high = handleSide - handleBelow;  // the square's pixel edges
    glVertex2i(xs[i] + low, ys[i] + low);
    glVertex2i(xs[i] + low, ys[i] + high);
    glVertex2i(xs[i] + high, ys[i] + high);
    glVertex2i(xs[i] + high, ys[i] + low);
}

void display() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
#ifdef FLOOR_ONE_QUAD
    glBegin(GL_QUADS);
    if (count > 0)
        square(grabbed >= 0 ? grabbed : lastTouched);
    glEnd();
#else
    glColor3f(0, 1, 0);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < count; i++)
        glVertex2i(xs[i], ys[i]);
    glEnd();
    glBegin(GL_QUADS);  // after the outline, so the squares cover it
    for (int i = 0; i < count; i++)
        square(i);
    glEnd();
#endif
    glFlush();
    glutSwapBuffers();
}

void reshape(int w, int h) {
    height = h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);  // one unit per pixel, as polyedit's view
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void mouse(int button, int state, int x, int y) {
    y = modelY(y, height);
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        grabbed = cornerAt(x, y);
        if (grabbed < 0 && count < capacity && count > 0) {
            for (int i = count; i > 1; i--) {
                xs[i] = xs[i - 1];
                ys[i] = ys[i - 1];
            }
            xs[1] = x;
            ys[1] = y;
            count++;
            grabbed = 1;
        }
        lastTouched = grabbed >= 0 ? grabbed : lastTouched;
    } else if (button == GLUT_LEFT_BUTTON && state == GLUT_UP) {
        grabbed = -1;
    } else if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN && count > 2) {
        const int k = cornerAt(x, y);
        if (k < 0)
            return;
        count--;
        for (int i = k; i < count; i++) {
            xs[i] = xs[i + 1];
            ys[i] = ys[i + 1];
        }
        lastTouched = 0;
    } else {
        return;
    }
    glutPostRedisplay();
}

void motion(int x, int y) {
    if (grabbed < 0)
        return;
    xs[grabbed] = x;
    ys[grabbed] = modelY(y, height);
    glutPostRedisplay();
}

void keyboard(unsigned char key, int, int) {
    if (key == 27)
        exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    readCorners();
    openWindow(&argc, argv);  // polyedit's own window set-up, so both open the same window
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutKeyboardFunc(keyboard);
    glutMainLoop();
    return 0;
}
