// Input to pixels on screen: how long after a pointer event the changed picture is on screen,
// for the built polyedit beside a floor program, each on a private Xvfb of its own (started
// once, no window manager), driven through XTEST. The harness wakes on the window's XDamage
// events and reads back the handle's square alone to decide that the expected frame is there.
// Samples of the two sides alternate one by one (A B B A ...), in rounds; each round gives
// the ratio of the two sides' medians, and the figure is the median of the rounds' ratios.
// Usage: latency_bench FLOOR_PICTURE FLOOR_ONE_QUAD [ROUNDS] [SAMPLES]
//        latency_bench --against OTHER_POLYEDIT [ROUNDS] [SAMPLES]: the 200-corner rows, with
//        another build of polyedit on side B
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "support/pixels.h"
#include "statistics.h"
#include "support/oracle.h"

namespace {

constexpr int floodMotions = 10000;

struct Point {
    int x, y;
};

// The scene a side starts from: its corners, the corner it drags, where it moves it to and
// where it inserts (beside edge 0, so the floor's fixed rule inserts at the same place).
struct Scene {
    const char *name;
    std::vector<Point> corners;
    Point dragFrom, dragTo[2], insertAt;
    bool judged;  // its drag, insert and delete have a target
};

Scene triangleScene() {
    return {"3 corners", {{250, 420}, {50, 80}, {450, 80}}, {250, 420}, {{240, 400}, {260, 400}}, {150, 260}, false};
}

// Neighbouring corners of the 200-corner scene lie this many pixels apart along one axis: the
// least step at which no two hit boxes overlap and no two drawn squares touch, so that a press
// grabs the corner it aims at and each probed square shows that corner's handle alone.
constexpr int cornerStep = std::max(2 * hitReach + 1, handleSide + 1);
constexpr int sceneHalfSide = 25 * cornerStep;  // 200 steps around the square
static_assert(sceneHalfSide + handleSide < startWidth / 2 && sceneHalfSide + handleSide < startHeight / 2,
              "handles this large leave no room for 200 corners apart in the window");

// Corners every cornerStep pixels around a square centred in the window, anticlockwise from the
// middle of its bottom side: 199 of them, so that an insertion fits and makes the table's full
// 200 (the closing edge, to the left of corner 0, is two steps long). Its four corners are
// corners of the polygon, so that no two neighbours are closer than a step.
Scene squareScene() {
    Scene s{"200 corners", {}, {}, {{startWidth / 2 - 20, startHeight / 2}, {startWidth / 2 + 20, startHeight / 2}},
            {}, true};
    const int side = 2 * sceneHalfSide, left = startWidth / 2 - sceneHalfSide, bottom = startHeight / 2 - sceneHalfSide;
    for (int k = 0; k < 199; k++) {
        const int t = (k * cornerStep + sceneHalfSide) % (4 * side);  // along the sides from the lower left
        const Point along[4] = {{t, 0}, {side, t - side}, {3 * side - t, side}, {0, 4 * side - t}};
        const Point p = along[t / side];
        s.corners.push_back({left + p.x, bottom + p.y});
    }
    s.dragFrom = s.corners[100];  // the middle of the top side
    const Point a = s.corners[0], b = s.corners[1];
    // Beside edge 0, two steps inside: nearer to it than to any other edge, and its handle as
    // clear of its neighbours' as theirs are of each other.
    s.insertAt = {(a.x + b.x) / 2, a.y + 2 * cornerStep};
    return s;
}

std::string fileOf(const Scene &s) {
    std::string text;
    for (const Point &p : s.corners)
        text += std::to_string(p.x) + "\n" + std::to_string(p.y) + "\n";
    return text;
}

// One program on its own server, its window's damage reported to us.
struct Side {
    std::string label;
    std::unique_ptr<XServer> server;
    std::unique_ptr<ProgramRun> editor;
    Damage damage = 0;
    int damageEvent = 0;
    int frames = 0;  // damage reports seen
    Display *dpy() const { return static_cast<Display *>(server->display); }
};

// Starts a side; on a failure says which step failed, and returns false.
bool startSide(Side &side, const std::string &label, const std::string &program, const Scene &scene,
               bool noRenderThreads) {
    side.label = label;
    side.server = std::make_unique<XServer>();
    if (!side.server->ok()) {
        fprintf(stderr, "%s, %s: Xvfb did not start\n", label.c_str(), scene.name);
        return false;
    }
    if (noRenderThreads)
        setenv("LP_NUM_THREADS", "0", 1);  // inherited by the program started next
    const std::string file = fileOf(scene);
    side.editor = std::make_unique<ProgramRun>(*side.server, file.c_str(), file.size(), std::vector<std::string>{}, program);
    unsetenv("LP_NUM_THREADS");
    if (!side.editor->waitForWindow()) {
        fprintf(stderr, "%s, %s: %s never showed a painted window%s%s\n", label.c_str(), scene.name, program.c_str(),
                side.editor->unexpectedEnd.empty() ? "" : ": ", side.editor->unexpectedEnd.c_str());
        return false;
    }
    int error = 0;
    if (!XDamageQueryExtension(side.dpy(), &side.damageEvent, &error)) {
        fprintf(stderr, "%s, %s: the X server has no DAMAGE extension\n", label.c_str(), scene.name);
        return false;
    }
    side.damage = XDamageCreate(side.dpy(), side.editor->window, XDamageReportNonEmpty);
    XSync(side.dpy(), False);
    return true;
}

// Whether the square of the handle at model (x, y) is all `colour` (or, with `gone`, holds no
// handle colour at all). It reads those pixels alone: a read of the whole window would take
// longer than the latency it times.
bool handleShows(Side &side, Point p, Rgb colour, bool gone = false) {
    const Frame square = side.editor->frameOf(p.x - handleBelow, p.y - handleBelow, handleSide, handleSide);
    if (square.width == 0)
        return false;
    return gone ? countColour(square, blue) + countColour(square, red) == 0 : countColour(square, colour) == handlePixels;
}

// Waits, waking on damage, until `shown` holds; seconds since `start`, or -1 at the deadline.
double waitForFrame(Side &side, Clock::time_point start, const std::function<bool()> &shown) {
    Display *dpy = side.dpy();
    const auto deadline = start + defaultWait();
    while (Clock::now() < deadline) {
        bool damaged = false;
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            damaged = damaged || e.type == side.damageEvent + XDamageNotify;
        }
        if (damaged) {
            side.frames++;
            XDamageSubtract(dpy, side.damage, None, None);
        }
        if (shown())
            return std::chrono::duration<double>(Clock::now() - start).count();
        if (!damaged) {
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, 1);
        }
    }
    return -1;
}

