#include "harness.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pixels.h"
#include "support/oracle.h"

#ifndef POLYEDIT_BINARY
#error "POLYEDIT_BINARY must name the built program"
#endif

const char *const polyeditBinary = POLYEDIT_BINARY;

namespace {

Display *dpyOf(const XServer &s) { return static_cast<Display *>(s.display); }

// Painted by the program: no pixel is left black, where the black root would show through.
bool painted(const Frame &f) { return countColour(f, Rgb{0, 0, 0}) == 0; }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<XServer *> liveServers;  // the connections whose errors are recorded for judging
std::vector<ProgramRun *> liveRuns;   // the programs whose windows' damage is counted
// Counts for the whole process, across servers, and is read through xErrorsReported().
int errorsReported = 0;

void printXError(const std::string &description) { fprintf(stderr, "%s\n", description.c_str()); }

void reportOne(const std::string &description) {
    errorsReported++;
    reportXError(description);
}

// Xlib's default handler ends the whole process on the first protocol error; this one keeps
// the error for the server it came from, to be judged where the harness next talks to it. It
// must send no request itself: Xlib calls it while it reads the server's answers.
int recordXError(Display *dpy, XErrorEvent *e) {
    // Both lookups below read Xlib's local tables, so neither sends a request. The database is
    // keyed by the major number as text; with no entry for 140, say, the default "request 140" is
    // used.
    char error[160] = "", request[160] = "";
    XGetErrorText(dpy, e->error_code, error, sizeof error);
    const std::string major = std::to_string(e->request_code);
    XGetErrorDatabaseText(dpy, "XRequest", major.c_str(), ("request " + major).c_str(), request, sizeof request);
    std::ostringstream os;
    // minor_code is an unsigned char, so without the cast it would print as a character. std::hex
    // stays in force on the stream, which is why the resource id is the last number written.
    os << "expected no X error, but the server answered " << request << " (major " << major << ", minor "
       << static_cast<int>(e->minor_code) << ") on resource 0x" << std::hex << e->resourceid << " with " << error;
    for (XServer *s : liveServers)
        if (s->display == dpy) {
            if (s->windowsMayVanish && e->error_code == BadWindow)
                return 0;  // a window of another client went while we scanned the screen
            // Serials grow with each request sent. If the scope opened when the next serial was
            // 120, an error for 118 belongs to nobody's window and one for 120 or later is put
            // down to the program.
            ProgramRun *about = e->serial >= s->requestsAboutFrom ? s->requestsAbout : nullptr;
            s->pendingErrors.push_back({about, os.str() + ", on " + s->name});
            return 0;
        }
    // Reached when the connection is not in liveServers, as while XOpenDisplay is still running:
    // there is no server to keep the error for, so it is reported at once.
    reportOne(os.str());
    return 0;
}

// For its lifetime, marks the requests sent as the harness's own about `editor`'s window (by
// their serial numbers, so that an earlier request's error is not taken for theirs). Those
// that get a reply have their errors in by the end; a one-way request must be synced inside.
struct AboutWindowOf {
    XServer &server;
    AboutWindowOf(XServer &s, ProgramRun *editor) : server(s) {
        server.requestsAbout = editor;
        server.requestsAboutFrom = NextRequest(dpyOf(server));
    }
    // Resets to null, not to the value found on entry, so these scopes must not be nested on one
    // server: the inner one's end would also end the outer one's marking.
    ~AboutWindowOf() { server.requestsAbout = nullptr; }
};

// The top-level windows on the screen (without a window manager: the programs' own).
std::vector<Window> topLevelWindows(Display *dpy) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> windows;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        windows.assign(children, children + n);
    // Xlib allocates the list and leaves it to the caller to free. With no children it stays null.
    if (children != nullptr)
        XFree(children);
    return windows;
}

// How a process ended: "exited with status N" or "was killed by signal S (name)".
std::string describeEnd(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus))
        return "was killed by signal " + std::to_string(WTERMSIG(waitStatus)) + " (" +
               strsignal(WTERMSIG(waitStatus)) + ")";
    return "ended with wait status " + std::to_string(waitStatus);
}

