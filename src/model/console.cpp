// Console messages, flushed as they are printed.
#include "model/console.h"

#include <cstdarg>
#include <cstdio>

const char *const outputFailedMessage = "Couldn't write to standard output\n";

static bool outputFailureSaid = false;

void printMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    printMessageList(format, args);
    va_end(args);
}

void printMessageList(const char *format, va_list args) {
    const int written = vprintf(format, args);
    const bool failed = fflush(stdout) != 0 || written < 0;  // flush first: it must always run
    if (failed && !outputFailureSaid) {
        outputFailureSaid = true;
        fputs(outputFailedMessage, stderr);
    }
}
