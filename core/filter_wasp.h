#pragma once
// "WASP": state-variable filter built from CMOS inverters used as amplifiers. A summing inverter
// forms the high-pass node from the coupled input, the band-pass feedback (through a first-order
// damping network that follows the resonance) and the low-pass feedback; two tanh integrators give
// the band-pass and low-pass nodes. Every node is soft-clipped between the supply rails of the
// variant. The high-pass node is solved by Newton (up to four voices' side by side in vector lanes:
// tickGroup); integrators and output clips are anti-aliased to first order. Above a drive threshold
// (with hysteresis) it runs at four times the rate through two half-band interpolators and two 3-tap
// decimators.

#include <cstdint>
#include <tuple>

#include "filter_adaa.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "halfband.h"

namespace vn {

namespace wasp_detail {

// Soft clip of an inverter's swing: linear up to rail - knee, a parabola over 2 x knee, then flat.
struct Clip {
    double hi, lo, khi, klo;  // upper rail, lower rail magnitude, knee half-widths
};
double softClip(const Clip& c, double x, double& slope);
double clipAnti(const Clip& c, double x);  // the antiderivative of softClip, even in x
double clipAdaa(const Clip& c, double x, double previous);

// Node voltage to integrator tanh argument. The integrators' gain is divided by it (Gs = G /
// kIntScale), so for small signals it cancels and the cutoff stays f; what it sets is the knee: an
// integrator's tanh bends at about 1 / 0.30596 = 3.27 V on its input node. A given value of the
// model's circuit, not derived here.
inline constexpr double kIntScale = 0.30596;
inline constexpr double kParasiticC = 2.7e-6;  // frequency-proportional band-pass feed
inline constexpr double kTol = 0.000244;      // Newton's step tolerance on the high-pass node
inline constexpr int kMaxIterations = 8;

// 2:1 decimation with the 3-tap kernel {0.25, 0.5, 0.25}.
struct Decim3 {
    float ring_[6];  // the last 3 samples, twice
    std::int32_t pos_;
    float coef_[3];
    void setCoefficients();
    void reset() { fill(0.0f); }
    void fill(float v);
    float process(float a, float b);
};

}  // namespace wasp_detail

class WaspFilter final : public FilterModel, public lane_group::Member<WaspFilter> {
public:
    using Clip = wasp_detail::Clip;

    // Derived values of one running rate (the base rate or four times it), written by refresh().
    struct RateSet {
        double rate;
        double b0, b1, a1;  // damping section: y = b0 x + z, z' = b1 x - a1 y
        double gfrac;       // feedback fraction of the summing node
        double inv;         // 1 / (sqrt(gfrac) k0): puts the natural frequency at the cutoff
        double coupling;    // tan(pi 26.8 / R): the input coupling one-pole
        Clip clip;          // output clip of the high-pass node
    };

    // Append only: the orders of the response and variant choice lists.
    enum Response : std::int32_t { kLowpass = 0, kBandpass = 1, kHighpass = 2, kNotch = 3 };
    enum Variant : std::int32_t { kEdp = 0, kDoepfer = 1 };

    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4, then refresh()
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // Recomputes what derives from the variant, the resonance and the rate; touches no state.
    void refresh();
    // Selector writes with their rules: the response clamped to 0..3, the variant 1 above 0 else 0.
    void setResponse(int v) { response_ = v < 0 ? 0 : (v > 3 ? 3 : v); }
    void setVariant(int v) {
        variant_ = v > 0 ? kDoepfer : kEdp;
        refresh();
    }

    float tickCore(float x, double octaves, const RateSet& rs);

    // The group tick's halves of a base-rate step around the lanes' solve (filter_lane_group.h): a
    // filter on the 4x path ticks alone.
    struct Lanes;

    // What a sample's solve takes from the input and the settings.
    struct StepInput {
        double h;     // the coupled input
        double gain;  // the integrators' gain, and it over kIntScale
        double gs;
        double fb;  // the parasitic band-pass feed
    };
    // The solved high-pass node u and the evaluation the commit takes there.
    struct Node {
        double u, w1, t1, anti1, rawBp, bp, w2, t2, anti2, rawLp, lp, sl;
        bool apart1, apart2;
    };

