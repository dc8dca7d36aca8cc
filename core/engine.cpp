#include "engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "param_choices.h"
#include "registry.h"

namespace vn {

Engine::Engine() {
    registerParams(params_, p_);
    if (params_.size() != kParamCount) {
        std::fprintf(stderr, "vn::Engine: the registry has %d parameters, kParamCount is %d\n", params_.size(),
                     kParamCount);
        std::abort();
    }
    resolveBuiltinTunings();
    bindLegacyPairs();
    buildJackParamIndices();
    voices_.setOwner(this);
}

const char* Engine::strdupStatic(const char* text) { return internRegistryText(text); }

void Engine::bindLegacyPairs() {
    using D = ModDestination;
    const LegacyPair pairs[kLegacyPairs] = {
        {p_.cabSizeModSrc, p_.cabSizeModDepth, toIndex(D::CabSize), 2, 0, 0, -1, -1},
        {p_.outaPanSrc, p_.outaPanDepth, toIndex(D::OutAPan), 0, 0, 0, -1, -1},
        {p_.outbPanSrc, p_.outbPanDepth, toIndex(D::OutBPan), 0, 0, 0, -1, -1},
        {p_.vcaCv[0], -1, toIndex(D::Vca1Cv), 0, 0, 0, -1, -1},
        {p_.vcaCv[1], -1, toIndex(D::Vca2Cv), 0, 0, 0, -1, -1},
    };
    std::copy(std::begin(pairs), std::end(pairs), legacyPairs_.begin());
    // The migration walks the pairs by ascending selector index; that also decides which free
    // route slot each migrated pair takes.
    std::stable_sort(legacyPairs_.begin(), legacyPairs_.end(),
                     [](const LegacyPair& a, const LegacyPair& b) { return a.selector < b.selector; });
}

void Engine::buildJackParamIndices() {
    jackParams_.clear();
    audioJackParams_.clear();
    for (std::int32_t i = 0; i < params_.size(); ++i) {
        const char* const* list = params_.def(i).choices;
        if (list == nullptr) continue;
        if (list == param_choices::kJack.data() || list == param_choices::kShClock.data())
            jackParams_.push_back(i);
        else if (list == param_choices::kAudioSource.data())
            audioJackParams_.push_back(i);
    }
}

void Engine::prepare(double rate) {
    // One usable rate for the clock and every part: 0, negative, NaN and infinity play at 48 kHz.
    if (!(rate > 0.0 && std::isfinite(rate))) rate = 48000.0;
    prepared_ = false;
    gainPrimed_ = false;
    voices_.prepare(rate);
    arpA_.prepare(rate);
    arpB_.prepare(rate);
    clockRate_ = rate;
    sampleClock_ = 0;
    clockSeconds_ = 0.0;
    blockRampPoints_ =
        std::max(1, static_cast<std::int32_t>(std::lround(kBlockRampSeconds * rate / VoiceManager::kControlPeriod)));
    blockAmounts_.fill(0.0f);
    blockRamps_.fill(BlockRamp{});
    blockVoices_ = 0;
    voices_.controlSettled_ = 1;
    lastBuiltinCab_ = 0;
    appliedGen_ = -1;
    // The legacy migrations keep their memories: a write they handled stays handled.
    applyParams();
    applyPerformanceState();
    pendingQuality_ = -1;
    applyPendingQuality();
    prepared_ = true;
}

void Engine::releaseVoices() {
    prepared_ = false;
    voices_.releaseVoices();
}

bool Engine::isQualityParam(std::int32_t index) const {
    const std::int32_t quality[] = {p_.engineQuality, p_.renderQuality, p_.solver,
                                    p_.solver2,       p_.shaperQuality, p_.stompQuality,
                                    p_.ampQuality,    p_.filter1Quality, p_.filter2Quality};
    return std::find(std::begin(quality), std::end(quality), index) != std::end(quality);
}

void Engine::setParam(std::int32_t index, float value) {
    const std::uint64_t before = params_.valueGen();
    params_.set(index, value);
    if (isQualityParam(index)) {
        // The quality change waits for the pending-quality step; this write alone must not force
        // the next catch-up to apply everything.
        if (appliedGen_ == static_cast<std::int64_t>(before)) appliedGen_ = static_cast<std::int64_t>(params_.valueGen());
        return;
    }
    applyParams();
}

}  // namespace vn
