/*
 * Writes numbers as decimal text by scaling them to an integer and emitting its digits. The text
 * writers and writtenUnits() share one rounding step, so the units a caller compares agree with
 * the digits the page receives.
 */
#include "PageText.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace velorin::page_text {

namespace {

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000};
// With 5 decimals the largest scaled value is 10^17, which fits both the unsigned and the signed
// 64-bit type.
constexpr double kMaxMagnitude = 1e12;

// Adding 0.5 before truncation rounds half up: 1.25 with 1 decimal becomes 12.5, then 13, written
// "1.3". The limit comes before the cast, since casting a double beyond the integer's range is
// undefined.
std::uint64_t roundedMagnitude(double magnitude, int decimals) {
    return static_cast<std::uint64_t>(std::min(magnitude, kMaxMagnitude) * static_cast<double>(kPow10[decimals]) + 0.5);
}

// Writes the sign and returns the rounded magnitude times 10^decimals, or false for a non-finite value.
bool scaledMagnitude(std::string& out, double value, int decimals, std::uint64_t& scaled) {
    if (!std::isfinite(value)) {
        // The whole output for this case, so a caller that gets false appends nothing more.
        out += '0';
        return false;
    }
    if (value < 0.0) {
        out += '-';
        value = -value;
    }
    scaled = roundedMagnitude(value, decimals);
    return true;
}

}  // namespace

std::int64_t writtenUnits(double value, int decimals) {
    assert(decimals >= 0 && decimals <= 5);
    if (!std::isfinite(value)) return 0;
    const auto units = static_cast<std::int64_t>(roundedMagnitude(std::fabs(value), decimals));
    return value < 0.0 ? -units : units;
}

void appendUnsigned(std::string& out, unsigned long long value) {
    // Twenty digits hold the largest 64-bit value. They are collected lowest first, and the do
    // loop gives zero its one digit.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

void appendFixed(std::string& out, double value, int decimals) {
    assert(decimals >= 1 && decimals <= 5);
    std::uint64_t scaled = 0;
    if (!scaledMagnitude(out, value, decimals, scaled)) return;
    const auto power = kPow10[decimals];
    appendUnsigned(out, scaled / power);
    out += '.';
    auto fraction = scaled % power;
    char digits[5];
    // Filling every place from the right keeps leading zeros: scaled 305 with 2 decimals gives
    // "3." and then "05".
    for (int i = decimals - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(digits, static_cast<std::size_t>(decimals));
}

void appendInteger(std::string& out, double value) {
    std::uint64_t scaled = 0;
    if (scaledMagnitude(out, value, 0, scaled)) appendUnsigned(out, scaled);
}

void appendFixedList(std::string& out, const float* values, int n, int decimals) {
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        appendFixed(out, values[i], decimals);
    }
}

}  // namespace velorin::page_text
