// The input adapters with a real window behind them, reading the viewport at each event,
// turning toolkit positions into model ones and asking for a new frame exactly when the editing
// rules say so; and the callbacks over them, registered with the toolkit, reached only through
// the X server, as the toolkit calls them. Toolkit positions count y from the top: oracle.h
// turns model rows into them.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with its names

#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <climits>
#include <functional>
#include <ostream>
#include <string>

#include "support/gl_window.h"
#include "input/editing.h"
#include "model/vertex_table.h"
#include "render/view.h"
#include "support/test_support.h"
#include "support/oracle.h"

namespace {

const Corners &triangle = defaultTriangle;
const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};
const Corners segment = {{100, 100}, {300, 100}};

// Toolkit row of model row `modelRow` in the start-up window.
int toolkitRow(int modelRow) { return toolkitY(modelRow, startHeight); }

// The adapters called as the callbacks do, no modifier held, at the window position of model (mx, my).
void toolkitLeftPress(int mx, int my) { handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, mx, toolkitRow(my), 0); }
void toolkitLeftRelease(int mx, int my) { handleButton(GLUT_LEFT_BUTTON, GLUT_UP, mx, toolkitRow(my), 0); }
void toolkitMotion(int mx, int my) { handleMotion(mx, toolkitRow(my)); }

// The keyboard's adapter reads no viewport: it needs no window.
TEST(Keys, KeysOtherThanEscapeChangeNothing) {
    setTable(triangle);
    for (int key = 0; key < 256; key++)
        if (key != escapeCharacter)
            handleKey(static_cast<unsigned char>(key));
    EXPECT_EQ(tableCorners(), triangle);
    EXPECT_EQ(selectedVertex, -1);
}

TEST(Keys, EscapeEndsTheProcessWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a plain fork keeps the driver's threads
    EXPECT_EXIT(handleKey(escapeCharacter), testing::ExitedWithCode(0), "");
}

class Editing : public testing::Test {
  protected:
    void SetUp() override {
        resizeWindow(startWidth, startHeight);
        setTable(triangle);
    }
    void TearDown() override { pumpEvents(); }  // the toolkit answers the redisplay requests
};

TEST_F(Editing, PressOnTheBaseInsertsBetweenItsCornersAndDragsIt) {
    toolkitLeftPress(250, 80);
    EXPECT_EQ(tableCorners(), (Corners{{250, 420}, {50, 80}, {250, 80}, {450, 80}}));
    EXPECT_EQ(selectedVertex, 2);
    toolkitMotion(240, 30);
    EXPECT_EQ(vertices[2].x, 240);
    EXPECT_EQ(vertices[2].y, 30);
    toolkitLeftRelease(240, 30);
    EXPECT_EQ(selectedVertex, -1);
    toolkitMotion(10, 10);
    EXPECT_EQ(vertices[2].x, 240) << "after release the corner stays";
}

TEST_F(Editing, DragFollowsTheResizedViewport) {
    const int width = 800, height = 300;
    resizeWindow(width, height);
    handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitY(420, height), 0);  // the apex, now above the window
    EXPECT_EQ(selectedVertex, 0) << "picking converts with the new height";
    handleButton(GLUT_LEFT_BUTTON, GLUT_UP, 0, 0, 0);
    setTable({{700, 250}, {100, 20}, {400, 150}});
    handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 700, toolkitY(250, height), 0);
    EXPECT_EQ(selectedVertex, 0);
    // The bounds of a drag are the new viewport's, both far borders counted in.
    struct Step { int x, y; int expectX, expectY; };
    const Step steps[] = {
        {790, 0, 790, 299},
        {width, height, width, -1},
        {width + 1, 100, width, -1},
        {300, height + 1, width, -1},
        {300, INT_MIN, width, -1},  // the ends of the toolkit's range: far outside, no overflow
        {300, INT_MAX, width, -1},
        {INT_MIN, 100, width, -1},
        {INT_MAX, 100, width, -1},
    };
    for (const Step &s : steps) {
        handleMotion(s.x, s.y);
        EXPECT_EQ(vertices[0].x, s.expectX) << "motion to " << s.x << ", " << s.y;
        EXPECT_EQ(vertices[0].y, s.expectY) << "motion to " << s.x << ", " << s.y;
    }
}

// Pointer and key events sent through the X server to the window reach the program's
// callbacks: the toolkit has them registered, and they edit the table at the model position.
class ThroughTheServer : public Editing {
  protected:
    static XEvent pointerEvent(int type, int x, int y) {
        XEvent event = {};
        event.xbutton.type = type;
        event.xbutton.display = glXGetCurrentDisplay();
        event.xbutton.window = glXGetCurrentDrawable();
        event.xbutton.root = DefaultRootWindow(event.xbutton.display);
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.same_screen = True;
        return event;
    }
    static void send(XEvent event) {
        Display *display = glXGetCurrentDisplay();
        XSendEvent(display, glXGetCurrentDrawable(), False, 0, &event);  // to the window's client: us
        XFlush(display);
    }
    static void press(unsigned button, int mx, int my, unsigned held = 0) {
        XEvent event = pointerEvent(ButtonPress, mx, toolkitRow(my));
        event.xbutton.button = button;
        event.xbutton.state = held;
        send(event);
    }
    static void release(unsigned button, int mx, int my) {
        XEvent event = pointerEvent(ButtonRelease, mx, toolkitRow(my));
        event.xbutton.button = button;
        event.xbutton.state = Button1Mask;
        send(event);
    }
    static void dragTo(int mx, int my) {
        XEvent event = pointerEvent(MotionNotify, mx, toolkitRow(my));
        event.xmotion.state = Button1Mask;
        send(event);
    }
    // Lets the toolkit handle events until the table is as expected or the wait is over.
    static bool pumpUntil(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + toolkitWait();
        while (!done() && std::chrono::steady_clock::now() < deadline)
            pumpEvents();
        return done();
    }
};

