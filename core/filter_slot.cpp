/*
 * Steps the nodes one sample per tick(): the main channel goes from in[] to out[0], the second,
 * read through pointers, to out2_. What those pointers refer to has to be updated earlier in the
 * same sample. Both slots share one base with the two banks and the switches, and differ in how
 * they pick their input and in whether they start active. The mix only selects or weighs the
 * values it is given.
 */
#include "filter_slot.h"

#include <cmath>

#include "soft_limit.h"

namespace vn {

namespace {
inline float readOrZero(const float* p) { return p ? *p : 0.0f; }
}  // namespace

namespace filter_slot_detail {

SlotBanks::SlotBanks(std::uint8_t active) : bank2_(std::make_unique<FilterBank>()), active_(active) {
    // The side channel runs on the main channel's settings and ticks after it: a FORMANT whose
    // vowel moves on every sample takes the main channel's coefficients instead of their work.
    bank2_->storage_->formant.lead_ = &bank_.storage_->formant;
}

void SlotBanks::prepareBanks(const Context& ctx) {
    bank_.prepare(ctx);
    bank2_->prepare(ctx);
}

void SlotBanks::resetBanks() {
    bank_.reset();
    bank2_->reset();
    out2_ = 0.0f;
}

void SlotBanks::setActive(bool on) {
    // Only the step from off to on clears the banks; a repeated setActive(true) leaves a sounding
    // filter alone.
    if (on && !active_) {
        bank_.reset();
        bank2_->reset();
    }
    active_ = on ? 1 : 0;
}

void SlotBanks::setStereo(bool on) {
    const std::uint8_t v = on ? 1 : 0;
    if (v == stereo_) return;
    // The second bank isn't ticked while stereo is off, so its state dates from the last stereo
    // sample.
    if (on) bank2_->reset();
    stereo_ = v;
    // Cleared on switching off too: an active slot with stereo off no longer writes out2_, and a
    // reader would get a held value.
    out2_ = 0.0f;
}

}  // namespace filter_slot_detail

FilterSlot::FilterSlot(const float* side) : SlotBanks(1), source2_(side) {}

// The common case, one active channel, ends in the bank's tick with nothing saved or left to do.
void FilterSlot::tick(const float* in, float* out) {
    if (active_ && !stereo_) return bank_.tick(in, out);
    tickInactiveOrStereo(in, out);
}

void FilterSlot::tickInactiveOrStereo(const float* in, float* out) {
    if (!active_) {
        out[0] = 0.0f;
        out2_ = 0.0f;
        return;
    }
    bank_.tick(in, out);
    const float side[2] = {readOrZero(source2_), in[1]};
    bank2_->tick(side, &out2_);
}

FilterSlot2::FilterSlot2(const float* side0, const float* side1) : SlotBanks(0), source2_{side0, side1} {}

void FilterSlot2::tick(const float* in, float* out) {
    if (!active_) {
        out[0] = 0.0f;
        out2_ = 0.0f;
        return;
    }
    // One index picks both the main and the side input, so the two channels follow the same
    // routing.
    const int sel = inputSel_ ? 1 : 0;
    const float main[2] = {in[sel], in[2]};
    bank_.tick(main, out);
    if (stereo_) {
        const float side[2] = {readOrZero(source2_[sel]), in[2]};
        bank2_->tick(side, &out2_);
    }
}

void FilterMix::reset() {
    last_ = 0.0f;
    out2_ = 0.0f;
}

void FilterMix::setBalance(float b) {
    const float v = clampSetting(b, 0.0f, 1.0f);
    // Each weight reaches 1 at the centre and stays there: b = 0.25 gives 1 and 0.5, b = 0.75
    // gives 0.5 and 1.
    weight1_ = std::fmin(2.0f * (1.0f - v), 1.0f);
    weight2_ = std::fmin(2.0f * v, 1.0f);
}

void FilterMix::setStereo(bool on) {
    const std::uint8_t v = on ? 1 : 0;
    if (v == stereo_) return;
    stereo_ = v;
    out2_ = 0.0f;
}

void FilterMix::tick(const float* in, float* out) {
    float v;
    switch (mode_) {
        case 1:
            v = in[1];
            break;
        case 2:
            v = softLimit(weight1_ * in[0] + weight2_ * in[1]);
            break;
        default:
            v = in[0];
            break;
    }
    out[0] = v;
    last_ = v;
    if (stereo_) {
        const float s1 = readOrZero(side1_);
        const float s2 = readOrZero(side2_);
        switch (mode_) {
            case 1:
                out2_ = s2;
                break;
            case 2:
                out2_ = softLimit(weight1_ * s1 + weight2_ * s2);
                break;
            default:
                out2_ = s1;
                break;
        }
    }
}

}  // namespace vn
