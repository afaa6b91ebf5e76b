// What the manual page and the README promise about the program's surroundings, tried as a
// user would: the toolkit's -display and -geometry, no environment variable of its own, every
// message on its stream while the window is up, standard streams that work when it was started
// without them, and a folder left as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
// After GoogleTest, whose templates use names that Xlib defines as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "harness_gtest.h"
#include "support/oracle.h"
#include "support/pixels.h"

namespace {

constexpr int left = 1, right = 3;  // X pointer buttons

std::string cornersFile(const std::vector<Point> &corners) {
    std::string s;
    for (const Point &p : corners)
        s += std::to_string(p.x) + "\n" + std::to_string(p.y) + "\n";
    return s;
}

const std::vector<Point> defaultTriangle = {{250, 420}, {50, 80}, {450, 80}};

// `count` corners on a zigzag along the bottom, where no press at mid-height reaches a handle.
std::vector<Point> zigzag(int count) {
    std::vector<Point> corners;
    for (int i = 0; i < count; i++)
        corners.push_back({50 + 2 * i, 20 + (i % 2) * 3});
    return corners;
}

// A wrapper that starts the program, given last by the harness, with `arguments` after it.
std::vector<std::string> withArguments(const std::string &arguments) {
    return {"/bin/sh", "-c", "exec \"$0\" " + arguments};
}

// The mapped top-level windows of a server, by title.
std::vector<std::string> mappedWindows(const XServer &server) {
    Display *dpy = static_cast<Display *>(server.display);
    std::vector<std::string> titles;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; i++) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
                continue;
            char *name = nullptr;
            titles.push_back(XFetchName(dpy, children[i], &name) && name != nullptr ? name : "(untitled)");
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
    }
    return titles;
}

std::function<void(const std::string &)> readTxt(const std::string &content) {
    return [content](const std::string &dir) { std::ofstream(dir + "/read.txt", std::ios::binary) << content; };
}

void noFile(const std::string &) {}

class Promises : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << "Xvfb did not start"; }
    void TearDown() override {
        if (editor) {
            EXPECT_EQ(editor->unexpectedEnd, "") << "the program ended before the test let it";
        }
    }

    ProgramRun &start(const std::function<void(const std::string &)> &makeFolder, std::vector<std::string> wrapper = {},
                  const std::string &program = polyeditBinary, Streams streams = Streams::files,
                  std::chrono::milliseconds wait = defaultWait()) {
        editor.reset(new ProgramRun(server, makeFolder, std::move(wrapper), program, streams));
        EXPECT_TRUE(editor->waitForWindow(wait)) << "no window appeared";
        return *editor;
    }

    // Whether every given handle is drawn, and only those; else what the frame shows.
    testing::AssertionResult showsExactly(const std::vector<Point> &corners, Rgb colour = blue) {
        return shown(editor->showsExactly(corners, colour));
    }

    // Ends the editor with Escape and checks that it exits 0 having printed exactly `out` and `err`.
    void quitExpecting(const std::string &out, const std::string &err = "") {
        const Exit e = editor->quit();
        EXPECT_TRUE(e.exited) << "still running, or killed";
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.out, out) << "on standard output";
        EXPECT_EQ(e.err, err) << "on standard error";
    }

    XServer server;
    std::unique_ptr<ProgramRun> editor;
};

// -geometry WxH+X+Y, and its partial and negative forms, as X programs take it. The corners
// are drawn at their pixels of the window's real size, and a drag flips y by that height.
struct GeometryCase {
    const char *name;
    const char *value;  // what follows -geometry
    int width, height, x, y;  // where the window must be
};

void PrintTo(const GeometryCase &c, std::ostream *os) { *os << c.name; }

class Geometry : public Promises, public testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, TheWindowHasThatSizeAndPlaceAndDrawsAtItsPixels) {
    const GeometryCase &c = GetParam();
    const int w = c.width, h = c.height;
    const std::vector<Point> corners = {{10, 10}, {w - 10, h / 2}, {w / 2, h - 10}};
    ProgramRun &ed = start(readTxt(cornersFile(corners)), withArguments(std::string("-geometry ") + c.value));
    EXPECT_EQ(ed.width, w) << "width";
    EXPECT_EQ(ed.height, h) << "height";
    EXPECT_EQ(ed.rootX, c.x) << "left edge on the screen";
    EXPECT_EQ(ed.rootY, c.y) << "top edge on the screen";
    EXPECT_EQ(ed.title, ed.binary) << "the option is not part of the title";
    EXPECT_TRUE(showsExactly(corners));
    EXPECT_TRUE(greenNear(ed.last, (10 + w - 10) / 2, (10 + h / 2) / 2)) << "the outline between the first two";
    ed.moveTo(11, 9);  // on the first corner's handle
    ed.press(left);
    // Along the bottom, where no other handle comes near even in the smallest window.
    ed.moveTo(w / 2, 10);
    EXPECT_TRUE(shown(ed.waitForHandle(w / 2, 10, red))) << "dragged to the pointer at this height";
    ed.release(left);
    EXPECT_TRUE(showsExactly({{w / 2, 10}, corners[1], corners[2]}));
    quitExpecting("");
}

