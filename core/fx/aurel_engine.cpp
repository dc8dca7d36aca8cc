/*
 * Builds a reverb engine and manages its state: sizing and allocating the memories, setting
 * starting values, silencing, and copying one engine into another. The constructor makes a state
 * per mode, lays them all over one shared block, then ends in restart, which sets the values that
 * depend on the parameters. Since the modes overlap in that block, only the active one's contents
 * mean anything. Reset and restart both return the engine to silence, but reset keeps the smoothed
 * gains and the mode, while restart takes new parameters and leaves the memories alone. The
 * silent_ flag links them: while it is set, the memories hold only zeros and need no clearing.
 */
#include "fx/aurel_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <numbers>

namespace aurelis {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kGoldenAngle = 2.399963;  // successive lines' modulators start this far apart

// 3.1 seconds rounded to whole frames, plus 8 to spare: at 48 kHz that is 148800 + 8 = 148808.
std::int32_t longMemoryLength(double rate) { return static_cast<std::int32_t>(std::floor(3.1 * rate + 0.5)) + 8; }

const std::vector<EarlyTap>& tapsOf(const ModeConfig& cfg) { return cfg.taps.empty() ? defaultEarlyTaps() : cfg.taps; }

// The delay a line glides towards, from milliseconds to samples. A 50 ms line at size 1 with a
// shape factor of 1 and a rate of 48 kHz gives 0.05 * 48000 = 2400.
double lineTargetSamples(const ModeConfig& cfg, int j, double size, double shape, double rate) {
    return cfg.lineMs[j] / 1000.0 * size * lineFactor(shape, j) * rate;
}

}  // namespace

Engine::Engine(double rate, const Params& params, std::uint32_t seed)
    : sampleRate_(rate), initial_(params), params_(params), seed_(seed) {
    clampParams(params_);
    // The memory depends on the rate alone, so it fits every block the engine may later start from.
    predelayLength_ = longMemoryLength(rate);
    predelay_.allocate(predelayLength_);
    modes_.reserve(kModeCount);
    for (int m = 0; m < kModeCount; ++m) {
        modes_.push_back(makeModeState(m));
        // With a null base this pass only measures, so the maximum over the modes is known before
        // anything is allocated.
        modeMemoryBytes_ = std::max(modeMemoryBytes_, placeModeMemory(modes_.back(), nullptr));
    }
    modeMemory_ = std::make_unique<std::byte[]>(modeMemoryBytes_);
    // The second pass sets the real pointers. Every mode starts at the same base, so writing one
    // mode's memory overwrites the others'.
    for (ModeState& s : modes_) s.memoryBytes = placeModeMemory(s, modeMemory_.get());
    for (auto& s : shifters_) s = std::make_unique<PitchShifter>(rate, random_);
    shimmerLength_ = longMemoryLength(rate);
    shimmer_.allocate(shimmerLength_);
    // One-pole step for 180 Hz, the fraction of the remaining distance covered per sample: at 48
    // kHz, 1 - exp(-0.02356) is about 0.0233.
    shimmerLowCoeff_ = 1.0 - std::exp(-kTwoPi * 180.0 / rate);
    // This and the two detector coefficients are the fraction kept per sample, not the fraction
    // moved: 30 ms at 48 kHz is exp(-1/1440), about 0.9993. limiterRecover_ has the opposite form,
    // 1 - exp, so the two kinds cannot be swapped.
    smoothCoeff_ = std::exp(-1.0 / (0.03 * rate));
    detectorAttack_ = std::exp(-1.0 / (0.005 * rate));
    detectorRelease_ = std::exp(-1.0 / (0.03 * rate));
    limiterRecover_ = 1.0 - std::exp(-1.0 / (0.12 * rate));
    // Members without a default, such as dryNow_ and shimmerToneCoeff_, get their first values
    // here. Sharing this code is what makes a restarted engine match a new one.
    restart(params);
}

