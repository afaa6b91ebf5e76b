// One toolkit window per test process, opened before the first test and kept to the end.
#include "gl_window.h"

#include <gtest/gtest.h>  // before the X headers, whose macros clash with its names

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "app/shell.h"
#include "render/view.h"

namespace {

class WindowEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        int argc = 1;
        char name[] = "polyedit-test";
        char *argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
        glutInitWindowSize(windowWidth, windowHeight);
        glutInitWindowPosition(windowX, windowY);
        glutCreateWindow(argv[0]);
        registerCallbacks();
        resizeWindow(windowWidth, windowHeight);
    }
};

const auto *const environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

void pumpEvents() {
    for (int i = 0; i < 5; i++) {
        glutMainLoopEvent();
        usleep(1000);
    }
}

void resizeWindow(int width, int height) {
    glutReshapeWindow(width, height);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int viewport[4] = {0, 0, 0, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        pumpEvents();
        glGetIntegerv(GL_VIEWPORT, viewport);  // set by our reshape once the toolkit saw the size
        if (viewport[2] == width && viewport[3] == height)
            return;
    }
    ADD_FAILURE() << "window never reached " << width << " x " << height << ", viewport is "
                  << viewport[2] << " x " << viewport[3];
}

Frame drawFrame() {
    display();
    glFinish();
    Frame f;
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    f.width = viewport[2];
    f.height = viewport[3];
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    // Read what the X server shows in the window, not what GL keeps: that is what a user sees.
    Display *dpy = glXGetCurrentDisplay();
    const Window win = glXGetCurrentDrawable();
    XSync(dpy, False);
    XImage *image = XGetImage(dpy, win, 0, 0, f.width, f.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "XGetImage failed";
        return f;
    }
    for (int y = 0; y < f.height; y++)
        for (int x = 0; x < f.width; x++) {
            const unsigned long p = XGetPixel(image, x, f.height - 1 - y);  // X counts from the top
            f.pixels[static_cast<size_t>(y) * f.width + x] = {
                static_cast<unsigned char>((p & image->red_mask) >> 16),
                static_cast<unsigned char>((p & image->green_mask) >> 8),
                static_cast<unsigned char>(p & image->blue_mask)};
        }
    XDestroyImage(image);
    return f;
}

std::string probeRect(const Frame &f, int x, int y, int w, int h, Rgb expected) {
    for (int py = y; py < y + h; py++)
        for (int px = x; px < x + w; px++) {
            if (px < 0 || py < 0 || px >= f.width || py >= f.height) {
                std::ostringstream os;
                os << "probe at (" << px << ", " << py << ") is outside the frame";
                return os.str();
            }
            const Rgb got = f.at(px, py);
            if (got != expected) {
                std::ostringstream os;
                os << "pixel (" << px << ", " << py << ") is (" << int(got.r) << ", "
                   << int(got.g) << ", " << int(got.b) << "), expected (" << int(expected.r)
                   << ", " << int(expected.g) << ", " << int(expected.b) << ")";
                return os.str();
            }
        }
    return "";
}

int countColour(const Frame &f, Rgb colour) {
    int n = 0;
    for (const Rgb &p : f.pixels)
        n += (p == colour);
    return n;
}
