// Console messages, flushed as they are printed: the ground floor every other part prints through.
#include "console/console.h"

#include <fcntl.h>
#include <unistd.h>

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

static void sayOutputFailedOnce() {
    if (outputFailureSaid)
        return;
    outputFailureSaid = true;
    fputs(outputFailedMessage, stderr);
}

void printMessageList(const char *format, va_list args) {
    const int written = vprintf(format, args);
    const bool failed = fflush(stdout) != 0 || written < 0;  // flush first: it must always run
    if (failed)
        sayOutputFailedOnce();
}

void printUnflushedList(const char *format, va_list args) {
    if (vprintf(format, args) < 0)
        sayOutputFailedOnce();
}

void flushMessages() {
    if (fflush(stdout) != 0)
        sayOutputFailedOnce();
}

void openStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++)
        if (fcntl(fd, F_GETFD) == -1)  // closed: the one way F_GETFD fails on a small number
            open("/dev/null", O_RDWR);  // every lower one is open by now, so it lands on fd
}
