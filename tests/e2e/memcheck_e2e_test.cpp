// The built program under valgrind's memcheck through one real editing session: start, insert
// and drag a corner, delete one, Escape. No error may have a stack that passes through our code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "harness_gtest.h"
#include "support/oracle.h"
#include "support/pixels.h"

#ifndef POLYEDIT_SOURCE_DIR
#error "POLYEDIT_SOURCE_DIR must name the source tree"
#endif

namespace {

// Under valgrind everything runs many times slower, by as much as the machine's load makes it:
// no wait here has a bound of its own, and the test's timeout in CTest ends one that hangs. Each
// says first what it waits for, so that the log of a timeout tells where it stood.
bool waitingFor(const char *what) {
    fprintf(stderr, "memcheck: waiting for %s\n", what);
    return true;
}

// The <error> records of valgrind's XML report.
std::vector<std::string> errorsIn(const std::string &xml) {
    std::vector<std::string> errors;
    size_t at = 0;
    while ((at = xml.find("<error>", at)) != std::string::npos) {
        const size_t end = xml.find("</error>", at);
        if (end == std::string::npos)
            break;
        errors.push_back(xml.substr(at, end - at));
        at = end;
    }
    return errors;
}

TEST(Memcheck, AnEditingSessionHasNoErrorsInOurCode) {
    XServer server;
    ASSERT_TRUE(server.ok());
    const std::string report = "/tmp/polyedit-memcheck-" + std::to_string(getpid()) + ".xml";
    struct RemovedAtTheEnd {  // however the test ends
        const std::string &path;
        ~RemovedAtTheEnd() { std::remove(path.c_str()); }
    } removed{report};
    // Mesa's plain software renderer: the default one compiles its shaders with LLVM, which
    // under valgrind takes most of the run and reaches none of our code.
    ProgramRun ed(server, nullptr, 0,
              {"env", "GALLIUM_DRIVER=softpipe", "valgrind", "--tool=memcheck", "--leak-check=full",
               "--track-origins=yes", "--xml=yes", "--xml-file=" + report,
               "--suppressions=" POLYEDIT_SOURCE_DIR "/tests/sanitizers/valgrind.supp"});
    ASSERT_TRUE(waitingFor("the window") && ed.waitForWindow(noDeadline)) << ed.unexpectedEnd;
    waitingFor("the first frame");
    ASSERT_TRUE(shown(ed.showsExactly({{250, 420}, {50, 80}, {450, 80}}, blue, noDeadline)));

    ed.moveTo(250, 90);  // insert beside the base and drag it
    ed.press(1);
    ed.moveTo(240, 40);
    ed.release(1);
    ed.moveTo(250, 420);  // delete the apex
    ed.press(3);
    ed.release(3);
    waitingFor("the edits' frame");
    EXPECT_TRUE(shown(ed.showsExactly({{50, 80}, {240, 40}, {450, 80}}, blue, noDeadline)));
    waitingFor("the end after Escape");
    const Exit e = ed.quit(noDeadline);
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, noFileMessage);

    std::ifstream in(report);
    std::stringstream xml;
    xml << in.rdbuf();
    ASSERT_NE(xml.str().find("</valgrindoutput>"), std::string::npos) << "no complete report in " << report;
    const std::string ourSources = "<dir>" POLYEDIT_SOURCE_DIR "/src";
    const std::vector<std::string> errors = errorsIn(xml.str());
    int ours = 0;
    std::string first;
    for (const std::string &error : errors)
        if (error.find(ourSources) != std::string::npos && ours++ == 0)
            first = error;
    EXPECT_EQ(ours, 0) << "the first of them:\n" << first;
    RecordProperty("errors_in_report", static_cast<int>(errors.size()));
}

}  // namespace