// Ends a child we started, then reaps it.
void stopChild(pid_t pid) {
    // kill() gives 0 and -1 special meanings, its own process group and every process it may
    // signal, so they must not get through. A pid is -1 after a failed fork and after ended() has
    // reaped the child.
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

// A plain writable pointer, so other code can take over the reports; reportOne counts an error
// before calling it, whatever it points to.
void (*reportXError)(const std::string &description) = printXError;

namespace {
Clock::duration slowestServerStart{0};
Clock::duration slowestFrame{0};  // from asking for a frame to its damage report
}  // namespace

std::chrono::milliseconds defaultWait() {
    // Stretches the waits on a slow machine: a server start of 50 ms gives 5000 and so the floor
    // of 10000 ms, while one of 300 ms gives 30000 ms.
    const auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(100 * slowestServerStart);
    return std::max(std::chrono::milliseconds(10000), scaled);
}

std::chrono::milliseconds frameWait() {
    const auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(50 * slowestFrame);
    return std::max(std::chrono::milliseconds(1000), scaled);
}

Clock::time_point deadlineAfter(std::chrono::milliseconds wait) {
    const Clock::time_point now = Clock::now();
    // Adding such a wait to now would overflow the clock's range. The result max() stands for no
    // deadline, since Clock::now() does not reach it.
    if (wait >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now))
        return Clock::time_point::max();
    return now + wait;
}

XServer::XServer() {
    const Clock::time_point start = Clock::now();
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // However the test process ends, its server goes too; by SIGTERM, on which it removes
        // its socket and lock file as it ends (a SIGKILL leaves them in /tmp).
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            _exit(127);  // the test process has already ended
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The programs render on their side and put the image; the server's own GL driver only
        // lists the visuals, and softpipe starts in half the time of the default one.
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        // -noreset: without it the server resets when its last client leaves. -br: a black root,
        // so a window the program has not painted yet shows black.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", POLYEDIT_XVFB_SCREEN,
               "-nolisten", "tcp", "-noreset", "-nocursor", "-br", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return;
    name = ":" + number;
    XSetErrorHandler(recordXError);
    display = XOpenDisplay(name.c_str());
    if (display == nullptr)
        return;
    liveServers.push_back(this);
    slowestServerStart = std::max(slowestServerStart, Clock::now() - start);
    Display *dpy = dpyOf(*this);
    int damageError = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError))
        damageEvent = -1;
    // Windows mapped and gone wake the waits for them.
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
}

void XServer::takeEvents() {
    if (display == nullptr)
        return;
    Display *dpy = dpyOf(*this);
    while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (damageEvent < 0 || e.type != damageEvent + XDamageNotify)
            continue;
        const Damage damage = reinterpret_cast<const XDamageNotifyEvent &>(e).damage;
        for (ProgramRun *run : liveRuns)
            if (&run->server == this && run->damage == damage)
                run->frames++;
    }
}

void XServer::awaitEvent(Clock::time_point deadline) {
    Display *dpy = dpyOf(*this);
    if (XPending(dpy) > 0)
        return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50))));
}

