#include "filter_comb.h"

#include <algorithm>
#include <cmath>

#include "filter_adaa.h"

namespace vn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRowStart = 0.2;
constexpr double kRowStep = 0.225;
constexpr double kRowEnd = 2.0;
constexpr double kEtaLimit = 0.999;

// Phase delay in samples of the allpass (eta + z^-1) / (1 + eta z^-1) at w radians per sample.
double phaseDelay(double eta, double w) {
    const double c = std::cos(w), s = -std::sin(w);  // e^(-jw)
    const double num = std::atan2(s, eta + c);
    const double den = std::atan2(eta * s, 1.0 + eta * c);
    return -(num - den) / w;
}

}  // namespace

void Comb::buildEtaTable(EtaTable& t, double rate) {
    const double top = 0.45 * rate;
    for (int i = 0; i < kEtaRows; ++i) {
        const double target = kRowStart + kRowStep * double(i);
        for (int j = 0; j < kEtaColumns; ++j) {
            const double f = kMinCutoffHz * std::pow(top / kMinCutoffHz, double(j) / double(kEtaColumns - 1));
            const double w = 2.0 * kPi * f / rate;
            auto err = [&](double eta) { return phaseDelay(eta, w) - target; };
            const double eLoEnd = err(-kEtaLimit), eHiEnd = err(kEtaLimit);
            if ((eHiEnd <= 0.0) == (eLoEnd > 0.0)) {
                double lo = -kEtaLimit, hi = kEtaLimit, eLo = eLoEnd;
                for (int k = 0; k < 80; ++k) {
                    const double mid = 0.5 * (lo + hi);
                    const double eMid = err(mid);
                    if ((eLo > 0.0) == (eMid <= 0.0)) {
                        hi = mid;
                    } else {
                        lo = mid;
                        eLo = eMid;
                    }
                }
                t.eta[i][j] = 0.5 * (lo + hi);
            } else {
                // Out of the allpass's reach: the end that comes closest.
                t.eta[i][j] = std::fabs(eHiEnd) > std::fabs(eLoEnd) ? -kEtaLimit : kEtaLimit;
            }
        }
    }
}

void Comb::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    // One period at 20 Hz plus room: floor(rate / 20 - 1) + 3 entries, at least 5.
    const double periods = std::floor(ctx.rate / kMinCutoffHz - 1.0);
    delayLength_ = periods < 3.0 ? 5u : std::uint64_t(periods) + 3u;
    // Entries it adds come zeroed, the rest are zeroed by reset(). The capacity stays, and the voice
    // pool prepares at its larger rate too, so a render-quality change moves between its two rates
    // without allocating.
    delay_.resize(std::size_t(delayLength_));
    tuningDirty_ = true;
    maxTableCutoff_ = 0.45 * ctx.rate;
    logMin_ = std::log(kMinCutoffHz);
    logSpan_ = std::log(0.45 * ctx.rate) - logMin_;
    etaTable_ = &etaTables_.get(ctx.rate, [](EtaTable& t, double r) { buildEtaTable(t, r); });
    reset();
}

void Comb::reset() {
    if (!delayZero_) std::fill(delay_.begin(), delay_.end(), 0.0f);
    delayZero_ = true;
    prevArg_ = 0.0;
    logCoshValid_ = false;
    lastOutput_ = 0.0f;
    writeIndex_ = 0;
    apPrevIn_ = apPrevOut_ = prevAllpassOut_ = 0.0;
}

void Comb::setCutoff(double hz) {
    const double c = clampSetting(hz, 20.0, 20000.0);
    if (c == cutoff_) return;  // the tuning still holds
    cutoff_ = c;
    tuningDirty_ = true;
}

void Comb::setResonance(float r) { resonance_ = clampSetting(r, 0.0f, 1.0f); }

void Comb::setDrive(float d) { drive_ = clampSetting(d, 0.1f, 100.0f); }

void Comb::retune(double octaves) {
    double f = cutoff_ * std::exp2(octaves);
    f = !(f >= kMinCutoffHz) ? kMinCutoffHz : std::fmin(f, 0.45 * sampleRate_);  // NaN: 20 Hz
    // Loop period rate / f = D + fraction + 1: the averaging low-pass and the ADAA add half a sample
    // each, the allpass supplies the fraction.
    const double p1 = sampleRate_ / f - 1.0;
    const double whole = std::floor(p1);
    const std::int32_t d = (whole >= 3.0 ? std::int32_t(whole) : 2) - 1;
    const double fraction = p1 - double(d);

    const double p = fraction < kRowStart ? 0.0 : (std::fmin(fraction, kRowEnd) - kRowStart) / 1.8 * 8.0;
    int r = int(p);
    r = r < 0 ? 0 : (r > kEtaRows - 2 ? kEtaRows - 2 : r);
    const double tr = p - double(r);

    const double fl = f < kMinCutoffHz ? kMinCutoffHz : (f > maxTableCutoff_ ? maxTableCutoff_ : f);
    const double q = (std::log(fl) - logMin_) / logSpan_ * double(kEtaColumns - 1);
    int c = int(q);
    c = c < 0 ? 0 : (c > kEtaColumns - 2 ? kEtaColumns - 2 : c);
    const double tc = q - double(c);

    const auto& e = etaTable_->eta;
    eta_ = (1.0 - tr) * ((1.0 - tc) * e[r][c] + tc * e[r][c + 1]) +
           tr * ((1.0 - tc) * e[r + 1][c] + tc * e[r + 1][c + 1]);
    integerDelay_ = d;
    fraction_ = fraction;
    cachedOffset_ = octaves;
    tuningDirty_ = false;
}

float Comb::tickCore(float input, double octaves) {
    // Before prepare there is no delay line to read: stay silent rather than index an empty one.
    if (delayLength_ == 0) return 0.0f;
    if (tuningDirty_ || octaves != cachedOffset_) retune(octaves);

    const std::uint64_t n = delayLength_;
    const double s = double(delay_[std::size_t((writeIndex_ + n - std::uint64_t(integerDelay_)) % n)]);
    // Allpass a = eta s + s[n-1] - eta a[n-1]; averaging m = (a[n-1] + a) / 2.
    const double a = eta_ * s + apPrevIn_ - eta_ * apPrevOut_;
    apPrevIn_ = s;
    apPrevOut_ = a;
    const double m = 0.5 * (prevAllpassOut_ + a);
    prevAllpassOut_ = a;

    // y = ADAA of tanh over [p, u], u = drive x input + 0.98 r m.
    const double u = double(input) * double(drive_) + kFeedback * double(resonance_) * m;
    const double p = prevArg_;
    double y;
    bool far = false;
    double lu = 0.0;
    if (std::fabs(u - p) > adaa_detail::kNearEqual) {
        lu = adaa_detail::logCosh(u);
        const double lp = logCoshValid_ ? prevLogCosh_ : adaa_detail::logCosh(p);
        y = (lu - lp) / (u - p);
        far = true;
    } else {
        y = std::tanh(0.5 * (p + u));
    }
    prevArg_ = guardState(u);
    // The cached log cosh belongs to prevArg_ only when it was computed and u was kept unchanged.
    logCoshValid_ = far && prevArg_ == u;
    prevLogCosh_ = lu;

    delay_[std::size_t(writeIndex_)] = guardState(float(y));
    delayZero_ = false;
    if (++writeIndex_ == n) writeIndex_ = 0;
    return float(y);
}

void Comb::tick(const float* in, float* out) {
    lastOutput_ = tickCore(in[0], double(in[1]));
    out[0] = lastOutput_;
}

}  // namespace vn
