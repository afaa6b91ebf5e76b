// Camera set-up and drawing of the polygon from the vertex table.
#include "render/view.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include <cmath>

#include "model/vertex_table.h"

const float PI = 3.1415927f;

static const float modelDepth = 10.0f;  // the model plane lies this far in front of the eye

void readViewport(int *width, int *height) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    *width = viewport[2];
    *height = viewport[3];
}

void reshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (height > 0) {  // a minimised window has no height to divide by; it draws nothing
        // tan(fovy / 2) = 0.5, so at depth 10 the view is 10 units high.
        const double fovy = 2.0 * atan(0.5) * 180.0 / PI;
        gluPerspective(fovy, static_cast<double>(width) / height, 1.0, 100.0);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void display() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    drawScene();
    glFlush();
    glutSwapBuffers();
}

void drawScene() {
    int w, h;
    readViewport(&w, &h);
    if (h <= 0)
        return;
    glPushMatrix();
    glTranslatef(0, 0, -modelDepth);
    const float s = static_cast<float>(static_cast<double>(modelDepth) / h);  // 10 units high become h pixels
    glScalef(s, s, s);
    glTranslatef(-0.5f * static_cast<float>(w), -0.5f * static_cast<float>(h), 0);  // model (0, 0) at the lower-left corner

    glColor3f(0, 1, 0);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < numVertices; i++)
        glVertex2i(vertices[i].x, vertices[i].y);
    glEnd();

    // Handles after the outline, so they cover it; the grabbed one is red while it is held.
    const int a = handleHalfSize;
    glBegin(GL_QUADS);
    for (int i = 0; i < numVertices; i++) {
        const int x = vertices[i].x;
        const int y = vertices[i].y;
        if (i == selectedVertex)
            glColor3f(1, 0, 0);
        else
            glColor3f(0, 0, 1);
        // Formed exactly in integers, then passed in single precision (exact up to 2^24).
        const float left = static_cast<float>(x - a), right = static_cast<float>(x + a);
        const float bottom = static_cast<float>(y - a), top = static_cast<float>(y + a);
        glVertex3f(left, bottom, 0);
        glVertex3f(left, top, 0);
        glVertex3f(right, top, 0);
        glVertex3f(right, bottom, 0);
    }
    glEnd();

    glPopMatrix();
}