XServer::~XServer() {
    if (display != nullptr) {
        reportXErrors();
        liveServers.erase(std::find(liveServers.begin(), liveServers.end(), this));
        XCloseDisplay(dpyOf(*this));
    }
    if (pid > 0) {  // SIGTERM, and a wait for it to have removed its socket and lock file
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

void XServer::reportXErrors() {
    if (display == nullptr)
        return;
    XSync(dpyOf(*this), False);
    std::vector<XErrorRecord> errors;
    errors.swap(pendingErrors);
    for (const XErrorRecord &e : errors)
        if (e.about == nullptr || !e.about->windowGoneWithItsProgram())
            reportOne(e.description);
}

bool XServer::waitForNoWindows(std::chrono::milliseconds wait) {
    const auto deadline = deadlineAfter(wait);
    while (!topLevelWindows(dpyOf(*this)).empty()) {
        if (Clock::now() >= deadline)
            return false;
        awaitEvent(deadline);
        takeEvents();
    }
    return true;
}

int xErrorsReported() { return errorsReported; }

namespace {

std::string makeScratchDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/polyedit-e2e-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
}

// Starts `args` in `dir` on `display`, its output going to files there.
pid_t launch(const std::string &dir, const std::string &display, std::vector<std::string> args,
             Streams streams) {
    // The parent returns at once and learns of a failed start only through the exit status: 126
    // when the directory could not be entered, 127 when the program could not be executed.
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // Writes to /dev/full fail as on a full disk. stdout.txt has been created all the same and
        // stays empty.
        dup2(streams == Streams::stdoutFull ? open("/dev/full", O_WRONLY) : out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 16; fd++)  // the program gets only its three standard descriptors
            close(fd);
        // Comes after the redirections, so the two output files exist even for a program started
        // with no standard descriptors.
        if (streams == Streams::closed)
            for (int fd = 0; fd <= 2; fd++)
                close(fd);
        // The pointers lead into the strings of args, which must stay unchanged until execvp; the
        // list ends with a null pointer, as exec requires.
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

}  // namespace

// A null readTxt creates no file. A size of 0 means a C string measured with strlen, so text
// holding null bytes needs its size given.
ProgramRun::ProgramRun(XServer &s, const char *readTxt, size_t readTxtSize, std::vector<std::string> wrapper,
               const std::string &program)
    : ProgramRun(s,
             [=](const std::string &folder) {
                 if (readTxt == nullptr)
                     return;
                 std::ofstream f(folder + "/read.txt", std::ios::binary);
                 f.write(readTxt, static_cast<std::streamsize>(readTxtSize ? readTxtSize : strlen(readTxt)));
             },
             std::move(wrapper), program) {}

ProgramRun::ProgramRun(XServer &s, const std::function<void(const std::string &dir)> &makeReadTxt,
               std::vector<std::string> wrapper, const std::string &program, Streams streams)
    : server(s), dir(makeScratchDir()), binary(program) {
    if (dir.empty())
        return;
    makeReadTxt(dir);
    std::vector<std::string> args = std::move(wrapper);
    args.push_back(binary);
    pid = launch(dir, server.name, args, streams);
    liveRuns.push_back(this);
}

ProgramRun::~ProgramRun() {
    server.reportXErrors();  // judged while the program still runs, as the test left it
    liveRuns.erase(std::find(liveRuns.begin(), liveRuns.end(), this));
    stopChild(pid);
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

bool ProgramRun::findWindow() {
    Display *dpy = dpyOf(server);
    window = 0;
    server.windowsMayVanish = true;
    for (const Window w : topLevelWindows(dpy)) {
        char *name = nullptr;
        if (XFetchName(dpy, w, &name) && name != nullptr) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) {
                window = w;
                title = name;
                width = a.width;
                height = a.height;
            }
            XFree(name);
        }
        if (window != 0)
            break;
    }
    XSync(dpy, False);
    server.windowsMayVanish = false;
    if (window == 0)
        return false;
    AboutWindowOf about(server, this);
    Window child;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child);
    if (window != damagedWindow && server.damageEvent >= 0) {
        // Each rendering into the window reported on its own, so that none is merged into one
        // the harness has already counted. The server frees it with the window.
        damage = XDamageCreate(dpy, window, XDamageReportRawRectangles);
        damagedWindow = window;
        XSync(dpy, False);
    }
    return true;
}

bool ProgramRun::windowGoneWithItsProgram() {
    if (ended())
        return true;
    Display *dpy = dpyOf(server);
    server.windowsMayVanish = true;
    XWindowAttributes a;
    const bool there = window != 0 && XGetWindowAttributes(dpy, window, &a) != 0;
    XSync(dpy, False);
    server.windowsMayVanish = false;
    // Its window goes a moment before the process is seen to end.
    return !there && endsWithin(defaultWait());
}