void Engine::restart(const Params& params) {
    initial_ = params;
    params_ = params;
    clampParams(initial_);
    clampParams(params_);
    // Reseeded before the shifters restart, so that any random values they draw from here on
    // repeat for the same seed.
    random_.state = seed_;
    const double rate = sampleRate_;
    predelayWrite_ = 0;
    // Smoothed values start at their targets, so nothing glides in from an old setting. A
    // pre-delay of 20 ms at 48 kHz starts at 960 samples.
    predelayNow_ = initial_.predelay * rate / 1000.0;
    // startModeState reads size and shape from params_, which must therefore be set and clamped by
    // now.
    for (ModeState& s : modes_) startModeState(s);
    activeMode_ = std::clamp(initial_.mode, 0, kModeCount - 1);
    earlyWrite_ = 0;
    for (auto& s : shifters_) s->restart(rate);
    shimmerWrite_ = 0;
    shimmerZeros_ = shimmerLength_;  // the memory is silent here
    shimmerDelayNow_ = 0.0;
    shimmerToneLeft_ = shimmerToneRight_ = shimmerLowLeft_ = shimmerLowRight_ = 0.0;
    shimmerReturnLeft_ = shimmerReturnRight_ = 0.0;
    shimmerToneCoeff_ = 1.0 - std::exp(-kTwoPi * 7000.0 / rate);
    // Equal power: at mix 0.5 both factors are about 0.707 and their squares add up to 1, before
    // the wet gain in decibels is applied.
    dryNow_ = std::cos(initial_.mix * std::numbers::pi / 2.0);
    wetNow_ = std::sin(initial_.mix * std::numbers::pi / 2.0) * std::pow(10.0, initial_.wetGain / 20.0);
    widthNow_ = initial_.width;
    outputNow_ = std::pow(10.0, initial_.output / 20.0);
    detector_ = 0.0;
    duckGain_ = 1.0;
    clarityNow_ = 0.0;
    for (int c = 0; c < 2; ++c) keySplit_[c] = wetSplit_[c] = lowCutState_[c] = highCutState_[c] = 0.0;
    gateEnv_ = reverseEnv_ = 0.0;
    gateHold_ = reverseHold_ = reverseDrop_ = 0;
    reverseDropStep_ = 0.0;
    limiterGain_ = 1.0;
    modeFade_ = 1.0;
    heldOut_[0] = heldOut_[1] = lastOut_[0] = lastOut_[1] = 0.0;
    derived_ = {};
    preparedFor_ = {};
    // derived_ is all zeros now, so it must be worked out again before a sample uses it, even if
    // the parameters equal the last ones.
    preparedValid_ = false;
}

void Engine::startModeState(ModeState& s) const {
    const ModeConfig& cfg = modes()[static_cast<std::size_t>(s.mode)];
    for (auto* chain : {&s.diffLeft, &s.diffRight})
        for (Allpass& a : *chain) {
            a.index = 0;
            a.gain = cfg.diffusion;
        }
    for (int j = 0; j < 8; ++j) {
        Line& line = s.lines[static_cast<std::size_t>(j)];
        line.write = 0;
        line.delay = lineTargetSamples(cfg, j, params_.size, params_.shape, sampleRate_);
        line.wanderTarget = 0.0;
        line.countdown = 0;
        const auto k = static_cast<std::size_t>(j);
        s.wander[k] = s.wanderStep[k] = 0.0;
        s.phase[k] = std::fmod(j * kGoldenAngle, kTwoPi);
        s.sine[k] = std::sin(s.phase[k]);
        s.cosine[k] = std::cos(s.phase[k]);
    }
    s.damp = s.low = {};
    s.darkLeft = s.darkRight = 0.0;
    s.savedEarlyWrite = 0;
    const double scale = cfg.roomScaled ? params_.size : 1.0;
    for (ModeState::TapS& t : s.taps) {
        t.delayL = t.targetL * scale;
        t.delayR = t.targetR * scale;
    }
    s.bank = {};
    // A negative shape tells buildShapeBank to set its delays and gains at once instead of leaving
    // them to glide.
    s.bankShape = -1.0;
    // Unsettled even though the delays equal their targets, because the lane reads still hold old
    // positions until a glide refreshes them.
    s.tapsSettled = s.bankSettled = s.linesSettled = false;
}

