// The built polyedit, driven as a user would: real pointer and key events on a private X
// server, the window's pixels read back, and what it printed checked when it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "harness_gtest.h"
#include "support/pixels.h"
#include "support/oracle.h"

namespace {

constexpr int left = 1, right = 3;  // X pointer buttons

const char *const squareFile = "100\n100\n100\n400\n400\n400\n400\n100\n";

class EditorE2E : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << "Xvfb did not start"; }
    void TearDown() override {
        if (editor) {
            EXPECT_EQ(editor->unexpectedEnd, "") << "the program ended before the test let it";
        }
    }

    // Starts the editor and waits for its first frame.
    ProgramRun &start(const char *readTxt, size_t size = 0) {
        editor.reset(new ProgramRun(server, readTxt, size));
        EXPECT_TRUE(editor->waitForWindow()) << "no window appeared";
        return *editor;
    }

    // Ends the editor with Escape and checks that it exits 0 having printed exactly `out`.
    void quitExpecting(const std::string &out, const std::string &err = "") {
        const Exit e = editor->quit();
        EXPECT_TRUE(e.exited) << "still running, or killed";
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.out, out);
        EXPECT_EQ(e.err, err);
    }

    // Whether every given handle is drawn, and only those; else what the frame shows.
    testing::AssertionResult showsExactly(const std::vector<Point> &corners, Rgb colour = blue) {
        return shown(editor->showsExactly(corners, colour));
    }

    XServer server;
    std::unique_ptr<ProgramRun> editor;
};

TEST_F(EditorE2E, WithoutAFileItSaysSoAndShowsTheDefaultTriangle) {
    ProgramRun &ed = start(nullptr);
    EXPECT_EQ(ed.rootX, startX);
    EXPECT_EQ(ed.rootY, startY);
    EXPECT_EQ(ed.width, startWidth);
    EXPECT_EQ(ed.height, startHeight);
    EXPECT_EQ(ed.title, ed.binary) << "titled with the invocation name";
    EXPECT_TRUE(ed.doubleBuffered()) << "the window's visual has a single buffer";
    EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {450, 80}}));
    EXPECT_TRUE(greenNear(ed.last, 250, 80));
    EXPECT_TRUE(greenNear(ed.last, 150, 250));
    EXPECT_TRUE(greenNear(ed.last, 350, 250));
    EXPECT_EQ(ed.last.at(250, 200), white);
    quitExpecting(noFileMessage);
}

TEST_F(EditorE2E, APolygonFileIsShownSilently) {
    ProgramRun &ed = start(squareFile);
    EXPECT_TRUE(showsExactly({{100, 100}, {100, 400}, {400, 400}, {400, 100}}));
    EXPECT_TRUE(greenNear(ed.last, 250, 400));
    quitExpecting("");
}

TEST_F(EditorE2E, AnEmptyFileShowsAWhiteWindowWhereAClickInsertsNothing) {
    ProgramRun &ed = start("");
    EXPECT_EQ(probeRect(ed.last, 0, 0, startWidth, startHeight, white), "");
    ed.click(left, 250, 250);
    ASSERT_TRUE(ed.resize(520, 500));  // a barrier: the click has been handled
    EXPECT_EQ(probeRect(ed.last, 0, 0, 520, 500, white), "");
    quitExpecting("");
}

TEST_F(EditorE2E, PressBesideAnEdgeInsertsACornerThatFollowsThePointer) {
    ProgramRun &ed = start(nullptr);
    ed.moveTo(250, 90);
    ed.press(left);
    EXPECT_TRUE(shown(ed.waitForHandle(250, 90, red))) << "inserted at the pointer and grabbed";
    ed.moveTo(200, 30);
    EXPECT_TRUE(shown(ed.waitForHandle(200, 30, red))) << "follows the pointer";
    ed.release(left);
    EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {200, 30}, {450, 80}})) << "stays after release";
    // The outline now runs (50, 80) -> (200, 30) -> (450, 80) instead of along the base.
    EXPECT_TRUE(greenNear(ed.last, 125, 55));
    EXPECT_TRUE(greenNear(ed.last, 325, 55));
    EXPECT_FALSE(greenNear(ed.last, 250, 80));
    quitExpecting(noFileMessage);
}

TEST_F(EditorE2E, AGrabbedCornerJumpsToThePointerAndIsRedWhileHeld) {
    ProgramRun &ed = start(nullptr);
    ed.moveTo(253, 420);  // three pixels right of the apex: still on its handle
    ed.press(left);
    EXPECT_TRUE(shown(ed.waitForHandle(250, 420, red)));
    ed.moveTo(260, 420);
    EXPECT_TRUE(shown(ed.waitForHandle(260, 420, red))) << "no offset kept from the grab";
    ed.release(left);
    EXPECT_TRUE(showsExactly({{260, 420}, {50, 80}, {450, 80}}));
    quitExpecting(noFileMessage);
}