INSTANTIATE_TEST_SUITE_P(Specs, Geometry, testing::Values(
    GeometryCase{"size_and_position", "300x200+40+60", 300, 200, 40, 60},
    GeometryCase{"at_the_screens_origin", "301x199+0+0", 301, 199, 0, 0},
    GeometryCase{"the_whole_screen", POLYEDIT_XVFB_SIZE "+0+0", POLYEDIT_XVFB_WIDTH, POLYEDIT_XVFB_HEIGHT, 0, 0},
    GeometryCase{"from_the_right_and_bottom_edges", "=120x90-0-0", 120, 90, POLYEDIT_XVFB_WIDTH - 120,
                 POLYEDIT_XVFB_HEIGHT - 90},
    GeometryCase{"size_only_keeps_the_position", "640x480", 640, 480, startX, startY},
    GeometryCase{"position_only_keeps_the_size", "+7+9", startWidth, startHeight, 7, 9},
    GeometryCase{"small_and_odd", "41x37+5+3", 41, 37, 5, 3},
    GeometryCase{"an_upper_case_x", "300X200+40+60", 300, 200, 40, 60},
    GeometryCase{"a_size_with_leading_zeros", "090x070+5+3", 90, 70, 5, 3},
    GeometryCase{"a_zero_size_keeps_the_size", "0x0+5+3", startWidth, startHeight, 5, 3},
    GeometryCase{"the_last_of_two_counts", "300x200+1+1 -geometry 120x90+5+3", 120, 90, 5, 3},
    GeometryCase{"the_last_of_two_counts_without_a_size", "300x200+1+1 -geometry +5+3", startWidth, startHeight, 5, 3}),
    [](const testing::TestParamInfo<GeometryCase> &param) { return std::string(param.param.name); });

// Every form of -geometry as the toolkit's parser reads it: the window takes the size exactly
// when the parser finds a width and a height of 1 to 32767 (an X coordinate's range); any other
// form keeps the start-up size, and offsets from the far edges count with the size it gets.
// None ends the program. The window can reach past the screen, where its pixels cannot be
// read: it is found by its attributes, and drawing is checked only where it is all on screen.
struct GeometryFormCase {
    const char *name;
    const char *arguments;  // shell words after the program's name
    int width, height, x, y;  // where the window must be
};

void PrintTo(const GeometryFormCase &c, std::ostream *os) { *os << c.name; }

class GeometryForm : public Promises, public testing::WithParamInterface<GeometryFormCase> {};

constexpr int screenWidth = POLYEDIT_XVFB_WIDTH, screenHeight = POLYEDIT_XVFB_HEIGHT;  // the test servers' screen

TEST_P(GeometryForm, TakesTheSizeTheParserGivesOrKeepsItsOwnAndRuns) {
    const GeometryFormCase &c = GetParam();
    editor.reset(new ProgramRun(server, noFile, withArguments(c.arguments)));
    ProgramRun &ed = *editor;
    for (const auto deadline = Clock::now() + defaultWait(); !ed.findWindow() && Clock::now() < deadline;) {
        if (ed.ended()) {
            const Exit e = ed.waitExit(std::chrono::milliseconds(0));
            FAIL() << "expected a window, found the program ended (status " << e.status << "), printing \"" << e.out
                   << "\" and \"" << e.err << "\"";
        }
        server.awaitEvent(deadline);  // woken by the window's map
        server.takeEvents();
    }
    ASSERT_NE(ed.window, 0u) << "no window appeared";
    EXPECT_EQ(ed.width, c.width) << "width";
    EXPECT_EQ(ed.height, c.height) << "height";
    EXPECT_EQ(ed.rootX, c.x) << "left edge on the screen";
    EXPECT_EQ(ed.rootY, c.y) << "top edge on the screen";
    EXPECT_EQ(ed.title, ed.binary) << "the option is not part of the title";
    if (c.x >= 0 && c.y >= 0 && c.x + c.width <= screenWidth && c.y + c.height <= screenHeight) {
        EXPECT_TRUE(ed.waitForWindow()) << "the window is not painted all over";
    }
    quitExpecting(noFileMessage);  // the program ran on: an X error would end it with status 1
}

