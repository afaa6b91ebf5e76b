// The window and the registration of the callbacks.
#include "app/shell.h"

#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "input/editing.h"
#include "render/view.h"

// The widest and highest window X can address: its coordinates are signed 16-bit numbers.
constexpr unsigned int maxWindowSide = 32767;

static bool sideFits(unsigned int side) { return side >= 1 && side <= maxWindowSide; }

// An offset of a -geometry value written back so that the parser reads the same value from the
// same edge: `offset` is what it gave, for the far edge the negation of the number after the '-'.
static void formatOffset(char *text, size_t size, int offset, bool fromFarEdge) {
    if (fromFarEdge)
        snprintf(text, size, "-%lld", -static_cast<long long>(offset));
    else
        snprintf(text, size, "+%d", offset);
}

// Holds the -geometry value that replaces one with no usable size, while the toolkit reads it.
static char startSizeGeometry[64];

// The -geometry value for the toolkit to read in place of `geometry`. The toolkit reads it with
// XParseGeometry (freeglut carries a copy under Xlib's name, and this call binds to the same
// definition as the toolkit's) and takes whatever size that finds: a size it does not find
// stays undefined, and one out of X's range goes to the server, which refuses it and ends
// the program. So a value without a width and a height that fit becomes the start-up size with
// the value's own offsets, which the toolkit then measures from the far edges with that size.
static char *geometryWithUsableSize(char *geometry) {
    int x = 0, y = 0;
    unsigned int width = 0, height = 0;  // a side the parser does not give stays 0, which does not fit
    const int given = XParseGeometry(geometry, &x, &y, &width, &height);
    if (sideFits(width) && sideFits(height))
        return geometry;
    char xText[24] = "", yText[24] = "";
    if ((given & XValue) != 0)
        formatOffset(xText, sizeof xText, x, (given & XNegative) != 0);
    if ((given & YValue) != 0)
        formatOffset(yText, sizeof yText, y, (given & YNegative) != 0);
    snprintf(startSizeGeometry, sizeof startSizeGeometry, "%dx%d%s%s", windowWidth, windowHeight, xText, yText);
    return startSizeGeometry;
}

// The command line's -geometry that counts (the last one, as the toolkit takes the last) gets
// a usable size.
static void giveGeometryAUsableSize(int argc, char **argv) {
    int last = 0;
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "-geometry") == 0)
            last = ++i;
    if (last != 0)
        argv[last] = geometryWithUsableSize(argv[last]);
}

// What a desktop ties the window to its menu entry and icon by: its class (the entry's
// StartupWMClass) and the process it belongs to. The toolkit sets neither, so they go on its
// window through its own connection, before the server has handled the map request it queued.
static void nameWindowForTheDesktop() {
    Display *display = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    if (display == nullptr || window == None)
        return;
    char name[sizeof windowClass], className[sizeof windowClass];
    memcpy(name, windowClass, sizeof windowClass);  // Xlib takes them unqualified
    memcpy(className, windowClass, sizeof windowClass);
    XClassHint hint;
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(display, window, &hint);
    // A CARDINAL of format 32 goes to Xlib as a long, whatever the long's width.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
}

void openWindow(int *argc, char **argv) {
    // Size and position before glutInit, so that a -geometry on the command line overrides them.
    glutInitWindowSize(windowWidth, windowHeight);
    glutInitWindowPosition(windowX, windowY);
    giveGeometryAUsableSize(*argc, argv);  // before glutInit reads the option and takes it out
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);  // no depth buffer: the picture is flat
    glutCreateWindow(argv[0]);
    nameWindowForTheDesktop();
}

void registerCallbacks() {
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutKeyboardFunc(keyboard);
}