bool ProgramRun::waitForWindow(std::chrono::milliseconds wait) {
    const auto deadline = deadlineAfter(wait);
    while (!findWindow()) {
        server.reportXErrors();
        if (endedUnexpectedly() || Clock::now() >= deadline)
            return false;
        server.awaitEvent(deadline);
        server.takeEvents();
    }
    server.reportXErrors();
    // Shown once the program has drawn its first frame.
    if (deadline == Clock::time_point::max())
        return waitFor(painted, noDeadline);
    return waitFor(painted, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

Frame ProgramRun::frame() {
    AboutWindowOf about(server, this);
    return readWindowPixels(server.display, window, width, height);
}

Frame ProgramRun::frameOf(int x, int y, int w, int h) {
    AboutWindowOf about(server, this);
    return readWindowRect(server.display, window, height, x, y, w, h);
}

bool ProgramRun::doubleBuffered() {
    Display *dpy = dpyOf(server);
    AboutWindowOf about(server, this);
    XWindowAttributes a;
    if (window == 0 || !XGetWindowAttributes(dpy, window, &a))
        return false;
    // The mask limits the search to the visual id, so the other fields of wanted need no value.
    XVisualInfo wanted;
    wanted.visualid = XVisualIDFromVisual(a.visual);
    int n = 0;
    XVisualInfo *info = XGetVisualInfo(dpy, VisualIDMask, &wanted, &n);
    int value = 0;
    // glXGetConfig returns 0 on success. An unknown visual gives false, just as a single-buffered
    // one does.
    const bool known = info != nullptr && n > 0 && glXGetConfig(dpy, info, GLX_DOUBLEBUFFER, &value) == 0;
    if (info != nullptr)
        XFree(info);
    return known && value != 0;
}

bool ProgramRun::nextFrame(Clock::time_point deadline) {
    Display *dpy = dpyOf(server);
    const Clock::time_point asked = Clock::now();
    XSync(dpy, False);
    server.takeEvents();
    // What the server renders from here on may be the frame asked for: the program can answer
    // the Expose before the server has answered the round trip that follows it.
    const unsigned long before = frames;
    {
        // The toolkit draws on an Expose, and this one comes after every event sent before it.
        XEvent e{};
        e.xexpose.type = Expose;
        e.xexpose.window = window;
        e.xexpose.width = width;
        e.xexpose.height = height;
        AboutWindowOf about(server, this);
        XSendEvent(dpy, window, False, ExposureMask, &e);
        XSync(dpy, False);
    }
    server.reportXErrors();
    server.takeEvents();
    while (frames == before) {
        if (endedUnexpectedly() || Clock::now() >= deadline)
            return false;
        server.awaitEvent(deadline);
        server.takeEvents();
    }
    slowestFrame = std::max(slowestFrame, Clock::now() - asked);
    return true;
}

bool ProgramRun::waitFor(const std::function<bool(const Frame &)> &accept, std::chrono::milliseconds wait) {
    const auto deadline = deadlineAfter(wait);
    last = frame();
    server.reportXErrors();
    if (last.width > 0 && accept(last))
        return true;
    // The first frame that comes may still be one of earlier events, drawn before the program
    // read the Expose and rendered by the server after it: the toolkit draws once for all the
    // events it has read, so such frames are one, rarely two, and the third asked for is drawn
    // after everything sent.
    for (int asked = 0; asked < 3; asked++) {
        if (endedUnexpectedly() || !nextFrame(deadline))
            return false;
        last = frame();
        server.reportXErrors();
        if (last.width > 0 && accept(last))
            return true;
    }
    return false;
}

std::string ProgramRun::showsExactly(const std::vector<Point> &corners, Rgb colour, std::chrono::milliseconds wait) {
    if (waitFor([&](const Frame &f) { return probeHandles(f, corners, colour).empty(); }, wait))
        return "";
    if (last.width == 0)
        return "no frame could be read" + (unexpectedEnd.empty() ? std::string() : ": " + unexpectedEnd);
    return probeHandles(last, corners, colour);
}

bool ProgramRun::ended() {
    // A child can be reaped once only, so the status is kept. Setting pid to -1 stops the
    // destructor from signalling a number the system may have given to another process. A program
    // that was not started counts as not ended.
    if (!reaped && pid > 0 && waitpid(pid, &waitStatus, WNOHANG) == pid) {
        reaped = true;
        pid = -1;
    }
    return reaped;
}

bool ProgramRun::endsWithin(std::chrono::milliseconds grace) {
    const auto deadline = deadlineAfter(grace);
    while (!ended() && Clock::now() < deadline)
        pause(5);
    return reaped;
}

bool ProgramRun::endedUnexpectedly() {
    if (!ended())
        return false;
    // The message is built and printed the first time only, though polling calls this repeatedly.
    // Any end counts here, even exit status 0.
    if (unexpectedEnd.empty()) {
        unexpectedEnd = "the program " + describeEnd(waitStatus) + ", and printed \"" +
                        readFile(dir + "/stdout.txt") + "\" on standard output and \"" +
                        readFile(dir + "/stderr.txt") + "\" on standard error";
        fprintf(stderr, "%s\n", unexpectedEnd.c_str());
    }
    return true;
}

std::string ProgramRun::waitForHandle(int x, int y, Rgb colour) {
    if (waitFor([=](const Frame &f) { return probeHandle(f, x, y, colour).empty(); }))
        return "";
    if (last.width == 0)
        return "no frame could be read" + (unexpectedEnd.empty() ? std::string() : ": " + unexpectedEnd);
    return probeHandle(last, x, y, colour);
}

void ProgramRun::moveTo(int x, int y) {
    Display *dpy = dpyOf(server);
    // toolkitY converts y using the window's height, then the window's origin makes it a screen
    // position, so origin and height must be up to date. XTest input goes to the screen and names
    // no window, hence no AboutWindowOf.
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX + x, rootY + toolkitY(y, height), CurrentTime);
    server.reportXErrors();
}

// Acts wherever the pointer is, so moveTo comes first; the button stays down until release, which
// allows a drag in between.
void ProgramRun::press(int button) {
    Display *dpy = dpyOf(server);
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, CurrentTime);
    server.reportXErrors();
}