// Records lengths with null pointers only; placeModeMemory turns those lengths into addresses.
Engine::ModeState Engine::makeModeState(int mode) const {
    const ModeConfig& cfg = modes()[static_cast<std::size_t>(mode)];
    const double rate = sampleRate_;
    ModeState s;
    s.mode = mode;
    s.config = &cfg;
    const auto diffusers = [&](const std::vector<double>& ms, std::vector<Allpass>& out) {
        for (double d : ms) {
            // At least 2 samples, however short the time or low the rate. 4.7 ms at 48 kHz is
            // 225.6, rounded to 226.
            const auto len = std::max(2.0, std::floor(rate * d / 1000.0 + 0.5));
            out.push_back({nullptr, static_cast<std::int32_t>(len), 0, cfg.diffusion});
        }
    };
    diffusers(cfg.diffuserLeftMs, s.diffLeft);
    diffusers(cfg.diffuserRightMs, s.diffRight);
    for (int j = 0; j < 8; ++j) {
        const double d = cfg.lineMs[j] / 1000.0;
        // Size and shape stretch a line past its nominal time, so its ring holds 2.8 times that
        // time plus 7 ms. Raising the range of either needs this factor checked.
        const auto length = static_cast<std::int32_t>(std::ceil((2.8 * d + 0.007) * rate));
        Line& line = s.lines[static_cast<std::size_t>(j)];
        // Exactly one of the two rings gets a length. The other stays at 0, which placeModeMemory
        // takes as a sign to skip it.
        if (cfg.bits != 0) line.wideBuffer.attach(nullptr, length);
        else line.buffer.attach(nullptr, length);
    }
    const std::vector<EarlyTap>& taps = tapsOf(cfg);
    double longest = 0.0;
    for (const EarlyTap& t : taps) longest = std::max({longest, t.tL, t.tR});
    // Room-scaled taps are multiplied by size, so their longest delay is counted twice over; the
    // others never move.
    const double reach = cfg.roomScaled ? 2.0 : 1.0;
    s.earlyLength = static_cast<std::int32_t>(
                        std::max(std::ceil(longest * reach * rate / 1000.0), std::ceil(0.6 * rate))) + 8;
    s.early.attach(nullptr, s.earlyLength);
    for (const EarlyTap& t : taps) {
        double tl = t.tL * rate / 1000.0, tr = t.tR * rate / 1000.0;
        // Fixed taps land on whole samples, which makes their read fraction 0: 7.3 ms at 44.1 kHz
        // is 321.93, rounded to 322.
        if (!cfg.roomScaled) {
            tl = std::floor(tl + 0.5);
            tr = std::floor(tr + 0.5);
        }
        s.taps.push_back({tl, tr, tl, tr, t.gLL, t.gLR, t.gRL, t.gRR, t.absorb});  // delays set by restart
        EarlyRead left, right;  // positions set with the delays
        left.setWeights(t.gLL, t.gLR, t.absorb);
        right.setWeights(t.gRL, t.gRR, t.absorb);
        // Pushed in left, right order, so tap i owns reads 2i and 2i + 1.
        s.tapReads.push_back(left);
        s.tapReads.push_back(right);
    }
    return s;
}

std::size_t Engine::placeModeMemory(ModeState& s, std::byte* base) {
    std::size_t used = 0;
    // Each memory starts on a cache line of its own.
    const auto place = [&](auto*& data, std::size_t bytes) {
        using T = std::remove_reference_t<decltype(*data)>;
        if (base != nullptr) data = reinterpret_cast<T*>(base + used);
        // Rounds the size up to a multiple of 64, so 100 bytes take 128. Both passes must add up
        // alike, or the measured block would not fit the layout.
        used += (bytes + 63) & ~std::size_t{63};
    };
    for (auto* chain : {&s.diffLeft, &s.diffRight})
        for (Allpass& a : *chain) place(a.buffer, static_cast<std::size_t>(a.length) * sizeof(double));
    for (Line& line : s.lines) {
        if (line.buffer.length > 0) place(line.buffer.data, line.buffer.bytesFor(line.buffer.length));
        if (line.wideBuffer.length > 0) place(line.wideBuffer.data, line.wideBuffer.bytesFor(line.wideBuffer.length));
    }
    place(s.early.data, s.early.bytesFor(s.early.length));
    if (base != nullptr) s.memory = base;
    return used;
}

// Unlike startModeState, this leaves the modulators' phases and the diffuser gains as they are.
void Engine::clearModeState(ModeState& s, bool memory) const {
    // Zero bits are 0.0 whatever type another mode kept there.
    if (memory) std::memset(s.memory, 0, s.memoryBytes);
    for (auto* chain : {&s.diffLeft, &s.diffRight})
        for (Allpass& a : *chain) a.index = 0;
    const ModeConfig& cfg = modes()[static_cast<std::size_t>(s.mode)];
    for (int j = 0; j < 8; ++j) {
        Line& line = s.lines[static_cast<std::size_t>(j)];
        line.write = 0;
        line.delay = lineTargetSamples(cfg, j, params_.size, params_.shape, sampleRate_);
        line.wanderTarget = 0.0;
        s.wander[static_cast<std::size_t>(j)] = s.wanderStep[static_cast<std::size_t>(j)] = 0.0;
        line.countdown = 0;
    }
    s.damp = s.low = {};
    s.darkLeft = s.darkRight = 0.0;
    const double scale = cfg.roomScaled ? params_.size : 1.0;
    for (ModeState::TapS& t : s.taps) {
        t.delayL = t.targetL * scale;
        t.delayR = t.targetR * scale;
    }
    for (ModeState::BankEntry& b : s.bank) b.delayL = b.delayR = b.gLL = b.gLR = b.gRL = b.gRR = 0.0;
    s.bankShape = -1.0;
    s.savedEarlyWrite = 0;
    s.tapsSettled = s.bankSettled = s.linesSettled = false;
}

