#pragma once
// The equaliser's parameters, in the order the application pass writes them; the chain holds a
// left equaliser and its right twin, which take the same values. Each band's setter takes its
// frequency, gain (and Q) together and redesigns only on a change, so the rows gather the band
// settings and writeBands hands them over one band at a time. The block-rate modulation treats the
// seven band destinations as one group: any modulated one rewrites every band of both twins.

#include "eq.h"
#include "fx/binding.h"

namespace vn::fx_binding {

// What the rows write: the switch straight into the equaliser, the band settings into this record.
struct EqSettings {
    Eq& eq;
    float lowHz = 0.0f, lowDb = 0.0f;
    float midHz = 0.0f, midDb = 0.0f, midQ = 0.0f;
    float highHz = 0.0f, highDb = 0.0f;
};

// The gathered bands into an equaliser: low shelf, peak, high shelf.
inline void writeBands(Eq& eq, const EqSettings& s) {
    eq.setLow(s.lowHz, s.lowDb);
    eq.setMid(s.midHz, s.midDb, s.midQ);
    eq.setHigh(s.highHz, s.highDb);
}

namespace eq_setters {
inline void bypass(EqSettings& s, float v) { s.eq.bypassed_ = apply_detail::flag(v) ? 0 : 1; }

template <float EqSettings::*Band>
void band(EqSettings& s, float v) {
    s.*Band = v;
}
}  // namespace eq_setters

inline constexpr auto kEqBindings = [] {
    using namespace eq_setters;
    using S = EqSettings;
    return table<EqSettings>(Reach::Twins, {
        {&ParamIndex::eqOn, bypass, kNoDestination},
        {&ParamIndex::eqLowFreq, band<&S::lowHz>, oct(D::EqLowFreq)},
        {&ParamIndex::eqLowGain, band<&S::lowDb>, add(D::EqLowGain)},
        {&ParamIndex::eqMidFreq, band<&S::midHz>, oct(D::EqMidFreq)},
        {&ParamIndex::eqMidGain, band<&S::midDb>, add(D::EqMidGain)},
        {&ParamIndex::eqMidQ, band<&S::midQ>, add(D::EqMidQ)},
        {&ParamIndex::eqHighFreq, band<&S::highHz>, oct(D::EqHighFreq)},
        {&ParamIndex::eqHighGain, band<&S::highDb>, add(D::EqHighGain)},
    });
}();

}  // namespace vn::fx_binding
