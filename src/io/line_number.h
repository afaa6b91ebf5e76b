// A line's number: the decimal number its digit characters form, every other character skipped.
#pragma once

extern const int maxNumberValue;  // a line's value saturates here, however many digits

// A line's value so far, `value`, with the digits of [from, to) of it appended: the value of a
// line read in pieces, as its blocks come. It stops growing at maxNumberValue.
int addDigits(int value, const char *from, const char *to);
