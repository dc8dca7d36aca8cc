// Oscillator slot: model switch, shared settings and the VA output rolloff.

#include "osc_slot.h"

#include <algorithm>
#include <cmath>

namespace vn {

double osc_slot_detail::rolloffStep(double state, double y, double coef, double knee) {
    const double d = y - state;
    const double kd = knee * d;
    // At rolloff 1 and 48 kHz, 40 us is 1.92 samples, so the step never exceeds coef / knee = 2 /
    // 1.92, about 1.04 per sample.
    const double s = state + d * coef / std::sqrt(kd * kd + 1.0);
    // The zero keeps a NaN or infinity from staying in the feedback state for good.
    return (std::isfinite(s) && std::abs(s) >= 1e-30) ? s : 0.0;
}

void OscSlot::prepare(const Context& ctx) {
    // The base ends with the virtual reset(), which lands in OscSlot::reset(), so wt_.reset() runs
    // before wt_.prepare() below.
    OscVA::prepare(ctx);
    wt_.prepare(ctx);
}

void OscSlot::reset() {
    OscVA::reset();
    wt_.reset();
}

void OscSlot::tickFull(const float* in, float* out) {
    if (model_ != kModelVa) {
        tickWavetable(in[0], in[1], out);
        return;
    }
    // generate() writes syncOut_ only on some samples, so an old pulse would repeat without this.
    syncOut_ = 0.0;
    float y = generate(in[0], in[1]);
    // At rolloff 0 the coefficient is 0 as well, and rollOff() would hold its old state instead of
    // passing y.
    if (rolloff_ != 0.0f) y = rollOff(y);
    out[0] = y;
    out[1] = static_cast<float>(syncOut_);
}

void OscSlot::tickWavetable(float fmIn, float syncIn, float* out) {
    wt_.syncOut_ = 0.0;
    out[0] = wt_.generate(fmIn, syncIn);
    out[1] = static_cast<float>(wt_.syncOut_);
}

float OscSlot::rollOff(float y) {
    rolloffState_ = osc_slot_detail::rolloffStep(rolloffState_, y, rolloffCoef_, rolloffKnee_);
    return static_cast<float>(rolloffState_);
}

void OscSlot::refreshPath() {
    // With sync off no pulse can act, so the inline path need not look at in[1].
    const bool listens = syncMode_ == kSyncHard || syncMode_ == kSyncSoft;
    plainPath_ = kNotPlain;
    if (model_ != kModelVa || rolloff_ != 0.0f || listens) return;
    if (plainShapeBits() == 0)
        plainPath_ = kPlainSaw;
    else if (plainBitsFor(kSin) == 0)
        plainPath_ = kPlainSine;
}

void OscSlot::setModel(int model) {
    model_ = model != 0 ? kModelWavetable : kModelVa;
    refreshPath();
}

void OscSlot::setWtShape(int shape) { wt_.setShape(shape); }

void OscSlot::setPulseWidth(float pw) {
    // Only NaN differs from itself; std::clamp would let it through.
    if (pw != pw) return;
    pw = std::clamp(pw, wt::OscWt::kMinPw, wt::OscWt::kMaxPw);
    // No refreshPath() in this setter: neither plain wave reads the width.
    if (pw == pw_ && pw == wt_.pw_) return;
    pw_ = pw;
    wt_.pw_ = pw;
}

void OscSlot::setSyncMode(int mode) {
    OscVA::setSyncMode(mode);
    wt_.setSyncMode(mode);
    refreshPath();
}

void OscSlot::setWave(int wave) {
    OscVA::setWave(wave);
    refreshPath();
}

void OscSlot::setCore(int core) {
    OscVA::setCore(core);
    refreshPath();
}

void OscSlot::setRolloff(float amount) {
    OscVA::setRolloff(amount);
    refreshPath();
}

void OscSlot::setPwDepth(float depth) {
    pwDepth_ = depth;
    refreshPath();
}

void OscSlot::setCharacter(float jitter, float grit, float sag, float curve) {
    jitter_ = jitter;
    grit_ = grit;
    sag_ = sag;
    curve_ = curve;
    refreshPath();
}

void OscSlot::setResetUs(double us) {
    resetUs_ = us;
    refreshPath();
}

void OscSlot::setPull(double pull) {
    pull_ = pull;
    refreshPath();
}

// The plain path stays valid at any depth, because plainInc() applies the FM itself.
void OscSlot::setFmDepth(double depth) {
    if (depth != depth) return;
    depth = std::clamp(depth, 0.0, 10.0);
    fmDepth_ = depth;
    wt_.fmDepth_ = depth;
}

void OscSlot::setFreeRun(bool on) {
    // The VA model reads this only in reset(), so a running phase is not disturbed.
    freeRun_ = on ? 1 : 0;
    wt_.setFreeRun(on);
}

}  // namespace vn
