#include "noise.h"

#include <algorithm>
#include <cmath>

#include "dsp_hash.h"
#include "state_guard.h"

namespace vn {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kJunctionHz = 16000.0;
constexpr double kCrackleThreshold = 0.997;  // one sample in about 333
}  // namespace

void Noise::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;  // a rate of 0 would divide by zero
    const double t = std::tan(kPi * std::min(0.45 * sampleRate_, kJunctionHz) / sampleRate_);
    junctionG_ = t / (1.0 + t);
    reset();
}

void Noise::reset() {
    count_ = 0;
    pinkB0_ = pinkB1_ = pinkB2_ = 0.0;
    rumble_ = 0.0;
    junction1_ = junction2_ = 0.0;
}

float Noise::white(std::uint32_t c) const {
    const std::uint64_t z = mix64((static_cast<std::uint64_t>(seed_) << 32) | c);
    return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(z >> 32))) * 0x1p-31f;
}

double Noise::junction(double x, double& s) const {
    const double v = (x - s) * junctionG_;
    const double y = s + v;
    s = guardState(y + v);
    return y;
}

void Noise::tick(const float*, float* out) {
    if (!(level_ > 0.0f)) {
        out[0] = 0.0f;
        return;
    }
    const std::uint32_t c = count_;
    count_ = c + 1;
    const float w = white(c);
    // Draw c + 1 decides a crackle; WHITE and PINK never read it.
    const auto crackle = [this, c] { return std::fabs(white(c + 1)) >= kCrackleThreshold; };

    double v = 0.0;
    switch (type_) {
        case kWhite:
            v = junction(w, junction1_);
            break;
        case kPink:
            // Economy pink: three one-poles, about -3 dB per octave across the audio band.
            pinkB0_ = guardState(0.99765 * pinkB0_ + 0.099046 * w);
            pinkB1_ = guardState(0.963 * pinkB1_ + 0.2965164 * w);
            pinkB2_ = guardState(0.57 * pinkB2_ + 1.0526913 * w);
            v = 0.11 * (pinkB0_ + pinkB1_ + pinkB2_ + 0.1848 * w);
            break;
        case kCrackle:
            // Sparse unfiltered impulses of random sign and size.
            count_ = c + 2;
            if (crackle()) {
                count_ = c + 3;
                v = 0.9 * white(c + 2);
            }
            break;
        default: {  // VINYL: a dark bed plus filtered crackle
            const double y = junction(w, junction1_);
            rumble_ = guardState(0.995 * rumble_ + 0.005 * y);
            count_ = c + 2;
            double k = 0.0;
            if (crackle()) {
                k = 0.9 * white(c + 2);
                count_ = c + 3;
            }
            v = 3.0 * rumble_ + junction(k, junction2_);
            break;
        }
    }
    out[0] = level_ * static_cast<float>(std::clamp(v, -1.5, 1.5));
}

}  // namespace vn
