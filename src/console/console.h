// The console: every message is on its stream the moment it is printed, so a log or a pipe
// holds it while the program runs and it survives a signal that ends the program.
#pragma once

#include <cstdarg>

extern const char *const outputFailedMessage;  // said once on standard error

// Prints one message to standard output and flushes it. Where standard output cannot take
// it (a full disk, a closed pipe), outputFailedMessage goes to standard error, once per run.
void printMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
void printMessageList(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// Prints to standard output without flushing, for the many lines of a trace: they go out in
// blocks, with the next message or flushMessages. A failure is said as for a message.
void printUnflushedList(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
void flushMessages();

// Opens /dev/null on any of descriptors 0, 1 and 2 that the program was started without, so
// that no file or connection opened later lands there and receives what is meant for a
// standard stream. Runs first, before anything is opened.
void openStandardDescriptors();
