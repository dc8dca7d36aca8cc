/*
 * Shifts pitch by reading one circular memory at two moving delays and summing the reads under
 * half-sine windows half a period apart, so a grain fades to nothing around the moment its delay
 * jumps.
 */
#include "fx/aurel_shifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/aurel_delay.h"
#include "fx/aurel_math.h"

namespace aurelis {

// At 48 kHz the window is 7680 samples, jitterMax 2400 and the memory 10088. Keep jitter, which
// starts at 1200, within jitterMax, or window plus offset can exceed the memory.
PitchShifter::PitchShifter(double rate, Random& r)
    : window(static_cast<std::int32_t>(std::floor(0.16 * rate + 0.5))),
      jitterMax(static_cast<std::int32_t>(std::floor(0.05 * rate + 0.5))),
      jitter(std::floor(0.025 * rate + 0.5)),
      buffer(static_cast<std::size_t>(window + jitterMax + 8), Sample(0)),
      random(r) {}

void PitchShifter::restart(double rate) {
    jitter = std::floor(0.025 * rate + 0.5);
    write = 0;
    phase = offsetA = offsetB = 0.0;
    ratio = 2.0;
}

void PitchShifter::clear(bool memory) {
    if (memory) std::fill(buffer.begin(), buffer.end(), Sample(0));
    write = 0;
    phase = offsetA = offsetB = 0.0;
}

double PitchShifter::process(double x) {
    buffer[static_cast<std::size_t>(write)] = static_cast<Sample>(x);
    stepPhase();
    const double n = window;
    const double phaseB = signedFrac(phase + 0.5);
    const double a = readBack(buffer, write, phase * n + offsetA);
    const double b = readBack(buffer, write, phaseB * n + offsetB);
    const double y = a * math::sine(std::numbers::pi * phase) + b * math::sine(std::numbers::pi * phaseB);
    advance(write, static_cast<std::int32_t>(buffer.size()));
    return y;
}

}  // namespace aurelis