TEST_F(EditorE2E, RightClicksDeleteDownToTwoCornersAndNoFurther) {
    ProgramRun &ed = start(squareFile);
    ed.click(right, 100, 400);
    EXPECT_TRUE(showsExactly({{100, 100}, {400, 400}, {400, 100}}));
    ed.click(right, 250, 250);  // empty space: nothing
    ed.click(right, 400, 400);
    EXPECT_TRUE(showsExactly({{100, 100}, {400, 100}}));
    ed.click(right, 100, 100);  // two corners left: right clicks do nothing
    ed.click(left, 200, 130);   // and the polygon still answers
    ed.release(left);
    EXPECT_TRUE(showsExactly({{100, 100}, {200, 130}, {400, 100}}));
    quitExpecting("");
}

TEST_F(EditorE2E, AfterAResizeCornersKeepTheirPixelsAndPickingFollows) {
    ProgramRun &ed = start("700\n250\n100\n20\n400\n150\n");
    ASSERT_TRUE(ed.resize(800, 300));
    EXPECT_TRUE(showsExactly({{700, 250}, {100, 20}, {400, 150}}));
    ed.moveTo(701, 248);
    ed.press(left);
    ed.moveTo(780, 290);
    ed.release(left);
    EXPECT_TRUE(showsExactly({{780, 290}, {100, 20}, {400, 150}}));
    quitExpecting("");
}

TEST_F(EditorE2E, DraggingPastTheEdgeLeavesTheCornerAtTheLastPositionInside) {
    ProgramRun &ed = start(nullptr);
    ed.moveTo(450, 80);
    ed.press(left);
    ed.moveTo(490, 60);
    EXPECT_TRUE(shown(ed.waitForHandle(490, 60, red)));
    ed.moveTo(501, 60);   // one pixel beyond the right edge
    ed.moveTo(520, 30);
    ed.moveTo(480, -2);   // one pixel below the bottom
    ed.moveTo(650, -40);
    ed.release(left);
    EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {490, 60}}));
    quitExpecting(noFileMessage);
}

TEST_F(EditorE2E, AFullTableRefusesAnInsertionAndSaysSo) {
    std::string file;
    for (int i = 0; i < 200; i++)  // 200 corners on a zigzag along the bottom
        file += std::to_string(50 + 2 * i) + "\n" + std::to_string(20 + (i % 2) * 3) + "\n";
    ProgramRun &ed = start(file.c_str());
    // The handles overlap each other; the last one's square, at (448, 23), is blue once the
    // table is drawn.
    ASSERT_TRUE(ed.waitFor([](const Frame &f) {
        return probeRect(f, 448 - handleBelow, 23 - handleBelow, handleSide, handleSide, blue).empty();
    }));
    const Frame before = ed.last;
    ed.click(left, 250, 300);
    ed.moveTo(260, 320);  // a drag, were anything grabbed
    EXPECT_TRUE(ed.resize(500, 501));  // a barrier: the click and the drag have been handled
    EXPECT_EQ(countColour(ed.last, red), 0);
    int differing = 0;
    for (int y = 0; y < startHeight; y++)
        for (int x = 0; x < startWidth; x++)
            differing += before.at(x, y) != ed.last.at(x, y);
    EXPECT_EQ(differing, 0);
    quitExpecting(fullTableMessage);
}

TEST_F(EditorE2E, KeysOtherThanEscapeChangeNothing) {
    ProgramRun &ed = start(nullptr);
    for (const char *k : {"a", "q", "x", "space", "Return", "Delete", "BackSpace", "Tab", "F1"})
        ed.key(k);
    ed.moveTo(50, 80);  // then a visible edit, handled after the keys
    ed.press(left);
    ed.moveTo(60, 90);
    ed.release(left);
    EXPECT_TRUE(showsExactly({{250, 420}, {60, 90}, {450, 80}})) << "still running after the keys";
    // Escape, sent the same way, ends it: so the keys above did reach the program.
    quitExpecting(noFileMessage);
}