INSTANTIATE_TEST_SUITE_P(Forms, GeometryForm, testing::Values(
    // Forms the parser reads in full.
    GeometryFormCase{"a_sign_before_the_height", "-geometry 300x+200", 300, 200, startX, startY},
    GeometryFormCase{"a_one_pixel_high_size", "-geometry 300x1", 300, 1, startX, startY},
    GeometryFormCase{"a_one_pixel_wide_size", "-geometry 1x300", 1, 300, startX, startY},
    GeometryFormCase{"one_pixel", "-geometry 1x1", 1, 1, startX, startY},
    GeometryFormCase{"the_widest", "-geometry 32767x1", 32767, 1, startX, startY},
    GeometryFormCase{"the_highest", "-geometry 1x32767", 1, 32767, startX, startY},
    GeometryFormCase{"a_leading_equals_sign", "-geometry =300x200", 300, 200, startX, startY},
    GeometryFormCase{"upper_case_x", "-geometry 300X200", 300, 200, startX, startY},
    GeometryFormCase{"leading_zeros", "-geometry 0300x0200", 300, 200, startX, startY},
    GeometryFormCase{"a_width_that_wraps_round_to_300", "-geometry 4294967596x200", 300, 200, startX, startY},
    GeometryFormCase{"a_left_edge_only", "-geometry 300x200+1", 300, 200, 1, startY},
    GeometryFormCase{"from_the_far_edges", "-geometry 300x200-0-0", 300, 200, screenWidth - 300, screenHeight - 200},
    // Forms it reads without a usable size: the start-up size, at the offsets given.
    GeometryFormCase{"a_zero_height", "-geometry 300x0", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_zero_width", "-geometry 0x300", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_zero_size", "-geometry 0x0", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_width_only", "-geometry 640", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_height_only", "-geometry x200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"one_too_wide", "-geometry 32768x1", startWidth, startHeight, startX, startY},
    GeometryFormCase{"one_too_high", "-geometry 1x32768", startWidth, startHeight, startX, startY},
    GeometryFormCase{"wider_than_the_protocol_carries", "-geometry 65536x1", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_huge_width", "-geometry 99999999999x200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_negative_height", "-geometry 300x-200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_zero_height_from_the_far_edges", "-geometry =120x0-0-0", startWidth, startHeight,
                     screenWidth - startWidth, screenHeight - startHeight},
    GeometryFormCase{"a_width_only_from_the_far_edges", "-geometry 640-0-0", startWidth, startHeight,
                     screenWidth - startWidth, screenHeight - startHeight},
    GeometryFormCase{"no_size_from_the_far_edges", "-geometry -0-0", startWidth, startHeight,
                     screenWidth - startWidth, screenHeight - startHeight},
    GeometryFormCase{"negated_offsets_from_the_far_edges", "-geometry --5--5", startWidth, startHeight,
                     screenWidth - startWidth + 5, screenHeight - startHeight + 5},
    GeometryFormCase{"a_zero_width_with_offsets", "-geometry 0x200+5+3", startWidth, startHeight, 5, 3},
    GeometryFormCase{"a_zero_width_with_a_left_edge_only", "-geometry 0x200+7", startWidth, startHeight, 7, startY},
    // Offsets below 0 from the near edges, so partly off the screen, kept through a size the
    // parser does not give, and beside the far edge's.
    GeometryFormCase{"no_size_with_offsets_below_zero", "-geometry +-5+-3", startWidth, startHeight, -5, -3},
    GeometryFormCase{"a_zero_size_with_offsets_below_zero", "-geometry 0x0+-40+-7", startWidth, startHeight, -40, -7},
    GeometryFormCase{"a_zero_size_below_zero_and_from_the_far_edge", "-geometry 0x0+-5-0", startWidth, startHeight, -5,
                     screenHeight - startHeight},
    // Forms it rejects: the start-up size and place.
    GeometryFormCase{"letters_after_the_size", "-geometry 300x200junk", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_letter_after_the_height", "-geometry 200x1a", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_letter_after_a_zero_height", "-geometry 200x0a", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_letter_after_the_width", "-geometry 1ax200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_sign_without_an_offset", "-geometry 300x200+", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_sign_before_the_width", "-geometry +300x200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"no_height_after_the_x", "-geometry 300x", startWidth, startHeight, startX, startY},
    GeometryFormCase{"upper_case_x_first", "-geometry X200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"a_trailing_space", "-geometry '300x200 '", startWidth, startHeight, startX, startY},
    GeometryFormCase{"two_equals_signs", "-geometry ==300x200", startWidth, startHeight, startX, startY},
    GeometryFormCase{"empty", "-geometry ''", startWidth, startHeight, startX, startY},
    // The last of several counts, whatever the others give.
    GeometryFormCase{"a_zero_size_after_a_good_one", "-geometry 120x90+5+3 -geometry 300x0", startWidth, startHeight,
                     startX, startY},
    GeometryFormCase{"a_good_size_after_a_rejected_one", "-geometry 200x1a -geometry 120x90", 120, 90, startX, startY}),
    [](const testing::TestParamInfo<GeometryFormCase> &param) { return std::string(param.param.name); });

// -display puts the window on the named server, whatever DISPLAY says or whether it is set.
struct DisplayCase {
    const char *name;
    bool displayElsewhere;  // DISPLAY names another server; otherwise it is unset
};

void PrintTo(const DisplayCase &c, std::ostream *os) { *os << c.name; }

class DisplayOption : public Promises, public testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayOption, OpensTheWindowOnTheNamedServerOnly) {
    XServer other;
    ASSERT_TRUE(other.ok()) << "the second Xvfb did not start";
    std::vector<std::string> wrapper = {"env"};
    if (GetParam().displayElsewhere)
        wrapper.push_back("DISPLAY=" + other.name);
    else
        wrapper.insert(wrapper.end(), {"-u", "DISPLAY"});
    for (const std::string &part : withArguments("-display " + server.name))
        wrapper.push_back(part);
    ProgramRun &ed = start(noFile, wrapper);
    EXPECT_EQ(ed.width, startWidth);
    EXPECT_EQ(ed.height, startHeight);
    EXPECT_TRUE(showsExactly(defaultTriangle));
    ed.click(right, 50, 80);  // it answers the pointer of that server
    EXPECT_TRUE(showsExactly({{250, 420}, {450, 80}}));
    const std::vector<std::string> elsewhere = mappedWindows(other);
    EXPECT_TRUE(elsewhere.empty()) << "a window on the other server, first titled " << elsewhere.front();
    quitExpecting(noFileMessage);
}

INSTANTIATE_TEST_SUITE_P(Environments, DisplayOption, testing::Values(
    DisplayCase{"while_DISPLAY_names_another_server", true},
    DisplayCase{"without_DISPLAY", false}),
    [](const testing::TestParamInfo<DisplayCase> &param) { return std::string(param.param.name); });

// The window is titled with the name the program was started by, also a name of the user's own.
// A toolkit option given without its value is the toolkit's error, after the program's own
// message: the process exits with a status, it is not ended by a signal.
TEST_F(Promises, AToolkitOptionWithoutItsValueIsTheToolkitsErrorNotACrash) {
    for (const std::string option : {"-geometry", "-display"}) {
        char pattern[] = "/tmp/polyedit-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        // exec: the shell's status is the program's own, a signal included.
        const std::string command = "cd '" + dir + "' && exec env DISPLAY='" + server.name + "' '" + polyeditBinary +
                                    "' " + option + " >both.txt 2>&1";
        const int status = std::system(command.c_str());
        const std::string out = readFile(dir + "/both.txt");
        std::filesystem::remove_all(dir);
        ASSERT_TRUE(WIFEXITED(status)) << option << " last: expected an exit with the toolkit's error, found the "
                                       << "process ended by a signal; it printed: " << out;
        EXPECT_NE(WEXITSTATUS(status), 0) << option << " last";
        const std::string message = noFileMessage;
        EXPECT_EQ(out.substr(0, message.size()), message) << option << " last: all it printed: " << out;
        EXPECT_NE(out.find(option, message.size()), std::string::npos)
            << option << " last: expected the toolkit's error to name the option, found: " << out;
    }
}

TEST_F(Promises, TheTitleIsTheNameItWasStartedBy) {
    ProgramRun &ed = start([](const std::string &dir) {
        std::filesystem::create_symlink(polyeditBinary, dir + "/my polygon");
    }, {"/bin/sh", "-c", "exec './my polygon'"});
    EXPECT_EQ(ed.title, "./my polygon");
    quitExpecting(noFileMessage);
}

// A desktop ties the window to its menu entry by its WM_CLASS, which must be the entry's
// StartupWMClass, and to the process by _NET_WM_PID: both as the X server has them.
TEST_F(Promises, TheWindowCarriesTheEntrysClassAndTheProgramsPid) {
    std::ifstream entry(POLYEDIT_SOURCE_DIR "/data/org.example.polyedit.desktop");
    std::string line, startupClass;
    while (std::getline(entry, line))
        if (line.rfind("StartupWMClass=", 0) == 0)
            startupClass = line.substr(std::string("StartupWMClass=").size());
    ASSERT_NE(startupClass, "") << "expected a StartupWMClass in data/org.example.polyedit.desktop";
    ProgramRun &ed = start([](const std::string &) {});
    Display *dpy = static_cast<Display *>(server.display);
    XClassHint hint = {};
    ASSERT_NE(XGetClassHint(dpy, ed.window, &hint), 0) << "expected the window to have a WM_CLASS, found none";
    const std::string name = hint.res_name ? hint.res_name : "", className = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(className, startupClass) << "the WM_CLASS class against the entry's StartupWMClass";
    EXPECT_EQ(name, startupClass) << "the WM_CLASS name against the entry's StartupWMClass";
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int got = XGetWindowProperty(dpy, ed.window, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False,
                                       XA_CARDINAL, &type, &format, &items, &after, &data);
    ASSERT_EQ(got, Success);
    ASSERT_TRUE(type == XA_CARDINAL && format == 32 && items == 1 && data != nullptr)
        << "expected _NET_WM_PID as one CARDINAL of format 32, found type " << type << ", format " << format << ", "
        << items << " items";
    const long pid = *reinterpret_cast<const long *>(data);  // Xlib hands format 32 out as longs
    XFree(data);
    EXPECT_EQ(pid, static_cast<long>(ed.pid)) << "_NET_WM_PID against the program's own pid";
    quitExpecting(noFileMessage);
}

// One session, the same every time: what it printed, how it ended and every picture it showed.
struct Session {
    std::string out, err;
    int status = -1;
    std::string title;
    int width = 0, height = 0, x = 0, y = 0;
    std::vector<Frame> frames;
};

bool sameFrame(const Frame &a, const Frame &b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class Environment : public Promises {
  protected:
    // In a folder with no read.txt but files that a variable could name, insert a corner, drag
    // it, delete another, under `wrapper`.
    Session run(const std::vector<std::string> &wrapper) {
        Session s;
        ProgramRun &ed = start([](const std::string &dir) {
            std::ofstream(dir + "/polygon.txt") << cornersFile({{100, 100}, {400, 400}, {400, 100}});
            std::ofstream(dir + "/read2.txt") << cornersFile({{10, 10}, {20, 20}, {30, 10}});
        }, wrapper);
        s.title = ed.title;
        s.width = ed.width, s.height = ed.height, s.x = ed.rootX, s.y = ed.rootY;
        EXPECT_TRUE(showsExactly(defaultTriangle));
        s.frames.push_back(ed.last);
        ed.moveTo(250, 90);
        ed.press(left);
        ed.moveTo(240, 30);
        ed.release(left);
        ed.click(right, 450, 80);
        EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {240, 30}}));
        s.frames.push_back(ed.last);
        EXPECT_TRUE(ed.resize(333, 444));
        EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {240, 30}}));
        s.frames.push_back(ed.last);
        const Exit e = ed.quit();
        s.out = e.out, s.err = e.err, s.status = e.exited ? e.status : -1;
        return s;
    }

    void expectSame(const Session &a, const Session &b, const std::string &what) {
        EXPECT_EQ(b.out, a.out) << what << ": standard output";
        EXPECT_EQ(b.err, a.err) << what << ": standard error";
        EXPECT_EQ(b.status, a.status) << what << ": exit status";
        EXPECT_EQ(b.title, a.title) << what << ": title";
        EXPECT_EQ(b.width, a.width) << what << ": width";
        EXPECT_EQ(b.height, a.height) << what << ": height";
        EXPECT_EQ(b.x, a.x) << what << ": left edge";
        EXPECT_EQ(b.y, a.y) << what << ": top edge";
        ASSERT_EQ(b.frames.size(), a.frames.size()) << what;
        for (size_t i = 0; i < a.frames.size(); i++)
            EXPECT_TRUE(sameFrame(a.frames[i], b.frames[i])) << what << ": picture " << i << " differs";
    }
};

