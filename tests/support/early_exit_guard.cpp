// Makes a test binary fail when its process ends in the middle of a test, whatever the exit
// status: a callback that wrongly calls exit(0) would otherwise stop the run halfway, and the
// test runner would count the clean exit as a pass.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const pid_t testProcess = getpid();

void failIfInsideATest() {
    // A death test's child, or a child a test forked, is meant to end this way; the test in the
    // parent judges how.
    if (testing::internal::InDeathTestChild() || getpid() != testProcess)
        return;
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return;  // between tests or after the last one: a normal end
    fprintf(stderr, "\nFAILED: the test process ended inside %s.%s, before its tests finished\n",
            test->test_suite_name(), test->name());
    fflush(stderr);
    _exit(1);
}

const int guardInstalled = atexit(failIfInsideATest);

}  // namespace