// The processor time the process has used so far, all its threads together, in ms; -1 if
// it cannot be read.
long long processorMs(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t afterName = stat.rfind(')');  // the name may hold spaces and brackets
    if (afterName == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(afterName + 2));
    std::string skipped;
    for (int field = 3; field < 14; field++)  // state, ppid, ..., cmajflt
        fields >> skipped;
    long long userTicks = -1, systemTicks = -1;
    fields >> userTicks >> systemTicks;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!fields || ticksPerSecond <= 0)
        return -1;
    return (userTicks + systemTicks) * 1000 / ticksPerSecond;
}

// An editor that nothing happens to waits for the next event: it draws no frames of its own
// accord (no idle callback, no timer), so it leaves the processor to the rest of the desktop.
// The second of watching is no deadline: a slower machine only makes the idle program look
// idler, while one that redraws unasked uses most of whatever processor it gets.
TEST_F(EditorE2E, LeftAloneItUsesNoProcessorTime) {
    ProgramRun &ed = start(squareFile);
    ASSERT_TRUE(showsExactly({{100, 100}, {100, 400}, {400, 400}, {400, 100}}));
    const long long before = processorMs(ed.pid);
    ASSERT_GE(before, 0) << "cannot read /proc/" << ed.pid << "/stat";
    const auto watched = std::chrono::milliseconds(1000);
    std::this_thread::sleep_for(watched);
    const long long used = processorMs(ed.pid) - before;
    EXPECT_LT(used, watched.count() / 4)
        << "expected an idle editor to use next to no processor time; it used " << used << " ms in "
        << watched.count() << " ms of doing nothing";
    quitExpecting("");
}

struct HostileFile {
    const char *name;
    std::string content;
};

void PrintTo(const HostileFile &h, std::ostream *os) { *os << h.name; }

class HostileFiles : public EditorE2E, public testing::WithParamInterface<HostileFile> {};

TEST_P(HostileFiles, OpenTheWindowStayResponsiveAndExitCleanly) {
    const HostileFile &h = GetParam();
    ProgramRun &ed = start(h.content.data(), h.content.size());
    EXPECT_TRUE(ed.resize(510, 500)) << "no longer answering events";
    quitExpecting("");
}

std::string manyLines() {
    std::string s;
    for (int i = 0; i < 50000; i++)
        s += std::to_string(i % 600) + "\n";
    return s;
}

std::string binaryBytes() {
    std::string s;
    unsigned x = 12345;
    for (int i = 0; i < 100000; i++) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(x >> 24);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFiles, testing::Values(
    HostileFile{"thousands_of_lines", manyLines()},
    HostileFile{"very_long_digit_runs", std::string(200000, '9') + "\n" + std::string(100000, '1') + "\n"},
    HostileFile{"binary_bytes", binaryBytes()},
    HostileFile{"only_line_feeds", std::string(100000, '\n')}),
    [](const testing::TestParamInfo<HostileFile> &param) { return std::string(param.param.name); });

// A read.txt that is no regular file, or whose reads fail: the window comes up at once with
// the default triangle, and the message says the file could not be opened.
struct SpecialFile {
    const char *name;
    std::function<void(const std::string &dir)> make;
};

void PrintTo(const SpecialFile &s, std::ostream *os) { *os << s.name; }

class SpecialFiles : public EditorE2E, public testing::WithParamInterface<SpecialFile> {};

TEST_P(SpecialFiles, ShowTheDefaultTriangleAndSaySo) {
    editor.reset(new ProgramRun(server, GetParam().make));
    ProgramRun &ed = *editor;
    ASSERT_TRUE(ed.waitForWindow()) << "no window appeared";
    EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {450, 80}}));
    quitExpecting(noFileMessage);
}

