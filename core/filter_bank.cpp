/*
 * Holds every filter model built and prepared at once, so that changing the model only moves an
 * index, resets the new model and recomputes one gain. Settings and samples go through selected(),
 * which gives null for an index out of range; setters then do nothing and the output is silent. A
 * setting reaches just the model selected at that moment, so one selected later still has what it
 * was last given. Resonance is rescaled on its way in, and the loudness correction for model and
 * drive is cached in outputGain_.
 */
#include "filter_bank.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "param_choices.h"

namespace vn {

// Compares the counts alone: a choice list in another order would still compile and select the
// wrong models.
static_assert(param_choices::kFilterModel.size() == std::size_t(FilterBank::kModelCount));

FilterBank::ModelStorage::Ptr FilterBank::ModelStorage::create() {
    constexpr std::align_val_t kAlign{alignof(ModelStorage)};
    void* block = ::operator new(sizeof(ModelStorage), kAlign);
    std::memset(block, 0, sizeof(ModelStorage));
    // No Ptr owns the block yet, so if a model's constructor throws, it has to be freed here, with
    // the alignment it was allocated with.
    try {
        return Ptr(new (block) ModelStorage());
    } catch (...) {
        ::operator delete(block, kAlign);
        throw;
    }
}

void FilterBank::ModelStorage::Deleter::operator()(ModelStorage* s) const {
    // Placement new needs an explicit destructor call, and the aligned allocation needs the
    // matching aligned delete.
    s->~ModelStorage();
    ::operator delete (static_cast<void*>(s), std::align_val_t{alignof(ModelStorage)});
}

FilterBank::FilterBank() : storage_(ModelStorage::create()) {
    ModelStorage& s = *storage_;
    // Must follow the order of Model, because selected() and setModel index this array with the
    // enum value.
    models_ = {&s.ladder,    &s.onePole,     &s.diodeLadder,   &s.svfOta,     &s.comb,    &s.sallenKey, &s.xpander,
               &s.rolandOta, &s.lowpassGate, &s.steinerParker, &s.waspFilter, &s.formant, &s.cem3320,   &s.ssm2040};
}

void FilterBank::tickScaled(const float* in, float* out) {
    if (model_ == Model::Ladder) {
        storage_->ladder.tick(in, out);
    } else if (FilterModel* m = selected()) {
        m->tick(in, out);
    } else {
        out[0] = 0.0f;  // nothing selected: silence rather than whatever the buffer held
        return;
    }
    if (outputGain_ != 1.0f) out[0] *= outputGain_;
}

void FilterBank::prepare(const Context& ctx) {
    // Covers the unselected models too, since setModel resets a model but does not prepare it.
    for (FilterModel* m : models_) m->prepare(ctx);
}

void FilterBank::reset() {
    for (FilterModel* m : models_) m->reset();
}

float FilterBank::lastOutput() const {
    const FilterModel* m = selected();
    if (!m) return 0.0f;
    const float y = m->lastOutput();
    // Scaled like the output of tick, but with the present gain, which may have changed since that
    // sample.
    return outputGain_ != 1.0f ? y * outputGain_ : y;
}

void FilterBank::setCutoff(double hz) {
    if (FilterModel* m = selected()) m->setCutoff(hz);
}

void FilterBank::setPoles(int poles) {
    if (FilterModel* m = selected()) m->setPoles(poles);
}

void FilterBank::setHighpass(bool on) {
    if (FilterModel* m = selected()) m->setHighpass(on);
}

float FilterBank::mappedResonance(Model m, float r) {
    if (m == Model::Ladder || m == Model::OnePole || m == Model::Xpander) return r;
    const auto i = std::size_t(m);
    if (i >= std::size_t(kModelCount)) return r;
    // x in 0..1 (a negative or NaN control is 0); x = 0 gives 0 and x = 1 gives a.
    const float x = r > 0.0f ? std::fmin(r, 4.2f) / 4.2f : 0.0f;
    // Example: SvfOta at r = 2.1 has x = 0.5, giving 4 x 0.5 / (0.486 x 0.5 + 0.5) = 2.69.
    const ResonanceLaw law = kResonanceLaw[i];
    return law.a * x / (law.b * (1.0f - x) + x);
}

void FilterBank::setResonance(float r) {
    if (FilterModel* m = selected()) m->setResonance(mappedResonance(model_, r));
}

void FilterBank::setDrive(float d) {
    // The model gets the raw value and clamps it itself; the bank keeps the clamped one for the law.
    if (FilterModel* m = selected()) m->setDrive(d);
    const float dc = clampSetting(d, 0.1f, 100.0f);
    // Skips just the pow and log work; the model has already received d.
    if (dc == drive_) return;
    drive_ = dc;
    outputGain_ = outputGain(model_, drive_);
}

void FilterBank::setModel(Model m) {
    const auto i = std::uint32_t(m);
    if (i >= std::uint32_t(kModelCount) || m == model_) return;
    model_ = m;
    models_[i]->reset();
    outputGain_ = outputGain(m, drive_);
    if (m == Model::Xpander) {
        storage_->xpander.driveCharacter_ =
            driveCharacter_ < 0 ? 0 : (driveCharacter_ > 4 ? 4 : driveCharacter_);
    } else if (m == Model::Ladder) {
        storage_->ladder.setThickness(thickness_);
    }
}

float FilterBank::outputGain(Model m, float drive) {
    const auto i = std::size_t(m);
    if (i >= std::size_t(kModelCount)) return 1.0f;
    const float trim = kModelTrim[i];
    float compensation = 1.0f;
    float tracking = 1.0f;
    if (drive != 1.0f) {
        // c = ((dc^p + a^p) / (a^p + 1))^(1/p): 1 at drive 1, towards 1 / (1 + a^p)^(1/p) above.
        const double dc = double(clampSetting(drive, 0.1f, 100.0f));
        const DriveLaw law = dc > 1.0 ? kDriveLawAbove[i] : kDriveLaw[i];
        const double p = double(law.p);
        const double ap = std::pow(double(law.a), p);
        const double c = std::pow((std::pow(dc, p) + ap) / (ap + 1.0), 1.0 / p);
        const bool ladderLike = m == Model::Ladder || m == Model::Xpander;
        // Below drive 1 the two ladder-like models get c, which is under 1, so they grow quieter;
        // the others get c / dc, which makes up for the lost input level.
        compensation = float((ladderLike && dc < 1.0) ? c : c / dc);
        if (drive > 1.0f) {
            // Example: OnePole at drive 20 has t = 2.602, so k = 2 and tracking = 1.365214 -
            // 0.016727 x 0.602 = 1.355. At t = 4 there is no next entry to blend with, hence the
            // separate case.
            const double t = std::fmin(2.0 * std::log10(std::fmin(double(drive), 100.0)), 4.0);
            const int k = int(t);
            const auto& row = kDriveTrack[i];
            if (k >= 4) {
                tracking = row[4];
            } else {
                const double k0 = double(row[std::size_t(k)]);
                const double k1 = double(row[std::size_t(k) + 1]);
                tracking = float(k0 + (k1 - k0) * (t - double(k)));
            }
        }
    }
    const bool unbounded = m == Model::OnePole || m == Model::SvfOta || m == Model::Comb || m == Model::LowpassGate;
    // The unbounded models have 0 in kSelfOscillation, so they skip the division; Ladder's ceiling
    // is 4.5 / 4.08 = 1.10.
    const float ceiling = unbounded ? std::numeric_limits<float>::infinity() : 4.5f / kSelfOscillation[i];
    return std::fmin(trim * compensation * tracking, ceiling);
}

}  // namespace vn
