// Linked into the test binaries that use the harness: an X error the harness reports becomes a
// failure of the test that is running, with what the server said.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

void failTheRunningTest(const std::string &description) { ADD_FAILURE() << description; }

const bool installed = (reportXError = failTheRunningTest, true);

}  // namespace