void linkTo(const std::string &dir, const char *target) {
    ASSERT_EQ(symlink(target, (dir + "/read.txt").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialFiles, testing::Values(
    SpecialFile{"named_pipe", [](const std::string &d) { ASSERT_EQ(mkfifo((d + "/read.txt").c_str(), 0600), 0); }},
    SpecialFile{"link_to_dev_zero", [](const std::string &d) { linkTo(d, "/dev/zero"); }},
    SpecialFile{"link_to_dev_urandom", [](const std::string &d) { linkTo(d, "/dev/urandom"); }},
    SpecialFile{"directory", [](const std::string &d) { ASSERT_EQ(mkdir((d + "/read.txt").c_str(), 0700), 0); }},
    // Regular, but every read fails with an I/O error: the program's own memory at offset 0.
    SpecialFile{"failing_reads", [](const std::string &d) { linkTo(d, "/proc/self/mem"); }}),
    [](const testing::TestParamInfo<SpecialFile> &param) { return std::string(param.param.name); });

// How the program starts whatever its standard streams and its read.txt are.
class StartUp : public EditorE2E {
  protected:
    std::string readBack(const char *name) const { return readFile(editor->dir + "/" + name); }
    // What the running program has on descriptor `fd`, as /proc names it.
    std::string descriptor(int fd) const {
        char target[PATH_MAX] = "";
        const std::string link = "/proc/" + std::to_string(editor->pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<size_t>(n)) : "nothing";
    }
};

TEST_F(StartUp, TheMessageIsInTheLogOnceTheWindowIsMappedAndSurvivesSigterm) {
    ProgramRun &ed = start(nullptr);
    EXPECT_EQ(readBack("stdout.txt"), noFileMessage) << "while the window is up";
    ASSERT_EQ(kill(ed.pid, SIGTERM), 0);
    const Exit e = ed.waitExit(defaultWait());
    EXPECT_FALSE(e.exited) << "SIGTERM ends it by the signal";
    EXPECT_EQ(e.out, noFileMessage);
    ed.unexpectedEnd.clear();
}

TEST_F(StartUp, AStandardOutputThatCannotBeWrittenIsSaidOnStandardError) {
    editor.reset(new ProgramRun(server, [](const std::string &) {}, {}, polyeditBinary, Streams::stdoutFull));
    ASSERT_TRUE(editor->waitForWindow()) << "no window appeared";
    EXPECT_TRUE(showsExactly({{250, 420}, {50, 80}, {450, 80}}));
    quitExpecting("", unwritableOutputMessage);
}

TEST_F(StartUp, WithItsStandardStreamsClosedItGetsDevNullThereAndWorks) {
    editor.reset(new ProgramRun(
        server, [](const std::string &d) { std::ofstream(d + "/read.txt") << squareFile; }, {}, polyeditBinary,
        Streams::closed));
    ProgramRun &ed = *editor;
    ASSERT_TRUE(ed.waitForWindow()) << "no window appeared";
    for (int fd = 0; fd <= 2; fd++)
        EXPECT_EQ(descriptor(fd), "/dev/null") << "descriptor " << fd;
    EXPECT_TRUE(showsExactly({{100, 100}, {100, 400}, {400, 400}, {400, 100}}));
    ed.moveTo(400, 400);
    ed.press(left);
    ed.moveTo(300, 350);
    ed.release(left);
    EXPECT_TRUE(showsExactly({{100, 100}, {100, 400}, {300, 350}, {400, 100}}));
    const Exit e = ed.quit();
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 0);
}

TEST_F(StartUp, WithoutADisplayTheMessageComesBeforeTheToolkitsError) {
    char pattern[] = "/tmp/polyedit-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string command = "cd '" + dir + "' && env -u DISPLAY '" + polyeditBinary + "' >both.txt 2>&1";
    const int status = std::system(command.c_str());
    const std::string out = readFile(dir + "/both.txt");
    std::filesystem::remove_all(dir);
    EXPECT_NE(status, 0) << "no display: the toolkit ends the program";
    const std::string message = noFileMessage;
    EXPECT_EQ(out.substr(0, message.size()), message) << "all it printed: " << out;
    EXPECT_GT(out.size(), message.size()) << "the toolkit said nothing after it";
}

// A read.txt far bigger than what it can show: its first 1000 lines are corners, then comes
// either a hole of zero bytes up to 64 GiB, which a file system stores sparsely, or 50 MB more
// lines. Only the first 200 corners are used, so the window opens as for a small file,
// showing exactly those.
TEST_F(StartUp, AHugeFileOpensTheWindowWithItsFirst200Corners) {
    std::vector<Point> grid;
    std::string lines;
    for (int k = 0; k < 500; k++) {  // the corners after the 200th lie where no handle is
        const Point p = k < 200 ? Point{20 + 20 * (k % 20), 20 + 20 * (k / 20)} : Point{480, 480};
        if (k < 200)
            grid.push_back(p);
        lines += std::to_string(p.x) + "\n" + std::to_string(p.y) + "\n";
    }
    for (const bool sparse : {true, false}) {
        editor.reset(new ProgramRun(server, [&](const std::string &d) {
            const std::string path = d + "/read.txt";
            std::ofstream out(path, std::ios::binary);
            out << lines;
            if (!sparse)
                out << std::string(50 << 20, '\n');  // 50 MB of blank lines: corners (0, 0)
            out.close();
            if (sparse) {
                ASSERT_EQ(truncate(path.c_str(), 64LL << 30), 0);
            }
        }));
        const char *what = sparse ? "64 GiB with a hole" : "50 MB of lines";
        ProgramRun &ed = *editor;
        ASSERT_TRUE(ed.waitForWindow()) << what << ": no window appeared";
        EXPECT_TRUE(showsExactly(grid)) << what << ": not exactly the first 200 corners";
        quitExpecting("");
    }
}

}  // namespace

