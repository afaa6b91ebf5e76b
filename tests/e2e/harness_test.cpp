// The harness itself: an X error, whoever's request caused it, fails the test that is running,
// and says what the server answered; only a read-back of a program's window after that
// program ended is let pass.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "harness.h"
#include "support/pixels.h"

namespace {

constexpr unsigned long noSuchWindow = 0x3fffffff;  // in no client's range of ids

Display *dpyOf(XServer &s) { return static_cast<Display *>(s.display); }

struct FaultyRequest {
    const char *name;
    std::function<void(XServer &, ProgramRun &)> send;
    const char *error, *request;  // what the report must name
};

void PrintTo(const FaultyRequest &c, std::ostream *os) { *os << c.name; }

class XErrors : public testing::TestWithParam<FaultyRequest> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "Xvfb did not start";
        editor = std::make_unique<ProgramRun>(server, nullptr);
        ASSERT_TRUE(editor->waitForWindow()) << "no window appeared";
    }
    XServer server;
    std::unique_ptr<ProgramRun> editor;
};

// The request goes out, and the next thing the harness does with X must report its error, once,
// naming the error and the request. One request only: where it is the harness's own about a
// running program, its report comes only after the harness has given the program its time to
// end, and a second request would wait that out again.
TEST_P(XErrors, AreReportedWhereTheHarnessNextTalksToX) {
    const FaultyRequest &c = GetParam();
    const int before = xErrorsReported();
    testing::TestPartResultArray reports;
    {
        const testing::ScopedFakeTestPartResultReporter intercept(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reports);
        c.send(server, *editor);
        editor->moveTo(250, 250);
    }
    ASSERT_EQ(reports.size(), 1) << "one report of the one error";
    const testing::TestPartResult &report = reports.GetTestPartResult(0);
    EXPECT_TRUE(report.nonfatally_failed()) << "reported as a failure the test goes on after";
    const std::string message = report.message();
    for (const char *name : {c.error, c.request})
        EXPECT_TRUE(message.find(name) != std::string::npos)
            << "expected the report to name " << name << ", found: " << message;
    EXPECT_EQ(xErrorsReported() - before, 1) << "the error reported once";
}

INSTANTIATE_TEST_SUITE_P(Requests, XErrors, testing::Values(
    FaultyRequest{"a_window_that_does_not_exist",
               [](XServer &s, ProgramRun &) { XMapWindow(dpyOf(s), noSuchWindow); }, "BadWindow", "X_MapWindow"},
    FaultyRequest{"a_size_of_zero",
               [](XServer &s, ProgramRun &ed) { XResizeWindow(dpyOf(s), ed.window, 0, 0); }, "BadValue",
               "X_ConfigureWindow"},
    FaultyRequest{"a_read_back_beyond_the_window",
               [](XServer &, ProgramRun &ed) { readWindowPixels(ed.server.display, ed.window, ed.width + 1, ed.height); },
               "BadMatch", "X_GetImage"},
    // The harness's own request about the window: the program still runs, so it is a fault.
    FaultyRequest{"the_harness_reading_beyond_a_running_programs_window",
               [](XServer &, ProgramRun &ed) { ed.frameOf(ed.width, 0, 1, 1); }, "BadMatch", "X_GetImage"}),
    [](const testing::TestParamInfo<FaultyRequest> &param) { return std::string(param.param.name); });

TEST(XErrorsAtTeardown, AnErrorNoCallFollowedIsReportedWhenTheServerGoes) {
    EXPECT_NONFATAL_FAILURE(
        {
            XServer server;
            ASSERT_TRUE(server.ok()) << "Xvfb did not start";
            XMapWindow(dpyOf(server), noSuchWindow);  // not even sent yet
        },
        "BadWindow");
}

// Once the program has ended its window is gone, and reading it back fails: that is how a
// wait learns of the end, not a fault of the test.
class XErrorsAfterTheEnd : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "Xvfb did not start";
        ASSERT_TRUE(ed.waitForWindow()) << "no window appeared";
        ASSERT_TRUE(ed.quit().exited) << "Escape did not end the program";
    }
    XServer server;
    ProgramRun ed{server, nullptr};
};

TEST_F(XErrorsAfterTheEnd, AReadBackOfAnEndedProgramsWindowPasses) {
    EXPECT_EQ(ed.frame().width, 0) << "the window of the ended program could still be read";
    const int before = xErrorsReported();
    server.reportXErrors();
    EXPECT_EQ(xErrorsReported(), before);
}

// The read-back sends the test's own request first; its error is still the test's.
TEST_F(XErrorsAfterTheEnd, AnEarlierRequestsErrorIsNotTakenForTheReadBacks) {
    EXPECT_NONFATAL_FAILURE(
        {
            XMapWindow(dpyOf(server), noSuchWindow);
            ed.frame();
            server.reportXErrors();
        },
        "X_MapWindow");
}

bool never(const Frame &) { return false; }

class Waits : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "Xvfb did not start";
        ASSERT_TRUE(ed.waitForWindow()) << "no window appeared";
    }
    XServer server;
    ProgramRun ed{server, nullptr};
};

// A check that is wrong fails on the frames the harness asks for once the events are sent,
// not on as many as a deadline would let pass.
TEST_F(Waits, AWrongCheckFailsOnTheFramesItAsksFor) {
    ed.click(1, 250, 90);  // inserts a corner: a frame or two of its own
    const unsigned long before = ed.frames;
    EXPECT_FALSE(ed.waitFor(never));
    // The start's and the click's frames still on their way are a few; asking until a deadline,
    // hundreds.
    EXPECT_LE(ed.frames - before, 10u) << "expected the three frames asked for, and a few still due from before";
    EXPECT_EQ(ed.unexpectedEnd, "");
}

// A program that draws no more fails the wait at its bound, rather than hanging it.
TEST_F(Waits, AProgramThatDrawsNoMoreFailsTheWait) {
    ASSERT_EQ(kill(ed.pid, SIGSTOP), 0);
    EXPECT_FALSE(ed.waitFor(never, std::chrono::milliseconds(100)));
    EXPECT_EQ(ed.unexpectedEnd, "") << "it was stopped, not ended";
    kill(ed.pid, SIGCONT);
}

}  // namespace
