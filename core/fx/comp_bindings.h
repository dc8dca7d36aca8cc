#pragma once
// The compressor slot's parameters, in the order the application pass writes them. The three band
// trims reach both band splitters of the three-band mode through the compressor.

#include "fx/binding.h"
#include "fx/comp.h"

namespace vn::fx_binding {

namespace comp_setters {
// The model keeps the low 16 bits of its rounded value; the setter maps 3 and above to VCA.
inline void model(Comp& c, float v) {
    c.setModel(static_cast<int>(static_cast<std::uint32_t>(apply_detail::roundHalf(v)) & 0xffffu));
}
inline void lowBand(Comp& c, float v) { c.setBandTrim(0, v); }
inline void midBand(Comp& c, float v) { c.setBandTrim(1, v); }
inline void highBand(Comp& c, float v) { c.setBandTrim(2, v); }
}  // namespace comp_setters

inline constexpr auto kCompBindings = table<Comp>(Reach::One, {
    {&ParamIndex::compOn, bypassWhenOff<&Comp::bypassed_>, kNoDestination},
    {&ParamIndex::compModel, comp_setters::model, kNoDestination},
    {&ParamIndex::compThresh, value<&Comp::setThreshold>, add(D::CompThresh)},
    {&ParamIndex::compRatio, value<&Comp::setRatio>, add(D::CompRatio)},
    {&ParamIndex::compAttack, value<&Comp::setAttack>, oct(D::CompAttack)},
    {&ParamIndex::compRelease, value<&Comp::setRelease>, oct(D::CompRelease)},
    {&ParamIndex::compMakeup, value<&Comp::setMakeup>, add(D::CompMakeup)},
    {&ParamIndex::compMix, value<&Comp::setMix>, add(D::CompMix)},
    {&ParamIndex::compMultiband, onOff<&Comp::setMultiband>, kNoDestination},
    {&ParamIndex::compMbDepth, value<&Comp::setDepth>, add(D::CompMbDepth)},
    {&ParamIndex::compMbLow, comp_setters::lowBand, add(D::CompMbLow)},
    {&ParamIndex::compMbMid, comp_setters::midBand, add(D::CompMbMid)},
    {&ParamIndex::compMbHigh, comp_setters::highBand, add(D::CompMbHigh)},
    {&ParamIndex::compSat, value<&Comp::setSat>, kNoDestination},
    {&ParamIndex::compAutoMakeup, onOff<&Comp::setAutoMakeup>, kNoDestination},
});

}  // namespace vn::fx_binding
