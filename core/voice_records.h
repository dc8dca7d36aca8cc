#pragma once
// The small running records of a voice: a pitch glide, a drift walk, the dropout generator and the
// pitch terms' kept powers of two.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp_hash.h"
#include "exp2_pool.h"

namespace vn {

// One running pitch glide, linear in cents (so exponential in frequency).
struct Glide {
    double offsetCents = 0.0;  // added to the note's pitch; 0 when idle
    double startCents = 0.0;
    double progress = 1.0;     // 0 at the start, 1 when finished
    double step = 0.0;         // progress per voice sample
    std::uint8_t active = 0;

    void clear() { *this = Glide{}; }
    // One voice sample; the sample whose progress reaches 1 lands on exactly 0 cents and idles.
    // [audio thread]
    void advance() {
        if (active == 0) return;
        progress += step;
        if (progress < 1.0)
            offsetCents = (1.0 - progress) * startCents;
        else
            clear();
    }
};

// 2^a of the last argument a, kept: most terms of the voice's pitch repeat from sample to sample
// while one of them moves, and the same argument gives the same bits.
struct Exp2Memo {
    double arg = std::numeric_limits<double>::quiet_NaN();  // never equal: the first call computes
    double value = std::numeric_limits<double>::quiet_NaN();

    // [audio thread]
    double operator()(double a) {
        if (a != arg) {  // a NaN argument is computed every time
            arg = a;
            value = std::exp2(a);
        }
        return value;
    }
    // The same, a moved argument's power taken from the pool where there is one.
    double operator()(double a, Exp2Pool* pool) {
        if (a != arg) {
            arg = a;
            value = exp2From(pool, a);
        }
        return value;
    }
};

// PITCH's unified detune 2^(amount / 12) with the amount it was taken for: while the amount holds
// the pitch update multiplies by it, without the clamp, the division and the memo's comparison.
struct TunePow {
    float amount = std::numeric_limits<float>::quiet_NaN();  // NaN matches nothing
    Exp2Memo pow;
};

// A slow random walk: hashed white noise through a one-pole low-pass at 0.5 Hz, scaled so that the
// state has the variance of the noise.
struct DriftWalk {
    // The counter sits below the seed, so the hashed key (seed << 32) | counter is one 64-bit load.
    std::uint32_t counter = 0;
    std::uint32_t seed = 0;
    double c = 0.0;       // 1 - exp(-pi / fs)
    double g = 0.0;       // sqrt(2c - c^2)
    double keep = 1.0;    // 1 - c
    double x = 0.0;       // state, -1..1
    double gStep = 0.0;   // g 2^-31

    void setRate(double fs);
    // z = mix64((seed << 32) | counter), u = (z >> 32) 2^-32,
    // x = clamp((1 - c) x + (2u - 1) g, -1, 1). Returns x. [audio thread]
    double step() {
        x = next(x, counter++);
        return x;
    }
    // n steps of two walks in one loop, their states held in registers: the same values as n
    // step() calls of each. [audio thread]
    static void stepBoth(DriftWalk& a, DriftWalk& b, std::uint32_t n) {
        double xa = a.x, xb = b.x;
        std::uint32_t ka = a.counter, kb = b.counter;
        for (std::uint32_t i = 0; i < n; ++i) {
            xa = a.next(xa, ka++);
            xb = b.next(xb, kb++);
        }
        a.x = xa;
        b.x = xb;
        a.counter = ka;
        b.counter = kb;
    }

    // n steps of four walks: in AVX2 lanes where the processor has them (voice_drift_lanes.cpp),
    // each lane the same operations in the same order as step(), else two stepBoth(). [audio thread]
    static void stepFour(DriftWalk* const (&w)[4], std::uint32_t n);

private:
    // The state after the step of draw k from state v.
    double next(double v, std::uint32_t k) const {
        const std::uint64_t z = mix64((std::uint64_t{seed} << 32) | k);
        // (2u - 1) g = (2^32 u - 2^31) g 2^-31: the integer and the scaling are exact, so the
        // product rounds once, as before, with one multiplication.
        const auto centred = static_cast<std::int32_t>(static_cast<std::uint32_t>(z >> 32) ^ 0x80000000u);
        return std::min(std::max(keep * v + static_cast<double>(centred) * gStep, -1.0), 1.0);
    }
};

// The random output dropouts of the Glitch bend; advanced by the tick.
struct Dropout {
    float gain = 1.0f;    // smoothed output gain
    float target = 1.0f;  // 0 during a dropout
    std::int32_t hold = 0;  // samples left in the current dropout
    std::uint32_t seed = 0;
    std::uint32_t counter = 0;
};

}  // namespace vn