// The program reads no variable of its own: under an environment of nothing but DISPLAY, and
// under every variable an editor like it might be thought to read, it behaves the same. Mesa
// keeps its shader cache in a folder of the test's own in every run: in the home it would find
// otherwise (/nonexistent among the variables) it would make one as root, and as any other user
// print that it cannot.
TEST_F(Environment, NoVariableChangesWhatItShowsOrPrints) {
    const char *const tmp = getenv("TMPDIR");
    std::string cacheDir = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/polyedit-shaders-XXXXXX";
    ASSERT_NE(mkdtemp(&cacheDir[0]), nullptr) << "cannot make a folder for Mesa's cache";
    const std::string cache = "MESA_SHADER_CACHE_DIR=" + cacheDir;
    const Session bare = run({"env", "-i", "DISPLAY=" + server.name, cache});
    EXPECT_EQ(bare.out, noFileMessage);
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.width, startWidth);
    const std::vector<std::string> plausible = {
        "POLYEDIT_DEBUG=2", "POLYEDIT_DEBUG_LEVEL=2", "POLYEDIT_TRACE=1", "POLYEDIT_VERBOSE=1",
        "POLYEDIT_FILE=polygon.txt", "POLYEDIT_INPUT=polygon.txt", "POLYEDIT_READ_TXT=read2.txt",
        "POLYEDIT_WIDTH=300", "POLYEDIT_HEIGHT=200", "POLYEDIT_GEOMETRY=300x200+0+0",
        "POLYEDIT_MAX_VERTICES=3", "POLYEDIT_HANDLE_SIZE=10", "POLYEDIT_COLOR=red", "POLYEDIT_QUIET=1",
        "DEBUG=1", "DEBUG_LEVEL=2", "VERBOSE=1", "TRACE=1", "QUIET=1", "NO_COLOR=1",
        "LC_ALL=C.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=de_DE.UTF-8", "TZ=Pacific/Kiritimati",
        "HOME=/nonexistent", "PWD=/", "TMPDIR=/nonexistent", "COLUMNS=20", "LINES=5",
        "GLUT_FPS=0", "XENVIRONMENT=/nonexistent", "WIDTH=300", "HEIGHT=200", "FILE=polygon.txt"};
    std::vector<std::string> wrapper = {"env", "-i", "DISPLAY=" + server.name, cache};
    wrapper.insert(wrapper.end(), plausible.begin(), plausible.end());
    expectSame(bare, run(wrapper), "with the plausible variables");
    expectSame(bare, run({"env", cache}), "in the test's own environment");
    std::error_code failed;
    std::filesystem::remove_all(cacheDir, failed);
    EXPECT_FALSE(failed) << "cannot remove " << cacheDir << ": " << failed.message();
}

