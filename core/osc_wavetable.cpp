// Wavetable oscillator: zone choice, table reads, sync and the phase advance.

#include "osc_wavetable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace vn::wt {
namespace {

const std::array<double, 64> kLog2Upper = [] {
    std::array<double, 64> t{};
    for (int m = 0; m < 64; ++m) t[static_cast<std::size_t>(m)] = std::log2(1.0 + (m + 1) / 64.0);
    return t;
}();

// Linear interpolation in one table of kTableStride values; value 2048 repeats value 0.
float lookup(const float* t, double phase) {
    const double x = phase * kTableSize;
    const int i = std::clamp(static_cast<int>(x), 0, kTableSize - 1);
    const auto f = static_cast<float>(x - i);
    return t[i] + (t[i + 1] - t[i]) * f;
}

double wrapPhase(double p) {
    p -= std::floor(p);
    return p < 1.0 ? p : 0.0;  // a tiny negative p rounds up to 1
}

}  // namespace

const std::array<double, 64>& log2MantissaUpper() { return kLog2Upper; }

void OscWt::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    if (held_[1].bank && held_[1].rate == sampleRate_) std::swap(held_[0], held_[1]);
    if (!held_[0].bank || held_[0].rate != sampleRate_) {
        held_[1] = std::move(held_[0]);
        held_[0] = {sampleRate_, sharedBank(sampleRate_)};
    }
    bank_ = held_[0].bank.get();
    blep_ = &blep::sharedBlepTable();
    blamp_ = &blep::sharedBlampTable();
    reset();
}

void OscWt::reset() {
    if (freeRun_ == 0) phase_ = 0.0;
    dir_ = 1.0;
    syncOut_ = 0.0;
    mipKey_ = 0.0;
    mipLo_ = mipHi_ = 0;
    mipFrac_ = 0.0f;
    ring_.fill(0.0f);
    ringIdx_ = 0;
}

void OscWt::tick(const float* in, float* out) {
    syncOut_ = 0.0;
    out[0] = generate(in[0], in[1]);
    out[1] = static_cast<float>(syncOut_);
}

void OscWt::selectMip(double inc) {
    if (inc == mipKey_ || !bank_) return;
    mipKey_ = inc;
    const double x = std::abs(inc);
    double z = 0.0;
    if (std::isfinite(x) && x > 1e-12) {
        // log2(x) rounded up to the next 64th of the mantissa: exponent plus a table, no log.
        const auto bits = std::bit_cast<std::uint64_t>(x);
        const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
        const auto m = static_cast<std::size_t>((bits >> 46) & 63);
        // Zone position of the frequency x * rate: 4 log2(f / note 0).
        z = 4.0 * (e + kLog2Upper[m]) + bank_->zoneOffset();
    }
    z = std::clamp(z, 0.0, static_cast<double>(kZoneCount - 1));
    mipLo_ = static_cast<std::int32_t>(z);
    mipFrac_ = static_cast<float>(z - mipLo_);
    mipHi_ = std::min(mipLo_, kZoneCount - 2) + 1;
}

float OscWt::blendedRead(int stored, double phase) const {
    float v = lookup(bank_->zoneTable(stored, mipLo_), phase);
    // The upper zone has as many harmonics or fewer: rising pitch fades towards the safer table.
    if (mipHi_ != mipLo_) v += (lookup(bank_->zoneTable(stored, mipHi_), phase) - v) * mipFrac_;
    return v;
}

float OscWt::readWave(double phase) const {
    if (!bank_) return 0.0f;
    if (shape_ == static_cast<std::int32_t>(Shape::Pls)) {
        // Two saws a width apart: +1 for the first w of the cycle, -1 for the rest.
        const float w = pw_;
        double q = phase - w;
        if (q < 0.0) q += 1.0;
        return (2.0f * w - 1.0f) + (blendedRead(0, q) - blendedRead(0, phase));
    }
    const int stored = Bank::storedIndex(shape_);
    return stored < 0 ? 0.0f : blendedRead(stored, phase);
}

