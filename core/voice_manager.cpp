// The voice pool: construction, preparation, the render-quality switch and the oscilloscope tap.

#include "voice_manager.h"

#include <algorithm>
#include <cmath>

#include "filter_warmup.h"
#include "noise.h"

namespace vn {

namespace {

constexpr std::size_t kKeyListCapacity = 128;
constexpr std::uint16_t kFirstEnvDest = 30;  // Env1Attack; 30..41 are the twelve envelope stages
constexpr std::uint16_t kEnvDestCount = 12;

// ECO 1, MASTER 2, otherwise 2 below 96 kHz and 1 from 96 kHz.
std::int32_t factorFor(std::uint8_t quality, double hostRate) {
    if (quality == static_cast<std::uint8_t>(RenderQuality::Eco)) return 1;
    if (quality == static_cast<std::uint8_t>(RenderQuality::Master)) return 2;
    return hostRate < 96000.0 ? 2 : 1;
}

// Bit i: envelope destination 30 + i is among the pool's distinct destinations.
std::uint16_t envRouteMaskOf(const ModMatrix& m) {
    std::uint16_t mask = 0;
    for (std::int32_t j = 0; j < m.distinctCount(); ++j) {
        const std::uint16_t d = m.distinctDests()[j];
        if (d >= kFirstEnvDest && d < kFirstEnvDest + kEnvDestCount)
            mask = static_cast<std::uint16_t>(mask | (1u << (d - kFirstEnvDest)));
    }
    return mask;
}

}  // namespace

VoiceManager::VoiceManager() : noteChannel_(128, 0xFF), noteVelocity_(128, 1.0f) {
    modMatrix_.rebuild();
    heldKeys_.reserve(kKeyListCapacity);
    pedalNotes_.reserve(kKeyListCapacity);
    snapshots_.fill(ModSnapshot{});
}

// Voices go first, before the state they point into.
VoiceManager::~VoiceManager() { voices_.clear(); }

bool VoiceManager::isGated(const Voice& v) {
    const auto gated = [](const Adsr* e) {
        return e != nullptr && e->stage() != Adsr::kIdle && e->stage() != Adsr::kRelease;
    };
    if (gated(&v.env1_)) return true;
    return v.altEnvGate_ != 0 && (gated(v.outEnvA_) || gated(v.outEnvB_));
}

void VoiceManager::prepare(double hostRate) {
    // A rate that is not a positive finite number plays at 48 kHz, like the engine clock: the
    // modules divide by their rate, so 0 would turn the first note into NaN.
    if (!(hostRate > 0.0 && std::isfinite(hostRate))) hostRate = 48000.0;
    modMatrix_.reloadGlobalDests();

    context_.factor = factorFor(context_.quality, hostRate);
    context_.rate = context_.factor * hostRate;
    voiceRate_.store(context_.rate, std::memory_order_relaxed);

    // Old voices go before new ones are built, so the pool never holds twice its size.
    voices_.clear();
    waitingVoices_ = 0;
    quietBlocksRendered_ = 0;
    const std::int32_t pool = std::max(0, poolSize_);
    voices_.reserve(static_cast<std::size_t>(pool));
    for (std::int32_t i = 0; i < pool; ++i) voices_.push_back(std::make_unique<Voice>());
    if (!vowelMemo_) vowelMemo_ = std::make_unique<Formant::VowelMemo>();
    if (!powPool_) powPool_ = std::make_unique<Exp2Pool>();
    for (auto& v : voices_) {
        v->powPool_ = powPool_.get();
        for (FilterBank* bank : {&v->filter1_.bank_, v->filter1_.bank2_.get(), &v->filter2_.bank_, v->filter2_.bank2_.get()}) {
            bank->storage_->formant.memo_ = vowelMemo_.get();
            bank->storage_->steinerParker.powPool_ = powPool_.get();
        }
    }
    activeList_.clear();
    activeList_.reserve(static_cast<std::size_t>(pool));

    const std::uint16_t envMask = envRouteMaskOf(modMatrix_);
    const std::int32_t otherFactor = 3 - context_.factor;
    const Context other{otherFactor * hostRate, otherFactor, context_.quality};
    // The first preparation at these rates: helpers build the filter tables meanwhile.
    const FilterTableWarmup warmup(other.rate, context_.rate);
    for (std::int32_t i = 0; i < pool; ++i) {
        Voice& v = voice(i);
        v.setPoolIndex(i);

        v.matrix_ = &modMatrix_;
        v.refreshRouteSourceMask();
        v.envRouteMask_ = envMask;
        v.refreshPatchSurfaceActive();

        v.extIn_.source_ = &extToVoice_;
        v.extEnvIn_ = &followerToVoice_;
        v.wahEnvIn_ = &wahFollowerToVoice_;
        v.modFxLfoIn_ = &modFxLfoToVoice_;
        v.humIn_ = &humToVoice_;
        v.mapGen_ = &mapGen_;
        v.tuning_ = tuningTable_;

        if (v.note_ >= 0)
            v.setPitch(v.note_, v.noteFrac_);
        else
            v.updatePitch();
        v.setMasterTuning(masterTranspose_, masterFineTune_);
        v.prepare(other);  // builds what a later quality change re-points at
        v.prepare(context_);
        // The voice's reset inside prepare clears its arpeggiator inputs, so they are copied after.
        v.arpMod_ = std::clamp(arpMod_, -1.0f, 1.0f);
        v.arpVel_ = std::clamp(arpVelocity_, 0.0f, 1.0f);
        v.arpGate_ = std::clamp(arpGate_, 0.0f, 1.0f);

        v.noise_.seed_ = Noise::seedForVoice(static_cast<std::uint32_t>(i));
        v.noise_.count_ = 0;
        v.noise_.reset();
    }

    setScopeTap(requestedTap_);

    if (heldKeys_.capacity() < kKeyListCapacity) heldKeys_.reserve(kKeyListCapacity);
    if (pedalNotes_.capacity() < kKeyListCapacity) pedalNotes_.reserve(kKeyListCapacity);

    for (KaiserFir& d : decimators_) d.design(KaiserFir::kCutoff, KaiserFir::kBeta);

    dcCoefficient_ = static_cast<float>(std::exp(-31.41592653589793 / std::max(1.0, hostRate)));  // 5 Hz pole
    dcState_.fill(DcState{});

    panStates_.assign(static_cast<std::size_t>(pool), PanState{});
    panSmoothing_ = static_cast<float>(1.0 - std::exp(-1.0 / std::max(1.0, 0.005 * hostRate)));
    noteOnCount_ = 0;
    wasStereo_ = 0;
    wasVoiceOnB_ = 0;

    fx_.prepare(Context{hostRate, 1, context_.quality});

    followerRate_ = hostRate > 0.0 ? hostRate : 48000.0;
    resetFollowerCoefficients();
    followFast_ = followSlow_ = followerValue_ = 0.0f;

    extUpsampler_.design(KaiserFir::kCutoff, KaiserFir::kBeta);
    wasExtVoice_ = 0;
    extToVoice_ = followerToVoice_ = wahFollowerToVoice_ = modFxLfoToVoice_ = selfSum_ = 0.0f;

    resetHum();

    nextNoteId_ = 1;
    publishEmptySnapshot();
    resetOscilloscope();
}

void VoiceManager::releaseVoices() {
    voices_.clear();
    waitingVoices_ = 0;
    activeList_.clear();
}

void VoiceManager::resetFollowerCoefficients() {
    const float times[4] = {followAttack_, followRelease_, 0.5f, 2.0f};
    for (std::size_t k = 0; k < 4; ++k)
        followCoefficients_[k] = static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(times[k]) * followerRate_)));
}