// Runs of the program that a shell sets up before it starts it: `script` is run by bash with
// the program's path as $0, in the program's folder, and ends by starting the program.
struct ShellRun {
    const char *name;
    const char *script;
};

void PrintTo(const ShellRun &r, std::ostream *os) { *os << r.name; }

// 200 corners on a zigzag along the bottom: a left press away from them is refused with a message.
std::string fullTable() {
    std::string file;
    for (int i = 0; i < 200; i++)
        file += std::to_string(50 + 2 * i) + "\n" + std::to_string(20 + (i % 2) * 3) + "\n";
    return file;
}

// A standard output whose reader has gone: a named pipe opened for writing while a reader
// holds it, which then lets go. Every write to it fails, as to `polyedit | true` once true ends.
const char *const readerGone = "mkfifo pipe && exec 3<>pipe >pipe 3<&- && rm pipe && exec \"$0\"";

// Where a message cannot be written, the program says so once on standard error and goes on:
// the window answers, Escape ends it with status 0, and no signal ends it first.
class HostileOutput : public EditorE2E {
  protected:
    // Starts the program through `script` with `readTxt`, then makes `presses` refused
    // insertions when it holds the full table.
    void run(const char *script, const char *readTxt, int presses, const std::string &out, const std::string &err) {
        editor.reset(new ProgramRun(server, readTxt, 0, {"bash", "-c", script}));
        ProgramRun &ed = *editor;
        ASSERT_TRUE(ed.waitForWindow()) << "no window appeared";
        for (int i = 0; i < presses; i++)
            ed.click(left, 250, 300 + i);
        EXPECT_TRUE(ed.resize(510, 500)) << "no longer answering events after " << presses << " messages";
        const Exit e = ed.quit();
        EXPECT_TRUE(e.exited) << "killed by a signal, or still running";
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.out, out);
        EXPECT_EQ(e.err, err);
        ed.unexpectedEnd.clear();  // reported by the expectations above
    }
};

TEST_F(HostileOutput, AReaderGoneBeforeTheFirstMessageIsSaidOnceAndTheEditorGoesOn) {
    run(readerGone, nullptr, 0, "", unwritableOutputMessage);
}

TEST_F(HostileOutput, AReaderGoneMidSessionIsSaidOnceAndTheEditorGoesOn) {
    const std::string file = fullTable();
    run(readerGone, file.c_str(), 3, "", unwritableOutputMessage);
    // As a user would have it: true has ended long before the window is up and pressed in.
    run("set -o pipefail; \"$0\" | true", file.c_str(), 3, "", unwritableOutputMessage);
}

// `ulimit -f 0; polyedit > log`: the log may not grow, which fails the write as a full disk
// would. Standard error goes through a pipe to its file, so that it is not limited too; with
// pipefail the shell ends as the program did.
TEST_F(HostileOutput, AFileSizeLimitFailsTheMessageLikeAFullDisk) {
    const char *const limited =
        "set -o pipefail; { ulimit -f 0 && exec \"$0\"; } 2>&1 >stdout.txt | cat >stderr.txt";
    const std::string file = fullTable();
    run(limited, nullptr, 0, "", unwritableOutputMessage);
    run(limited, file.c_str(), 2, "", unwritableOutputMessage);
}

// A small stack, as `ulimit -s 64` gives: the load and the session run in it. Mesa compiles
// its shaders with LLVM on the program's stack, which takes more than that (half the runs of a
// cold cache end in SIGSEGV inside libLLVM), and keeps them in a cache in the user's home:
// each session first runs without the limit, filling a cache of the test's own, as a user's
// earlier sessions fill theirs. Where the home cannot be written (the user nobody's), there is
// no cache to rely on otherwise.
TEST_F(HostileOutput, A64KiBStackLoadsAndEdits) {
    char cache[] = "/tmp/polyedit-shaders-XXXXXX";
    ASSERT_NE(mkdtemp(cache), nullptr);
    const std::string inCache = std::string("export MESA_SHADER_CACHE_DIR='") + cache + "'; ";
    const std::string file = fullTable();
    for (const std::string &script : {inCache + "exec \"$0\"", inCache + "ulimit -s 64 && exec \"$0\""}) {
        run(script.c_str(), squareFile, 0, "", "");
        run(script.c_str(), nullptr, 0, noFileMessage, "");
        run(script.c_str(), file.c_str(), 1, fullTableMessage, "");
    }
    std::filesystem::remove_all(cache);
}
