#pragma once
// The ring modulator between the mixer and shape 1: a four-diode lattice with a conduction
// threshold, diode mismatch and output transformer (DIODE), or a clean four-quadrant multiply
// (IDEAL). The lattice runs at four times the voice rate through two 2x stages of 39-tap Kaiser
// filters; the diode curves use first-order antiderivative anti-aliasing.
// Input 0 is the mixer bus x (the modulator), input 1 the carrier c.

#include <array>
#include <cstdint>

#include "cpu_features.h"
#include "halfband_stages.h"
#include "kaiser.h"
#include "module.h"
#include "ring_diode_curve.h"

namespace vn {

// Stages: 2x oversampling stages of the lattice; Lattice: the diode lattice and transformer are
// built in. The voice uses RingModT<2, true>, the only instance.
template <int Stages, bool Lattice>
class RingModT final : public Module {
    static_assert(Stages == 2 && Lattice, "only the four-times oversampled diode lattice is built");

public:
    static constexpr std::size_t kTaps = 39;
    static constexpr double kEnvLevelFloor = 0.0001;
    static constexpr double kTableFc = 0.18;  // kernel cutoff at the oversampled rate
    static constexpr double kTableBeta = 9.0;
    enum Mode : std::uint32_t { kDiode = 0, kIdeal = 1 };

    // Stages hold only their rings; the kernel tables are shared by every voice, built once per
    // process on first use (thread-safe static initialisation, static storage).
    template <std::size_t N>
    struct DecimStage {
        halfband_detail::DecimRing<N> ring;
        const float* taps = nullptr;
        static const std::array<float, N>& sharedDecimTaps() {
            static const std::array<float, N> taps = designHb<N>(kTableFc, kTableBeta);
            return taps;
        }
        float process(float u0, float u1) { return ring.process(u0, u1, taps); }
    };
    template <std::size_t N>
    struct InterpStage {
        halfband_detail::InterpRing<N> ring;
        const halfband_detail::InterpPhases<N>* phases = nullptr;
        static const halfband_detail::InterpPhases<N>& sharedInterpTables() {
            static const halfband_detail::InterpPhases<N> tables = [] {
                halfband_detail::InterpPhases<N> t;
                t.design(DecimStage<N>::sharedDecimTaps());
                return t;
            }();
            return tables;
        }
        void process(float x, float* out2) { ring.process(x, *phases, out2); }
    };

    RingModT();

    void prepare(const Context& ctx) override;
    void reset() override;
    int numIns() const override { return 2; }
    int numOuts() const override { return 1; }
    // [audio thread] Never allocates; at mix 0 it passes input 0 and does no work. Inline, so that
    // the graph's direct call of a bypassed ring modulator is a compare and a copy.
    void tick(const float* in, float* out) override {
        if (mix_ <= 0.0f) {
            out[0] = in[0];
            return;
        }
        tickActive(in, out);
    }
    // The ring modulator at a mix above 0 (or NaN).
    void tickActive(const float* in, float* out);
    // The branch inputs p and q four times oversampled, through the lattice (or the multiply) and
    // back at the voice rate. The lanes form (AVX2, ring_mod_lanes.cpp) gives the same bits.
    float oversampled(float p, float q);
#if VN_AVX_LANES
    float oversampledLanes(float p, float q);
#endif

    // Setters of the catch-up and the modulation: limit to the ranges below, return early when
    // nothing changed, and re-derive what depends on the value. Non-finite reads as the low limit.
    void setMode(float ringMode) { mode_ = ringMode >= 0.5f ? kIdeal : kDiode; }
    void setMix(float v);
    void setAmBlend(float v);
    void setImbalance(float v);
    void setBreakpoint(float v);
    void setLinearTop(float v);
    void setSlope(float v);
    void setXfmrHz(float v);
    // Re-derives the branch gains and leaks after a slope or imbalance change.
    void updateGains();

    std::uint32_t mode_ = kDiode;
    float mix_ = 0.0f;        // 0..1
    float amBlend_ = 0.0f;    // 0..1
    float imbalance_ = 1.0f;  // 0..1
    float vb_ = 0.2f;         // conduction breakpoint, 0..4
    float vl_ = 0.8f;         // top of the square-law region, vb_ + 0.0001 .. 8
    float slope_ = 1.0f;      // 0.05..4
    float xfmrHz_ = 20.0f;    // transformer low corner, 0..400
    double gainA_ = 0.0;
    double gainB_ = 0.0;
    double sumLeak_ = 0.0;
    double diffLeak_ = 0.0;
    double prevA_ = 0.0;
    double prevB_ = 0.0;
    double xfmrX1_ = 0.0;
    double xfmrY1_ = 0.0;
    double carrierEnv_ = 0.0;
    double xfmrPole_ = 0.0;
    std::uint32_t xfmrCount_ = 0;
    double envAttack_ = 0.0;
    double envRelease_ = 0.0;
    double sampleRate_ = 96000.0;
    InterpStage<kTaps> upA_[2];
    InterpStage<kTaps> upB_[2];
    DecimStage<kTaps> down2_;
    DecimStage<kTaps> down1_;
    // Both interpolator phases four taps at a time (A then B) for the lanes form; its path is taken
    // where the processor has AVX2 (tests may clear the flag to compare the two).
    const float* pairedPhases_ = nullptr;
    bool lanes_ = cpu::kHasAvx2;
    // The lanes form's diode curve for the breakpoints it was built from, and each branch's
    // antiderivative at the input it was taken of: both are pure functions of those, kept while
    // they hold rather than taken again every sample.
    float laneVb_ = -1.0f;  // below any breakpoint: nothing built yet
    float laneVl_ = -1.0f;
    ring_detail::DiodeCurve laneCurve_{0.0, 1.0};
    double lanePrevA_ = 0.0, lanePrevB_ = 0.0;
    double laneFA_ = 0.0, laneFB_ = 0.0;  // the antiderivatives at lanePrevA_ and lanePrevB_

private:
    // One diode branch with antiderivative anti-aliasing; prev is the branch's previous input.
    double branch(double v, double& prev) const;
    void computeEnvCoeffs();
    void attachTables();
};

using RingMod = RingModT<2, true>;

extern template class RingModT<2, true>;

}  // namespace vn