// Output sample k of the ring (k = 0 is the one this call returns) is the wave at the end of its
// sample, 1 - offset + k samples after the event. Taps before the event would belong to samples
// already sent, so only the residual from the event on is added: it opposes the jump in the
// sample that carries it and settles within 16 samples.
void OscWt::addCorrection(const blep::Table& table, double amplitude, double offset) {
    if (amplitude == 0.0) return;
    for (int k = 0; k < kRingSize; ++k) {
        const double t = k + 1.0 - offset;
        if (t >= blep::kHalfSpan) break;
        ring_[static_cast<std::size_t>((ringIdx_ + k) & (kRingSize - 1))] +=
            static_cast<float>(amplitude * blep::residualAt(table, t));
    }
}

// Moves the phase at d per sample over the part of this sample from `from` to `to` (0..1). A wrap
// in either direction records its offset within the sample as the sync pulse, unless an earlier
// wrap of the same sample already did.
void OscWt::advance(double d, double from, double to) {
    const double phi0 = phase_;
    double ph = phi0 + d * (to - from);
    double at = -1.0;
    if (ph >= 1.0) {
        at = d != 0.0 ? from + (1.0 - phi0) / d : from;
        ph -= 1.0;
    } else if (ph < 0.0) {
        // Unlike the analogue model, a backward wrap also emits a pulse.
        at = d != 0.0 ? from + phi0 / -d : from;
        ph += 1.0;
    }
    if (ph >= 1.0 || ph < 0.0) ph = wrapPhase(ph);
    if (at >= 0.0 && syncOut_ == 0.0) syncOut_ = std::min(at, 1.0);
    phase_ = ph;
}

float OscWt::generate(float fmIn, float syncIn) {
    if (!bank_) return 0.0f;
    double inc = (fmIn * fmDepth_ + 1.0) * hz_ / sampleRate_;
    if (!std::isfinite(inc)) inc = 0.0;  // a non-finite FM input or pitch must not poison the phase
    selectMip(inc);

    if (syncMode_ == kSyncOff || syncIn == 0.0f || (syncMode_ != kSyncHard && syncMode_ != kSyncSoft)) {
        advance(dir_ * inc, 0.0, 1.0);
    } else {
        // The event happens at offset s: the phase runs up to it, turns, and runs on from it, so
        // the jump in the output sits where its correction is placed.
        const double s = syncIn > 0.0f ? std::min(1.0, static_cast<double>(syncIn)) : 0.0;
        advance(dir_ * inc, 0.0, s);
        if (syncMode_ == kSyncHard) {
            const float pre = readWave(phase_);
            phase_ = 0.0;
            dir_ = 1.0;
            syncOut_ = 0.0;  // a wrap just before the restart is superseded by it
            const float post = readWave(0.0);
            addCorrection(*blep_, static_cast<double>(post) - pre, s);
        } else {
            const double p = phase_;
            double q = p + 1.0 / kTableSize;
            if (q >= 1.0) q -= 1.0;
            const double slope = (static_cast<double>(readWave(q)) - readWave(p)) * kTableSize;  // per unit phase
            // The reversal turns the slope per sample from slope x inc x dir into its negative.
            const double a = dir_ > 0.0 ? -2.0 * inc * slope : 2.0 * inc * slope;
            addCorrection(*blamp_, a, s);
            dir_ = -dir_;
        }
        advance(dir_ * inc, s, 1.0);
    }

    const auto idx = static_cast<std::size_t>(ringIdx_);
    const float y = readWave(phase_) + ring_[idx];
    ring_[idx] = 0.0f;
    ringIdx_ = (ringIdx_ + 1) & (kRingSize - 1);
    return y;
}

void OscWt::setShape(int shape) { shape_ = std::clamp(shape, 0, kShapeCount - 1); }

void OscWt::setPulseWidth(float pw) {
    if (pw != pw) return;
    pw_ = std::clamp(pw, kMinPw, kMaxPw);
}

void OscWt::setSyncMode(int mode) {
    mode = std::clamp(mode, kSyncOff, kSyncSoft);
    if (mode == syncMode_) return;
    syncMode_ = mode;
    if (mode != kSyncSoft) dir_ = 1.0;
}

void OscWt::setFreeRun(bool on) { freeRun_ = on ? 1 : 0; }

}  // namespace vn::wt
