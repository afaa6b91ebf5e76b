// A line's number: the decimal number its digit characters form, every other character skipped.
#include "io/line_number.h"

#include <cstddef>
#include <cstring>

const int maxNumberValue = 99999;

// Sixteen bytes tested at once, where the machine has vector instructions (the compiler breaks
// them into words where it has none).
typedef unsigned char ByteVector __attribute__((vector_size(16)));

// The first byte of [from, to) from `low` to `low + span`, or `to`. Runs of bytes are tested
// 128 at a time, as vectors, so that long runs of letters, spaces or leading zeros are passed
// at memory speed: a file without line feeds is read twice, and this is the second reading's
// one cost over the first's.
static const char *findByteIn(const char *from, const char *to, unsigned char low, unsigned char span) {
    const ByteVector lows = ByteVector{} + low, spans = ByteVector{} + span, none = {};
    const size_t vectors = 8, run = vectors * sizeof(ByteVector);
    const char *p = from;
    while (static_cast<size_t>(to - p) >= run) {
        ByteVector bytes[vectors];
        memcpy(bytes, p, sizeof bytes);
        ByteVector found = none;
        for (size_t k = 0; k < vectors; k++)
            found |= reinterpret_cast<ByteVector>(bytes[k] - lows <= spans);  // unsigned: below `low` wraps high
        if (memcmp(&found, &none, sizeof found) != 0)
            break;
        p += run;
    }
    while (p < to && static_cast<unsigned char>(static_cast<unsigned char>(*p) - low) > span)
        p++;
    return p;
}

// Once at maxNumberValue later digits change nothing, so at most six digits of a line are ever
// looked at one by one.
int addDigits(int value, const char *from, const char *to) {
    const char *p = from;
    if (value == 0)  // leading zeros change nothing either: on to the first digit from 1 to 9
        p = findByteIn(p, to, '1', 8);
    while (value < maxNumberValue && (p = findByteIn(p, to, '0', 9)) < to) {
        value = value * 10 + (*p++ - '0');  // at most 999999 before the clamp: no overflow
        if (value > maxNumberValue)
            value = maxNumberValue;
    }
    return value;
}
