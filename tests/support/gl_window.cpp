// One toolkit window per test process, opened before the first test and kept to the end.
#include "gl_window.h"

#include <gtest/gtest.h>  // before the X headers, whose macros clash with its names

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <dlfcn.h>
#define POLYEDIT_LSAN 1
const char *const mesaDriver = POLYEDIT_MESA_DRIVER;
#endif
#endif

#include "app/shell.h"
#include "pixels.h"
#include "render/view.h"
#include "oracle.h"

namespace {

std::chrono::steady_clock::duration windowStartup{0};
bool started = false;

class WindowEnvironment : public testing::Environment {
  public:
    void SetUp() override {
#ifdef POLYEDIT_LSAN
        // Mesa 22 keeps some of what its driver allocates until the process ends, and unloads
        // the driver before leaks are reported, which leaves them without a module name for
        // the suppressions to match. Held open here, the driver stays loaded to the end. Mesa
        // 25's swrast_dri.so is a link to a small loader whose leaks all show under libGLX_mesa,
        // so there the hold changes nothing.
        if (dlopen(mesaDriver, RTLD_NOW | RTLD_NODELETE) == nullptr)
            ADD_FAILURE() << "expected Mesa's driver " << mesaDriver << " to load, found: " << dlerror();
#endif
        const auto start = std::chrono::steady_clock::now();
        int argc = 1;
        char name[] = "polyedit-test";
        char *argv[] = {name, nullptr};
        openWindow(&argc, argv);
        registerCallbacks();
        resizeWindow(startWidth, startHeight);
        windowStartup = std::chrono::steady_clock::now() - start;
        started = true;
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

std::chrono::milliseconds toolkitWait() {
    const auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(100 * windowStartup);
    return std::max(std::chrono::milliseconds(10000), scaled);
}

void resizeWindow(int width, int height) {
    glutReshapeWindow(width, height);
    const auto deadline = started ? std::chrono::steady_clock::now() + toolkitWait()
                                  : std::chrono::steady_clock::time_point::max();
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
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Read what the X server shows in the window, not what GL keeps: that is what a user sees.
    return readWindowPixels(glXGetCurrentDisplay(), glXGetCurrentDrawable(), viewport[2], viewport[3]);
}
