// The pedal's per-sample flow: engage and bypass, the five glides, the dispatch to the selected
// circuit, level and trim, the settling after a circuit or variant change, the aligned dry path
// and the mix, the meters, and the step the chain runs while it sleeps.

#include "stomp.h"

#include <algorithm>
#include <cmath>

namespace vn {

namespace {

// Clamps into [lo, hi]; a NaN lands on lo.
float clampTo(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

double dbToGain(float db) { return std::pow(10.0, double(db) / 20.0); }

template <int N, int S>
void clearStages(Stomp::Upsampler<N, S>& up, Stomp::Downsampler<N, S>& down) {
    up.reset();
    down.reset();
}

template <int L>
void clearRing(double (&ring)[L], int& pos) {
    for (double& v : ring) v = 0.0;
    pos = 0;
}

}  // namespace

void Stomp::setCircuit(float value) {
    const int c = std::clamp(int(std::trunc(double(value) + 0.5)), 0, kCircuitCount - 1);
    if (c == circuit_) return;
    startSettling();
    resetCircuitState(Circuit(c));
    circuit_ = c;
}

void Stomp::setVariant(float value) {
    const int v = std::clamp(int(std::trunc(double(value) + 0.5)), 0, 2);
    if (v == variant_) return;
    startSettling();
    variant_ = v;
}

void Stomp::setDrive(float v) {
    v = clampTo(v, 0.02f, 100.0f);
    if (v == drive_) return;
    drive_ = v;
    driveGlide_.target = v;
}

void Stomp::setTone(float v) {
    v = clampTo(v, 0.0f, 1.0f);
    if (v == tone_) return;
    tone_ = v;
    toneGlide_.target = v;
}

void Stomp::setMix(float v) { mix_ = clampTo(v, 0.0f, 1.0f); }

void Stomp::setCleanup(float v) {
    v = clampTo(v, 0.0f, 1.0f);
    if (v == cleanup_) return;
    cleanup_ = v;
    cleanupGlide_.target = v;
}

void Stomp::setInputDb(float db) {
    db = clampTo(db, -96.0f, 24.0f);
    if (db == inputDb_) return;
    inputDb_ = db;
    inputGain_.target = dbToGain(db);
}

void Stomp::setOutputDb(float db) {
    db = clampTo(db, -24.0f, 12.0f);
    if (db == outputDb_) return;
    outputDb_ = db;
    outputGain_.target = dbToGain(db);
}

void Stomp::startSettling() {
    settleCount_ = std::max(1, int(std::lround(0.02 * sampleRate_)));
    settleCoeff_ = 1.0 - std::exp(-1.0 / std::max(1.0, 0.003 * sampleRate_));
}

void Stomp::resetCircuitState(Circuit c) {
    switch (c) {
        case kScream: {
            Scream& s = scream_;
            clearStages(s.up, s.down);
            s.hp = s.v = s.vPrev = s.capH = s.railPrev = s.railLogCosh = s.toneS = s.dcOut = 0.0;
            clearRing(s.ring, s.ringPos);
            return;
        }
        case kRat: {
            Rat& r = rat_;
            clearStages(r.up, r.down);
            r.opS = r.opY = r.clipPrev = r.clipLogCosh = r.filt = 0.0;
            clearRing(r.ring, r.ringPos);
            r.cachedTone = -1.0;
            r.cachedVariant = -1;
            return;
        }
        case kKlon: {
            Klon& k = klon_;
            clearStages(k.up, k.down);
            k.hIn = k.hA = k.hClean = k.h4 = k.h5 = 0.0;
            k.hB = k.h1 = k.h2 = k.h3 = k.h4b = k.hD = k.h7 = 0.0;
            k.vd = k.vdPrev = k.dcIn = k.dcOut = k.toneS = 0.0;
            clearRing(k.ring, k.ringPos);
            k.lastDrive = k.lastTone = -1.0f;
            return;
        }
        case kMuff: {
            Muff& m = muff_;
            clearStages(m.up, m.down);
            for (MuffStageState& st : m.stage) st = MuffStageState{};
            m.stack.s1 = m.stack.s2 = 0.0;
            m.railPrev = m.railLogCosh = m.dcOut = 0.0;
            m.cachedTone = -1.0f;
            m.cachedVariant = -1;
            return;
        }
        case kOpMuff: {
            OpMuff& m = opMuff_;
            clearStages(m.up, m.down);
            m.isV = m.isVOld = m.isHA = m.isHB = 0.0;
            m.clipV = m.clipVOld = m.clipVPrev = m.clipCPrev = m.clipH = 0.0;
            m.clipPair = MuffKeptPair{};
            m.opS = m.opY = 0.0;
            m.stack.s1 = m.stack.s2 = 0.0;
            m.cachedTone = m.cachedDrive = -1.0f;
            m.cachedVariant = -1;
            return;
        }
        case kFace: {
            // The node voltages are not cleared: the next tick reloads the bias point.
            Face& f = face_;
            for (int k = 0; k < 4; ++k) f.xPrev[k] = f.x[k];
            clearStages(f.up, f.down);
            clearRing(f.ring, f.ringPos);
            f.cachedDrive = f.cachedTone = f.cachedCleanup = -1.0f;
            f.cachedVariant = -1;
            return;
        }
    }
}

void Stomp::engage() {
    // A pedal switched on again never glides from stale values.
    if (hasEngaged_) {
        for (Glide* g : {&inputGain_, &outputGain_, &driveGlide_, &toneGlide_, &cleanupGlide_}) g->snap();
    }
    engaged_ = 1;
    hasEngaged_ = 1;
    settled_ = 0.0;
    resetCircuitState(Circuit(circuit_));
    // The ring still holds the samples from before the pedal went off; a mix below 1 would
    // blend them in.
    clearRing(dryRing_, dryPos_);
}

void Stomp::stepGlides() {
    // A glide at its target stays there exactly, so only the moving ones step.
    for (Glide* g : {&inputGain_, &outputGain_, &driveGlide_, &toneGlide_, &cleanupGlide_})
        if (g->current != g->target) g->step();
    drive = driveGlide_.current;
    tone = toneGlide_.current;
    cleanup = cleanupGlide_.current;
}

double Stomp::runCircuit(double xin) {
    switch (circuit_) {
        case kScream: return tickScreamer(xin);
        case kKlon: return tickKlon(xin);
        case kMuff: return tickMuff(xin);
        case kOpMuff: return tickOpMuff(xin);
        case kFace: return tickFace(xin);
        default: return tickRat(xin);
    }
}

double Stomp::outputLevel() const {
    const auto v = std::size_t(clampedVariant());
    switch (circuit_) {
        case kScream: return stomp_detail::kScreamerComponents[v].level;
        case kRat: return stomp_detail::kRatComponents[v].level;
        case kKlon: return stomp_detail::kKlonComponents[v].level;
        case kMuff: return stomp_detail::kMuffComponents[v].level;
        case kOpMuff: return stomp_detail::kOpMuffComponents[v].level;
        case kFace: return stomp_detail::kFaceComponents[v].level;
        default: return 1.0;
    }
}

double Stomp::frameIn(float x) {
    if (!engaged_) engage();
    stepGlides();
    return double(x) * inputGain_.current;
}

float Stomp::frameOut(float x, double xin, double w) {
    const double d = dryRing_[dryPos_];
    inputPeak_ = std::max(inputPeak_, std::fabs(float(xin)));
    circuitPeak_ = std::max(circuitPeak_, std::fabs(float(w)));

    double y = w * outputLevel() * outputGain_.current;
    if (settleCount_ > 0) {
        settled_ += (y - settled_) * settleCoeff_;
        --settleCount_;
        y = settled_;
    } else {
        settled_ = y;
    }

    dryRing_[dryPos_] = double(x);
    if (++dryPos_ == kLatencySamples) dryPos_ = 0;
    return mix_ >= 1.0f ? float(y) : float(d + (y - d) * double(mix_));
}

float Stomp::process(float x) {
    if (!running()) {
        engaged_ = 0;
        return x;
    }
    const double xin = frameIn(x);
    return frameOut(x, xin, runCircuit(xin));
}

void Stomp::processPair(Stomp& left, Stomp& right, float& l, float& r) {
    // Each pedal keeps its own settings and states: only the circuit, which decides the code
    // both lanes run, has to agree. RAT, MUFF, OPMUFF and KLON gained nothing run together (their
    // cores are bound by their operation count more than by their chains), so they run apart.
    const int c = left.circuit_;
    if (!left.running() || !right.running() || right.circuit_ != c || (c != kScream && c != kFace)) {
        l = left.process(l);
        r = right.process(r);
        return;
    }
    Stomp* const p[2] = {&left, &right};
    const double x[2] = {left.frameIn(l), right.frameIn(r)};
    double w[2];
    if (c == kScream)
        tickScreamerPair(p, x, w);
    else
        tickFacePair(p, x, w);
    l = left.frameOut(l, x[0], w[0]);
    r = right.frameOut(r, x[1], w[1]);
}

void Stomp::advanceSilent() {
    if (!running()) {
        engaged_ = 0;
        return;
    }
    if (!engaged_) engage();
    stepGlides();
    if (settleCount_ > 0) {
        settled_ -= settled_ * settleCoeff_;
        --settleCount_;
    } else {
        settled_ = 0.0;
    }
    // The fuzz pot's node follows the drive while asleep, so waking at the new setting is quiet.
    if (circuit_ == kFace && float(drive) != face_.cachedDrive) {
        faceFuzzLaw(float(drive));
        face_.sE = face_.p * faceOp_[clampedVariant()].ve2;
    }
}

}  // namespace vn