// Sets new targets for the bank. Only the first build also moves the current delays and gains;
// later ones leave them in place to glide, so a shape change does not jump.
void Engine::buildShapeBank(ModeState& s, double shape) const {
    const std::array<EarlyTap, kBankTaps> taps = shapeBankTaps(shapeGeometry(shape));
    const bool first = s.bankShape < 0.0;
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const EarlyTap& t = taps[i];
        ModeState::BankEntry& b = s.bank[i];
        b.targetL = t.tL * sampleRate_ / 1000.0;
        b.targetR = t.tR * sampleRate_ / 1000.0;
        b.tLL = t.gLL;
        b.tLR = t.gLR;
        b.tRL = t.gRL;
        b.tRR = t.gRR;
        b.absorb = t.absorb;
        if (first) {
            // The targets are stored without the room size, which is multiplied in wherever a
            // current delay is set.
            b.delayL = b.targetL * params_.size;
            b.delayR = b.targetR * params_.size;
            b.gLL = b.tLL;
            b.gLR = b.tLR;
            b.gRL = b.tRL;
            b.gRR = b.tRR;
        }
    }
    s.bankShape = shape;
    // Wakes the glides, which a settled bank would skip, leaving it on the old shape.
    s.bankSettled = false;
}

bool Engine::copyStateFrom(const Engine& o) {
    const auto sameSizes = [](const ModeState& a, const ModeState& b) {
        return a.diffLeft.size() == b.diffLeft.size() && a.diffRight.size() == b.diffRight.size() &&
               a.taps.size() == b.taps.size() && a.tapReads.size() == b.tapReads.size() &&
               a.memoryBytes == b.memoryBytes;
    };
    // Every check comes before the first write, so a refusal leaves this engine untouched.
    if (o.sampleRate_ != sampleRate_ || o.modeMemoryBytes_ != modeMemoryBytes_ || o.modes_.size() != modes_.size() ||
        o.predelay_.memory.size() != predelay_.memory.size() || o.shimmer_.memory.size() != shimmer_.memory.size() ||
        o.activeMode_ != std::clamp(o.activeMode_, 0, static_cast<std::int32_t>(modes_.size()) - 1))
        return false;
    for (std::size_t m = 0; m < modes_.size(); ++m)
        if (!sameSizes(modes_[m], o.modes_[m])) return false;
    for (std::size_t k = 0; k < shifters_.size(); ++k)
        if (shifters_[k]->buffer.size() != o.shifters_[k]->buffer.size()) return false;

    initial_ = o.initial_;
    params_ = o.params_;
    seed_ = o.seed_;
    random_ = o.random_;
    predelayLength_ = o.predelayLength_;
    std::copy(o.predelay_.memory.begin(), o.predelay_.memory.end(), predelay_.memory.begin());
    predelayWrite_ = o.predelayWrite_;
    predelayNow_ = o.predelayNow_;
    // Equal sizes: the vectors are copied into the storage they have, and the memories placed again
    // in this engine's block.
    for (std::size_t m = 0; m < modes_.size(); ++m) {
        // This also copies pointers into the other engine's block. Until the next line replaces
        // them, a write through this state would land in that engine's memory.
        modes_[m] = o.modes_[m];
        placeModeMemory(modes_[m], modeMemory_.get());
    }
    activeMode_ = o.activeMode_;
    // Only the active mode's bytes are copied, so activeMode_ has to be taken over first.
    std::memcpy(modeMemory_.get(), o.modeMemory_.get(), modes_[static_cast<std::size_t>(activeMode_)].memoryBytes);
    earlyWrite_ = o.earlyWrite_;
    for (std::size_t k = 0; k < shifters_.size(); ++k) {
        PitchShifter& s = *shifters_[k];
        const PitchShifter& t = *o.shifters_[k];
        s.window = t.window;
        s.jitterMax = t.jitterMax;
        s.jitter = t.jitter;
        // Copied into the existing buffer, whose equal size was checked above, so nothing is
        // allocated on the audio thread.
        std::copy(t.buffer.begin(), t.buffer.end(), s.buffer.begin());
        s.write = t.write;
        s.phase = t.phase;
        s.ratio = t.ratio;
        s.offsetA = t.offsetA;
        s.offsetB = t.offsetB;
    }
    shimmerLength_ = o.shimmerLength_;
    std::copy(o.shimmer_.memory.begin(), o.shimmer_.memory.end(), shimmer_.memory.begin());
    shimmerWrite_ = o.shimmerWrite_;
    shimmerZeros_ = o.shimmerZeros_;
    shimmerDelayNow_ = o.shimmerDelayNow_;
    shimmerToneLeft_ = o.shimmerToneLeft_;
    shimmerToneRight_ = o.shimmerToneRight_;
    shimmerLowLeft_ = o.shimmerLowLeft_;
    shimmerLowRight_ = o.shimmerLowRight_;
    shimmerReturnLeft_ = o.shimmerReturnLeft_;
    shimmerReturnRight_ = o.shimmerReturnRight_;
    shimmerLowCoeff_ = o.shimmerLowCoeff_;
    shimmerToneCoeff_ = o.shimmerToneCoeff_;
    smoothCoeff_ = o.smoothCoeff_;
    dryNow_ = o.dryNow_;
    wetNow_ = o.wetNow_;
    widthNow_ = o.widthNow_;
    outputNow_ = o.outputNow_;
    detector_ = o.detector_;
    duckGain_ = o.duckGain_;
    clarityNow_ = o.clarityNow_;
    detectorAttack_ = o.detectorAttack_;
    detectorRelease_ = o.detectorRelease_;
    for (int c = 0; c < 2; ++c) {
        keySplit_[c] = o.keySplit_[c];
        wetSplit_[c] = o.wetSplit_[c];
        lowCutState_[c] = o.lowCutState_[c];
        highCutState_[c] = o.highCutState_[c];
        heldOut_[c] = o.heldOut_[c];
        lastOut_[c] = o.lastOut_[c];
    }
    gateEnv_ = o.gateEnv_;
    reverseEnv_ = o.reverseEnv_;
    gateHold_ = o.gateHold_;
    reverseHold_ = o.reverseHold_;
    reverseDrop_ = o.reverseDrop_;
    reverseDropStep_ = o.reverseDropStep_;
    limiterGain_ = o.limiterGain_;
    limiterRecover_ = o.limiterRecover_;
    modeFade_ = o.modeFade_;
    // These three belong together: derived_ is only valid for the block in preparedFor_.
    derived_ = o.derived_;
    preparedFor_ = o.preparedFor_;
    preparedValid_ = o.preparedValid_;
    silent_ = o.silent_;
    return true;
}

