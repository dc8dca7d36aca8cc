// The tape delay's set-up: prepare and reset, the setters with what each recomputes, the ramp
// table and the meter read-outs.

#include "fx/tape_delay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fast_nonlinear.h"
#include "fx/tape_delay_detail.h"

namespace vn {

namespace {

// Stores v clamped into lo..hi; false when v is unreadable or nothing changed.
template <class T>
bool store(T& field, float v, double lo, double hi) {
    if (!std::isfinite(v)) return false;
    const T c = static_cast<T>(std::clamp(static_cast<double>(v), lo, hi));
    if (c == field) return false;
    field = c;
    return true;
}

// A choice's index: the value plus 0.5, truncated, within 0..last.
int choiceIndex(float v, int last) { return static_cast<int>(std::clamp(double(v) + 0.5, 0.0, double(last))); }

const FastNonlinearTable& satTable() {
    static const FastNonlinearTable table;  // thread-safe one-time build
    return table;
}

// Everything but the two memories.
void restartChannel(TapeDelay::Channel& ch) {
    ch.mainWrite = ch.longWrite = 0;
    ch.bumpX1 = ch.bumpX2 = ch.bumpY1 = ch.bumpY2 = 0.0;
    ch.playback = ch.satPrev = ch.satPrevF = 0.0;
    ch.sectionPos = {};
}

}  // namespace

void TapeDelay::prepare(const Context& ctx) {
    // A rate that is not a positive number would reach the ring sizes and every coefficient.
    sampleRate_ = (std::isfinite(ctx.rate) && ctx.rate > 0.0) ? ctx.rate : 48000.0;
    const double rate = sampleRate_;
    mainLength_ = static_cast<std::uint64_t>(std::ceil(1.5 * rate)) + 256;
    longLength_ = static_cast<std::uint64_t>(std::ceil(5.151 * rate)) + 256;

    fade_.resize(kFadeSteps + 1);
    for (int i = 0; i < kFadeSteps; ++i)
        fade_[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * i / kFadeSteps));
    fade_[kFadeSteps] = 1.0f;
    for (Channel* ch : {&left_, &right_}) {
        ch->longRing.assign(longLength_, 0.0f);
    }

    wowIncrement_ = 1.0 / rate;
    flutterIncrement_ = 8.0 / rate;
    couplingCoef_ = tape_detail::onePoleCoef(kCouplingHz, rate);
    updateSpeed();
    updateDepths();
    updateNoteTime();
    updateModeDerived();
    updateDuck();
    setupDiffuser(left_, 1.0);
    setupDiffuser(right_, kRightDiffuserScale);
    sat_ = &satTable();
    // The ring and the diffuser were just filled with zeros.
    restart();
}

void TapeDelay::reset() {
    for (Channel* ch : {&left_, &right_}) {
        std::fill(ch->longRing.begin(), ch->longRing.end(), 0.0f);
        std::fill(ch->diffuser.begin(), ch->diffuser.end(), 0.0f);
    }
    restart();
}

void TapeDelay::restart() {
    for (Channel* ch : {&left_, &right_}) restartChannel(*ch);
    clearModeStates();
    wowPhase_ = flutterPhase_ = 0.0;
    jump_ = true;
    runningTime_ = sync_ ? noteTime_ : time_;
    reverseProgress_ = 0.0;
    currentDelay_ = 0.0;
    duckEnvelope_ = 0.0;
    duckGain_ = 1.0;
    duckStarted_ = diffuserStarted_ = restartPending_ = false;
}

void TapeDelay::setupDiffuser(Channel& ch, double scale) {
    int start = 0;
    for (std::size_t i = 0; i < kDiffuserMs.size(); ++i) {
        const int length = tape_detail::diffuserLength(kDiffuserMs[i], scale, sampleRate_);
        ch.sectionStart[i] = start;
        ch.sectionLength[i] = length;
        ch.sectionPos[i] = 0;
        start += length;
    }
    ch.diffuser.assign(static_cast<std::size_t>(start), 0.0f);
    ch.diffuserTotal = start;
}

void TapeDelay::clearModeStates() {
    for (Channel* ch : {&left_, &right_}) {
        ch->damping = ch->toneLowpass = ch->toneHighpass = ch->antiAlias = ch->couplingLowpass = 0.0;
        ch->grains = {};
        ch->countdown = 0.0;
    }
}

// Head bump: a +4.5 dB peak (Q 0.9) at 38.1 Hz x speed / 7.5 within 20..150 Hz; the playback
// lowpass at 8 kHz x speed / 7.5 within 2..16 kHz.
void TapeDelay::updateSpeed() {
    const double s = speed_ / 7.5;
    const double bumpHz = std::clamp(38.1 * s, 20.0, 150.0);
    const double cornerHz = std::clamp(8000.0 * s, 2000.0, 16000.0);
    const double w = 2.0 * std::numbers::pi * bumpHz / sampleRate_;
    const double alpha = std::sin(w) / 1.8;
    constexpr double kA = 1.2956867;  // 10^(4.5 / 40)
    const double a0 = 1.0 + alpha / kA;
    bumpB0_ = (1.0 + alpha * kA) / a0;
    bumpB1_ = bumpA1_ = -2.0 * std::cos(w) / a0;
    bumpB2_ = (1.0 - alpha * kA) / a0;
    bumpA2_ = (1.0 - alpha / kA) / a0;
    playbackCoef_ = tape_detail::onePoleCoef(cornerHz, sampleRate_);
}

