// End-to-end harness: a private Xvfb, the built polyedit started in a scratch folder, real
// pointer and key events through XTEST, and the window's pixels read back from the server.
// The program is a black box: nothing here reaches inside it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support/pixels.h"

using Clock = std::chrono::steady_clock;
// How long a wait for a process lasts before it fails (a server or a program starting, a
// program ending): 10 s, or 100 times the slowest start-up of an X server in this process if
// that is longer, so that a machine slowed by load waits longer in step.
std::chrono::milliseconds defaultWait();
// How long a wait for a frame lasts when the program draws none at all (it hangs): 1 s, or 50
// times the slowest frame measured in this process if that is longer. A frame that does come
// is judged at once; no passing or failing check waits this out.
std::chrono::milliseconds frameWait();
// A wait with no bound of its own, for what runs far slower than anything measured here
// (valgrind): it gives way to the test's timeout in CTest.
constexpr std::chrono::milliseconds noDeadline = std::chrono::milliseconds::max();
// The moment `wait` from now, as late as the clock goes for noDeadline.
Clock::time_point deadlineAfter(std::chrono::milliseconds wait);

struct ProgramRun;

// An X protocol error the server sent on our connection, kept until the harness judges it.
struct XErrorRecord {
    ProgramRun *about;  // the program whose window the harness's failed request was about, if any
    std::string description;
};

// A virtual X server of our own, on a free display number, torn down with the object.
//
// Xlib's default handler would end the whole process on the first protocol error; the harness
// records each one instead and reports it (reportXError) where it next talks to this server,
// and when the server is torn down. One kind is expected and dropped: an error in a request
// of the harness about a program's window once that program has ended, a read-back racing
// its exit.
struct XServer {
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    bool ok() const { return display != nullptr; }
    // Waits for the server's answers to all we sent, then reports the errors among them.
    void reportXErrors();
    // Waits until no top-level window is left (the last program's has gone); false if one stays.
    bool waitForNoWindows(std::chrono::milliseconds wait = defaultWait());
    std::string name;         // ":N"
    void *display = nullptr;  // our own client connection (Display*)
    pid_t pid = -1;
    std::vector<XErrorRecord> pendingErrors;
    ProgramRun *requestsAbout = nullptr;  // set while the harness asks about a program's window,
    unsigned long requestsAboutFrom = 0;  // from this request's serial number on
    bool windowsMayVanish = false;  // set while it scans other clients' windows, which may go at any time
    int damageEvent = -1;  // the DAMAGE extension's first event code
    // Takes the events the server has sent so far (damage reports, windows mapped and gone).
    void takeEvents();
    // Waits until the server sends something or `deadline` comes, at most a twentieth of a
    // second, so that a caller also sees a process end that the server does not report.
    void awaitEvent(Clock::time_point deadline);
};

// Where the harness reports an X error: by default on standard error; the test binaries link
// harness_gtest.cpp, which makes it a failure of the running test. xErrorsReported() counts them.
extern void (*reportXError)(const std::string &description);
int xErrorsReported();

struct Exit {
    bool exited = false;  // false: still running at the deadline, or killed by a signal
    int status = -1;
    std::string out, err;
};

extern const char *const polyeditBinary;  // the built program

// What the program's standard descriptors are when it starts.
enum class Streams {
    files,           // 0 on /dev/null, 1 and 2 on stdout.txt and stderr.txt in its folder
    stdoutFull,      // as files, but 1 on /dev/full, where every write fails
    closed,          // 0, 1 and 2 all closed
};

// One run of polyedit (or of another window program) in its own scratch folder on `server`.
struct ProgramRun {
    // `readTxt`: the content of "read.txt", or nullptr for no file. `wrapper`: a command to run
    // the program under (valgrind, say), empty for none.
    ProgramRun(XServer &server, const char *readTxt, size_t readTxtSize = 0,
           std::vector<std::string> wrapper = {}, const std::string &program = polyeditBinary);
    // `makeReadTxt` makes "read.txt" itself in the scratch folder it is given (a pipe, a link).
    ProgramRun(XServer &server, const std::function<void(const std::string &dir)> &makeReadTxt,
           std::vector<std::string> wrapper = {}, const std::string &program = polyeditBinary,
           Streams streams = Streams::files);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Looks once for the program's window: a named top-level window that is viewable. On
    // success sets window, title, width, height, rootX and rootY.
    bool findWindow();
    // Waits until the window is on screen and the program has painted all of it (no pixel of
    // the black root shows through).
    bool waitForWindow(std::chrono::milliseconds wait = defaultWait());