void Engine::reset() {
    // The prepared values are kept, as the parameters they were worked out from do not change
    // here.
    random_.state = seed_;
    // A fresh engine's memory is already zero: clearing its megabytes again would only cost time.
    const bool memory = !silent_;
    if (memory) {
        predelay_.clear();
        shimmer_.clear();
        std::memset(modeMemory_.get(), 0, modeMemoryBytes_);
    }
    predelayWrite_ = 0;
    // Passes false because the whole shared block was cleared once above, or was already zero.
    for (ModeState& s : modes_) clearModeState(s, false);
    // clearModeState has just set the saved position to 0, so this must come after it.
    earlyWrite_ = modes_[static_cast<std::size_t>(activeMode_)].savedEarlyWrite;
    for (auto& s : shifters_) s->clear(memory);
    shimmerWrite_ = 0;
    shimmerZeros_ = shimmerLength_;  // the memory is silent here
    shimmerDelayNow_ = 0.0;
    shimmerToneLeft_ = shimmerToneRight_ = shimmerLowLeft_ = shimmerLowRight_ = 0.0;
    shimmerReturnLeft_ = shimmerReturnRight_ = 0.0;
    clarityNow_ = 0.0;
    detector_ = 0.0;
    duckGain_ = 1.0;
    for (int c = 0; c < 2; ++c) keySplit_[c] = wetSplit_[c] = lowCutState_[c] = highCutState_[c] = 0.0;
    gateEnv_ = reverseEnv_ = 0.0;
    gateHold_ = reverseHold_ = reverseDrop_ = 0;
    reverseDropStep_ = 0.0;
    limiterGain_ = 1.0;
    modeFade_ = 1.0;
    lastOut_[0] = lastOut_[1] = 0.0;
    // Set last, since the old value decided above whether the memories needed clearing.
    silent_ = true;
}

}  // namespace aurelis
