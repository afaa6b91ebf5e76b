// The harness's answers as GoogleTest assertions, for the test binaries.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A harness check's fault ("" when it holds) as an assertion that prints it.
inline testing::AssertionResult shown(const std::string &fault) {
    if (fault.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << fault;
}
