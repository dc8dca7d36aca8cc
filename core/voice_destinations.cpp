// Per-voice destinations of the tick: envelope stages, the key cutoff sources, the low-pass gate
// strike, the filter, shaper and mixer settings, and the oscillator widths and FM depths. Each
// setting follows its route sum from its base and returns to the base once when the sum is 0.

#include <algorithm>
#include <bit>
#include <cmath>

#include "voice.h"
#include "voice_follow_mask.h"
#include "voice_laws.h"

namespace vn {

namespace {

using voice_detail::additive;
using voice_detail::follow;
using voice_detail::limit;
using voice_detail::octaveOf;

constexpr std::uint16_t D(ModDestination d) { return toIndex(d); }

// The shaper's drive and FOLD's drive term 3 atan(drive / 42). A route holds the drive still for
// long stretches, so the arctangent is taken only when it moved (every writer of the voice's
// shapers sets the pair; a fold gain of 0 is one never set).
void setShaperDrive(Shaper& s, float d) {
    if (d == s.drive_ && s.foldGain_ != 0.0) return;
    s.drive_ = d;
    s.foldGain_ = 3.0 * std::atan(static_cast<double>(d) / 42.0);
}

}  // namespace

void Voice::applyEnvelopeModulation(int env, bool force) {
    if (env < 0 || env > 2) return;
    const unsigned bits = (static_cast<unsigned>(envRouteMask_) >> (4 * env)) & 0xFu;
    if (!force && bits == 0) return;
    for (int k = 0; k < 4; ++k) {
        const float m = modDest_[D(ModDestination::Env1Attack) + 4 * env + k];
        // A NaN sum never equals the last one, so it is re-applied (as its base) every sample.
        if (!(force || (((bits >> k) & 1u) != 0 && m != envModLast_[env][k]))) continue;
        applyEnvelopeStage(env, k, m);
    }
}

void Voice::applyEnvelopeStage(int env, int k, float m) {
    envModLast_[env][k] = m;
    const float base = envBase_[env][k];
    float v = base;
    if (m != 0.0f) {
        // 2^m in single precision.
        float scaled = base * std::exp2(m);
        if (scaled != scaled) scaled = base;
        switch (k) {
            case 0:
                v = limit(scaled, 0.0005f, 16.0f);
                break;
            case 2:
                v = limit(additive(base, m), 0.0f, 1.0f);
                break;
            default:  // decay and release
                v = limit(scaled, 0.001f, 32.0f);
                break;
        }
    }
    pushEnvelopeStage(env, k, v);
}

void Voice::applyCutoffSources() {
    // Octaves added into the two cutoff sums by the graph; they only move with their inputs.
    if (cutoffSourcesDirty_ == 0) return;
    cutoffSourcesDirty_ = 0;
    const float cut = modDest_[D(ModDestination::Cutoff)];
    keyCutoff1_.value_ = filterKeyTrack_[0] * keyPos_ + cut;
    keyCutoff2_.value_ = cut + modDest_[D(ModDestination::Cutoff2)] + keyPos_ * filterKeyTrack_[1];
}

void Voice::strikeLowpassGates() {
    const bool lpg1 = filter1_.bank_.model_ == FilterBank::Model::LowpassGate;
    const bool lpg2 = filter2_.bank_.model_ == FilterBank::Model::LowpassGate;
    const std::int32_t st = env1_.stage();
    const float g = (st >= Adsr::kAttack && st <= Adsr::kSustain) ? 1.0f : 0.0f;
    // 0.001 x g x 1000^(g - 1): 0.001 lit, 0 dark.
    const double current = 0.001 * g * std::exp((static_cast<double>(g) - 1.0) * 6.907755278982138);
    auto strike = [&](FilterBank& bank) {
        bank.storage_->lowpassGate.ledLevel_ = g;
        bank.storage_->lowpassGate.ledCurrent_ = current;
    };
    const bool stereo = spreadStereo_ != 0;
    if (lpg1) {
        strike(filter1_.bank_);
        if (stereo) strike(*filter1_.bank2_);
    }
    if (lpg2) {
        strike(filter2_.bank_);
        if (stereo) strike(*filter2_.bank2_);
    }
}

void Voice::applyShape2Placement(float mix) {
    if (!(mix > 0.0f)) {
        shaperTapPre_.engaged_ = 0;
        shaperTapPost_.engaged_ = 0;
        shaper2Feedback_ = 0;
        return;
    }
    const bool pre = shape2Pos_ == 0, post = shape2Pos_ == 1, fb = shape2Pos_ == 2;
    shaperTapPre_.engaged_ = (pre && shaperTapPre_.target_ != nullptr) ? 1 : 0;
    shaperTapPost_.engaged_ = (post && shaperTapPost_.target_ != nullptr) ? 1 : 0;
    shaper2Feedback_ = fb ? 1 : 0;
}

void Voice::applyRoutedFilterDestinations() {
    // Only the destinations the follow rule acts on, in the group's order.
    constexpr std::uint16_t first = D(ModDestination::Reso);
    static_assert(D(ModDestination::Osc4Level) - first < 16);
    constexpr std::uint32_t group = (1u << (D(ModDestination::Osc4Level) - first + 1)) - 1;
    std::uint32_t live = voice_detail::followMask16(modDest_ + first, destModulated_ + first) & group;
    while (live != 0) {
        const std::uint16_t d = static_cast<std::uint16_t>(first + std::countr_zero(live));
        live &= live - 1;
        follow(modDest_[d], destModulated_[d], [&](float m) { applyFilterDestination(d, m); });
    }
}

void Voice::applyFilterDestination(std::uint16_t d, float m) {
    using enum ModDestination;
    auto forBanks = [&](int s, auto&& set) {  // slot s's bank, and its second channel's in stereo
        FilterBank& main = s == 0 ? filter1_.bank_ : filter2_.bank_;
        set(main);
        FilterBank* side = spreadStereo_ != 0 ? (s == 0 ? filter1_.bank2_ : filter2_.bank2_).get() : nullptr;
        if (side != nullptr) set(*side);
    };
    switch (static_cast<ModDestination>(d)) {
        case Reso:
        case Reso2: {  // not limited here, the bank's law applies
            const int s = d - D(Reso);
            const float v = additive(resoBase_[s], m);
            forBanks(s, [&](FilterBank& b) { b.setResonance(v); });
            break;
        }
        case FilterDrive:
        case Filter2Drive: {  // the bank limits
            const int s = d - D(FilterDrive);
            const float v = octaveOf(filterDriveBase_[s], destPow_[s](static_cast<double>(m)));
            forBanks(s, [&](FilterBank& b) { b.setDrive(v); });
            break;
        }
        case FilterMorph:
        case Filter2Morph: {  // the SVF model's morph position
            const int s = d - D(FilterMorph);
            const float v = limit(additive(morphBase_[s], m), 0.0f, 1.0f);
            forBanks(s, [&](FilterBank& b) { b.storage_->svfOta.morph_ = v; });
            break;
        }
        case FilterBalance: {
            const float b = limit(additive(balanceBase_, m), 0.0f, 1.0f);
            filterMix_.weight1_ = std::min(2.0f * (1.0f - b), 1.0f);
            filterMix_.weight2_ = std::min(2.0f * b, 1.0f);
            break;
        }
        case Shape1Drive:
        case Shape2Drive: {
            const int s = (d - D(Shape1Drive)) / 2;
            const float v = octaveOf(shapeDriveBase_[s], destPow_[2 + s](static_cast<double>(m)));
            setShaperDrive(s == 0 ? shaper1_ : shaper2_, limit(v, 1.0f, 100.0f));
            break;
        }
        case Shape1Mix:
            shaper1_.mix_ = limit(additive(shapeMixBase_[0], m), 0.0f, 1.0f);
            break;
        case Shape2Mix: {
            const float v = additive(shapeMixBase_[1], m);
            shaper2_.mix_ = limit(v, 0.0f, 1.0f);
            shape2Mix_ = v;
            applyShape2Placement(v);
            break;
        }
        default: {  // Osc1Level .. Osc4Level
            const int k = d - D(Osc1Level);
            mixer_.gain_[k] = limit(additive(oscLevelBase_[k], m), 0.0f, 1.0f);
            break;
        }
    }
}

void Voice::applyOscWidthsAndFm() {
    static constexpr std::uint16_t kFmDest[4] = {D(ModDestination::Osc1Fm), D(ModDestination::Osc2Fm),
                                                 D(ModDestination::Osc3Fm), D(ModDestination::Osc4Fm)};
    for (int k = 0; k < 4; ++k) {
        OscSlot& o = osc_[k];
        // Width: the fixed LFO 1 route plus the width sum. No flag: the catch-up and the reset of
        // destinations bring it back.
        const float w = modDest_[D(ModDestination::Osc1Pw) + k];
        const float p = pwmDepth_[k];
        if (p != 0.0f || w != 0.0f) {
            float pw = w + (p * lfo1_.last() + pwBase_[k]);
            if (pw != pw) pw = pwBase_[k];
            pw = limit(pw, 0.05f, 0.95f);
            o.pw_ = pw;
            o.wt_.pw_ = pw;
        }
        const float f = modDest_[kFmDest[k]];
        if (f != 0.0f) {
            float depth = fmBase_[k] + f;  // not limited
            if (!std::isfinite(depth)) depth = fmBase_[k];
            o.fmDepth_ = static_cast<double>(depth);
            o.wt_.fmDepth_ = static_cast<double>(depth);
        }
    }
}

}  // namespace vn