// Nor has it options of its own: words on its command line that the toolkit does not take, a
// file's name among them, change nothing.
TEST_F(Environment, NoArgumentOfItsOwnChangesWhatItShowsOrPrints) {
    const Session bare = run({});
    expectSame(bare, run(withArguments("--help -h -v polygon.txt read2.txt -debug 2 --")), "with arguments");
}

// What a user sees with ltrace: no call to getenv comes from the program's own code; the
// toolkit's and the libraries' calls are theirs, and so are the coverage instrumentation's.
TEST_F(Environment, TheProgramItselfAsksForNoVariable) {
    if (std::system("command -v ltrace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ltrace is not installed (Debian package ltrace)";
    ProgramRun &ed = start(noFile, {"ltrace", "-o", "ltrace.txt", "-e", "getenv+secure_getenv+__secure_getenv"},
                       polyeditBinary, Streams::files, noDeadline);  // under ltrace, as slow as it makes it
    EXPECT_TRUE(showsExactly(defaultTriangle));
    const Exit e = ed.quit(noDeadline);
    EXPECT_EQ(e.status, 0);
    const std::string program = std::filesystem::path(polyeditBinary).filename().string();
    std::istringstream trace(readFile(ed.dir + "/ltrace.txt"));
    std::string line, own;
    bool sawDisplay = false;
    for (; std::getline(trace, line);) {
        const std::string::size_type name = line.find("getenv(\"");
        const std::string asked = name == std::string::npos ? "" : line.substr(name + 8, line.find('"', name + 8) - name - 8);
        if (line.rfind(program + "->", 0) == 0 && !isInstrumentationVariable(asked))
            own += line + "\n";
        sawDisplay = sawDisplay || line.find("getenv(\"DISPLAY\")") != std::string::npos;
    }
    EXPECT_TRUE(sawDisplay) << "ltrace saw no library ask for DISPLAY, so it traced nothing";
    EXPECT_EQ(own, "") << "calls from " << program << " itself";
}

// Every message the real program can be brought to print: on its stream, and in the log (a
// file or a pipe) while the window is still up, not only once the program has ended.
struct MessageCase {
    const char *name;
    std::function<void(const std::string &dir)> makeFolder;
    std::vector<std::string> wrapper;
    const char *program;
    Streams streams;
    std::function<void(ProgramRun &)> provoke;  // what brings the message about, once the window is up
    const char *log;                         // the file in the folder that must hold it
    std::string expectedLog;                 // all of that file, while the window is up
    std::string expectedOut, expectedErr;    // all of standard output and error, once it has ended
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

class Messages : public Promises, public testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, AreOnTheirStreamWhileTheWindowIsUp) {
    const MessageCase &c = GetParam();
    ProgramRun &ed = start(c.makeFolder, c.wrapper, c.program, c.streams, 3 * defaultWait());
    ASSERT_EQ(ed.unexpectedEnd, "");
    c.provoke(ed);
    const std::string log = ed.dir + "/" + c.log;
    std::string held;
    for (auto deadline = Clock::now() + defaultWait(); Clock::now() < deadline && held != c.expectedLog;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held = readFile(log);
    }
    EXPECT_EQ(held, c.expectedLog) << "in " << c.log << " while the window is up";
    EXPECT_FALSE(ed.ended()) << "the program ended before its log was read";
    EXPECT_TRUE(ed.resize(510, 500)) << "it still answers after the message";
    quitExpecting(c.expectedOut, c.expectedErr);
}

void nothing(ProgramRun &) {}

// A press at mid-height of the zigzag: beside its closing edge, so it would insert a corner.
void pressBesideAnEdge(ProgramRun &ed) {
    ed.click(left, 250, 300);
}

void pressTwice(ProgramRun &ed) {
    pressBesideAnEdge(ed);
    ed.click(left, 260, 310);
}

// With standard output on a pipe to cat, which writes to `piped.txt`: the pipe holds only what
// the program has written out.
std::vector<std::string> stdoutThroughAPipe() { return {"/bin/sh", "-c", "\"$0\" | cat > piped.txt"}; }

// 128 Mi line feeds: a tracing build, which reads them all, asks for 1.5 GiB of numbers, more
// than the 1 GiB its address space may hold; software rendering on one thread fits in that.
const int outOfMemoryLines = 128 << 20;
std::vector<std::string> underAnAddressLimit() {
    return {"env", "LP_NUM_THREADS=0", "/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\""};
}
void manyLineFeeds(const std::string &dir) {
    std::ofstream(dir + "/read.txt", std::ios::binary) << std::string(static_cast<size_t>(outOfMemoryLines), '\n');
}
const std::string outOfMemoryOutput =
    "The size of the file is " + std::to_string(outOfMemoryLines) + "\n" + outOfMemoryMessage;

INSTANTIATE_TEST_SUITE_P(Table, Messages, testing::Values(
    MessageCase{"no_file_to_a_log_file", noFile, {}, polyeditBinary, Streams::files, nothing,
                "stdout.txt", noFileMessage, noFileMessage, ""},
    MessageCase{"no_file_through_a_pipe", noFile, stdoutThroughAPipe(), polyeditBinary, Streams::files,
                nothing, "piped.txt", noFileMessage, "", ""},
    MessageCase{"full_table_to_a_log_file", readTxt(cornersFile(zigzag(200))), {}, polyeditBinary,
                Streams::files, pressBesideAnEdge, "stdout.txt", fullTableMessage, fullTableMessage, ""},
    MessageCase{"full_table_through_a_pipe", readTxt(cornersFile(zigzag(200))), stdoutThroughAPipe(),
                polyeditBinary, Streams::files, pressTwice, "piped.txt",
                std::string(fullTableMessage) + fullTableMessage, "", ""},
    MessageCase{"unwritable_output_at_start_up", noFile, {}, polyeditBinary, Streams::stdoutFull, nothing,
                "stderr.txt", unwritableOutputMessage, "", unwritableOutputMessage},
    MessageCase{"unwritable_output_while_editing_said_once", readTxt(cornersFile(zigzag(200))), {},
                polyeditBinary, Streams::stdoutFull, pressTwice, "stderr.txt", unwritableOutputMessage, "",
                unwritableOutputMessage},
    MessageCase{"out_of_memory_in_a_tracing_build", manyLineFeeds, underAnAddressLimit(), POLYEDIT_TRACE1_BINARY,
                Streams::files, nothing, "stdout.txt", outOfMemoryOutput, outOfMemoryOutput, ""}),
    [](const testing::TestParamInfo<MessageCase> &param) { return std::string(param.param.name); });

// The 200th corner goes in silently; only the 201st is refused, and then said.
TEST_F(Promises, TheTableTakesItsLastCornerSilentlyAndRefusesTheNext) {
    ProgramRun &ed = start(readTxt(cornersFile(zigzag(199))));
    ed.moveTo(250, 300);
    ed.press(left);
    EXPECT_TRUE(shown(ed.waitForHandle(250, 300, red))) << "the 200th corner, inserted and grabbed";
    ed.moveTo(250, 320);
    EXPECT_TRUE(shown(ed.waitForHandle(250, 320, red)));
    ed.release(left);
    EXPECT_TRUE(shown(ed.waitForHandle(250, 320, blue)));
    EXPECT_EQ(readFile(ed.dir + "/stdout.txt"), "");
    ed.click(left, 100, 300);  // beside an edge, but the table is full
    EXPECT_TRUE(ed.resize(500, 501));  // a barrier: the click has been handled
    EXPECT_EQ(countColour(ed.last, red), 0) << "nothing grabbed";
    EXPECT_EQ(readFile(ed.dir + "/stdout.txt"), fullTableMessage);
    quitExpecting(fullTableMessage);
}

// Started with 0, 1 and 2 closed, it has /dev/null there, readable on 0 and writable on 1 and
// 2, as a later message or a library's read needs them.
TEST_F(Promises, StandardDescriptorsItOpensCanBeReadAndWritten) {
    ProgramRun &ed = start(noFile, {}, polyeditBinary, Streams::closed);
    EXPECT_TRUE(showsExactly(defaultTriangle));
    for (int fd = 0; fd <= 2; fd++) {
        const std::string proc = "/proc/" + std::to_string(ed.pid) + "/fd";
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(proc + "/" + std::to_string(fd), error).string(), "/dev/null")
            << "descriptor " << fd;
        std::istringstream info(readFile(proc + "info/" + std::to_string(fd)));
        std::string key;
        int flags = -1;
        while (info >> key)
            if (key == "flags:") {
                info >> std::oct >> flags;
                break;
            }
        ASSERT_GE(flags, 0) << "no flags for descriptor " << fd;
        const int access = flags & O_ACCMODE;
        if (fd == 0) {
            EXPECT_TRUE(access == O_RDONLY || access == O_RDWR) << "descriptor 0 cannot be read: flags " << std::oct << flags;
        } else {
            EXPECT_TRUE(access == O_WRONLY || access == O_RDWR) << "descriptor " << fd << " cannot be written: flags "
                                                              << std::oct << flags;
        }
    }
    const Exit e = ed.quit();
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 0);
}

