// The window and the registration of the callbacks.
#include "app/shell.h"

#include <GL/glut.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "input/editing.h"
#include "render/view.h"

// Whether a -geometry spec gives both a width and a height that X accepts ("300x200+40+60"
// does; "+40+60", "x200" and "0x0" do not).
static bool specGivesSize(const char *spec) {
    if (*spec == '=')
        spec++;
    char *end = nullptr;
    if (!isdigit(static_cast<unsigned char>(*spec)))
        return false;
    const unsigned long width = strtoul(spec, &end, 10);  // saturates, never overflows
    if (*end != 'x' && *end != 'X')
        return false;
    spec = end + 1;
    if (!isdigit(static_cast<unsigned char>(*spec)))
        return false;
    const unsigned long height = strtoul(spec, &end, 10);
    return width > 0 && height > 0;
}

// Whether the command line's -geometry (the last one, as the toolkit takes the last) gives a size.
static bool geometryGivesSize(int argc, char **argv) {
    bool given = false;
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "-geometry") == 0)
            given = specGivesSize(argv[++i]);
    return given;
}

void openWindow(int *argc, char **argv) {
    // Size and position before glutInit, so that a -geometry on the command line overrides them.
    glutInitWindowSize(windowWidth, windowHeight);
    glutInitWindowPosition(windowX, windowY);
    const bool sizeGiven = geometryGivesSize(*argc, argv);  // before glutInit takes the option out
    glutInit(argc, argv);
    // The toolkit leaves a size that -geometry does not give undefined, so it is set again.
    if (!sizeGiven)
        glutInitWindowSize(windowWidth, windowHeight);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);  // no depth buffer: the picture is flat
    glutCreateWindow(argv[0]);
}

void registerCallbacks() {
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutKeyboardFunc(keyboard);
}
