#pragma once
// The interface every filter model and the filter bank share, and the helpers all models use.

#include "module.h"
#include "state_guard.h"

namespace vn {

// Clamp that sends NaN to the lower bound, so a non-finite setting never reaches a coefficient.
template <typename T>
inline T clampSetting(T v, T lo, T hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// Filter tick convention: in[0] is the audio sample, in[1] the cutoff offset in octaves; the model's
// effective cutoff is its cutoff x 2^in[1], limited to 20 Hz .. 0.45 x the rate it runs at.
class FilterModel : public Module {
public:
    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }

    virtual void setCutoff(double hz) = 0;
    virtual void setResonance(float r) { (void)r; }
    virtual void setDrive(float d) = 0;
    virtual void setPoles(int poles) { (void)poles; }
    virtual void setHighpass(bool on) { (void)on; }
    virtual float lastOutput() const = 0;

    // The largest float below 5: the bound of every model's make-up stage.
    static constexpr float kMakeupLimit = 4.99999952316284179688f;

    // value x makeup in double, clamped to +-kMakeupLimit; a NaN passes through.
    static float applyBoundedMakeup(double value, double makeup) {
        const double y = value * makeup;
        if (y > double(kMakeupLimit)) return kMakeupLimit;
        if (y < -double(kMakeupLimit)) return -kMakeupLimit;
        return float(y);
    }
};

}  // namespace vn
