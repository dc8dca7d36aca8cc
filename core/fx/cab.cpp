#include "fx/cab.h"

#include <algorithm>
#include <cmath>

namespace vn {

template <int kBlock>
void CabT<kBlock>::prepare(const Context& ctx) {
    sampleRate_ = ctx.rate;
    switchPending_ = crossfading_ = requestDeferred_ = 0;
    bypass_ = 1;
    meterLowCoef_ = static_cast<float>(1.0 - std::exp(-942.4777960769379 / ctx.rate));  // 150 Hz
    meterLowState_ = meterPeak_ = 0.0f;
    meterSumSq_ = 0.0;
    meterCount_ = 0;
    prepareRoom();
    roomOn_ = roomPrimed_ = 0;
    recomputeAir();  // restarts the room when its amount is above 0; refreshes extrasOn_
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
float CabT<kBlock>::processScale(float x) {
    return x;
}

template <int kBlock>
float CabT<kBlock>::processGeometry(float x) {
    return x;
}

template <int kBlock>
float CabT<kBlock>::processMic(float x) {
    return x;
}

template <int kBlock>
int CabT<kBlock>::tailGuardSamples() const {
    return roomTailGuardSamples();
}

template <int kBlock>
void CabT<kBlock>::responseDb(float* out, int n) const {
    if (out == nullptr || n < 1) return;
    std::fill(out, out + n, 0.0f);
}

template class CabT<128>;

}  // namespace vn
