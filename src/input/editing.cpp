// The input callbacks and their adapters: the toolkit's events made plain events for the editing rules.
#include "input/editing.h"

#include <GL/glut.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "render/view.h"

// The rules take the toolkit's codes as they come.
static_assert(leftButton == GLUT_LEFT_BUTTON && middleButton == GLUT_MIDDLE_BUTTON && rightButton == GLUT_RIGHT_BUTTON,
              "the rules' button codes differ from the toolkit's");
static_assert(buttonDown == GLUT_DOWN && buttonUp == GLUT_UP, "the rules' state codes differ from the toolkit's");
static_assert(shiftHeld == GLUT_ACTIVE_SHIFT && controlHeld == GLUT_ACTIVE_CTRL && altHeld == GLUT_ACTIVE_ALT,
              "the rules' modifier bits differ from the toolkit's");

// Toolkit y (downwards from the top) to model y (upwards from the bottom) in a viewport of
// height h >= 0. Formed in 64 bits, so that no y overflows it; a y beyond any screen that
// would land past INT_MAX stays at INT_MAX, as far outside the window.
static int modelY(int y, int h) {
    const int64_t flipped = static_cast<int64_t>(h) - y - 1;
    return flipped > INT_MAX ? INT_MAX : static_cast<int>(flipped);
}

void handleButton(int button, int state, int x, int y, int modifiers) {
    int width, height;
    readViewport(&width, &height);
    if (applyButton({button, state, x, modelY(y, height), modifiers}))
        glutPostRedisplay();
}

void handleMotion(int x, int y) {
    int width, height;
    readViewport(&width, &height);
    if (applyMotion({x, modelY(y, height), width, height}))
        glutPostRedisplay();
}

void handleKey(unsigned char key) {
    if (endsProgram(key))
        exit(0);
}

// The toolkit answers glutGetModifiers only inside an input callback (elsewhere it warns on
// standard error and answers nothing held), so it is asked here and nowhere else.
void mouse(int button, int state, int x, int y) { handleButton(button, state, x, y, glutGetModifiers()); }

void motion(int x, int y) { handleMotion(x, y); }

void keyboard(unsigned char key, int, int) { handleKey(key); }