// At full depth the pitch deviates by 0.3 % (wow) and 0.15 % (flutter): depth x 2 pi f.
void TapeDelay::updateDepths() {
    wowDepth_ = 0.003 * wow_ / (2.0 * std::numbers::pi);
    flutterDepth_ = 0.0015 * flutter_ / (16.0 * std::numbers::pi);
}

void TapeDelay::updateDuck() {
    const auto pole = [this](double ms) { return std::exp(-1.0 / std::fmax(1.0, ms * sampleRate_ / 1000.0)); };
    duckRise_ = pole(5.0);
    duckFall_ = pole(30.0);
    duckAttack_ = pole(duckAttackMs_);
    duckRelease_ = pole(duckReleaseMs_);
    thresholdInverse_ = std::pow(10.0, -duckThresholdDb_ / 20.0);
}

void TapeDelay::updateNoteTime() {
    noteTime_ = std::clamp(60000.0 / tempo_ * kNoteBeats[static_cast<std::size_t>(note_)], kMinTimeMs, kMaxTimeMs);
}

void TapeDelay::setOn(float v) {
    const bool bypass = !(v >= 0.5f);
    // Switched off, the delay may still be heard while the chain fades it out: what restarts after
    // a switch-off waits until it next starts from silence (startFromSilence).
    if (bypass && bypass_ == 0) restartPending_ = true;
    bypass_ = bypass ? 1 : 0;
}

void TapeDelay::startFromSilence() {
    if (!restartPending_) return;
    // The next synced sample jumps to the note time; ducker and diffuser start afresh.
    jump_ = true;
    duckStarted_ = diffuserStarted_ = false;
    restartPending_ = false;
}

void TapeDelay::setMode(float v) {
    if (!std::isfinite(v)) return;
    const Mode m = static_cast<Mode>(choiceIndex(v, kMulti));
    if (m == mode_) return;
    mode_ = m;
    clearModeStates();
    updateModeDerived();
}

void TapeDelay::setSync(float v) { sync_ = v >= 0.5f; }

void TapeDelay::setNote(float v) {
    if (!std::isfinite(v)) return;
    const int n = choiceIndex(v, static_cast<int>(kNoteBeats.size()) - 1);
    if (n == note_) return;
    note_ = n;
    updateNoteTime();
}

void TapeDelay::setTempo(float bpm) {
    if (store(tempo_, bpm, 20.0, 999.0)) updateNoteTime();
}

void TapeDelay::setTime(float ms) { store(time_, ms, kMinTimeMs, kMaxTimeMs); }
void TapeDelay::setFeedback(float v) { store(feedback_, v, 0.0, 0.92); }
void TapeDelay::setMix(float v) { store(mix_, v, 0.0, 1.0); }
void TapeDelay::setSpread(float v) { store(spread_, v, -0.5, 0.5); }
void TapeDelay::setDuck(float v) { store(duckAmount_, v, 0.0, 1.0); }

void TapeDelay::setSpeed(float ips) {
    if (!store(speed_, ips, 3.75, 15.0)) return;
    updateSpeed();
    updateModeDerived();
}

void TapeDelay::setDrive(float v) {
    if (store(drive_, v, 0.25, 6.0)) updateModeDerived();
}

void TapeDelay::setWow(float v) {
    if (!store(wow_, v, 0.0, 1.0)) return;
    updateDepths();
    updateModeDerived();
}

void TapeDelay::setFlutter(float v) {
    if (!store(flutter_, v, 0.0, 1.0)) return;
    updateDepths();
    updateModeDerived();
}

void TapeDelay::setPingPong(float v) {
    if (store(pingPong_, v, 0.0, 1.0)) updateModeDerived();
}

void TapeDelay::setDiffusion(float v) {
    if (store(diffusion_, v, 0.0, 1.0)) allpassGain_ = 0.72 * diffusion_;
}

void TapeDelay::setDuckThreshold(float db) {
    if (store(duckThresholdDb_, db, -60.0, 0.0)) updateDuck();
}

void TapeDelay::setDuckAttack(float ms) {
    if (store(duckAttackMs_, ms, 1.0, 200.0)) updateDuck();
}

void TapeDelay::setDuckRelease(float ms) {
    if (store(duckReleaseMs_, ms, 20.0, 2000.0)) updateDuck();
}

double TapeDelay::currentDelayMs() const {
    return currentDelay_ * 1000.0 / (sampleRate_ > 0.0 ? sampleRate_ : 48000.0);
}

float TapeDelay::auxMotion() {
    float v = 0.0f;
    switch (mode_) {
        case kTape: v = recordCount_ == 0 ? 0.0f : static_cast<float>(hotCount_) / static_cast<float>(recordCount_); break;
        case kDigital: v = static_cast<float>(wowPhase_); break;
        case kReverse: v = static_cast<float>(reverseProgress_); break;
        case kMulti: break;
    }
    hotCount_ = recordCount_ = 0;
    return v;
}

}  // namespace vn
