#pragma once
// The reverb engine's random generator (Mulberry32, shared by the tank's modulators and the pitch
// shifters in the order they draw) and its two-grain pitch shifter for the shimmer path.

#include <cstdint>
#include <vector>

#include "fx/aurel_delay.h"

namespace aurelis {

struct Random {
    std::uint32_t state = 0;
    // A double in [0, 1).
    double next() {
        state += 0x6D2B79F5u;
        std::uint32_t t = state;
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
    }
};

// Two grains half a period apart read one delay memory; a ratio above 1 shortens each grain's delay
// from the window toward 0, where it jumps back with a fresh random offset.
class PitchShifter {
public:
    PitchShifter(double rate, Random& random);
    double process(double x);
    // process without the output: the memory takes x and the grains move and draw their offsets
    // exactly as in process, so a later process continues as if every sample had been processed.
    void pass(double x) {
        buffer[static_cast<std::size_t>(write)] = static_cast<Sample>(x);
        stepPhase();
        if (++write >= static_cast<std::int32_t>(buffer.size())) write = 0;
    }
    // Silences the memory and restarts the grains; ratio and jitter stay.
    void clear(bool memory = true);  // memory false: the buffer is known to hold only zeros
    // The starting values of a newly built shifter at this rate; the memory is not touched.
    void restart(double rate);

    std::int32_t window;
    std::int32_t jitterMax;
    double jitter;
    std::vector<Sample> buffer;
    std::int32_t write = 0;
    double phase = 0.0;
    double ratio = 2.0;
    double offsetA = 0.0, offsetB = 0.0;
    Random& random;

    // The fraction with the sign kept: the value minus its truncation toward zero. The phases stay
    // far inside the range where the integer round trip is std::trunc, and it needs no library call.
    static double signedFrac(double x) { return x - static_cast<double>(static_cast<std::int64_t>(x)); }

private:
    // std::floor for such values.
    static double floorSmall(double x) {
        const auto t = static_cast<double>(static_cast<std::int64_t>(x));
        return t > x ? t - 1.0 : t;
    }
    // The grains' phases one sample on, with fresh offsets where they wrap.
    void stepPhase() {
        const double n = window;
        const double step = (1.0 - ratio) / n;
        const double rawA = phase + step;
        const double rawB = signedFrac(phase + 0.5) + step;
        phase = rawA - floorSmall(rawA);
        if (rawA < 0.0 || rawA >= 1.0) offsetA = random.next() * jitter;
        if (rawB >= 1.0 || rawB < 0.0) offsetB = random.next() * jitter;
    }
};

}  // namespace aurelis