    // The first `live` lanes' samples at once (the others repeat lane 0), each lane's operations the
    // scalar ones: the warp where the cutoff moved (rewarp), the input coupling's step, then the
    // Newton solve with the integrators about their previous arguments; the new warp and coupling
    // state, what the commit takes of the step, the node and the evaluation there.
    struct LaneInputs {
        double f[kLanes], rate[kLanes], warp[kLanes], x[kLanes], drive[kLanes], coupling[kLanes], couplingState[kLanes];
        double k0[kLanes], inv[kLanes];
        long long rewarp[kLanes];  // all ones where the warp is taken afresh
        double start[kLanes], z[kLanes], gfrac[kLanes], b0[kLanes];
        double bpState[kLanes], lpState[kLanes], p1[kLanes], T1[kLanes], p2[kLanes], T2[kLanes];
        double b1[kLanes], a1[kLanes], prevHp[kLanes];
        std::int32_t response[kLanes];
        Clip node[kLanes], hp[kLanes];
        auto rows() {
            return std::tie(f, rate, warp, x, drive, coupling, couplingState, k0, inv, rewarp, start, z, gfrac, b0,
                            bpState, lpState, p1, T1, p2, T2, b1, a1, prevHp, response, node, hp);
        }
    };
    struct LaneResults {
        double warp[kLanes], couplingState[kLanes];
        double u[kLanes], w1[kLanes], t1[kLanes], rawBp[kLanes], w2[kLanes], t2[kLanes], rawLp[kLanes];
        double zNew[kLanes], hp[kLanes], out[kLanes];  // the damping state, the high-pass node, the response
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif

    InterpStage<23> interpFirst_{};     // base rate to 2x
    InterpStage<23> interpSecond_{};    // 2x to 4x
    wasp_detail::Decim3 decimFinal_{};  // 2x to base
    wasp_detail::Decim3 decimFirst_{};  // 4x to 2x
    double cutoff_ = 800.0;
    float resonance_ = 0.0f;
    float drive_ = 1.0f;
    std::int32_t response_ = kLowpass;
    std::int32_t variant_ = kDoepfer;
    double sampleRate_ = 96000.0;
    double k0_ = 0.9411764705882353;  // integrator scale 16/17
    double outputScale_ = 1.0 / 3.0;
    Clip nodeClip_{6.25, 5.75, 0.78125, 0.71875};  // 12 V placeholders until prepare
    RateSet baseSet_{};
    RateSet quadSet_{};
    float osThreshold_ = 1.44f;
    bool oversampling_ = false;
    double bpState_ = 0.0;
    double lpState_ = 0.0;
    double prevHp_ = 0.0;
    double newtonStart_ = 0.0;
    double prevInt1_ = 0.0;  // previous integrator inputs and their log cosh
    double prevInt2_ = 0.0;
    double anti1_ = 0.0;
    double anti2_ = 0.0;
    bool anti1Valid_ = false;
    bool anti2Valid_ = false;
    double tanh1_ = 0.0;  // tanh prevInt1_ and tanh prevInt2_ where tanhKnown_, from the series
    double tanh2_ = 0.0;
    adaa_detail::TanhRefresh tanhRefresh_;  // when they are next taken exactly
    bool tanhKnown_ = false;
    double dampState_ = 0.0;
    double couplingState_ = 0.0;

private:  // where it always stood among the state, which keeps the class's layout
    float lastOutput_ = 0.0f;  // written by tick() and the group tick's copy-out

public:
    double warpCutoff_ = -1.0;  // tan(pi f / R) of the last effective cutoff and rate
    double warpRate_ = 0.0;
    double warp_ = 0.0;

private:
    // Whether the next sample runs at four times the rate (the hysteresis of the 4x path).
    bool quadAhead() const;
    // That, with the 4x path's start; whether this sample runs at four times the rate.
    bool switchRate(float x);
    float tickQuad(const float* in);
    // The effective cutoff; whether it asks for a new warp (then noted as the warp's).
    double cutoffAt(double octaves, const RateSet& rs, bool& rewarp);
    // The cutoff's warp and the input coupling's step (which moves its state).
    StepInput stepInput(float x, double octaves, const RateSet& rs);
    // tanh of the integrators' previous arguments for their series, taken afresh when due.
    void carryTanh();
    template <typename Int>
    double solve(Int& int1, Int& int2, const StepInput& s, const RateSet& rs);
    // Keeps the solved sample's states and arguments; returns the response's output.
    double commit(const Node& node, const StepInput& s, const RateSet& rs);
    // The states and arguments alone, the damping state and high-pass node given.
    void keep(const Node& node, double zNew, double hp);
};

}  // namespace vn
