#pragma once
// "SVF": two-pole state-variable filter whose integrators are fed through transconductance (tanh)
// stages, behind a driven tanh input stage. One output morphs from low-pass through band-pass and
// high-pass to notch. Trapezoidal integrators with first-order anti-aliasing of every tanh; the new
// band-pass value, implicit in each sample, is found by Newton's method. Every transcendental
// function of the sample path comes from a table.

#include <array>
#include <tuple>

#include "fast_nonlinear.h"
#include "filter_lane_group.h"
#include "filter_model.h"
#include "filter_tables.h"

namespace vn {

class SvfOta final : public FilterModel, public lane_group::Member<SvfOta> {
public:
    static constexpr int kGainTableSize = 4097;
    // Integrator gain min(1, tan(pi f / rate)) by log2 frequency, 20 Hz .. 0.45 x rate.
    struct GainTable {
        std::array<double, kGainTableSize> g;
    };

    static constexpr int kMaxNewtonSteps = 8;
    static constexpr double kNewtonTolerance = 0.000244;  // on |step|

    struct NewtonResult {
        double y;   // the new band-pass value
        int steps;  // 1..kMaxNewtonSteps
    };
    // What the band-pass solve reads from the last sample and this one.
    struct SolveInputs {
        double b, logCoshB, tanhB;  // band-pass state with its log cosh and tanh
        double l;                   // low-pass state
        double X;                   // this sample's anti-aliased input
        double d;                   // damping
        double g;                   // integrator gain
        double hp, logCoshHp;       // last sample's high-pass argument and its log cosh
    };

    // Table builder for the shared cache.
    static void buildGainTable(GainTable& table, double rate);

    // This model's fast log cosh / tanh table, built on first use.
    // May allocate on the first call: prepare() or message thread only.
    static const FastNonlinearTable& fastTable() {
        static const FastNonlinearTable table;  // thread-safe one-time build
        return table;
    }
    static void fastLogCoshTanh(double u, double& logCosh, double& tanh) {
        fastTable().logCoshTanh(u, logCosh, tanh);
    }

    // Solves y = b + 2g A2(h(y)), h(y) = X - d y - (l + 2g A1(y)), by Newton's method from y = b.
    static NewtonResult solveBandpass(const SolveInputs& in);

    // May allocate and block on a table miss: prepare() or message thread only.
    void prepare(const Context& ctx) override;
    void reset() override;
    void tick(const float* in, float* out) override;  // [audio thread]

    void setCutoff(double hz) override;   // 20..20000
    void setResonance(float r) override;  // 0..4, the bank's mapped resonance
    void setDrive(float d) override;      // 0.1..100
    float lastOutput() const override { return lastOutput_; }

    // One sample; the octave offset moves the cutoff. [audio thread]
    double tickCore(float input, double octaves);

    // tickCore's two halves around the band-pass solve: the input stage (its state moved) with what
    // the solve reads, and the sample finished from the solved band-pass y. Inlined into their
    // callers, all in svf_ota.cpp, where they are defined. [audio thread]
    [[gnu::always_inline]] inline SolveInputs solveInputs(float input, double octaves);
    [[gnu::always_inline]] inline double finish(const SolveInputs& in, double y);
    // solveInputs but for the high-pass argument's log cosh (left 0), which the lanes look up.
    [[gnu::always_inline]] inline SolveInputs solveInputsBeforeHp(float input, double octaves);
    // finish from the anti-aliased tanh of the band-pass over [b, y] already taken: its value, and
    // where the quotient took it (quotient), log cosh and tanh at y.
    [[gnu::always_inline]] inline double finishFrom(const SolveInputs& in, double y, double a1, bool quotient,
                                                    double L1, double T1);

    // The group tick's halves around the lanes' band-pass solve (filter_lane_group.h).
    struct Lanes;

    // solveBandpass for the first `live` lanes at once (the others repeat lane 0), each lane's
    // operations the scalar ones and its own stop; the high-pass argument's log cosh before it and
    // finish's anti-aliased tanh over [b, y] after it, as the scalar sample takes them.
    struct LaneInputs {
        double b[kLanes], logCoshB[kLanes], tanhB[kLanes], l[kLanes], X[kLanes], d[kLanes], g[kLanes], hp[kLanes];
        auto rows() { return std::tie(b, logCoshB, tanhB, l, X, d, g, hp); }
    };
    struct LaneResults {
        double y[kLanes];
        // The anti-aliased tanh over [b, y], and log cosh and tanh at y where the quotient took it
        // (quotient[q] non-zero).
        double a1[kLanes], L1[kLanes], T1[kLanes];
        long long quotient[kLanes];
    };
#if VN_AVX_LANES
    // Only where cpu::kHasAvx2 is set, in the fast build. [audio thread]
    VN_AVX2 static void solveLanes(const LaneInputs& in, int live, LaneResults& out);
#endif
    // The sample path's table's coefficients (fast build): c0..c3 of each interval.
    static const double* pathCoefficients();

    double sampleRate_ = 96000.0;
    double cutoff_ = 800.0;
    double logCutoff_ = 9.643856189774725;                            // log2 800
    const GainTable* gainTable_ = &emptyFilterTable<GainTable>();  // shared, not owned
    TwoRateTables<GainTable> gainTables_;
    double logLowest_ = 4.321928094887363;                            // log2 20
    double logHighest_ = 15.398743691938193;                          // log2(0.45 x rate)
    double tableScale_ = 0.0;                                         // 4096 / (highest - lowest)
    float resonance_ = 0.0f;                                          // 0..4
    float drive_ = 1.0f;
    float morph_ = 0.0f;  // 0..1, written by the voice and the probe; used from the next sample on
    double bandpass_ = 0.0;
    double lowpass_ = 0.0;
    double prevInput_ = 0.0;   // last sample's anti-aliased input X
    double prevDriven_ = 0.0;  // last sample's drive x input
    double logCoshDriven_ = 0.0;  // log cosh of prevDriven_, carried from the sample that set it
    double logCoshB_ = 0.0;    // log cosh of bandpass_ (anti-aliasing memory)
    double tanhB_ = 0.0;       // tanh of bandpass_
    float lastOutput_ = 0.0f;

private:
    double gainAt(double octaves) const;
};

}  // namespace vn
