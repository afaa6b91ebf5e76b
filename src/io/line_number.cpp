// A line's number: the decimal number its digit characters form, every other character skipped.
#include "io/line_number.h"

#include <cstddef>
#include <cstring>

const int maxNumberValue = 99999;

// The first byte of [from, to) from `low` to `low + span` (both below 0x80), or `to`. Runs of
// bytes are tested a machine word at a time, each of the word's bytes on its own (no carry
// crosses between them, whatever the byte order), so long runs of letters, spaces or leading
// zeros are passed at memory speed.
static const char *findByteIn(const char *from, const char *to, unsigned char low, unsigned char span) {
    const size_t ones = ~size_t{0} / 255;  // 0x01 in every byte
    const size_t highBits = ones * 0x80;
    const size_t fromLow = ones * (0x80u - low);  // a byte's 7 low bits plus this: high bit set from `low` up
    const size_t pastSpan = ones * (0x7Fu - (low + span));  // ... and high bit set above `low + span`
    const size_t words = 8, run = words * sizeof(size_t);
    const char *p = from;
    while (static_cast<size_t>(to - p) >= run) {
        size_t found = 0;
        for (size_t k = 0; k < words; k++) {
            size_t word;
            memcpy(&word, p + k * sizeof word, sizeof word);
            const size_t low7 = word & ~highBits;  // a byte of 0x80 or more is none of them
            found |= (low7 + fromLow) & ~(low7 + pastSpan) & ~word & highBits;
        }
        if (found != 0)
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
