// The cabinet's microphone stage: installs a designed chain into five role slots, priming a slot
// that comes on while sound passes so that a change does not click, and runs the slots in order.

#include <algorithm>
#include <cmath>

#include "fx/cab.h"
#include "fx/cab_mic_design.h"
#include "fx/cab_stage_math.h"

namespace vn {

template <int kBlock>
void CabT<kBlock>::recomputeMic() {
    const cab_detail::MicChain chain = cab_detail::makeMicChain(static_cast<cab_detail::MicType>(micType_),
                                                                micPosition_, micDistance_, sampleRate_);
    const std::array<std::uint8_t, 5> wasOn = micSlotOn_;
    const bool stageWasOn = micOn_ != 0;
    micSlotOn_.fill(0);
    micSectionCount_ = chain.count;
    micGain_ = static_cast<float>(chain.gain);
    for (int k = 0; k < chain.count; ++k) {
        const cab_detail::CabBiquad& q = chain.sections[static_cast<std::size_t>(k)];
        const auto slot = static_cast<std::size_t>(chain.slot[static_cast<std::size_t>(k)]);
        MicSlot& m = micSlots_[slot];
        m.b0 = static_cast<float>(q.b0);
        m.b1 = static_cast<float>(q.b1);
        m.b2 = static_cast<float>(q.b2);
        m.a1 = static_cast<float>(q.a1);
        m.a2 = static_cast<float>(q.a2);
        micSlotOn_[slot] = 1;
    }
    if (!stageWasOn || chain.identity) {
        for (MicSlot& m : micSlots_) m.s1 = m.s2 = 0.0f;
    } else {
        // A slot that comes on starts as if the last input level had always passed it; the level
        // then follows each running slot's DC gain.
        double level = micLastInput_;
        for (std::size_t s = 0; s < micSlots_.size(); ++s) {
            if (micSlotOn_[s] == 0) continue;
            MicSlot& m = micSlots_[s];
            if (wasOn[s] == 0) {
                m.s1 = static_cast<float>(level * (m.b1 + m.b2 - m.a1 - m.a2));
                m.s2 = static_cast<float>(level * (m.b2 - m.a2));
            }
            const double den = 1.0 + m.a1 + m.a2;
            if (std::fabs(den) > 1e-9) level *= (m.b0 + m.b1 + m.b2) / den;
        }
    }
    micOn_ = static_cast<std::uint8_t>(!chain.identity);
    refreshExtrasOn();
}

template <int kBlock>
float CabT<kBlock>::processMic(float x) {
    micLastInput_ = x;
    float v = x;
    for (std::size_t s = 0; s < micSlots_.size(); ++s) {
        if (micSlotOn_[s] == 0) continue;
        MicSlot& m = micSlots_[s];
        const float y = m.b0 * v + m.s1;
        m.s1 = m.b1 * v - m.a1 * y + m.s2;
        m.s2 = m.b2 * v - m.a2 * y;
        v = y;
    }
    v *= micGain_;
    // A non-finite sample would stay in the states for good: start again from rest instead.
    if (!std::isfinite(v))
        for (MicSlot& m : micSlots_) m.s1 = m.s2 = 0.0f;
    return cab_detail::cleanOutput(v);
}

template <int kBlock>
void CabT<kBlock>::prepareMic() {
    for (MicSlot& m : micSlots_) m.s1 = m.s2 = 0.0f;
    micLastInput_ = 0.0f;
    recomputeMic();
}

template void CabT<128>::recomputeMic();
template float CabT<128>::processMic(float);
template void CabT<128>::prepareMic();

}  // namespace vn
