#pragma once
// One oscillator slot of the voice: the virtual-analogue model (which it is) and the wavetable
// model (which it holds), switched by the model setting, plus the VA model's output rolloff, a
// slew limiter that models a slow output buffer. Only the selected model runs; the other keeps
// its phase and state until it is selected again, so switching resets neither.
//
// Timing: the VA model's output is 16 samples late (its correction ring), the wavetable model's
// is not, so the two models started on one sample reach the mixer 16 samples apart. The sync
// pulse on output 1 is never delayed.

#include <cstdint>

#include "osc_va.h"
#include "osc_wavetable.h"

namespace vn {

namespace osc_slot_detail {

// One step of the rolloff: a one-pole for small differences that turns into a slew limit of
// coef / knee per sample for large ones:
//   s = state + d coef / sqrt((knee d)^2 + 1),  d = y - state.
// A result that is not finite or below 1e-30 in magnitude becomes 0.
double rolloffStep(double state, double y, double coef, double knee);

}  // namespace osc_slot_detail

class OscSlot : public OscVA {
public:
    static constexpr std::int32_t kModelVa = 0, kModelWavetable = 1;

    OscSlot() = default;

    // Prepares the VA model (which ends with this slot's reset) and then the wavetable model.
    // May allocate: the wavetable model may build a bank. prepare() only.
    void prepare(const Context& ctx) override;
    // Resets both models; each keeps its phase when free-running. Never allocates.
    void reset() override;
    int numIns() const override { return 2; }   // 0 FM, 1 master sync pulse
    int numOuts() const override { return 2; }  // 0 audio, 1 own sync pulse
    // [audio thread] The default voice's case, the plain VA saw, and the plain sine are inline (so
    // that the graph's direct call makes the sample in place) and decided by one stored byte and the
    // direction; everything else is tickFull(), which gives the same bits for the plain cases.
    void tick(const float* in, float* out) override {
        if (plainPath_ != kNotPlain && runsForward()) {
            syncOut_ = 0.0;
            float y = 0.0f;
            if (plainPath_ == kPlainSaw ? plainSawStep(in[0], y) : plainSineStep(in[0], y)) {
                out[0] = y;
                out[1] = static_cast<float>(syncOut_);
                return;
            }
        }
        tickFull(in, out);
    }
    // Every model and setting, deciding the path from the settings themselves.
    void tickFull(const float* in, float* out);
    void tickWavetable(float fmIn, float syncIn, float* out);
    // Slow output buffer: 10-90 % rise time T = rolloff x 40 us for small differences, a full
    // -1..+1 swing in T for large ones, so a fixed T dulls high notes more than low ones.
    float rollOff(float y);

    // Settings the parameter catch-up applies; each clamps and returns early when unchanged.
    // Every setting that decides the plain path is written only here, so the stored path byte
    // cannot go stale: the fields are readable through va(), not writable through the slot.
    void setModel(int model);         // any non-zero value selects the wavetable model
    void setWtShape(int shape);       // 0..11
    void setPulseWidth(float pw);     // both models, 0.05..0.95
    void setSyncMode(int mode);       // both models; any mode but SOFT sets the direction to +1
    void setFmDepth(double depth);    // both models, 0..10
    void setFreeRun(bool on);         // both models
    void setHz(double hz) {           // both models; inline: the pitch update sets four a sample
        hz_ = hz;
        wt_.hz_ = hz;
    }
    void setWave(int wave);           // VA model; as OscVA::setWave
    void setCore(int core);           // VA model; as OscVA::setCore
    void setRolloff(float amount);    // VA model; as OscVA::setRolloff
    // Written as given (the callers limit them).
    void setPwDepth(float depth);                                 // 0..1
    void setCharacter(float jitter, float grit, float sag, float curve);
    void setResetUs(double us);                                   // 0..100
    void setPull(double pull);

    // Read-only view of the VA model's fields, including those only the setters above write.
    const OscVA& va() const { return *this; }
    std::int32_t model() const { return model_; }

    wt::OscWt wt_;

private:
    // Recomputes plainPath_ from the settings; every setter of one of them ends with it.
    void refreshPath();

    using OscVA::core_;
    using OscVA::curve_;
    using OscVA::grit_;
    using OscVA::jitter_;
    using OscVA::pull_;
    using OscVA::pwDepth_;
    using OscVA::resetUs_;
    using OscVA::rolloff_;
    using OscVA::sag_;
    using OscVA::syncMode_;
    using OscVA::wave_;

    std::int32_t model_ = kModelVa;
    // kPlainSaw, kPlainSine: the VA model, no rolloff, no sync mode that listens and every shaping,
    // character and pull setting plain, so a sample takes the plain wave whenever the phase runs
    // forwards.
    static constexpr std::uint8_t kNotPlain = 0, kPlainSaw = 1, kPlainSine = 2;
    std::uint8_t plainPath_ = kPlainSaw;
};

}  // namespace vn
