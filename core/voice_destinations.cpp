// Per-voice destinations of the tick: envelope stages, the key cutoff sources, the low-pass gate
// strike, the filter, shaper and mixer settings, and the oscillator widths and FM depths. Each
// setting follows its route sum from its base and returns to the base once when the sum is 0.

#include <algorithm>
#include <cmath>

#include "voice.h"
#include "voice_laws.h"

namespace vn {

namespace {

using voice_detail::additive;
using voice_detail::follow;
using voice_detail::limit;
using voice_detail::octave;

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
    const bool stereo = spreadStereo_ != 0;
    FilterBank* banks1[2] = {&filter1_.bank_, stereo ? filter1_.bank2_.get() : nullptr};
    FilterBank* banks2[2] = {&filter2_.bank_, stereo ? filter2_.bank2_.get() : nullptr};
    FilterBank* const* slotBanks[2] = {banks1, banks2};

    for (int s = 0; s < 2; ++s) {  // Reso, Reso2: not limited here, the bank's law applies
        const std::uint16_t d = D(ModDestination::Reso) + s;
        follow(modDest_[d], destModulated_[d], [&](float m) {
            const float v = additive(resoBase_[s], m);
            for (int b = 0; b < 2; ++b)
                if (slotBanks[s][b] != nullptr) slotBanks[s][b]->setResonance(v);
        });
    }
    for (int s = 0; s < 2; ++s) {  // FilterDrive, Filter2Drive: the bank limits
        const std::uint16_t d = D(ModDestination::FilterDrive) + s;
        follow(modDest_[d], destModulated_[d], [&](float m) {
            const float v = octave(filterDriveBase_[s], m);
            for (int b = 0; b < 2; ++b)
                if (slotBanks[s][b] != nullptr) slotBanks[s][b]->setDrive(v);
        });
    }
    for (int s = 0; s < 2; ++s) {  // FilterMorph, Filter2Morph: the SVF model's morph position
        const std::uint16_t d = D(ModDestination::FilterMorph) + s;
        follow(modDest_[d], destModulated_[d], [&](float m) {
            const float v = limit(additive(morphBase_[s], m), 0.0f, 1.0f);
            for (int b = 0; b < 2; ++b)
                if (slotBanks[s][b] != nullptr) slotBanks[s][b]->storage_->svfOta.morph_ = v;
        });
    }
    {
        const std::uint16_t d = D(ModDestination::FilterBalance);
        follow(modDest_[d], destModulated_[d], [&](float m) {
            const float b = limit(additive(balanceBase_, m), 0.0f, 1.0f);
            filterMix_.weight1_ = std::min(2.0f * (1.0f - b), 1.0f);
            filterMix_.weight2_ = std::min(2.0f * b, 1.0f);
        });
    }
    Shaper* shapers[2] = {&shaper1_, &shaper2_};
    for (int s = 0; s < 2; ++s) {
        const std::uint16_t dd = D(ModDestination::Shape1Drive) + 2 * s;
        follow(modDest_[dd], destModulated_[dd],
               [&](float m) { setShaperDrive(*shapers[s], limit(octave(shapeDriveBase_[s], m), 1.0f, 100.0f)); });
        const std::uint16_t dm = D(ModDestination::Shape1Mix) + 2 * s;
        follow(modDest_[dm], destModulated_[dm], [&](float m) {
            const float v = additive(shapeMixBase_[s], m);
            shapers[s]->mix_ = limit(v, 0.0f, 1.0f);
            if (s == 1) {
                shape2Mix_ = v;
                applyShape2Placement(v);
            }
        });
    }
    for (int k = 0; k < 4; ++k) {
        const std::uint16_t d = D(ModDestination::Osc1Level) + k;
        follow(modDest_[d], destModulated_[d],
               [&](float m) { mixer_.gain_[k] = limit(additive(oscLevelBase_[k], m), 0.0f, 1.0f); });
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
