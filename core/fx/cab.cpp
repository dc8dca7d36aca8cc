#include "fx/cab.h"

#include <algorithm>
#include <cmath>

namespace vn {

template <int kBlock>
void CabT<kBlock>::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    switchPending_ = crossfading_ = requestDeferred_ = 0;
    builtinIndex_ = 0;
    bypass_ = 1;
    glideCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.004 * ctx.rate)));
    prepareBodyStages();
    prepareMic();
    meterLowCoef_ = static_cast<float>(1.0 - std::exp(-942.4777960769379 / ctx.rate));  // 150 Hz
    meterLowState_ = meterPeak_ = 0.0f;
    meterSumSq_ = 0.0;
    meterCount_ = 0;
    roomOn_ = 0;
    refreshExtrasOn();
}

template <int kBlock>
float CabT<kBlock>::process(float x) {
    if (bypass_ != 0) return x;
    float y = closeSignal(x);
    if (extrasOn_ != 0 && roomRuns()) y = y * roomCloseGain_ + processRoom(y);
    meterLowBand(y);
    return y;
}

template <int kBlock>
float CabT<kBlock>::closeSignal(float x) {
    float c = processEngaged(x);
    if (extrasOn_ != 0) {
        if (scaleOn_ != 0) c = processScale(c);
        if (geometryOn_ != 0) c = processGeometry(c);
        if (micOn_ != 0) c = processMic(c);
    }
    return c * level_;
}

template <int kBlock>
float CabT<kBlock>::processEngaged(float x) {
    return x;
}

template <int kBlock>
float CabT<kBlock>::processRoom(float) {
    return 0.0f;
}

template <int kBlock>
void CabT<kBlock>::advanceRoomDriftSilent() {}

template <int kBlock>
void CabT<kBlock>::setAirChannel(int channel) {
    roomChannel_ = channel != 0 ? 1 : 0;
}

template <int kBlock>
int CabT<kBlock>::tailGuardSamples() const {
    return bodyTailGuardSamples();
}

template <int kBlock>
void CabT<kBlock>::responseDb(float* out, int n) const {
    if (out == nullptr || n < 1) return;
    std::fill(out, out + n, 0.0f);
}

template class CabT<128>;

}  // namespace vn