// Started with standard input closed where there is no /dev/null to put there (an empty /dev,
// in a mount namespace of its own), read.txt is opened on descriptor 0, which is a descriptor
// like any other: the polygon is loaded as anywhere else.
TEST_F(Promises, WithoutDevNullAndWithStandardInputClosedTheFileOnDescriptorZeroIsLoaded) {
    // Root makes the namespace directly; an ordinary user in a user namespace of its own. The
    // propagation is left as it is (a chroot's root is no mount point, which making everything
    // private needs) and /dev alone is made private, so that emptying it stays in there.
    const std::vector<std::string> unshare = getuid() == 0
        ? std::vector<std::string>{"unshare", "-m", "--propagation", "unchanged"}
        : std::vector<std::string>{"unshare", "-r", "-m", "--propagation", "unchanged"};
    const std::string emptyDev = "mount --make-rprivate /dev && mount -t tmpfs empty /dev";
    std::string probe;
    for (const std::string &word : unshare)
        probe += word + " ";
    char said[] = "/tmp/polyedit-unshare-XXXXXX";
    const int saidFd = mkstemp(said);
    ASSERT_GE(saidFd, 0);
    close(saidFd);
    const int probed = std::system((probe + "/bin/sh -c '" + emptyDev + "' >" + said + " 2>&1").c_str());
    std::string why = readFile(said);
    if (!why.empty() && why.back() == '\n')
        why.pop_back();
    unlink(said);
    if (probed != 0)
        GTEST_SKIP() << "no mount namespace of its own for this user (" << probe << "said: " << why
                     << "), so /dev cannot be emptied";
    std::vector<std::string> wrapper = unshare;
    // The harness puts /dev/null on 0: the shell closes it as it starts the program. Mesa's
    // shader cache is off: in a user namespace the program is root there, whose home it cannot
    // write, and Mesa would say so on standard error.
    for (const std::string &word : std::vector<std::string>{"env", "MESA_SHADER_CACHE_DISABLE=true", "/bin/sh", "-c",
                                                          emptyDev + " && exec \"$0\" 0<&-"})
        wrapper.push_back(word);
    const std::vector<Point> square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};
    ProgramRun &ed = start(readTxt(cornersFile(square)), wrapper);
    EXPECT_TRUE(showsExactly(square));
    // The stream the load keeps open: on 0, or the run did not meet the case it is for. Compared
    // as files, since a path read from another mount namespace is not the test's own.
    const std::string descriptor = "/proc/" + std::to_string(ed.pid) + "/fd/0";
    struct stat onZero, file;
    ASSERT_EQ(stat((ed.dir + "/read.txt").c_str(), &file), 0);
    ASSERT_EQ(stat(descriptor.c_str(), &onZero), 0) << "descriptor 0 is closed";
    EXPECT_TRUE(onZero.st_dev == file.st_dev && onZero.st_ino == file.st_ino) << "descriptor 0 is not read.txt";
    quitExpecting("");
}

