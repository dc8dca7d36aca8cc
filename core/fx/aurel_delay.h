#pragma once
// A read from a circular delay memory, `delay` samples behind `write` (fractional: linear between the
// floor and the next sample), wrapped into the memory.

#include <cmath>
#include <cstdint>
#include <vector>

namespace aurelis {

inline double readBack(const std::vector<double>& buf, std::int32_t write, double delay) {
    const auto len = static_cast<std::int32_t>(buf.size());
    double pos = write - delay;
    while (pos < 0.0) pos += len;
    const double whole = std::floor(pos);
    const auto i0 = static_cast<std::int32_t>(whole) % len;
    const std::int32_t i1 = i0 + 1 == len ? 0 : i0 + 1;
    const double a = buf[static_cast<std::size_t>(i0)];
    return a + (buf[static_cast<std::size_t>(i1)] - a) * (pos - whole);
}

inline void advance(std::int32_t& index, std::int32_t length) {
    if (++index >= length) index = 0;
}

}  // namespace aurelis