void VoiceManager::resetHum() {
    // A rate that is not positive gives a still hum rather than an infinite increment.
    humIncrement_ = context_.rate > 0.0 ? 50.0 / context_.rate : 0.0;
    humPhase_ = 0.0;
    humToVoice_ = 0.0f;
    humTicks_ = {};
}

void VoiceManager::resetOscilloscope() {
    scopeWrite_.store(0, std::memory_order_release);
    scopeCount_.store(0, std::memory_order_release);
    scopeVoice_.store(-1, std::memory_order_relaxed);
    scopeLive_.store(0, std::memory_order_relaxed);
}

bool VoiceManager::setQuality(RenderQuality quality) {
    const auto q = static_cast<std::uint8_t>(quality);
    if (q > static_cast<std::uint8_t>(RenderQuality::Master) || q == context_.quality) return false;

    const double hostRate = context_.rate / context_.factor;
    const std::int32_t factor = factorFor(q, hostRate);
    if (factor == context_.factor) {
        context_.quality = q;
        return false;
    }
    for (const auto& v : voices_)
        if (isBusy(*v)) return false;  // the caller retries at a later block

    context_.quality = q;
    context_.factor = factor;
    context_.rate = hostRate * factor;
    voiceRate_.store(context_.rate, std::memory_order_relaxed);
    // Every voice is silent: each is prepared when it next starts, or a few per block, so this
    // block does not re-point and reset the whole pool.
    for (auto& v : voices_) v->awaitsPrepare_ = 1;
    waitingVoices_ = poolCount();

    resetHum();
    for (KaiserFir& d : decimators_) d.clearRing();
    extUpsampler_.clearRing();
    extToVoice_ = 0.0f;
    dcState_.fill(DcState{});
    heldKeys_.clear();
    pedalNotes_.clear();
    nextNoteId_ = 1;
    // Identities start again: no pan state may take a new note for the one it last placed.
    for (PanState& ps : panStates_) ps.noteId = 0;

    publishEmptySnapshot();
    resetOscilloscope();
    return true;
}

void VoiceManager::readyVoice(Voice& v) {
    if (v.awaitsPrepare_ == 0) return;
    v.prepare(context_);
    v.awaitsPrepare_ = 0;
    --waitingVoices_;
    if (owner_ != nullptr) owner_->onVoiceReady(v);
}

void VoiceManager::setMixerWarmth(float warmth) {
    // The first voice works the stage out; the others take its settings.
    const Mixer* first = nullptr;
    for (auto& v : voices_) {
        if (first == nullptr) {
            v->mixer_.setWarmth(warmth);
            first = &v->mixer_;
        } else {
            v->mixer_.takeWarmth(*first);
        }
    }
}

void VoiceManager::readyWaitingVoices(std::int32_t most) {
    for (auto& v : voices_) {
        if (most <= 0 || waitingVoices_ <= 0) return;
        if (v->awaitsPrepare_ == 0) continue;
        readyVoice(*v);
        --most;
    }
}

void VoiceManager::setScopeTap(std::int32_t tap) {
    const std::int32_t t = (tap >= 0 && tap < kScopeTapCount) ? tap : -1;
    if (t != requestedTap_) {
        requestedTap_ = t;
        tapGeneration_.fetch_add(1, std::memory_order_acq_rel);
    }
    for (auto& vp : voices_) {
        Voice& v = *vp;
        const std::int32_t root = isVoiceScopeTap(t) ? v.scopeTapNode(t) : -1;
        if (root != v.scopeNode_) {
            v.scopeNode_ = root;
            v.patchesDirty_ = 1;
        }
        v.applyAudioPatches();
    }
}

void VoiceManager::publishEmptySnapshot() { snapshots_.publish(ModSnapshot{}); }

}  // namespace vn
