// A bare toolkit program, none of polyedit's code in it: the same double-buffered 500 x 500
// window, the same camera, the default triangle's outline and handles drawn the same way, and
// exit(0) from the keyboard callback on Escape. The port check runs it under the emulator,
// where a crash at exit in it too is the platform's (the emulator's or the GL driver's), not
// polyedit's. It says "drawn" once its first frame is on the screen, so the key comes after it.
#include <GL/glu.h>
#include <GL/glut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const int corners[3][2] = {{250, 420}, {50, 80}, {450, 80}};
const int halfSide = 3;
const float depth = 10.0f;
bool told = false;

void reshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (height > 0)
        gluPerspective(2.0 * atan(0.5) * 180.0 / 3.14159265358979, static_cast<double>(width) / height, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void display() {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[3] > 0) {
        glPushMatrix();
        glTranslatef(0, 0, -depth);
        const float s = depth / static_cast<float>(viewport[3]);
        glScalef(s, s, s);
        glTranslatef(-0.5f * static_cast<float>(viewport[2]), -0.5f * static_cast<float>(viewport[3]), 0);
        glColor3f(0, 1, 0);
        glBegin(GL_LINE_LOOP);
        for (const auto &c : corners)
            glVertex2i(c[0], c[1]);
        glEnd();
        glColor3f(0, 0, 1);
        glBegin(GL_QUADS);
        for (const auto &c : corners) {
            const float left = static_cast<float>(c[0] - halfSide), right = static_cast<float>(c[0] + halfSide);
            const float bottom = static_cast<float>(c[1] - halfSide), top = static_cast<float>(c[1] + halfSide);
            glVertex3f(left, bottom, 0);
            glVertex3f(left, top, 0);
            glVertex3f(right, top, 0);
            glVertex3f(right, bottom, 0);
        }
        glEnd();
        glPopMatrix();
    }
    glFlush();
    glutSwapBuffers();
    if (!told) {
        glFinish();
        puts("drawn");
        fflush(stdout);
        told = true;
    }
}

void keyboard(unsigned char key, int, int) {
    if (key == 27)
        exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    glutInitWindowSize(500, 500);
    glutInitWindowPosition(100, 100);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow(argv[0]);
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    glutMainLoop();
    return 0;
}
