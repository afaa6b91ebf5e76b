// The input callbacks that edit the vertex table.
#include "input/editing.h"

#include <GL/glut.h>

#include <cstdlib>

#include "model/picking.h"
#include "model/vertex_table.h"
#include "render/view.h"

// Toolkit y (downwards from the top) to model y (upwards from the bottom) in a viewport of height h.
static int modelY(int y, int h) { return h - y - 1; }

static void pressLeft(int x, int y) {
    const int k = findVertex(x, y);
    if (k >= 0) {
        selectedVertex = k;
        return;
    }
    const int e = findNearestEdge(x, y) + 1;
    if (e > 0) {
        const int before = numVertices;
        insertVertex(e, x, y);
        if (numVertices > before)  // a full table refused it: grab nothing
            selectedVertex = e;
    }
}

void mouse(int button, int state, int x, int y) {
    int w, h;
    if (button == GLUT_LEFT_BUTTON) {
        if (state == GLUT_DOWN) {
            readViewport(&w, &h);
            pressLeft(x, modelY(y, h));
        } else if (state == GLUT_UP) {
            selectedVertex = -1;
        }
        glutPostRedisplay();
    } else if (button == GLUT_RIGHT_BUTTON && state == GLUT_DOWN && numVertices > 2) {
        readViewport(&w, &h);
        const int k = findVertex(x, modelY(y, h));
        if (k >= 0)
            deleteVertex(k);
        glutPostRedisplay();
    }
}

void motion(int x, int y) {
    if (selectedVertex < 0)
        return;
    int w, h;
    readViewport(&w, &h);
    // Inclusive bounds: x may reach the width and y the height, which gives model y -1.
    if (0 <= x && x <= w && 0 <= y && y <= h) {
        vertices[selectedVertex].x = x;
        vertices[selectedVertex].y = modelY(y, h);
    }
    glutPostRedisplay();
}

void keyboard(unsigned char key, int, int) {
    if (key == escapeKey)
        exit(0);
}