TEST_F(ThroughTheServer, APressADragAndAReleaseReachMouseAndMotion) {
    press(Button1, 250, 420);
    EXPECT_TRUE(pumpUntil([] { return selectedVertex == 0; }))
        << "a left press on the apex: expected selectedVertex 0, found " << selectedVertex;
    dragTo(260, 400);
    EXPECT_TRUE(pumpUntil([] { return tableCorners() == Corners{{260, 400}, {50, 80}, {450, 80}}; }))
        << "a drag to (260, 400): found the table " << testing::PrintToString(tableCorners());
    release(Button1, 260, 400);
    EXPECT_TRUE(pumpUntil([] { return selectedVertex == -1; }))
        << "a left release: expected selectedVertex -1, found " << selectedVertex;
    press(Button3, 50, 80);
    EXPECT_TRUE(pumpUntil([] { return numVertices == 2; }))
        << "a right press on corner 1: expected 2 corners, found " << numVertices;
}

// The callback asks the toolkit for the modifiers inside the callback, where it may; held keys
// change nothing of a press.
TEST_F(ThroughTheServer, ModifiersHeldChangeNothingOfAPress) {
    const struct { const char *held; unsigned mask; } cases[] = {
        {"Shift", ShiftMask}, {"Control", ControlMask}, {"Alt", Mod1Mask}, {"Shift+Control+Alt", ShiftMask | ControlMask | Mod1Mask}};
    for (const auto &c : cases) {
        setTable(triangle);
        press(Button1, 250, 420, c.mask);
        EXPECT_TRUE(pumpUntil([] { return selectedVertex == 0; }))
            << c.held << "+left press on the apex: expected it grabbed (selectedVertex 0), found " << selectedVertex
            << " with the table " << testing::PrintToString(tableCorners());
        release(Button1, 250, 420);
        EXPECT_TRUE(pumpUntil([] { return selectedVertex == -1; })) << c.held << ": the release";
        EXPECT_EQ(tableCorners(), triangle) << c.held << "+left press and release on the apex";
    }
}

TEST_F(ThroughTheServer, EscapeReachesKeyboardAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child opens its own window
    EXPECT_EXIT(
        {
            Display *display = glXGetCurrentDisplay();
            XEvent event = {};
            event.xkey.type = KeyPress;
            event.xkey.display = display;
            event.xkey.window = glXGetCurrentDrawable();
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
            event.xkey.same_screen = True;
            send(event);
            pumpUntil([] { return false; });  // only the key can end it
        },
        testing::ExitedWithCode(0), "")
        << "expected Escape, sent through the X server, to end the process with status 0";
}

// Every edit asks for a new frame, and so do a few events that change nothing; the rest don't.
// Seen through the toolkit: a display callback that counts, and the toolkit's own event pump.
int framesDrawn = 0;
void countingDisplay() {
    framesDrawn++;
    display();
}

struct RedisplayCase {
    const char *name;
    Corners table;
    std::function<void()> events;
    bool redisplays;
};

void PrintTo(const RedisplayCase &c, std::ostream *os) { *os << c.name; }

class Redisplay : public Editing, public testing::WithParamInterface<RedisplayCase> {};

TEST_P(Redisplay, IsRequestedExactlyAfterTheEventsThatNeedIt) {
    const RedisplayCase &c = GetParam();
    setTable(c.table);
    glutDisplayFunc(countingDisplay);
    pumpEvents();  // whatever was pending before
    framesDrawn = 0;
    c.events();
    pumpEvents();
    glutDisplayFunc(display);
    EXPECT_EQ(framesDrawn > 0, c.redisplays) << framesDrawn << " frames drawn";
}

// Grabs the apex and lets its frame be drawn, then moves the pointer: only the move is counted.
void dragApexTo(int x, int y) {
    handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitRow(420), 0);
    pumpEvents();
    framesDrawn = 0;
    handleMotion(x, y);
}

INSTANTIATE_TEST_SUITE_P(Events, Redisplay, testing::Values(
    RedisplayCase{"left press on a corner", triangle, [] { handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitRow(420), 0); }, true},
    RedisplayCase{"left press beside an edge", triangle, [] { handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 250, toolkitRow(90), 0); }, true},
    RedisplayCase{"left press where no edge qualifies", square, [] { handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 50, toolkitRow(50), 0); }, true},
    RedisplayCase{"left release", triangle, [] { handleButton(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10, 0); }, true},
    RedisplayCase{"right press on a corner", triangle, [] { handleButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 250, toolkitRow(420), 0); }, true},
    RedisplayCase{"right press on empty space", triangle, [] { handleButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 250, toolkitRow(250), 0); }, true},
    RedisplayCase{"right press with two corners", segment, [] { handleButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 100, toolkitRow(100), 0); }, false},
    RedisplayCase{"right release", triangle, [] { handleButton(GLUT_RIGHT_BUTTON, GLUT_UP, 250, toolkitRow(420), 0); }, false},
    RedisplayCase{"middle press", triangle, [] { handleButton(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 250, toolkitRow(420), 0); }, false},
    RedisplayCase{"motion with nothing grabbed", triangle, [] { handleMotion(200, 200); }, false},
    RedisplayCase{"motion with a corner grabbed", triangle, [] { dragApexTo(200, 200); }, true},
    RedisplayCase{"motion outside the window with a corner grabbed", triangle, [] { dragApexTo(600, 200); }, true},
    RedisplayCase{"a key other than Escape", triangle, [] { handleKey('a'); }, false}),
    [](const testing::TestParamInfo<RedisplayCase> &param) { return testName(param.param.name); });

}  // namespace
