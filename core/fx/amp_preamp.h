#pragma once
// The amplifier's valve preamp: two or three triode stages with their coupling, tone networks,
// supply sag, grid-bias shift and optional global feedback, run eight times oversampled through
// three 2x half-band interpolators and three decimators.
//
// Per host sample: the input gain, the level detector, eight sub-samples through the stages, the
// sag and bias-shift followers. How much Newton work a sub-sample gets follows the signal: ECO
// always takes the cheapest solver; a loud input (above -30 dB, released below -33 dB over 20 ms)
// the most; a quiet input while voices sound a single plate step from an extrapolated start; and
// with no voice sounding, silence the cheap solver and a stray tail the careful one.
//
// Threads: audio thread only (prepared inside the engine's prepare; the setters run inside the
// parameter catch-up; idle_ is written per block by the voice loop, tier_ by the quality step).

#include <array>
#include <cstdint>

#include "context.h"
#include "fx/amp_halfband.h"
#include "fx/amp_models.h"
#include "fx/amp_tone_stack.h"
#include "fx/amp_triode.h"
#include "fx/telemetry.h"
#include "kaiser.h"
#include "state_guard.h"

namespace vn {

namespace amp_detail {
// The controls' clamp; NaN goes to the lower bound.
inline float clampControl(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
}  // namespace amp_detail

class Preamp {
public:
    using Stage = TriodeStage;
    static constexpr int kTaps = 95;
    static constexpr double kHbCutoff = 0.2375;  // of the faster rate
    static constexpr double kHbBeta = 9.0;
    // Three interpolators (47 samples of their output rate each) and three decimators (46 of their
    // input rate each): 47/2 + 47/4 + 47/8 + 46/8 + 46/4 + 46/2 host samples, at unit DC gain.
    static constexpr double kGroupDelay = 81.375;

    // Windowed-sinc prototype of N taps, unit DC gain. [any thread]
    template <int N>
    static std::array<float, N> designHb(double cutoff, double beta) {
        return vn::designHb<std::size_t(N)>(cutoff, beta);
    }

    Preamp();

    // Reads only the context's rate: the level detector and the model's configuration, then reset.
    // The first preparation also designs the half-band stages' taps, shared by every preamp.
    void prepare(const Context& ctx);
    // Derives stages, operating points, coefficients and tone networks from the model row.
    void configure();
    // Puts every stage at its operating point and clears every state and ring.
    void reset();
    // Points the preamp at a model row (configure and reset follow from the caller).
    void setModelRow(AmpModel m);
    // Applies the knobs to the in-preamp stack, the RC network (when the mid knob drives it), the
    // mid bell and the bass network.
    void setTone(float bass, float mid, float treble);
    // Drive volts and the output scale with its trim from input level and drive.
    void updateOutScale();

    // Parameter setters: clamp, compare, recompute only on a change.
    void setInputDb(float db);
    void setDrive(float drive);
    void setSag(float sag) { sag_ = sag < 0.0f ? 0.0f : sag > 1.0f ? 1.0f : sag; }

    // One host-rate sample. [audio thread]
    float process(float x);
    // The chain's left and right twins one host sample each, each output bit for bit what process
    // gives. Where both take the same solver, or one the careful and the other the predicting one,
    // their sub-samples run interleaved, so the processor overlaps the two independent chains of
    // Newton steps. [audio thread]
    static void processPair(Preamp& a, Preamp& b, float& xa, float& xb);
    // The oversampling chain around the stages: one host sample up to eight sub-samples, and the
    // eight back down to one.
    void upsample(float u, float (&sub)[8]);
    float downsample(float (&sub)[8]);
    // The eight sub-samples through the stages, in place; adds the summed plate currents.
    template <int A, int B, bool Predict>
    void processOversampledCore(float (&sub)[8], double supply, double& current);
    // A host sample's halves around the sub-samples: enter takes the input gain, the bias follow,
    // the rail, the upsampling and the level detector and returns the solver; leave downsamples
    // and moves the rail and the bias shift by the sub-samples' summed currents.
    enum Solver { kCheapest, kCareful, kIdle, kPredicting };
    int enter(float x, float (&sub)[8], double& supply);
    void runSolver(int solver, float (&sub)[8], double supply, double& current);
    float leave(float (&sub)[8], double current);
    float railFraction() const { return static_cast<float>(sagFactor_); }

