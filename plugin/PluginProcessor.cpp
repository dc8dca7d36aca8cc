#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "CreatedProcessor.h"
#include "PatchFilesRules.h"
#include "PluginEditor.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The parameters the latency report depends on, in the order of LatencyParam.
constexpr const char* kLatencyIds[] = {"stomp_on", "stomp_mix", "amp_on",         "cab_on",
                                       "fat_on",   "fat_mode",  "fat_drive",      "render_quality",
                                       "stomp_fx_bus", "amp_fx_bus", "cab_fx_bus", "fat_fx_bus"};

[[noreturn]] void brokenInvariant(const char* line) {
    std::fputs(line, stderr);
    std::abort();
}

}  // namespace

VelorinAudioProcessor::VelorinAudioProcessor() : VelorinAudioProcessor(velorin::systemMtsEspClient()) {}

VelorinAudioProcessor::VelorinAudioProcessor(velorin::MtsEspClient& mts)
    : juce::AudioProcessor(BusesProperties()
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)),
      mts_(mts),
      parameters_(*this, nullptr, "PARAMETERS", createParameterLayout()),
      patchFiles_(std::make_unique<PatchFiles>()) {
    lastSentToEngine_.fill(kNaN);
    classifyParameters();
    mtsClient_ = mts_.registerClient();
}

VelorinAudioProcessor::~VelorinAudioProcessor() {
    // The patch library's worker stops before anything it might reach goes.
    patchFiles_.reset();
    if (vn_handle e = engine_.exchange(nullptr)) vn_destroy(e);
    if (mtsClient_ != nullptr) mts_.deregisterClient(mtsClient_);
}

void VelorinAudioProcessor::classifyParameters() {
    const auto& params = getParameters();
    if (params.size() != kParamCount) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "VelorinAudioProcessor: AudioProcessor::getParameters() returned %d parameters after building the "
                      "APVTS layout, expected vn::Engine::kParamCount == %zu\n",
                      params.size(), static_cast<std::size_t>(kParamCount));
        brokenInvariant(line);
    }
    latencyParams_.fill(-1);
    for (int i = 0; i < kParamCount; ++i) {
        juce::AudioProcessorParameter* p = params[i];
        ParamSlot slot;
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*>(p)) slot = {ParamSlot::Float, f};
        else if (auto* n = dynamic_cast<juce::AudioParameterInt*>(p)) slot = {ParamSlot::Int, n};
        else if (auto* b = dynamic_cast<juce::AudioParameterBool*>(p)) slot = {ParamSlot::Bool, b};
        else if (auto* c = dynamic_cast<juce::AudioParameterChoice*>(p)) slot = {ParamSlot::Choice, c};
        else {
            char line[128];
            std::snprintf(line, sizeof line, "VelorinAudioProcessor: host parameter %d is none of Float/Int/Bool/Choice\n", i);
            brokenInvariant(line);
        }
        paramSlots_[std::size_t(i)] = slot;
        for (int k = 0; k < kLatencyParams; ++k)
            if (slot.parameter->paramID == kLatencyIds[k]) latencyParams_[std::size_t(k)] = i;
    }

    const auto& at = latencyParams_;
    char line[400];
    if (at[FatOn] < 0 || at[FatMode] < 0 || at[FatDrive] < 0 || at[RenderQuality] < 0) {
        std::snprintf(line, sizeof line,
                      "VelorinAudioProcessor: the registry is missing one of the parameters the Fat slot's latency term is "
                      "conditioned on -- fat_on=%d fat_mode=%d fat_drive=%d render_quality=%d (-1 means absent)\n",
                      at[FatOn], at[FatMode], at[FatDrive], at[RenderQuality]);
        brokenInvariant(line);
    }
    if (at[StompOn] < 0 || at[StompMix] < 0 || at[AmpOn] < 0 || at[CabOn] < 0) {
        std::snprintf(line, sizeof line,
                      "VelorinAudioProcessor: the registry is missing one of the parameters the plugin's latency report is "
                      "conditioned on -- stomp_on=%d stomp_mix=%d amp_on=%d cab_on=%d (-1 means absent). The plugin cannot "
                      "report the FX chain's latency to the host\n",
                      at[StompOn], at[StompMix], at[AmpOn], at[CabOn]);
        brokenInvariant(line);
    }
    if (at[StompBus] < 0 || at[AmpBus] < 0 || at[CabBus] < 0 || at[FatBus] < 0)
        brokenInvariant("VelorinAudioProcessor: missing FX bus parameter for latency reporting\n");
}