void ProgramRun::release(int button) {
    Display *dpy = dpyOf(server);
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
    server.reportXErrors();
}

void ProgramRun::click(int button, int x, int y) {
    moveTo(x, y);
    press(button);
    release(button);
}

void ProgramRun::key(const char *keysymName) {
    Display *dpy = dpyOf(server);
    // Without a window manager the keyboard focus follows the pointer: a key sent while the
    // pointer is elsewhere never reaches the program.
    Window root, child;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    {
        AboutWindowOf about(server, this);
        XQueryPointer(dpy, window, &root, &child, &px, &py, &wx, &wy, &buttons);
    }
    // The position is relative to the window: at 300 by 200, x from 0 to 299 and y from 0 to 199
    // are inside. A pointer already inside is left where the test put it.
    if (wx < 0 || wy < 0 || wx >= width || wy >= height)
        moveTo(width / 2, height / 2);
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    server.reportXErrors();
}

bool ProgramRun::resize(int w, int h) {
    {
        AboutWindowOf about(server, this);
        XResizeWindow(dpyOf(server), window, static_cast<unsigned>(w), static_cast<unsigned>(h));
        // A resize gets no reply, so without this its error could arrive after the scope had
        // stopped marking requests as the program's.
        XSync(dpyOf(server), False);
    }
    server.reportXErrors();
    // The size asked for, not one read back; frame, moveTo and key use it from here on.
    width = w;
    height = h;
    return waitFor(painted);
}

Exit ProgramRun::quit(std::chrono::milliseconds wait) {
    key("Escape");
    return waitExit(wait);
}

Exit ProgramRun::waitExit(std::chrono::milliseconds wait) {
    Exit e;
    const auto deadline = deadlineAfter(wait);
    // Running out of time does not stop the program: the result then holds the output written so
    // far, and a later call can wait again.
    while (!ended() && Clock::now() < deadline)
        pause(5);
    if (reaped) {
        e.exited = WIFEXITED(waitStatus);
        // A program killed by a signal has no exit status and gets -1.
        e.status = e.exited ? WEXITSTATUS(waitStatus) : -1;
    }
    e.out = readFile(dir + "/stdout.txt");
    e.err = withoutInstrumentationLines(readFile(dir + "/stderr.txt"));
    return e;
}

// A file that cannot be opened gives empty text, the same as an empty file.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

#ifdef POLYEDIT_COVERAGE
bool isInstrumentationVariable(const std::string &name) { return name.rfind("GCOV_", 0) == 0; }

std::string withoutInstrumentationLines(const std::string &standardError) {
    std::istringstream lines(standardError);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("profiling:", 0) != 0 && line.rfind("libgcov profiling error:", 0) != 0)
            kept += line + "\n";
    // getline drops the line feeds and the loop adds one to each line kept, so "a\nb" has become
    // "a\nb\n" and loses the last one again.
    if (!standardError.empty() && standardError.back() != '\n' && !kept.empty())
        kept.pop_back();  // as it was: without the line feed it did not have
    return kept;
}
#else
bool isInstrumentationVariable(const std::string &) { return false; }
std::string withoutInstrumentationLines(const std::string &standardError) { return standardError; }
#endif

bool writePng(const Frame &f, const std::string &path) {
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back here, so a failure in the calls below also ends in
    // this branch, which frees the structures and closes the file; what was written of it stays on
    // disk.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The frame's rows run from the bottom, so a height of 3 is written as rows 2, 1, 0. Each call
    // takes width times three bytes, which must lie next to each other.
    for (int y = f.height - 1; y >= 0; y--)  // PNG rows run from the top
        png_write_row(png, reinterpret_cast<png_const_bytep>(&f.pixels[f.index(0, y)]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only on closing, so a full disk can show up here first.
    return fclose(out) == 0;
}
