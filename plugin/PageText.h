#pragma once
// Number writers for the live pushes into the page. They append to a byte string without
// temporaries, and always produce text that parses as a JavaScript number.

#include <cstdint>
#include <string>

namespace velorin::page_text {

// Fixed point with 1 to 5 decimals, rounded half up in magnitude; the magnitude is limited to
// 10^12 and a non-finite value is written "0".
void appendFixed(std::string& out, double value, int decimals);

// The integer form: the same rule with no decimal point.
void appendInteger(std::string& out, double value);

// The number a value is written as with the given decimals (0 to 5; 0 is the integer form), in
// units of its last digit: two values that write the same number give the same units.
std::int64_t writtenUnits(double value, int decimals);

// A non-negative integer in decimal.
void appendUnsigned(std::string& out, unsigned long long value);

// n values with the given decimals, joined by ",".
void appendFixedList(std::string& out, const float* values, int n, int decimals);

}  // namespace velorin::page_text