// Nothing is saved, and read.txt is read once: the folder is left exactly as it was, and a
// read.txt changed while the window is up changes nothing on screen.
TEST_F(Promises, TheFolderIsLeftAsItWasAndReadTxtIsReadOnce) {
    const std::string square = cornersFile({{100, 100}, {100, 400}, {400, 400}, {400, 100}});
    ProgramRun &ed = start(readTxt(square));
    EXPECT_TRUE(showsExactly({{100, 100}, {100, 400}, {400, 400}, {400, 100}}));
    ed.moveTo(100, 400);
    ed.press(left);
    ed.moveTo(150, 350);
    ed.release(left);
    ed.click(right, 400, 100);
    ed.click(left, 260, 240);  // beside the closing edge, now the diagonal
    EXPECT_TRUE(showsExactly({{100, 100}, {150, 350}, {400, 400}, {260, 240}}));
    std::ofstream(ed.dir + "/read.txt") << cornersFile({{10, 10}, {20, 20}, {30, 10}});
    EXPECT_TRUE(ed.resize(500, 502));
    EXPECT_TRUE(showsExactly({{100, 100}, {150, 350}, {400, 400}, {260, 240}})) << "the file is read at start-up only";
    std::ofstream(ed.dir + "/read.txt") << square;
    quitExpecting("");
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(ed.dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"read.txt", "stdout.txt", "stderr.txt"})) << "files in the folder";
    EXPECT_EQ(readFile(ed.dir + "/read.txt"), square) << "read.txt after the session";
}

// The samples the README points to open silently, each showing exactly the corners it lists.
TEST_F(Promises, EverySampleOpensSilentlyWithItsCorners) {
    int samples = 0;
    for (const auto &entry : std::filesystem::directory_iterator(POLYEDIT_SOURCE_DIR "/examples")) {
        const std::string content = readFile(entry.path().string());
        std::istringstream lines(content);
        std::vector<int> numbers;
        for (std::string line; std::getline(lines, line);)
            numbers.push_back(std::stoi(line));
        std::vector<Point> corners;
        for (size_t i = 0; i + 1 < numbers.size(); i += 2)
            corners.push_back({numbers[i], numbers[i + 1]});
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_GE(corners.size(), 3u);
        start(readTxt(content));
        EXPECT_TRUE(showsExactly(corners));
        quitExpecting("");
        samples++;
    }
    EXPECT_GT(samples, 0) << "no sample in examples/";
}

}  // namespace