    // The window's pixels as the server has them; an empty frame if it cannot be read.
    Frame frame();
    // The rectangle of w x h pixels whose lower-left pixel is model (x, y), read alone: for
    // polling a few pixels where reading the whole window would cost more than what is timed.
    Frame frameOf(int x, int y, int w, int h);
    // Whether the window's visual is double-buffered, as GLX reports it; false if unknown.
    bool doubleBuffered();
    // Whether the window shows what `accept` holds, now or in the frame the program draws once
    // it has handled every event sent before: the harness asks for that frame (an Expose sent
    // after them), and knows it has come by the damage the server reports on the window. The
    // frame is judged as soon as it is there; `wait` bounds only a wait in which no frame comes
    // at all. The last frame read is left in `last`.
    bool waitFor(const std::function<bool(const Frame &)> &accept,
                 std::chrono::milliseconds wait = frameWait());
    // "" when the window shows the handles of exactly `corners` in `colour` (waiting as waitFor
    // does); else the first wrong pixel of the last frame, what it should be, and the oracle's
    // value that says so.
    std::string showsExactly(const std::vector<Point> &corners, Rgb colour = blue,
                             std::chrono::milliseconds wait = frameWait());
    // "" once a handle of `colour` sits exactly at model (x, y) (waiting as waitFor does); else
    // the first fault of the last frame, naming the oracle's value it breaks.
    std::string waitForHandle(int x, int y, Rgb colour = blue);

    // Pointer and keys, in model coordinates of the current window size (origin lower-left).
    void moveTo(int x, int y);
    void press(int button);
    void release(int button);
    void click(int button, int x, int y);
    // Presses and releases a key, first moving the pointer into the window if it is outside,
    // since the focus follows the pointer.
    void key(const char *keysymName);

    // Resizes the window as a window manager would, then waits until the program has painted
    // all of the new size; false if it never does. The resize comes after every event sent
    // before it, so it also serves as a barrier: once painted, those have been handled.
    bool resize(int width, int height);

    // Escape, sent as key() sends it, then waits for the program to end.
    Exit quit(std::chrono::milliseconds wait = defaultWait());
    // Waits for the process to end by itself.
    Exit waitExit(std::chrono::milliseconds wait);

    // True once the program has ended; reaps it without waiting.
    bool ended();
    // Whether the program ends within `grace`: its window can vanish a moment before the
    // process is seen to end.
    bool endsWithin(std::chrono::milliseconds grace);

    XServer &server;
    std::string dir;  // the scratch folder it runs in; empty if it could not be made
    std::string binary;  // the path it was started by, which is also its invocation name
    pid_t pid = -1;
    unsigned long window = 0;  // X window id once found
    int width = 0, height = 0;  // the window's size as the server has it
    int rootX = 0, rootY = 0;   // its position on the screen
    std::string title;
    Frame last;
    // Set when the program ended while a wait expected it to draw: how it ended and what it
    // printed. Tests report it; empty while it runs or after quit().
    std::string unexpectedEnd;
    unsigned long frames = 0;  // damage reports on the window so far: renders the server has done

  private:
    bool reaped = false;
    int waitStatus = 0;
    unsigned long damage = 0;         // the DAMAGE object on `window`
    unsigned long damagedWindow = 0;  // the window it watches
    bool endedUnexpectedly();
    // Whether an error in a request about the window is the window gone with the program's
    // end (the request raced it): the program has ended, or its window is gone and it ends.
    bool windowGoneWithItsProgram();
    friend struct XServer;
    // Asks for a frame drawn after all that was sent before, and waits until one comes; false
    // if none does by `deadline` or the program ends.
    bool nextFrame(Clock::time_point deadline);
};

// The whole content of a file; empty if it cannot be read.
std::string readFile(const std::string &path);

// In a build with gcc's coverage counters (POLYEDIT_COVERAGE), the instrumentation linked into
// the program reads variables of its own and says on standard error when it cannot write its
// counters (under a file-size limit, say): neither is the program's doing. These tell them
// apart there, and see nothing of the kind in any other build.
bool isInstrumentationVariable(const std::string &name);
std::string withoutInstrumentationLines(const std::string &standardError);

// Writes a PNG of the frame; false on failure.
bool writePng(const Frame &f, const std::string &path);
