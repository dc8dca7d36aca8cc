/*
 * Reads one table in two ways: noteValue() gives a value per starting note, and lookup() maps a
 * continuous input onto the entries. Both take their length from stepCount(), so the index stays
 * inside the 128 values whatever steps holds. Only noteValue() in INCR changes state, moving the
 * position that all voices share.
 */
#include "map_gen.h"

#include <algorithm>
#include <cmath>

namespace vn {

// The lower limit of 2 matters to the callers: n is never 0 as a divisor, and SMOOTH always has a
// pair of entries to interpolate between.
std::int32_t MapGen::stepCount() const { return std::clamp(steps, kMinSteps, kMaxSteps); }

float MapGen::noteValue(std::int32_t note, float keep) {
    const std::int32_t n = stepCount();
    switch (mode) {
        // The second modulo brings a negative position into range as well: with n = 4, next = -1
        // reads entry 3 and leaves next at 0.
        case kIncr: {
            // The shared position may have been left beyond a shortened table.
            const std::int32_t i = ((next % n) + n) % n;
            const float v = values[i];
            next = (i + 1) % n;
            return v;
        }
        case kKey:
            // Keys past the end of the table wrap round: with n = 12, key 60 reads entry 0 and key
            // 61 entry 1.
            return note < 0 ? 0.0f : values[note % n];
        default:
            return keep;
    }
}

float MapGen::lookup(float x) const {
    // The finite test comes first because std::clamp passes a NaN through, and converting that to
    // an integer index is undefined.
    const float c = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    const std::int32_t n = stepCount();
    if (mode != kSmooth) {
        // Only x = 1 needs the limit: with n = 4 it gives 4, which is taken back to 3, while 0.99
        // gives 3 by itself.
        const std::int32_t i = std::min(static_cast<std::int32_t>(c * static_cast<float>(n)), n - 1);
        return values[i];
    }
    const float p = c * static_cast<float>(n - 1);
    // Stopping at n - 2 keeps entry i + 1 inside the steps in use. With n = 4, x = 1 gives p = 3
    // and i = 2, so the fraction is 1 and the result is the last entry.
    const std::int32_t i = std::min(static_cast<std::int32_t>(p), n - 2);
    return values[i] + (values[i + 1] - values[i]) * (p - static_cast<float>(i));
}

}  // namespace vn