    // What the row places between and around the stages, gathered once per host sample.
    struct Route {
        bool cathode[3];
        bool coupling[2];
        bool bell, james, stackInside, three, outHp;
        std::int32_t rcMode;
        double drive, feedback;
        // The same stages and networks in the same places (the values may differ).
        bool sameShape(const Route& o) const;
    };
    Route route() const;
    // One sub-sample of N preamps of the same shape (lanes side by side, each lane's bits as on its
    // own) through the stages and the networks between them, as the route places them: y carries
    // the input in and the output out; st holds the stages' running states (written back by the
    // caller), current receives the summed plate currents, events counts the solves that ended
    // nonlinear.
    template <int A, int B, bool Predict, int N>
    [[gnu::always_inline]] static inline void subSampleLanes(Preamp* const (&p)[N], const Route (&r)[N],
                                                             Stage::State (&st)[N][3], double (&y)[N],
                                                             const double (&supply)[N], double (&current)[N],
                                                             std::uint32_t (&events)[N]);
    // The same in three parts, one after another: 0 the drive, the first stage and the networks
    // after it; 1 the second stage and the networks after it; 2 the third stage (0 A without one)
    // and the output networks. current receives the part's stage current. The lanes after the
    // first may take another fixed-bias solve (ARest, PredictRest).
    template <int Part, int A, int B, bool Predict, int N, int ARest = A, bool PredictRest = Predict>
    [[gnu::always_inline]] static inline void subSamplePart(Preamp* const (&p)[N], const Route (&r)[N],
                                                             Stage::State (&st)[N][3], double (&y)[N],
                                                             const double (&supply)[N], double (&current)[N],
                                                             std::uint32_t (&events)[N]);

    // Model and rate.
    const AmpSpec* spec_ = &ampSpec(AmpModel::Clean);
    std::int32_t model_ = 0;
    double rate_ = 48000.0;
    std::uint8_t tier_ = 4;   // RenderQuality of the amplifier: 0 ECO takes the cheapest solver
    std::uint8_t idle_ = 0;   // no voice sounds and no outside input: written per block by the voice loop
    std::uint8_t loud_ = 0;   // the level detector's state

    // Controls.
    float inputDb_ = -36.0f;
    float inputGain_ = 0.015848932f;  // 10^(-36/20)
    float drive_ = 0.5f;
    float sag_ = 0.5f;

    // Level detector.
    double envelope_ = 0.0;
    double release_ = 0.0;

    // Supply sag and grid-bias shift.
    double supply_ = 300.0;
    double sagFactor_ = 1.0;   // the rail's fraction of the supply, 0.2..1
    double sagDepth_ = 0.0;
    double railCoeff_ = 0.0;
    double quiescentCurrent_ = 0.0;  // the stages' summed quiescent plate currents
    double biasShift_ = 0.0;   // -3..0 V
    double biasDepth_ = 0.0;
    double biasCoeff_ = 0.0;

    // Per-sub-sample copies of the row.
    double driveVolts_ = 1.0;
    double outScale_ = 0.01;
    std::int32_t stageCount_ = 2;
    std::int32_t nonFollowers_ = 2;
    std::int32_t rcMode_ = 0;
    std::uint8_t stackAfter_ = 1;
    double toneGain_ = 1.0;
    double feedback_ = 0.0;  // negated when the stages invert overall
    double feedbackCoeff_ = 0.0;
    double feedbackState_ = 0.0;
    struct Coupling {
        double hz = 0.0;  // 0: off
        double coeff = 0.0;
        double gain = 1.0;
        double state = 0.0;
        double process(double y) {
            const double r = y - state;
            state = guardState(state + coeff * r);
            return r * gain;
        }
    };
    Coupling coupling_[2];
    std::uint8_t outHpOn_ = 0;
    double outHpCoeff_ = 0.0;
    double outHpState_ = 0.0;

    // Tone networks at eight times the rate.
    ToneStack toneStack_;
    RcNetwork rc_;
    MidBell bell_;
    std::uint8_t bellOn_ = 0;
    JamesStack james_;
    std::uint8_t jamesOn_ = 0;

    std::array<Stage, 3> stages_{};
    amp_hb::Ring<amp_hb::kUpOld> up_[3];
    amp_hb::Ring<amp_hb::kDownOld> down_[3];

    // Meters, read and cleared once per meter window by the chain: the gained input's peak, and
    // how many stage solves ended with grid current or cut-off out of how many ran.
    MeterWindow input_{};
    std::uint32_t clipEvents_ = 0;
    std::uint32_t clipChecks_ = 0;
};

}  // namespace vn
