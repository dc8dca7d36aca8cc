#include "fx/aurel_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/aurel_delay.h"
#include "fx/aurel_math.h"

namespace aurelis {

namespace {

// The fraction with the sign kept: the value minus its truncation toward zero. The phases stay far
// inside the range where the integer round trip is std::trunc, and it needs no library call.
double signedFrac(double x) { return x - static_cast<double>(static_cast<std::int64_t>(x)); }

// std::floor for such values.
double floorSmall(double x) {
    const auto t = static_cast<double>(static_cast<std::int64_t>(x));
    return t > x ? t - 1.0 : t;
}

}  // namespace

PitchShifter::PitchShifter(double rate, Random& r)
    : window(static_cast<std::int32_t>(std::floor(0.16 * rate + 0.5))),
      jitterMax(static_cast<std::int32_t>(std::floor(0.05 * rate + 0.5))),
      jitter(std::floor(0.025 * rate + 0.5)),
      buffer(static_cast<std::size_t>(window + jitterMax + 8), 0.0),
      random(r) {}

void PitchShifter::restart(double rate) {
    jitter = std::floor(0.025 * rate + 0.5);
    write = 0;
    phase = offsetA = offsetB = 0.0;
    ratio = 2.0;
}

void PitchShifter::clear(bool memory) {
    if (memory) std::fill(buffer.begin(), buffer.end(), 0.0);
    write = 0;
    phase = offsetA = offsetB = 0.0;
}

void PitchShifter::stepPhase() {
    const double n = window;
    const double step = (1.0 - ratio) / n;
    const double rawA = phase + step;
    const double rawB = signedFrac(phase + 0.5) + step;
    phase = rawA - floorSmall(rawA);
    if (rawA < 0.0 || rawA >= 1.0) offsetA = random.next() * jitter;
    if (rawB >= 1.0 || rawB < 0.0) offsetB = random.next() * jitter;
}

double PitchShifter::process(double x) {
    buffer[static_cast<std::size_t>(write)] = x;
    stepPhase();
    const double n = window;
    const double phaseB = signedFrac(phase + 0.5);
    const double a = readBack(buffer, write, phase * n + offsetA);
    const double b = readBack(buffer, write, phaseB * n + offsetB);
    const double y = a * math::sine(std::numbers::pi * phase) + b * math::sine(std::numbers::pi * phaseB);
    advance(write, static_cast<std::int32_t>(buffer.size()));
    return y;
}

void PitchShifter::pass(double x) {
    buffer[static_cast<std::size_t>(write)] = x;
    stepPhase();
    advance(write, static_cast<std::int32_t>(buffer.size()));
}

}  // namespace aurelis
