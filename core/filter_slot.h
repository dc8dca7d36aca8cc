#pragma once
// The voice's thin graph nodes around the filters and the second waveshaper: the two filter slots
// (each a bank for the main channel and one for the spread side channel), the filter mix and the
// shaper taps that put shape 2 before or after the filters.

#include <cstdint>
#include <memory>

#include "filter_bank.h"
#include "module.h"
#include "shaper.h"

namespace vn {

namespace filter_slot_detail {

// What both filter slots hold: the main channel's bank, the second channel's bank and the two
// switches.
struct SlotBanks {
    // May allocate: construction or message thread only.
    explicit SlotBanks(std::uint8_t active);

    void setActive(bool on);  // turning on resets both banks first, so nothing stale rings out
    void setStereo(bool on);  // the second channel; turning on resets its bank

    FilterBank bank_;
    std::unique_ptr<FilterBank> bank2_;  // the same settings as bank_, written by the owner
    float out2_ = 0.0f;  // the second channel's output of this sample
    std::uint8_t active_;
    std::uint8_t stereo_ = 0;

protected:
    void prepareBanks(const Context& ctx);  // May allocate (table build): prepare() or message thread only.
    void resetBanks();
};

}  // namespace filter_slot_detail

// Filter 1. in[0] audio, in[1] the cutoff modulation sum.
class FilterSlot final : public Module, public filter_slot_detail::SlotBanks {
public:
    // May allocate: construction or message thread only. `side` is the signal the second channel
    // filters (the mixer's side output); null reads as 0.
    explicit FilterSlot(const float* side = nullptr);
    ~FilterSlot() override = default;

    void prepare(const Context& ctx) override { prepareBanks(ctx); }  // both banks
    void reset() override { resetBanks(); }
    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override;  // [audio thread]

    const float* source2_ = nullptr;

private:
    [[gnu::noinline]] void tickInactiveOrStereo(const float* in, float* out);
};

// Filter 2. in[0] and in[1] are the candidate audio inputs (its own, filter 1's output), in[2] the
// cutoff modulation sum; inputSel_ picks the one filtered: 0 in parallel, 1 in series.
class FilterSlot2 final : public Module, public filter_slot_detail::SlotBanks {
public:
    // May allocate: construction or message thread only. side0 is the mixer's side output, side1
    // filter 1's second-channel output.
    explicit FilterSlot2(const float* side0 = nullptr, const float* side1 = nullptr);
    ~FilterSlot2() override = default;

    void prepare(const Context& ctx) override { prepareBanks(ctx); }
    void reset() override { resetBanks(); }
    int numIns() const override { return 3; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override;  // [audio thread]

    const float* source2_[2] = {nullptr, nullptr};
    std::uint8_t inputSel_ = 0;
};

// in[0] filter 1, in[1] filter 2: mode 0 filter 1, 1 filter 2, 2 their balanced, soft-limited sum.
class FilterMix final : public Module {
public:
    explicit FilterMix(const float* side1 = nullptr, const float* side2 = nullptr)
        : side1_(side1), side2_(side2) {}

    void prepare(const Context& ctx) override { (void)ctx; }
    void reset() override;
    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override;  // [audio thread]

    // Balance b 0..1: 0 filter 1 alone, 0.5 both at unity, 1 filter 2 alone.
    void setBalance(float b);
    void setStereo(bool on);

    std::uint32_t mode_ = 0;
    float weight1_ = 1.0f;
    float weight2_ = 1.0f;
    float last_ = 0.0f;
    const float* side1_ = nullptr;  // filter 1's second-channel output
    const float* side2_ = nullptr;  // filter 2's second-channel output
    float out2_ = 0.0f;
    std::uint8_t stereo_ = 0;
};

// A wire, or shape 2 when engaged. The shaper is prepared and reset by its owner.
class ShaperTap final : public Module {
public:
    explicit ShaperTap(Shaper* target = nullptr) : target_(target) {}

    int numIns() const override { return 1; }
    int numOuts() const override { return 1; }
    void tick(const float* in, float* out) override {  // [audio thread]
        if (engaged_ && target_)
            target_->tick(in, out);
        else
            out[0] = in[0];
    }

    Shaper* target_ = nullptr;
    std::uint8_t engaged_ = 0;
};

}  // namespace vn