// The events go out without the round trip that ProgramRun::moveTo and press wait for after each,
// so that a flood is sent as fast as a pointer would, and the timed request is the event alone.
void sendMotion(Side &side, Point p) {
    const ProgramRun &ed = *side.editor;
    XTestFakeMotionEvent(side.dpy(), DefaultScreen(side.dpy()), ed.rootX + p.x, ed.rootY + toolkitY(p.y, ed.height),
                         CurrentTime);
}

void sendButton(Side &side, unsigned button, bool press) {
    XTestFakeButtonEvent(side.dpy(), button, press ? True : False, CurrentTime);
}

// CPU time of every thread of a process so far, in nanoseconds.
double cpuNs(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR *tasks = opendir(dir.c_str());
    if (tasks == nullptr)
        return 0;
    while (dirent *t = readdir(tasks)) {
        if (t->d_name[0] == '.')
            continue;
        std::ifstream stat(dir + "/" + t->d_name + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            total += ns;
    }
    closedir(tasks);
    return total;
}

// Says that the frame `what` waited for never came on a side, with a picture of what it showed.
void reportMissedFrame(Side &side, const Scene &scene, const std::string &what) {
    // Named by the process too, so that runs by different users do not collide.
    std::string png = "/tmp/latency-bench-missed-" + side.label + "-" + std::to_string(getpid()) + ".png";
    std::replace(png.begin(), png.end(), ' ', '-');
    const bool saved = writePng(side.editor->frame(), png);
    fprintf(stderr, "%s, %s, %s: the expected frame never came (what it showed: %s)\n", side.label.c_str(), scene.name,
            what.c_str(), saved ? png.c_str() : "no picture, it could not be saved");
}

// The measures: one sample each, its figures in seconds (-1 if the frame never came).
struct Measures {
    const Scene &scene;
    int sample = 0;

    // With the corner grabbed: one motion, until its handle is drawn at the new place.
    void drag(Side &side, double *seconds) {
        const Point to = scene.dragTo[sample % 2];
        const auto start = Clock::now();
        sendMotion(side, to);
        XFlush(side.dpy());
        seconds[0] = waitForFrame(side, start, [&] { return handleShows(side, to, red); });
    }

    // 10,000 motions at once, until the last one is drawn.
    void flood(Side &side, double *seconds) {
        const Point to = scene.dragTo[sample % 2], from = scene.dragTo[1 - sample % 2];
        const auto start = Clock::now();
        for (int i = 0; i < floodMotions - 1; i++)
            sendMotion(side, {from.x + (i % 7) - 3, from.y + (i % 5) - 2});
        sendMotion(side, to);
        XFlush(side.dpy());
        seconds[0] = waitForFrame(side, start, [&] { return handleShows(side, to, red); });
    }

    // A left press beside edge 0, until the new (grabbed) handle is drawn; then, after the
    // release, a right press on it, until its handle is gone. So every sample starts from the
    // same table.
    void insertAndDelete(Side &side, double *seconds) {
        const Point at = scene.insertAt;
        sendMotion(side, at);
        XSync(side.dpy(), False);
        auto start = Clock::now();
        sendButton(side, 1, true);
        XFlush(side.dpy());
        seconds[0] = waitForFrame(side, start, [&] { return handleShows(side, at, red); });
        sendButton(side, 1, false);  // let go, untimed
        XFlush(side.dpy());
        waitForFrame(side, Clock::now(), [&] { return handleShows(side, at, blue); });
        start = Clock::now();
        sendButton(side, 3, true);
        XFlush(side.dpy());
        seconds[1] = waitForFrame(side, start, [&] { return handleShows(side, at, white, true); });
        sendButton(side, 3, false);
        XFlush(side.dpy());
    }
};

// Up to two figures of one measure, for both sides.
struct Comparison {
    std::vector<double> a[2], b[2], ratios[2];  // all samples of each side; each round's ratio
    bool failed = false;
};

// Runs `measure` on both sides in A B B A order, `samples` times a round; it gives `figures`
// figures a sample.
Comparison compare(const char *what, Side &a, Side &b, Measures &m, void (Measures::*measure)(Side &, double *),
                   int figures, int rounds, int samples) {
    Comparison c;
    for (int round = 0; round < rounds && !c.failed; round++) {
        std::vector<double> ra[2], rb[2];
        for (int s = 0; s < samples; s++) {
            m.sample = s;
            for (int k = 0; k < 2; k++) {
                const bool aTurn = (k == 0) == (s % 2 == 0);
                Side &side = aTurn ? a : b;
                double seconds[2] = {0, 0};
                (m.*measure)(side, seconds);
                for (int f = 0; f < figures; f++) {
                    if (seconds[f] < 0 && !c.failed) {
                        reportMissedFrame(side, m.scene, what);
                        c.failed = true;
                    }
                    (aTurn ? ra : rb)[f].push_back(seconds[f]);
                }
            }
        }
        for (int f = 0; f < figures; f++) {
            c.a[f].insert(c.a[f].end(), ra[f].begin(), ra[f].end());
            c.b[f].insert(c.b[f].end(), rb[f].begin(), rb[f].end());
            c.ratios[f].push_back(median(ra[f]) / median(rb[f]));
        }
    }
    return c;
}

// One table row; the verdict is against `atMost` (ratio at most that), or against `band` (ratio
// within that of 1), or none when both are 0.
void printRow(const std::string &measure, const Side &a, const Side &b, const Comparison &c, int figure,
              const char *target, double atMost, double band = 0) {
    const std::vector<double> &ratios = c.ratios[figure];
    const double ratio = median(ratios);
    const double lo = *std::min_element(ratios.begin(), ratios.end());
    const double hi = *std::max_element(ratios.begin(), ratios.end());
    const bool met = band > 0 ? std::fabs(ratio - 1) <= band : ratio <= atMost;
    const char *verdict = band <= 0 && atMost <= 0 ? "" : met ? "met" : "MISSED";
    printf("| %s | %s %.2f ms, %s %.2f ms (medians) | %s | %.3f× (rounds %.3f–%.3f) %s |\n", measure.c_str(),
           a.label.c_str(), 1e3 * median(c.a[figure]), b.label.c_str(), 1e3 * median(c.b[figure]), target, ratio, lo,
           hi, verdict);
}

// Grabs the scene's drag corner on a side (left press held), untimed; says so if it fails.
bool grab(Side &side, const Scene &scene) {
    sendMotion(side, scene.dragFrom);
    sendButton(side, 1, true);
    XFlush(side.dpy());
    if (waitForFrame(side, Clock::now(), [&] { return handleShows(side, scene.dragFrom, red); }) >= 0)
        return true;
    reportMissedFrame(side, scene,
                      "grabbing the corner at (" + std::to_string(scene.dragFrom.x) + ", " +
                          std::to_string(scene.dragFrom.y) + "), its handle red");
    return false;
}

void letGo(Side &side) {
    sendButton(side, 1, false);
    XFlush(side.dpy());
    XSync(side.dpy(), False);
}

struct Options {
    std::string floorPicture, floorOneQuad;
    int rounds = 31, samples = 40;
};

// polyedit against one floor on a scene: drag, flood, insert and delete. False on a failure.
// Another build of polyedit as the floor is judged within 1.1× of it, on every row.
bool againstFloor(const Options &o, const Scene &scene, const std::string &floor, const std::string &floorName,
                  bool judged, bool otherBuild = false) {
    Side a, b;
    if (!startSide(a, "polyedit", polyeditBinary, scene, false) || !startSide(b, floorName, floor, scene, false))
        return false;
    Measures m{scene};
    const std::string against = " against the " + floorName;
    const char *target = otherBuild ? "within 1.1× the other build"
                         : judged && scene.judged ? "within 1.05× the identical-picture floor" : "(context)";
    const double limit = otherBuild ? 1.1 : judged && scene.judged ? 1.05 : 0;
    if (!grab(a, scene) || !grab(b, scene))
        return false;
    Comparison drag = compare("drag", a, b, m, &Measures::drag, 1, o.rounds, o.samples);
    printRow("drag, " + std::string(scene.name) + against, a, b, drag, 0, target, limit);
    const int framesA = a.frames, framesB = b.frames;
    Comparison flood = compare("flood", a, b, m, &Measures::flood, 1, std::max(1, o.rounds / 3), 2);
    const int floods = static_cast<int>(flood.a[0].size());
    printRow("10,000 motions, " + std::string(scene.name) + against, a, b, flood, 0, otherBuild ? target : "(context)",
             otherBuild ? limit : 0);
    printf("| frames drawn per flood of 10,000 motions, %s | polyedit %.0f, %s %.0f | merged when far below 10,000 | |\n",
           scene.name, static_cast<double>(a.frames - framesA) / floods, floorName.c_str(),
           static_cast<double>(b.frames - framesB) / floods);
    letGo(a);
    letGo(b);
    Comparison edits = compare("insert and delete", a, b, m, &Measures::insertAndDelete, 2, o.rounds, o.samples / 2);
    printRow("insert, " + std::string(scene.name) + against, a, b, edits, 0, target, limit);
    printRow("delete, " + std::string(scene.name) + against, a, b, edits, 1, target, limit);
    return !(drag.failed || flood.failed || edits.failed);
}

// polyedit against itself: the A/A check of the harness, and LP_NUM_THREADS=0 against the default.
bool againstItself(const Options &o, const Scene &scene, bool noRenderThreadsOnA) {
    Side a, b;
    const std::string labelA = noRenderThreadsOnA ? "LP_NUM_THREADS=0" : "polyedit (A)";
    if (!startSide(a, labelA, polyeditBinary, scene, noRenderThreadsOnA) ||
        !startSide(b, noRenderThreadsOnA ? "default" : "polyedit (B)", polyeditBinary, scene, false))
        return false;
    Measures m{scene};
    if (!grab(a, scene) || !grab(b, scene))
        return false;
    const double cpuA = cpuNs(a.editor->pid), cpuB = cpuNs(b.editor->pid);
    Comparison drag = compare("drag", a, b, m, &Measures::drag, 1, o.rounds, o.samples);
    const double motions = static_cast<double>(drag.a[0].size());
    if (noRenderThreadsOnA) {
        printRow("drag, " + std::string(scene.name) + ", LP_NUM_THREADS=0 against the default", a, b, drag, 0,
                 "(see Software rendering in docs/reports/benchmarks.md)", 0);
        printf("| CPU per drag motion, %s | LP_NUM_THREADS=0 %.0f µs, default %.0f µs | | %.3f× |\n", scene.name,
               (cpuNs(a.editor->pid) - cpuA) / motions / 1e3, (cpuNs(b.editor->pid) - cpuB) / motions / 1e3,
               (cpuNs(a.editor->pid) - cpuA) / (cpuNs(b.editor->pid) - cpuB));
    } else {
        printRow("A/A check: drag, " + std::string(scene.name) + ", polyedit on both sides", a, b, drag, 0,
                 "within 3% of 1 (no side bias)", 0, 0.03);
    }
    return !drag.failed;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "--against") == 0) {  // the 200-corner rows against another build
        Options o;
        char *resolved = realpath(argv[2], nullptr);
        if (resolved == nullptr) {
            fprintf(stderr, "no program %s\n", argv[2]);
            return 2;
        }
        const std::string other = resolved;
        free(resolved);
        if (argc > 3)
            o.rounds = std::max(1, atoi(argv[3]));
        if (argc > 4)
            o.samples = std::max(2, atoi(argv[4]));
        const bool ok = againstFloor(o, squareScene(), other, "other build", false, true);
        return ok && xErrorsReported() == 0 ? 0 : 1;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s FLOOR_PICTURE FLOOR_ONE_QUAD [ROUNDS] [SAMPLES]\n"
                        "       %s --against OTHER_POLYEDIT [ROUNDS] [SAMPLES]\n", argv[0], argv[0]);
        return 2;
    }
    Options o;
    for (int i = 1; i <= 2; i++) {
        char *resolved = realpath(argv[i], nullptr);  // the programs start in scratch folders
        if (resolved == nullptr) {
            fprintf(stderr, "no program %s\n", argv[i]);
            return 2;
        }
        (i == 1 ? o.floorPicture : o.floorOneQuad) = resolved;
        free(resolved);
    }
    if (argc > 3)
        o.rounds = std::max(1, atoi(argv[3]));
    if (argc > 4)
        o.samples = std::max(2, atoi(argv[4]));
    bool ok = true;
    for (const Scene &scene : {triangleScene(), squareScene()}) {
        ok = againstFloor(o, scene, o.floorPicture, "identical-picture floor", true) && ok;
        ok = againstFloor(o, scene, o.floorOneQuad, "one-quad floor", false) && ok;
    }
    ok = againstItself(o, squareScene(), false) && ok;
    ok = againstItself(o, squareScene(), true) && ok;
    return ok && xErrorsReported() == 0 ? 0 : 1;
}
