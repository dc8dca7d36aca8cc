#include "filter_response.h"

#include <algorithm>
#include <cmath>

namespace vn {

namespace {

using Model = FilterBank::Model;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDecayedInBlock = 1e-5;   // one block 100 dB below the peak: decayed
constexpr double kDecayedInWindow = 1e-4;  // a settled window 80 dB below the peak: decayed
constexpr double kSustained = 0.1;         // a settled window above -20 dB: it rings on its own
constexpr double kWindowDrop = 0.7;        // the newer half must fall below 0.7 x the older one
constexpr double kCornerDb = 3.0;
constexpr double kProminenceDb = 3.0;

}  // namespace

FilterResponseProbe::FilterResponseProbe()
    : capture_(kMaxCapture, 0.0), coefficients_(kMaxPoints, 0.0), first_(kMaxPoints, 0.0), second_(kMaxPoints, 0.0) {}

FilterResponseProbe::Lengths FilterResponseProbe::lengthsFor(double rate) {
    Lengths l;
    l.rate = (rate > 0.0 && std::isfinite(rate)) ? rate : kDefaultRate;
    // The settling window spans about a tenth of a second in each half: w = ceil(rate / 20 / 256).
    l.windowBlocks = static_cast<std::int32_t>(std::clamp(std::ceil(l.rate / 20.0 / kBlock), 8.0, 32.0));
    l.minimumLength = l.windowBlocks * 2 * kBlock;
    // About 0.17 s, in whole blocks, at least four of them.
    const double blocks = std::ceil(0.17 * l.rate / kBlock);
    l.captureLength = blocks < 4.0 ? 4 * kBlock : static_cast<std::int32_t>(std::min(kBlock * blocks, double(kMaxCapture)));
    return l;
}

void FilterResponseProbe::prepare(double rate) {
    const Lengths l = lengthsFor(rate);
    sampleRate_ = l.rate;
    windowBlocks_ = l.windowBlocks;
    minimumLength_ = l.minimumLength;
    captureLength_ = l.captureLength;
    bank_.prepare(Context{l.rate, 1, static_cast<std::uint8_t>(RenderQuality::Studio)});  // the models read only the rate

    std::fill(capture_.begin(), capture_.end(), 0.0);
    std::fill(coefficients_.begin(), coefficients_.end(), 0.0);
    std::fill(first_.begin(), first_.end(), 0.0);
    std::fill(second_.begin(), second_.end(), 0.0);
    prepared_ = true;
}

double FilterResponseProbe::gridHz(int i, int n) {
    if (n < 2 || i < 0 || i >= n) return 0.0;
    return 20.0 * std::pow(1000.0, double(i) / double(n - 1));
}

int FilterResponseProbe::measure(const Config& cfg, float* db, int n, Result* result) {
    Result local;
    Result& r = result ? *result : local;
    r = Result{};
    if (n < kMinPoints || n > kMaxPoints || db == nullptr || !prepared_) return 0;

    configure(cfg);
    bank_.reset();  // every measurement starts from rest, whatever came before
    if (cfg.model == static_cast<std::int32_t>(Model::LowpassGate)) {
        r.flags |= FR_STATE_DEPENDENT;
        settleVactrol();
    }
    const std::int32_t samples = capture(r);
    if (samples <= 0 || (r.flags & FR_SELF_OSCILLATING) != 0) return 0;
    transform(db, n, samples);
    describe(db, n, r);
    return n;
}

// Every model receives the slot's settings, selected or not, the way a voice's filter slot holds
// them; the selected model then gets cutoff, resonance, drive, poles and high-pass through the
// bank's laws.
void FilterResponseProbe::configure(const Config& c) {
    FilterBank::ModelStorage& m = *bank_.storage_;
    bank_.thickness_ = clampSetting(c.thickness, 0.0f, 1.0f);
    if (bank_.model_ == Model::Ladder) m.ladder.setThickness(bank_.thickness_);
    bank_.driveCharacter_ = std::clamp(c.driveCharacter, 0, 4);
    if (bank_.model_ == Model::Xpander) m.xpander.driveCharacter_ = bank_.driveCharacter_;
    m.xpander.mode_ = std::clamp(c.xpanderMode, 0, 14);

    m.lowpassGate.setMode(c.lpgMode);  // clamps, and picks the load, feedback and table of the mode
    // The gate fully open: level 1 and the LED current the voice derives from it.
    m.lowpassGate.ledLevel_ = 1.0f;
    m.lowpassGate.ledCurrent_ = LowpassGate::ledCurrentFor(1.0f);

    m.steinerParker.setInput(c.input);
    m.waspFilter.setResponse(c.waspResponse);
    m.waspFilter.setVariant(c.waspVariant);  // refreshes what derives from the variant
    m.formant.setVowel(c.vowel);
    m.sallenKey.revision_ = c.skRevision > 0 ? 1 : 0;
    m.sallenKey.response_ = c.skResponse > 0 ? 1 : 0;
    m.cem3320.slope_ = c.cemSlope > 0 ? 1 : 0;

    m.ladder.setQuality(std::clamp(c.quality, 0, 4));
    m.svfOta.morph_ = clampSetting(c.morph, 0.0f, 1.0f);

    bank_.setModel(static_cast<Model>(c.model));
    bank_.setCutoff(c.cutoff);
    bank_.setResonance(c.resonance);
    bank_.setDrive(c.drive);
    bank_.setPoles(std::clamp(c.poles, 1, 4));
    bank_.setHighpass(c.highpass);
    m.ladder.bandpass_ = c.bandpass;
}

// The LPG's response depends on its vactrol: let it come to rest with the gate open and no input
// before the impulse, for at most half a second.
void FilterResponseProbe::settleVactrol() {
    const auto limit = static_cast<std::int64_t>(sampleRate_ / 2.0);
    const LowpassGate& lpg = bank_.storage_->lowpassGate;
    const float in[2] = {0.0f, 0.0f};
    float y = 0.0f;
    double previous = -1.0;
    for (std::int64_t i = 1; i <= limit; ++i) {
        bank_.tick(in, &y);
        if (i % 64 != 0) continue;
        const double level = lpg.openness_;
        if (std::fabs(level - previous) < 1e-12) return;
        previous = level;
    }
}

// Captures the impulse response block by block until one block has fallen 100 dB below the peak,
// or a settling window (two halves of w blocks, the peak at least 2w blocks back) shows the level
// no longer falling: then it has decayed (below -80 dB), rings on its own (above -20 dB), or is
// followed further. Returns the samples captured, 0 when the capture is unusable.
std::int32_t FilterResponseProbe::capture(Result& result) {
    const std::int32_t length = captureLength_;
    if (length < 1) {
        result.samples = length;
        result.flags |= FR_NON_FINITE;
        return 0;
    }
    const std::int32_t w = windowBlocks_;
    const std::int32_t span = 2 * w;
    double history[64] = {};  // the last 2w block peaks, oldest first (w <= 32)
    std::int32_t blocks = 0;
    std::int32_t latestPeakBlock = 0;
    double peak = 0.0, blockPeak = 0.0, finalLevel = 0.0;
    bool settled = false;  // stopped as decayed
    std::int32_t samples = length;

    for (std::int32_t i = 0; i < length; ++i) {
        const float in[2] = {i == 0 ? kImpulse : 0.0f, 0.0f};
        float y = 0.0f;
        bank_.tick(in, &y);  // the bank applies its output gain
        if (!std::isfinite(y)) {
            result.samples = i;
            result.flags |= FR_NON_FINITE;
            return 0;
        }
        capture_[static_cast<std::size_t>(i)] = y;
        const double a = std::fabs(double(y));
        peak = std::max(peak, a);
        blockPeak = std::max(blockPeak, a);
        if ((i + 1) % kBlock != 0) continue;

        const double bp = blockPeak;
        blockPeak = 0.0;
        if (blocks < span) {
            history[blocks] = bp;
        } else {
            std::copy(history + 1, history + span, history);
            history[span - 1] = bp;
        }
        ++blocks;
        finalLevel = bp;
        if (i < 2 * kBlock - 1) continue;

        if (bp < kDecayedInBlock * peak) {
            settled = true;
            samples = i + 1;
            break;
        }
        if (bp >= peak) latestPeakBlock = blocks - 1;
        if (blocks >= span && i + 1 >= minimumLength_ && blocks - 1 - latestPeakBlock >= span) {
            const double older = kWindowDrop * *std::max_element(history, history + w);
            const double newer = *std::max_element(history + w, history + span);
            finalLevel = newer;
            if (newer >= older) {
                if (newer < kDecayedInWindow * peak) {
                    settled = true;
                    samples = i + 1;
                    break;
                }
                if (newer > kSustained * peak) {
                    samples = i + 1;
                    break;
                }
            }
        }
    }

    result.samples = samples;
    if (!(peak > 0.0)) {
        result.flags |= FR_NON_FINITE;
        return 0;
    }
    if (!settled && finalLevel > kDecayedInWindow * peak) {
        result.flags |= FR_NOT_SETTLED;
        if (finalLevel > kSustained * peak) result.flags |= FR_SELF_OSCILLATING;
        // A cut-off tail would ripple the curve: fade the last quarter out with a half Hann.
        if (samples > 3) {
            const std::int32_t q = samples / 4;
            double* tail = capture_.data() + (samples - q);
            for (std::int32_t j = 0; j < q; ++j) tail[j] *= 0.5 * (std::cos(kPi * double(j) / double(q)) + 1.0);
        }
    }
    return samples;
}

// One Goertzel resonator per grid frequency over the whole capture: |H(f)| = |sum h[i] e^(-j w i)|
// from the final two states, n x samples multiply-adds and no transform buffer.
void FilterResponseProbe::transform(float* db, int n, std::int32_t samples) {
    const auto count = static_cast<std::size_t>(n);
    double* __restrict c = coefficients_.data();
    double* __restrict s1 = first_.data();
    double* __restrict s2 = second_.data();
    for (std::size_t k = 0; k < count; ++k) {
        c[k] = 2.0 * std::cos(kTwoPi * gridHz(static_cast<int>(k), n) / sampleRate_);
        s1[k] = 0.0;
        s2[k] = 0.0;
    }
    const double* x = capture_.data();
    for (std::int32_t i = 0; i < samples; ++i) {
        const double xi = x[i];
        for (std::size_t k = 0; k < count; ++k) {
            const double s = c[k] * s1[k] + xi - s2[k];
            s2[k] = s1[k];
            s1[k] = s;
        }
    }
    const double unit = 1.0 / double(kImpulse);  // 999.999952502551, the float impulse's reciprocal
    for (std::size_t k = 0; k < count; ++k) {
        const double power = s1[k] * s1[k] + s2[k] * s2[k] - c[k] * s1[k] * s2[k];
        const double magnitude = std::sqrt(std::max(0.0, power)) * unit;
        const double level = magnitude > 0.0 ? 20.0 * std::log10(magnitude) : kFloorDb;
        db[k] = static_cast<float>(std::clamp(level, kFloorDb, kCeilingDb));
    }
}

void FilterResponseProbe::describe(const float* db, int n, Result& r) {
    const auto f = [n](int k) { return gridHz(k, n); };
    // Where the curve crosses t between grid points a (the side nearer the peak) and b, in log
    // frequency.
    const auto crossing = [&](int a, int b, double t) {
        const double da = db[a], dbb = db[b];
        if (da == dbb) return f(b);
        return std::exp(std::log(f(a)) + ((da - t) / (da - dbb)) * (std::log(f(b)) - std::log(f(a))));
    };

    const int p = static_cast<int>(std::max_element(db, db + n) - db);  // the first of the highest
    r.peakDb = db[p];
    r.peakHz = f(p);
    const double t = r.peakDb - kCornerDb;

    r.lowEdgeHz = 0.0;
    for (int k = p - 1; k >= 0; --k) {
        if (db[k] <= t) {
            r.lowEdgeHz = crossing(k + 1, k, t);
            break;
        }
    }
    r.highEdgeHz = 0.0;
    for (int k = p + 1; k < n; ++k) {
        if (db[k] <= t) {
            r.highEdgeHz = crossing(k - 1, k, t);
            break;
        }
    }

    // Peaks that stand at least 3 dB above the higher of the lowest points on either side
    // before the curve climbs above them.
    int peaks = 0;
    for (int i = 1; i + 1 < n; ++i) {
        if (!(db[i] > db[i - 1] && db[i] >= db[i + 1])) continue;
        float leftMin = db[i], rightMin = db[i];
        for (int j = i - 1; j >= 0 && db[j] <= db[i]; --j) leftMin = std::min(leftMin, db[j]);
        for (int j = i + 1; j < n && db[j] <= db[i]; ++j) rightMin = std::min(rightMin, db[j]);
        if (double(db[i]) - double(std::max(leftMin, rightMin)) >= kProminenceDb) ++peaks;
    }
    if (peaks >= 2) r.flags |= FR_MULTI_PEAK;
}

}  // namespace vn
