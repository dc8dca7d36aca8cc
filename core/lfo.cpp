#include "lfo.h"

#include <algorithm>
#include <cmath>

#include "dsp_hash.h"
#include "fast_math.h"

namespace vn {

namespace lfo_detail {

namespace {

std::uint64_t key(std::uint32_t seed, std::uint32_t k) { return (std::uint64_t{seed} << 32) | k; }

// Below this advance, advance / kChaosStep rounds below 1, so a sample takes one Runge-Kutta step
// (a slow LFO's every sample).
constexpr double kChaosOneStep = 0.049;

// Wraps into [0, 1); a tiny negative value would round to 1 after the subtraction.
double wrapUnit(double p) {
    p -= std::floor(p);
    return p >= 1.0 ? 0.0 : p;
}

}  // namespace

double polyBlep(double t, double dt) {
    if (t < dt) {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt) {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

double drunkStep(double target, double step) {
    // Shifted to 0..2 and folded with period 4: a triangle that reflects at both walls.
    const double v = step + target + 1.0;
    double m = v - 4.0 * std::floor(v / 4.0);
    if (m > 2.0) m = 4.0 - m;
    return m - 1.0;
}

double bipolarDraw(std::uint32_t seed, std::uint32_t k) {
    return static_cast<double>(mix64(key(seed, k)) >> 40) * 0x1.0p-23 - 1.0;
}

double skewDraw(std::uint32_t seed) {
    return static_cast<double>(mix64(key(seed, kSkewKey)) >> 32) * 0x1.0p-31 - 1.0;
}

double attractorDraw(std::uint32_t seed, std::uint32_t k) {
    return static_cast<double>(mix64(key(seed, k)) >> 32) * 0x1.0p-32;
}

}  // namespace lfo_detail

using lfo_detail::polyBlep;
using lfo_detail::wrapUnit;

void Lfo::prepare(const Context& ctx) {
    // The voices pass an unusable host rate (0, negative, NaN) on; 0 would make the phase NaN and
    // a negative one turns the analog output pole unstable.
    sampleRate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    updateAnalog();
    reset();
}

void Lfo::reset() {
    last_ = 0.0f;
    held_ = false;
    ctlCount_ = kControlSegment;
    phase_ = 0.0;
    rateMul_ = 1.0;
    updateStep();
    rndCount_ = 1;
    rndTarget_ = rndOut_ = lfo_detail::bipolarDraw(seed_, 0);
    reseedAttractors();
    slewState_ = lpState_ = 0.0;
}

void Lfo::setRandomSeed(std::uint32_t seed) {
    seed_ = seed;
    rndCount_ = 1;
    rndTarget_ = rndOut_ = lfo_detail::bipolarDraw(seed_, 0);
    reseedAttractors();
    updateAnalog();
}

void Lfo::reseedAttractors() {
    if (attractorsSeeded_ == seed_) return;  // prepare and the resets around it seed three times
    seedOne<LorenzD>(lorenz_[0], lorenz_[1], lorenz_[2], kLorenzSeeds,
                     lfo_detail::attractorDraw(seed_, lfo_detail::kLorenzKey));
    seedOne<RosslerD>(rossler_[0], rossler_[1], rossler_[2], kRosslerSeeds,
                      lfo_detail::attractorDraw(seed_, lfo_detail::kRosslerKey));
    attractorsSeeded_ = seed_;
}

void Lfo::updateAnalog() {
    const double a = analog_;
    if (a <= 0.0) {
        skew_ = skewRest_ = 0.5;
        analogStep_ = 0.0;
        analogCoef_ = 0.0;
        plainSine_ = shape_ == kSine;
        return;
    }
    skew_ = 0.5 + 0.05 * a * lfo_detail::skewDraw(seed_);
    skewRest_ = 1.0 - skew_;
    const double t = 0.002 * a;  // seconds for a full swing of 2; the output pole sits at t / 4
    analogStep_ = 2.0 / (sampleRate_ * t);
    analogCoef_ = std::min(1.0, 1.0 - std::exp(-1.0 / (0.25 * t * sampleRate_)));
    plainSine_ = false;
}

void Lfo::takeUpHeld() {
    // tick()'s value at the kept phase: the plain sine's, or TRI's with the analog skew at rest.
    const double q = heldPhase_;
    last_ = plainSine_ ? static_cast<float>(fast_math::sin2PiPhase(q))
                       : static_cast<float>(q < 0.5 ? 4.0 * q - 1.0 : 3.0 - 4.0 * q);
    held_ = false;
}

void Lfo::setShape(float v) {
    const float t = std::trunc(v + 0.5f);
    const std::int32_t s = (t >= 1.0f && t <= 8.0f) ? static_cast<std::int32_t>(t) : kSine;
    if (s == shape_) return;
    takeUp();  // with the shape it was kept for
    shape_ = s;
    plainSine_ = s == kSine && !(analog_ > 0.0f);
    ctlCount_ = kControlSegment;
}

void Lfo::setSmooth(float v) {
    if (!std::isfinite(v)) return;
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == smooth_) return;
    smooth_ = v;
    smoothSlew_ = v > 0.0f ? 2.0 / v : 0.0;
}

void Lfo::setAnalog(float v) {
    if (!std::isfinite(v)) return;
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == analog_) return;
    takeUp();
    analog_ = v;
    updateAnalog();
}

void Lfo::setPhase(double phase) {
    if (!std::isfinite(phase)) return;
    phase = wrapUnit(phase);
    if (phase == phase_) return;
    phase_ = phase;
    ctlCount_ = kControlSegment;
}

void Lfo::setPhaseOffset(double offset) {
    if (!std::isfinite(offset)) return;
    offset = wrapUnit(offset);
    if (offset == phaseOffset_) return;
    phaseOffset_ = offset;
    ctlCount_ = kControlSegment;
}

template <class System>
void Lfo::seedOne(double& x, double& y, double& z, const double (&table)[chaos_detail::kSeedRows][3], double u) {
    constexpr double kSpan = 300.0;
    constexpr double kRowTime = kSpan / chaos_detail::kSeedRows;  // 2.34375
    const double t = kSpan * u;
    const int k = std::clamp(static_cast<int>(std::trunc(t * chaos_detail::kSeedRows / kSpan)), 0,
                             chaos_detail::kSeedRows - 1);
    x = table[k][0];
    y = table[k][1];
    z = table[k][2];
    const double r = t - kRowTime * k;
    if (r > 0.0) {
        const int n = static_cast<int>(std::trunc(r / kChaosStep)) + 1;
        const double h = r / n;
        for (int i = 0; i < n; ++i) chaos_detail::rk4Step<System>(x, y, z, h);
    }
}

template <class System>
double Lfo::runChaos(double& x, double& y, double& z, double dt, double timeScale, double centre, double gain) {
    const double advance = std::fabs(dt) * timeScale;
    // Stepped in locals: the three references could alias, so stepping them in place would store and
    // reload the state around every stage of every step.
    double sx = x, sy = y, sz = z;
    if (advance > 0.0) {
        if (advance < lfo_detail::kChaosOneStep) {
            // One step of the whole advance, as below, without its two divisions.
            chaos_detail::rk4Step<System>(sx, sy, sz, advance);
        } else {
            int n = 8;
            double h = kChaosStep;
            if (advance < kChaosMaxAdvance) {
                n = static_cast<int>(std::trunc(advance / kChaosStep)) + 1;
                h = advance / n;
            }
            for (int i = 0; i < n; ++i) chaos_detail::rk4Step<System>(sx, sy, sz, h);
        }
        x = sx;
        y = sy;
        z = sz;
    }
    // The negated test also catches NaN.
    if (!(std::fabs(sx) <= kChaosLimit && std::fabs(sy) <= kChaosLimit && std::fabs(sz) <= kChaosLimit)) {
        reseedAttractors();
        sx = x;
    }
    return std::clamp(gain * (sx - centre), -1.0, 1.0);
}

template void Lfo::seedOne<Lfo::LorenzD>(double&, double&, double&, const double (&)[chaos_detail::kSeedRows][3],
                                         double);
template void Lfo::seedOne<Lfo::RosslerD>(double&, double&, double&, const double (&)[chaos_detail::kSeedRows][3],
                                          double);
template double Lfo::runChaos<Lfo::LorenzD>(double&, double&, double&, double, double, double, double);
template double Lfo::runChaos<Lfo::RosslerD>(double&, double&, double&, double, double, double, double);

void Lfo::wrapPhase() { phase_ = wrapUnit(phase_); }

void Lfo::tickShape(double q, float* out) {
    const double dt = dt_;
    phase_ += dt;
    const bool wrapped = phase_ >= 1.0 || phase_ < 0.0;  // negative rates run backward and wrap too
    if (wrapped) phase_ = wrapUnit(phase_);

    const bool blep = dt > 0.0 && dt < 0.5;
    double v = 0.0;
    switch (shape_) {
        case kSine:
        case kTri: {
            // The analog skew moves the half-way point of the cycle to skew_.
            double qs = q;
            if (skew_ != 0.5) qs = q < skew_ ? 0.5 * q / skew_ : 0.5 + 0.5 * (q - skew_) / skewRest_;
            if (shape_ == kSine)
                v = fast_math::sin2Pi(qs);
            else
                v = qs < 0.5 ? 4.0 * qs - 1.0 : 3.0 - 4.0 * qs;
            break;
        }
        case kSawUp:
            v = 2.0 * q - 1.0;
            if (blep) v -= polyBlep(q, dt);
            break;
        case kSawDown:
            v = 1.0 - 2.0 * q;
            if (blep) v += polyBlep(q, dt);
            break;
        case kSquare: {
            // Rises at 0, falls at skew_; d is the phase since the falling edge.
            const bool high = q < skew_;
            v = high ? 1.0 : -1.0;
            const double d = high ? q + skewRest_ : q - skew_;
            if (blep) v += polyBlep(q, dt) - polyBlep(d, dt);
            break;
        }
        case kRandom:
        case kDrunk:
            if (wrapped) {
                const std::uint32_t k = rndCount_++;
                const double draw = lfo_detail::bipolarDraw(seed_, k);
                rndTarget_ = shape_ == kRandom ? draw : lfo_detail::drunkStep(rndTarget_, 0.5 * draw);
            }
            if (smooth_ <= 0.0f) {
                rndOut_ = rndTarget_;
            } else {
                // A full two-unit jump takes smooth_ of a period, whatever the rate.
                const double step = std::fabs(dt) * smoothSlew_;
                const double gap = rndTarget_ - rndOut_;
                if (std::fabs(gap) <= step)
                    rndOut_ = rndTarget_;
                else
                    rndOut_ += gap > 0.0 ? step : -step;
            }
            v = rndOut_;
            break;
        case kLorenz:
            attractorsSeeded_ = kAttractorsMoved;
            v = runChaos<LorenzD>(lorenz_[0], lorenz_[1], lorenz_[2], dt, kLorenzTimeScale, kLorenzCentre,
                                  kLorenzGain);
            break;
        case kRossler:
            attractorsSeeded_ = kAttractorsMoved;
            v = runChaos<RosslerD>(rossler_[0], rossler_[1], rossler_[2], dt, kRosslerTimeScale, kRosslerCentre,
                                   kRosslerGain);
            break;
        default:
            break;
    }

    // Analog output stage of the geometric shapes: a slew limit, then a one-pole lowpass.
    if (shape_ <= kSquare && analog_ > 0.0f) {
        v = std::clamp(v, slewState_ - analogStep_, slewState_ + analogStep_);
        slewState_ = v;
        lpState_ += (v - lpState_) * analogCoef_;
        if (!(std::fabs(lpState_) >= 1e-30)) lpState_ = 0.0;
        v = lpState_;
    }
    last_ = static_cast<float>(v);
    out[0] = last_;
}

void Lfo::tickControl(float* out) {
    if (shape_ != kSine || analog_ != 0.0f || rateMul_ != 1.0 || !(std::fabs(hz_) <= 20.0) || !(sampleRate_ > 0.0)) {
        tick(nullptr, out);
        return;
    }
    // The step updateStep() keeps: hz_ x 1 / sampleRate_ is hz_ / sampleRate_ to the bit.
    const double inc = dt_;
    if (ctlCount_ >= kControlSegment) {
        ctlA_ = static_cast<float>(fast_math::sin2Pi(phase_ + phaseOffset_));
        ctlEndPhase_ = kControlSegment * inc + phase_ + phaseOffset_;
        ctlCount_ = 0;
        // A rate that moves every sample restarts the segment every sample, and its first sample
        // is ctlA_ itself (a finite sine adds a zero): the segment's end is taken once a later
        // sample reads it.
        ctlEndDue_ = ctlA_ != 0.0f && std::isfinite(ctlA_) && std::isfinite(ctlEndPhase_);
        if (!ctlEndDue_) ctlB_ = static_cast<float>(fast_math::sin2Pi(ctlEndPhase_));
    }
    float v;
    if (ctlCount_ == 0 && ctlEndDue_) {
        v = ctlA_;
    } else {
        if (ctlEndDue_) {
            ctlB_ = static_cast<float>(fast_math::sin2Pi(ctlEndPhase_));
            ctlEndDue_ = false;
        }
        v = ctlA_ + static_cast<float>(ctlCount_) * (ctlB_ - ctlA_) * 0.125f;
    }
    last_ = v;
    out[0] = v;
    ++ctlCount_;
    phase_ += inc;
    if (phase_ >= 1.0 || phase_ < 0.0) phase_ = wrapUnit(phase_);
}

}  // namespace vn