float VelorinAudioProcessor::ParamSlot::read() const noexcept {
    switch (kind) {
        case Float: return static_cast<juce::AudioParameterFloat*>(parameter)->get();
        case Int: return static_cast<float>(static_cast<juce::AudioParameterInt*>(parameter)->get());
        case Bool: return static_cast<juce::AudioParameterBool*>(parameter)->get() ? 1.0f : 0.0f;
        case Choice: return static_cast<float>(static_cast<juce::AudioParameterChoice*>(parameter)->getIndex());
    }
    return 0.0f;
}

void VelorinAudioProcessor::resetPushMemories() noexcept {
    lastSentToEngine_.fill(kNaN);
    uiTuningApplied_ = 0;
    lastTempo_ = std::numeric_limits<double>::quiet_NaN();
    routesDirty_.store(true, std::memory_order_release);
    mtsActive_ = false;
}

void VelorinAudioProcessor::prepareToPlay(double sampleRate, int) {
    if (vn_handle e = engine()) {
        // NaN != anything, so a NaN rate counts as a change.
        if (sampleRate != preparedRate_.load(std::memory_order_relaxed)) {
            vn_prepare(e, sampleRate);
            preparedRate_.store(sampleRate, std::memory_order_relaxed);
        }
    } else {
        vn_handle created = vn_create(sampleRate);
        preparedRate_.store(sampleRate, std::memory_order_relaxed);
        // The soft clip guards a standalone application's sound card; a host's mixer has headroom.
        vn_set_output_soft_clip(created, wrapperType == wrapperType_Standalone ? 1 : 0);
        resetPushMemories();
        engine_.store(created, std::memory_order_release);
    }
    updateReportedLatency();
}

void VelorinAudioProcessor::releaseResources() {
    heldNotes_.clearAll();
    if (vn_handle e = engine_.exchange(nullptr, std::memory_order_acq_rel)) vn_destroy(e);
}

bool VelorinAudioProcessor::isBusesLayoutSupported(const BusesLayout& layout) const {
    const auto mainOut = layout.getMainOutputChannelSet();
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo()) return false;
    if (layout.inputBuses.isEmpty()) return true;
    const auto sidechain = layout.getChannelSet(true, 0);
    return sidechain.isDisabled() || sidechain == juce::AudioChannelSet::mono() || sidechain == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VelorinAudioProcessor::createEditor() {
    return new VelorinAudioProcessorEditor(*this);
}

void VelorinAudioProcessor::setPatchIdentityFromUi(const juce::String& id, const juce::String& name, bool edited) {
    // It goes into the host's saved state: only what the patch writer would take.
    if (!patch_files_detail::isKeepableIdentity(id, name)) return;
    PatchIdentity before;
    {
        // The page's own change is not sent back to it, so the generation stays.
        const juce::SpinLock::ScopedLockType lock(patchIdentityLock_);
        before = std::exchange(patchIdentity_, {id, name, edited});
    }
    // Only another patch, or the patch renamed, is news to the host. The edited mark follows the
    // values, whose changes the host has heard of or made itself (its automation marks the patch
    // edited too). A session that named no patch is named by the page when it opens on it, after
    // the patch the sound already is; opening the editor must not mark the host's project changed,
    // and the page finds that name again the same way.
    if (before.name.isEmpty() || (before.id == id && before.name == name)) return;
    sessionChanges_.note();
}

VelorinAudioProcessor::PatchIdentity VelorinAudioProcessor::patchIdentity() const {
    const juce::SpinLock::ScopedLockType lock(patchIdentityLock_);
    return patchIdentity_;
}

void VelorinAudioProcessor::setModRouteFromUi(int slot, const velorin::RouteSlot& route) {
    if (slot < 0 || slot >= velorin::RouteSlots::kCount) return;
    const velorin::RouteSlot stored = route.enabled ? route : velorin::RouteSlot{};
    // A patch load writes all 64 slots; only those it changes change the session.
    if (routes_.get(slot) != stored) sessionChanges_.note();
    routes_.set(slot, stored);
    routesDirty_.store(true, std::memory_order_release);
    routingGeneration_.fetch_add(1, std::memory_order_acq_rel);
}

void VelorinAudioProcessor::tellHostOfSessionChanges() {
    if (sessionChanges_.tellNow()) updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

// The host's entry point: every plug-in format makes its processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    auto* processor = new VelorinAudioProcessor();
    velorin::noteCreatedProcessor(*processor);
    return processor;
}
