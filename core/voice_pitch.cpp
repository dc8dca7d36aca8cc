// The voice's pitch: the played key through the tuning and master tune, plus glide, bend,
// expression, per-note random, master pitch modulation, the Pitch destination and the circuit-bend
// terms, then each oscillator's own offsets and unified detune; the LFOs' pitch-following rates;
// the main and the duo glide.

#include <algorithm>
#include <cmath>
#include <limits>

#include "tuning.h"
#include "voice.h"
#include "voice_tune.h"

namespace vn {

namespace voice_detail {

namespace {

// Inline in the voice's pitch update, which takes it for up to seven oscillators and LFOs a sample
// while the pitch moves.
[[gnu::always_inline]] inline double tuneInline(std::int32_t mode, float amount, double hz, double fixedHz,
                                                double tempoBpm, Exp2Memo& pow) {
    const double u = std::clamp(static_cast<double>(amount), -50.0, 50.0);
    const auto tempo = [tempoBpm] { return std::clamp(tempoBpm, 20.0, 999.0); };
    switch (mode) {
        case 0:  // PITCH
            return hz * pow(u / 12.0);
        case 1:  // PART/SUB
            return u >= 0.0 ? hz * (u + 1.0) : hz / (1.0 - u);
        case 2:  // HERTZ
            return fixedHz;
        case 3:  // HZ OFFSET
            return hz + u / 10.0;
        case 4:  // SYNC: u beats of a four-beat bar per second
            return tempo() * u / 240.0;
        case 5:  // BEAT OFFSET
            return hz + tempo() * u / 240.0;
        default:
            return hz;
    }
}

// The same, PITCH's power kept with its amount.
[[gnu::always_inline]] inline double tuneHeld(std::int32_t mode, float amount, double hz, double fixedHz,
                                              double tempoBpm, TunePow& t) {
    if (mode == 0 && amount == t.amount) return hz * t.pow.value;
    const double r = tuneInline(mode, amount, hz, fixedHz, tempoBpm, t.pow);
    t.amount = mode == 0 ? amount : std::numeric_limits<float>::quiet_NaN();
    return r;
}

}  // namespace

double unifiedTune(std::int32_t mode, float amount, double hz, double fixedHz, double tempoBpm) {
    Exp2Memo pow;
    return unifiedTune(mode, amount, hz, fixedHz, tempoBpm, pow);
}

double unifiedTune(std::int32_t mode, float amount, double hz, double fixedHz, double tempoBpm, Exp2Memo& pow) {
    return tuneInline(mode, amount, hz, fixedHz, tempoBpm, pow);
}

}  // namespace voice_detail

namespace {

constexpr int kPitchDest = static_cast<int>(ModDestination::Pitch);
constexpr int kOsc1PitchDest = static_cast<int>(ModDestination::Osc1Pitch);

// A semitone sum in cents: beyond -24 it drops to -2400, above 24 it stops at 2400. A non-finite
// sum contributes nothing, so one bad source cannot turn every oscillator into NaN.
double pitchDestCents(float p) {
    if (p == 0.0f || !std::isfinite(p)) return 0.0;
    if (p < -24.0f) return -2400.0;
    return static_cast<double>(std::min(p, 24.0f)) * 100.0;
}

}  // namespace

double Voice::noteHz(int key, double frac) const {
    double hz;
    if (tuning_ != nullptr && tuning_->usable()) {
        hz = tuning_->hz[std::clamp(key, 0, 127)] * std::exp2(frac / 12.0);
    } else {
        hz = 440.0 * std::exp2((static_cast<double>(key) + frac - 69.0) / 12.0);
    }
    if (masterFineCents_ != 0.0) hz *= std::exp2(masterFineCents_ / 1200.0);
    return hz;
}

void Voice::setPitch(int note, double frac) {
    note_ = note;
    noteFrac_ = frac;
    const int key = note + masterTranspose_;
    baseHz_ = noteHz(key, frac);
    // Clock Bend: a stretched scale, -300 cents per octave away from 440 Hz at full amount.
    clockBendCents_ = 0.0;
    if (clockBend_ != 0.0f) {
        const double o = std::log2(baseHz_ / 440.0);
        if (o != 0.0) clockBendCents_ = ((1.0 - 0.25 * static_cast<double>(clockBend_)) - 1.0) * 1200.0 * o;
    }
    keyPos_ = static_cast<float>((key - 69) / 12.0);
    cutoffSourcesDirty_ = 1;
    if (duoActive_ == 0) duoKeyPos_ = keyPos_;
    updatePitch();
}

void Voice::updatePitch() {
    const double bend = static_cast<double>(bendPos_) * static_cast<double>(bendRange_) * 100.0;
    float masterSrc = 0.0f;
    if (masterPitchDepth_ != 0.0 && masterPitchSrc_ >= 0 && masterPitchSrc_ < kModSourceCount)
        masterSrc = modSrc_[masterPitchSrc_];
    // A non-finite source adds nothing, like a non-finite Pitch sum.
    const double master = std::isfinite(masterSrc) ? static_cast<double>(masterSrc) * masterPitchDepth_ * 100.0 : 0.0;
    const float pitchSum = modDest_[kPitchDest];
    const double shared = bend + pitchRandCents_ + expressionBendCents_ + master + pitchDestCents(pitchSum);

    // Each power is taken again only when its argument moved (the same bits as taking it every time),
    // the voice's own from the powers the pool's voices share.
    const double voiceHz =
        baseHz_ * voicePow_((glide_.offsetCents + shared + clockBendCents_ + starveCents_ + contactHumCents_) / 1200.0,
                            powPool_);
    lfoRefHz_ = voiceHz * lfoRefPow_(oscDriftCents_[0] / 1200.0);
    // The duo note takes no stretch, sag or hum.
    const double duoHz = duoActive_ != 0 ? duoBaseHz_ * duoPow_((duoGlide_.offsetCents + shared) / 1200.0) : voiceHz;

    for (int k = 0; k < 4; ++k) {
        const double base = (k == 0 || k == 2) ? voiceHz : duoHz;
        const float raw = modDest_[kOsc1PitchDest + k];
        appliedPitch_.oscPitch[k] = raw;
        // Equal inputs give the same sum: no partial sum is -0, so a signed zero changes nothing.
        OscOffset& o = oscOffset_[k];
        if (!(raw == o.raw && oscOctave_[k] == o.octave && oscSemi_[k] == o.semi &&
              oscFineCents_[k] == o.fineCents && oscDriftCents_[k] == o.driftCents)) {
            const double q = std::isfinite(raw) ? std::clamp(static_cast<double>(raw), -24.0, 24.0) : 0.0;
            o.octaves = (12.0 * oscOctave_[k] + oscSemi_[k] + q + oscFineCents_[k] / 100.0 + oscDriftCents_[k] / 100.0) /
                        12.0;
            o.raw = raw, o.octave = oscOctave_[k], o.semi = oscSemi_[k];
            o.fineCents = oscFineCents_[k], o.driftCents = oscDriftCents_[k];
        }
        double hz = base * oscPow_[k](o.octaves);
        if (oscTuneUnified_[k] != 0)
            hz = voice_detail::tuneHeld(oscTuneMode_[k], oscTuneAmount_[k], hz, oscFixedHz_[k], tempoBpm_,
                                        oscTunePow_[k]);
        osc_[k].setHz(hz);  // both models
    }

    for (int k = 0; k < 3; ++k) {
        if (lfoTuneUnified_[k] == 0) continue;  // keeps its rate until the first application
        const double r =
            voice_detail::tuneHeld(lfoTuneMode_[k], lfoTuneAmount_[k], lfoRefHz_, lfoFixedHz_[k], tempoBpm_,
                                   lfoTunePow_[k]);
        lfoBaseHz_[k] = r;
        lfo(k).setHz(r);  // a changed rate restarts the LFO's control segment
    }

    for (int k = 0; k < 4; ++k) appliedPitch_.oscDriftCents[k] = oscDriftCents_[k];
    appliedPitch_.contactHumCents = contactHumCents_;
    appliedPitch_.glideCents = glide_.offsetCents;
    appliedPitch_.duoGlideCents = duoGlide_.offsetCents;
    appliedPitch_.masterPitchSource = masterSrc;
    appliedPitch_.pitch = pitchSum;
    pitchDirty_ = 0;
}

void Voice::setMasterTuning(int semitones, double cents) {
    const int s = std::clamp(semitones, -60, 60);
    const double f = std::isfinite(cents) ? std::clamp(cents, -100.0, 100.0) : 0.0;
    if (s == masterTranspose_ && f == masterFineCents_) return;
    masterTranspose_ = s;
    masterFineCents_ = f;
    if (duoActive_ != 0 && duoNote_ >= 0) {
        duoBaseHz_ = noteHz(duoNote_ + s, duoFrac_);
        duoKeyPos_ = static_cast<float>((duoNote_ + s - 69) / 12.0);
    }
    if (note_ >= 0)
        setPitch(note_, noteFrac_);
    else
        updatePitch();
}

void Voice::setDuoHighNote(int note, double frac, bool legato) {
    if (duoActive_ != 0)
        captureGlide(duoGlide_, duoBaseHz_, note, frac, legato);
    else
        duoGlide_.clear();
    duoActive_ = 1;
    duoNote_ = note;
    duoFrac_ = frac;
    const int key = note + masterTranspose_;
    duoBaseHz_ = noteHz(key, frac);
    duoKeyPos_ = static_cast<float>((key - 69) / 12.0);
    updatePitch();
}

void Voice::captureGlide(Glide& g, double fromHz, int note, double frac, bool legato) const {
    constexpr std::uint16_t kAlways = 1, kLegato = 2, kRateLaw = 1;
    if (!(glideMode_ == kAlways || (glideMode_ == kLegato && legato))) {
        g.clear();
        return;
    }
    // From the pitch that sounds now, a glide still in progress included.
    const double from = fromHz * std::exp2(g.offsetCents / 1200.0);
    const double target = noteHz(note + masterTranspose_, frac);
    if (!(from > 0.0 && target > 0.0)) {
        g.clear();
        return;
    }
    const double cents = 1200.0 * std::log2(from / target);
    if (cents == 0.0 || !std::isfinite(cents)) {
        g.clear();
        return;
    }
    double length = glideLaw_ == kRateLaw ? std::abs(cents) * glideTime_ / 1200.0 : glideTime_;
    length *= sampleRate_;
    if (!(length > 1.0) || !std::isfinite(length)) {
        g.clear();
        return;
    }
    g.offsetCents = cents;
    g.startCents = cents;
    g.progress = 0.0;
    g.step = 1.0 / length;
    g.active = 1;
}

}  // namespace vn
