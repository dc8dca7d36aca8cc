#pragma once
// The pedal slot (slot 0 of the effects chain): six oversampled circuit models in three component
// variants each. Every circuit runs at 4x or 16x through a cascade of 2x half-band stages; its wet
// output is aligned to a dry path delayed by kLatencySamples, so any mix is phase-coherent.
//
// What the chain uses: prepare; process on each sample of a mono bus (the left object), and
// processPair on a stereo bus's twins; advanceSilent on every sleeping sample; bypass_; the left
// object's meters, read and cleared once per meter window. Settings arrive through the setters
// (clamped, early return).
//
// Threads: audio thread only (prepare inside the engine's prepare).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "context.h"
#include "cpu_features.h"
#include "kaiser.h"
#include "state_guard.h"
#include "stomp_components.h"
#include "stomp_halfband.h"
#include "stomp_resampler.h"
#include "stomp_tables.h"

namespace vn {

class Stomp : public StompTables {
public:
    // Order of the circuit choice list.
    enum Circuit : int { kScream = 0, kMuff = 1, kRat = 2, kOpMuff = 3, kKlon = 4, kFace = 5 };
    static constexpr int kCircuitCount = 6;

    // The dry path's delay, equal to every circuit's wet delay: the pedal's latency while it is on
    // with a mix above 0.
    static constexpr int kLatencySamples = 70;
    // Output rings that top each cascade's own delay up to kLatencySamples (57 + 13, 59 + 11).
    static constexpr int kRing63 = 13;
    static constexpr int kRing65 = 11;

    // Each way's S stages at N taps.
    template <int N, int S>
    using Upsampler = stomp_rs::Upsampler<N, S>;
    template <int N, int S>
    using Downsampler = stomp_rs::Downsampler<N, S>;

    // Windowed-sinc half-band prototype of N taps, unit DC gain. [any thread]
    template <int N>
    static std::array<float, N> designHb(double cutoff, double beta) {
        return vn::designHb<std::size_t(N)>(cutoff, beta);
    }
    static constexpr double kHbCutoff = 0.22;
    static constexpr double kHbBeta = 9.0;

    // One chain-rate sample through S stages of 2x up, the core on each of the 2^S sub-samples in
    // time order, and S stages of 2x down. The core takes and returns double. Where the processor
    // has AVX the same sums run in eight-float registers, with the same result bit for bit.
    template <int N, int S, class Core>
    static double runOversampled(double x, Upsampler<N, S>& up, Downsampler<N, S>& down, Core&& core) {
#if VN_AVX_LANES
        if (cpu::kHasAvx) return runOversampledWide(x, up, down, core);
#endif
        return runOversampledBaseline(x, up, down, core);
    }

    template <int N, int S, class Core>
    static double runOversampledBaseline(double x, Upsampler<N, S>& up, Downsampler<N, S>& down, Core&& core) {
        return runOne(x, up, down, core);
    }

#if VN_AVX_LANES
    // runOversampledBaseline compiled for AVX; only where cpu::kHasAvx.
    template <int N, int S, class Core>
    [[gnu::target("avx")]] static double runOversampledWide(double x, Upsampler<N, S>& up, Downsampler<N, S>& down,
                                                            Core&& core) {
        return runOne(x, up, down, core);
    }
#endif

    // runOversampled on L pedals' samples at once, each through its own stages: the core takes
    // and returns every lane's sub-sample together (core(const double (&)[L], double (&)[L])), so
    // that the processor overlaps the lanes' chains. Each lane's result is what runOversampled
    // gives it alone, bit for bit.
    template <int L, int N, int S, class Core>
    static void runOversampledLanes(const double (&x)[L], Upsampler<N, S>* const (&up)[L],
                                    Downsampler<N, S>* const (&down)[L], Core&& core, double (&y)[L]) {
#if VN_AVX_LANES
        if (cpu::kHasAvx) return runOversampledWide(x, up, down, core, y);
#endif
        runOversampledBaseline(x, up, down, core, y);
    }

    template <int L, int N, int S, class Core>
    static void runOversampledBaseline(const double (&x)[L], Upsampler<N, S>* const (&up)[L],
                                       Downsampler<N, S>* const (&down)[L], Core&& core, double (&y)[L]) {
        runLanes(x, up, down, core, y);
    }

#if VN_AVX_LANES
    // runOversampledBaseline compiled for AVX; only where cpu::kHasAvx.
    template <int L, int N, int S, class Core>
    [[gnu::target("avx")]] static void runOversampledWide(const double (&x)[L], Upsampler<N, S>* const (&up)[L],
                                                          Downsampler<N, S>* const (&down)[L], Core&& core,
                                                          double (&y)[L]) {
        runLanes(x, up, down, core, y);
    }
#endif

private:
    // runLanes on one lane. [[gnu::always_inline]] so that it takes its caller's instruction set.
    template <int N, int S, class Core>
    [[gnu::always_inline]] static double runOne(double x, Upsampler<N, S>& up, Downsampler<N, S>& down, Core& core) {
        const double in[1] = {x};
        Upsampler<N, S>* const ups[1] = {&up};
        Downsampler<N, S>* const downs[1] = {&down};
        auto one = [&core](const double (&s)[1], double (&y)[1]) __attribute__((always_inline)) { y[0] = core(s[0]); };
        double out[1];
        runLanes(in, ups, downs, one, out);
        return out[0];
    }

    // [[gnu::always_inline]] so that it takes its caller's instruction set.
    template <int L, int N, int S, class Core>
    [[gnu::always_inline]] static void runLanes(const double (&x)[L], Upsampler<N, S>* const (&up)[L],
                                                Downsampler<N, S>* const (&down)[L], Core& core, double (&y)[L]) {
        using stomp_hb::Float8;
        constexpr int kSub = 1 << S;
        float sub[L][kSub];
        if constexpr (fast_math::kExact) {
            // The stages one after another, each one's outputs handed to the next in whole vectors.
            const stomp_hb::Taps<N>& t = stomp_hb::taps<N>();
            Float8 a[L][2] = {}, b[L][2] = {};
            for (int l = 0; l < L; ++l) {
                a[l][0][0] = float(x[l]);
                up[l]->stage[0].ring_.template run<1, 2>(t.up1, a[l][0], b[l][0]);
                up[l]->stage[1].ring_.template run<2, 4>(t.up2, b[l][0], a[l][0]);
                if constexpr (S == 4) {
                    up[l]->stage[2].ring_.template run<4, 8>(t.up4, a[l][0], b[l][0]);
                    up[l]->stage[3].ring_.template run<8, 16>(t.up8, b[l], a[l]);
                }
                std::memcpy(sub[l], a[l], sizeof sub[l]);
            }
            for (int i = 0; i < kSub; ++i) {
                double in[L], out[L];
                for (int l = 0; l < L; ++l) in[l] = double(sub[l][i]);
                core(in, out);
                for (int l = 0; l < L; ++l) sub[l][i] = float(out[l]);
            }
            for (int l = 0; l < L; ++l) {
                std::memcpy(a[l], sub[l], sizeof sub[l]);
                if constexpr (S == 4) {
                    down[l]->stage[3].ring_.template run<16, 8>(t.down16, a[l], b[l]);
                    down[l]->stage[2].ring_.template run<8, 4>(t.down8, b[l][0], a[l][0]);
                }
                down[l]->stage[1].ring_.template run<4, 2>(t.down4, a[l][0], b[l][0]);
                down[l]->stage[0].ring_.template run<2, 1>(t.down2, b[l][0], a[l][0]);
                y[l] = double(a[l][0][0]);
            }
        } else {
            const stomp_rs::Taps<N, S>& t = stomp_rs::taps<N, S>();
            float ups[L][32];
#pragma GCC unroll 2
            for (int l = 0; l < L; ++l) up[l]->run(t, x[l], ups[l]);
            for (int i = 0; i < kSub; ++i) {
                const int w = Upsampler<N, S>::where(t, i);
                double in[L], out[L];
                for (int l = 0; l < L; ++l) in[l] = double(ups[l][w]);
                core(in, out);
                for (int l = 0; l < L; ++l) sub[l][i] = float(out[l]);
            }
#pragma GCC unroll 2
            for (int l = 0; l < L; ++l) {
                // Lane by lane: a vector load over the loop's single stores would wait for them to
                // leave the core.
                const float* u = sub[l];
                Float8 a[2];
                if constexpr (kSub == 16) {
                    a[0] = Float8{u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7]};
                    a[1] = Float8{u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]};
                } else {
                    a[0] = Float8{u[0], u[1], u[2], u[3], 0.0f, 0.0f, 0.0f, 0.0f};
                }
                y[l] = double(down[l]->run(t, a));
            }
        }
    }

public:
    // Reads only the context's rate.
    void prepare(const Context& ctx);
    // One sample; returns the input unchanged while bypassed or at mix 0. [audio thread]
    float process(float x);
    // l = left.process(l) and r = right.process(r), the same bits, with the two pedals' circuit
    // work interleaved sub-sample by sub-sample where both run SCREAM or both FACE, so that the
    // processor overlaps their chains. [audio thread]
    static void processPair(Stomp& left, Stomp& right, float& l, float& r);
    // One sample while the chain sleeps: the glides and the settling move on. [audio thread]
    void advanceSilent();
    // Clears one circuit's stages, states and ring, and makes its control laws recompute.
    void resetCircuitState(Circuit c);

    // Setters, each clamped; a circuit or variant change starts the settling glide.
    void setCircuit(float value);
    void setVariant(float value);
    void setDrive(float v);
    void setTone(float v);
    void setMix(float v);
    void setCleanup(float v);
    void setInputDb(float db);
    void setOutputDb(float db);

    // The render quality the engine resolved for the pedal (0..4). Kept for the patch's sake: every
    // circuit runs at its one oversampling factor whatever it says.
    std::uint8_t quality_ = 2;

    std::uint8_t bypass_ = 1;
    std::uint8_t engaged_ = 0;     // ran on the previous sample; cleared by the catch-up while the master switch is fully off
    std::uint8_t hasEngaged_ = 0;  // has run since prepare
    double sampleRate_ = 48000.0;

    int circuit_ = kScream;
    int variant_ = 1;
    float drive_ = 1.0f;
    float tone_ = 0.5f;
    float mix_ = 1.0f;
    float cleanup_ = 0.0f;
    float inputDb_ = 0.0f;
    float outputDb_ = 0.0f;

    struct Glide {
        double current = 1.0;
        double target = 1.0;
        double coeff = 0.0;
        // Snaps within 1e-12, or once a step no longer moves the value (at a target of 20 the
        // rounding would otherwise hold it a few hundred ulps short for good).
        void step() {
            const double next = target + (current - target) * coeff;
            current = (next == current || std::fabs(next - target) < 1e-12) ? target : next;
        }
        void snap() { current = target; }
    };
    Glide inputGain_, outputGain_, driveGlide_, toneGlide_{0.5, 0.5, 0.0}, cleanupGlide_{0.0, 0.0, 0.0};

    // The smoothed values the circuit paths read.
    double drive = 1.0;
    double tone = 0.5;
    double cleanup = 0.0;

    // Settling after a circuit or variant change.
    double settled_ = 0.0;
    double settleCoeff_ = 1.0;
    int settleCount_ = 0;

    double dryRing_[kLatencySamples] = {};
    int dryPos_ = 0;

    // Meters: the gained input's peak, the circuit's output peak, and how many of the circuit's
    // sub-samples clipped out of how many ran.
    float inputPeak_ = 0.0f;
    float circuitPeak_ = 0.0f;
    std::uint32_t clipCount_ = 0;
    std::uint32_t coreCount_ = 0;

    // ---- SCREAM: op-amp overdrive with a diode pair and capacitor in its feedback, 16x.
    struct Scream {
        Upsampler<63, 4> up;
        Downsampler<63, 4> down;
        double hp = 0.0;        // input high-pass state
        double v = 0.0;         // diode voltage, the Newton warm start
        double vPrev = 0.0;     // the one before, for the start's extrapolation
        double capH = 0.0;      // feedback capacitor history
        double railPrev = 0.0;  // previous input of the output rail
        double railLogCosh = 0.0;  // ln cosh(railPrev / rail), kept for the next step
        double toneS = 0.0;     // chain-rate tone lowpass state
        double dcOut = 0.0;     // output coupling state
        double ring[kRing63] = {};
        int ringPos = 0;
        double gd = 1.0;  // drive conductance of this sample
        double hpA = 0.0, hpB = 1.0;  // the variant's input high-pass coefficient and 1 - it, for this sample
    } scream_;
    double screamHpCoeff_[3] = {};
    double screamToneCoeff_[3] = {};
    double screamGc_ = 0.0;  // feedback capacitor's trapezoidal conductance
    // One run of SCREAM's sub-samples: this sample's constants and a copy of the states, written
    // back after the run.
    struct ScreamRun {
        double hpA, hpB, gOverIs, gd, twoGc;  // gOverIs: the solve's conductance over the diodes' current scale
        double hp, v, vPrev, capH, railPrev, railLogCosh;
        double p;  // the next Newton start's signed table position
        std::uint32_t clips;
    };
    // [[gnu::always_inline]]: per sample, their call and the copy out cost more than their work.
    [[gnu::always_inline]] inline ScreamRun screamRun() const;
    [[gnu::always_inline]] inline void screamKeep(const ScreamRun& run);
    double screamerCore(double x);
    // screamerCore's body, inlined into the oversampling loop (defined in its circuit's source).
    [[gnu::always_inline]] static inline double screamerStep(double x, ScreamRun& run);
    double tickScreamer(double xin);
    // tickScreamer on L pedals at once, their sub-samples interleaved.
    template <int L>
    static void tickScreamerLanes(Stomp* const (&p)[L], const double (&x)[L], double (&y)[L]);
    static void tickScreamerPair(Stomp* const (&p)[2], const double (&x)[2], double (&y)[2]);

    // ---- RAT: gain, slew-limited one-pole op-amp, soft diode clip, one-pole filter, 16x.
    struct Rat {
        Upsampler<63, 4> up;
        Downsampler<63, 4> down;
        double opS = 0.0;       // op-amp pole state
        double opY = 0.0;       // previous slew-limited output
        double clipPrev = 0.0;  // previous clip input
        double clipLogCosh = 0.0;  // ln cosh(clipPrev / clip level), kept for the next step
        double filt = 0.0;      // output filter state
        double ring[kRing63] = {};
        int ringPos = 0;
        double k = 0.0;  // output filter coefficient
        double cachedTone = -1.0;
        int cachedVariant = -1;
    } rat_;
    double ratPoleCoeff_[3] = {};
    double ratSlewStep_[3] = {};
    double ratSlewInv_[3] = {};  // 1 / max(1e-12, the step)
    // An op-amp's one-pole whose change per sub-sample is held below step by a tanh; invStep is
    // 1 / max(1e-12, step); s and yOld are its pole state and previous output.
    [[gnu::always_inline]] static double slewLimitedPole(double x, double a, double step, double invStep, double& s,
                                                         double& yOld) {
        const double lp = a * x + (1.0 - a) * s;
        const double y = step * tableTanh((lp - yOld) * invStep) + yOld;
        s = guardState(2.0 * y - s);
        yOld = guardState(y);
        return y;
    }
    // One run of RAT's sub-samples: the variant's constants and a copy of the states, written back
    // after the run. The slew stage's tanh argument (in table steps) for the next sub-sample is
    // carried as two parts, so that it follows from this sub-sample's tanh by one multiplication
    // and one addition, the chain the circuit's time waits on.
    struct RatRun {
        double step;            // largest change of the op-amp output per sub-sample
        double kx, ky, ks, kq;  // table steps per volt: of a x, of (1 - 2a) y, of (1 - a) s, and of y alone
        double kt;              // the argument's change per unit of the last tanh
        double k, kb;           // output filter coefficient and 1 - it
        double clipLevel, clipAt;
        double clipInv, clipPerStep, clipSquare;  // 1 / level, kTableSteps / level, level^2
        double opS, opY, clipLogCosh, filt;  // opY is also the clip's previous input
        double rest;  // the next argument less its input and last-tanh parts
        double slew;  // its last-tanh part
        std::uint32_t clips;
    };
    RatRun ratRun(double k, const stomp_detail::RatComponents& row, std::size_t variant) const;
    void ratKeep(const RatRun& run);
    double ratCore(double x, double k, const stomp_detail::RatComponents& row, std::size_t variant);
    [[gnu::always_inline]] static inline double ratStep(double x, RatRun& run);
    double tickRat(double xin);

    // Passive two-capacitor tone stack solved in closed form: the input drives C1 into node P and
    // R1 into node Q, C2 shunts Q, the pot's two parts meet at the loaded output. Coefficients change
    // only with the tone or the variant.
    struct ToneStack {
        double gC1 = 0.0, gC2 = 0.0, gR1 = 0.0, ga = 0.0, gb = 0.0, k1 = 0.0, k2 = 0.0;
        double c0 = 0.0, c1 = 0.0, c2 = 0.0;
        // The capacitor histories' update with the nodes P and Q substituted: s1' = a11 s1 + a12 s2
        // + b1 y, s2' = a21 s1 + a22 s2 + b2 y. Two products and two sums from one history to the
        // next, where solving for P and Q on the way took about ten operations in a row.
        double a11 = 0.0, a12 = 0.0, b1 = 0.0, a21 = 0.0, a22 = 0.0, b2 = 0.0;
        double s1 = 0.0, s2 = 0.0;
        // t is the pot position, kept off its ends; pot in ohms; shunt is the conductance at P.
        void design(double t, double pot, double gC1v, double gC2v, double gR1v, double gL, double shunt);
        [[gnu::always_inline]] double run(double y) {
            const double vo = c0 * y + c1 * s1 + c2 * s2;
            const double n1 = (b1 * y + a12 * s2) + a11 * s1;
            const double n2 = (b2 * y + a21 * s1) + a22 * s2;
            s1 = guardState(n1);
            s2 = guardState(n2);
            return vo;
        }
    };

    // ---- MUFF: two clipping gain stages with an asymmetric diode pair each, tone stack, soft rail, 4x.
    // The diode pair's current i, slope g and the slope's derivative gp at the voltage of its last
    // table read (none: at is NaN), which a solve's first step continues to its start.
    struct MuffKeptPair {
        double at = std::numeric_limits<double>::quiet_NaN();
        double i = 0.0, g = 0.0, gp = 0.0;
    };
    struct MuffStageState {
        double v = 0.0;      // node voltage, the Newton warm start
        double vPrev = 0.0;  // previous solution
        double cPrev = 0.0;  // diode antiderivative at vPrev
        double h = 0.0;      // stage capacitor history of the previous sample (brought on at the next)
        MuffKeptPair pair;
    };
    struct Muff {
        Upsampler<95, 2> up;
        Downsampler<95, 2> down;
        MuffStageState stage[2];
        ToneStack stack;
        double railPrev = 0.0;     // previous input of the output rail, over the rail
        double railLogCosh = 0.0;  // ln cosh(railPrev), kept for the next step
        double dcOut = 0.0;  // output coupling state
        float cachedTone = -1.0f;
        int cachedVariant = -1;
    } muff_;
    double muffGs_ = 0.0;  // stage capacitor's trapezoidal conductance
    double muffDiodeI(double v) const;
    double muffDiodeG(double v) const;
    double muffDiodeC(double v) const;
    [[gnu::always_inline]] inline double muffStage(double x, double& v, double& vPrev, double& cPrev, double& h,
                                                   MuffKeptPair& kept, bool& clipped);
    [[gnu::always_inline]] inline double muffCore(double x);
    double tickMuff(double xin);

    // ---- OPMUFF: input buffer, active interstage, diode-string clip stage, slew-limited op-amp and
    // a passive tone stack, 4x.
    // The interstage's constants for its gA, gB and rail (set by the tick when they change).
    struct OpMuffInterstageConsts {
        double gA = -1.0, gB = -1.0, rail = -1.0;
        double k = 0.0, a = 0.0, invRail = 0.0, kIn = 0.0, fpBase = 0.0, fpTh = 0.0, gBRail = 0.0;
        double curv = 0.0;  // bound on Newton's error after a step s, over s^2
    };
    struct OpMuff {
        Upsampler<95, 2> up;
        Downsampler<95, 2> down;
        double isV = 0.0, isHA = 0.0, isHB = 0.0;                // interstage
        double isVOld = 0.0;                                     // interstage solution before isV
        OpMuffInterstageConsts is;
        // Clip stage; clipH is its capacitor history of the previous sample, brought on at the next.
        double clipV = 0.0, clipVPrev = 0.0, clipCPrev = 0.0, clipH = 0.0;
        double clipVOld = 0.0;                                   // clip solution before clipV
        MuffKeptPair clipPair;                                   // the string's last table read
        double opS = 0.0, opY = 0.0;                             // output op-amp
        ToneStack stack;
        double level = 0.35;  // drive law result
        float cachedTone = -1.0f;
        float cachedDrive = -1.0f;
        int cachedVariant = -1;
    } opMuff_;
    double opMuffGA_ = 0.0;
    double opMuffGB_[3] = {};
    double opMuffGK_[3] = {};
    double opMuffPole_[3] = {};
    double opMuffSlew_[3] = {};
    double opMuffSlewInv_[3] = {};  // 1 / max(1e-12, the step)
    // Gain of the drive law: 0.35 at 0.02 rising log-linearly to 1 at 1, the drive itself above.
    static double opMuffDriveLevel(double d);
    void setOpMuffInterstage(double gA, double gB, double rail);
    [[gnu::always_inline]] inline double opMuffInterstage(double x, double gA, double gB, double rail, bool& clipped);
    [[gnu::always_inline]] inline double opMuffClip(double x, double gK, bool& clipped);
    void adaaOpMuffDiodePair(double v, double vPrev, double cPrev, double& i, double& g) const;
    [[gnu::always_inline]] inline double opMuffOpAmp(double x, std::size_t variant);
    [[gnu::always_inline]] inline double opMuffCore(double x, const stomp_detail::OpMuffComponents& row, std::size_t variant, double drive);
    double tickOpMuff(double xin);

    // ---- KLON: gain stage, germanium clipper fed through a capacitor, clean blend, summing amp, 16x.
    struct Klon {
        Upsampler<65, 4> up;
        Downsampler<65, 4> down;
        double hIn = 0.0, hA = 0.0, hClean = 0.0, h4 = 0.0, h5 = 0.0;
        double hB = 0.0, h1 = 0.0, h2 = 0.0, h3 = 0.0, h4b = 0.0, hD = 0.0, h7 = 0.0;
        double vd = 0.0;
        double vdPrev = 0.0;  // the diode voltage before, for the Newton start's extrapolation
        double dcIn = 0.0, dcOut = 0.0, toneS = 0.0;
        double ring[kRing65] = {};
        int ringPos = 0;
        float lastDrive = -1.0f;
        float lastTone = -1.0f;
    } klon_;
    struct KlonNet {  // rate-dependent conductances
        double gIn, gA, gClean, gB, g4, g5, gD, g7;
        double gAp, gBp, gR, gS, gT;
        double y1, y2, y3, y4, k1, k2, k3, k4;
        double twoGIn, twoGA, twoGClean, twoG4, twoG5, twoGB, twoGD, minusTwoG7;  // the histories' factors
        double gTone;   // 3.9 nF at the chain rate
        double dcCoeff; // 5 Hz one-pole at the chain rate
        double invGS, invGT, twoG4OverGR;  // the sub-sample's divisions as multiplications
    } klonNet_{};
    struct KlonGain {  // drive-dependent
        double g, gG, gH;
        double n11, n12, n13, n22, n23, n33;
        double yF, yFOverGr;
        double invYFGS;  // 1 / (yF + gS)
        double p11, p12, p13, p22, p23, p33;
        // The clipping network's constants the diode solve and the states read every sub-sample.
        double kd, e, gDp13, gDp23;
        double uScale;  // 1 / (R kd + 1)
        struct Diode {  // per variant
            double is2;        // twice one diode's saturation current
            double invD;       // 1 / (is2 (R kd + 1))
            double slopeLin;   // kd invD
        } diode[3];
    } klonGain_{};
    // The twelve capacitor histories and the diode's last two solutions, held in locals while a
    // chain-rate sample's sub-samples run.
    struct KlonLive {
        alignas(32) double h[12];  // hIn, hA, hClean, h4, h5, hB, h1, h2, h3, h4b, hD, h7
        double vd, vdPrev;
    };
    double klonVcrit_[3] = {};
    double klonToneA_ = 0.0, klonToneB_ = 0.0;
    void recomputeKlonGain(float driveValue);
    [[gnu::always_inline]] inline void klonDiode(double v, double is2, double invNVt, double& i, double& g) const;
    // x up to the knee, then a tanh towards the ceiling.
    double klonSat(double x, double knee, double ceiling) const {
        const double a = std::fabs(x);
        if (a <= knee) return x;
        const double span = ceiling - knee;
        const double y = knee + span * tableTanh((a - knee) / span);
        return x < 0.0 ? -y : y;
    }
    [[gnu::always_inline]] inline double klonCore(double x, KlonLive& s, const KlonGain::Diode& dc, double vcrit,
                                                  std::uint32_t& clips);
    double tickKlon(double xin);

    // ---- FACE: two-transistor fuzz, Ebers-Moll transistors with junction capacitances, its four
    // node voltages solved together by Newton's method with junction limiting, 16x. Capacitors are
    // backward-Euler companions.
    struct FaceOp {  // DC operating point of one variant
        double vb1, vc1, ve2, vc2;
        double vo;  // collector load node, 9 - ic2 x supply resistor
        double ic2, ie2, invIc2;
    };
    FaceOp faceOp_[3] = {};
    // Solves the bias point of one variant at a temperature in degrees Celsius.
    void faceBias(int variant, double temperatureC, FaceOp& op) const;
    static constexpr double kFaceTemperatureC = 23.3;

    struct FaceNet {  // rate-dependent, per variant
        double kE, kC, vtE, vtC, vcritE, vcritC;
        double gCb1, gCb2;
        double rPar, a3, c9, cY;
    };
    FaceNet faceNet_[3] = {};
    double faceY_ = 0.0;     // output branch admittance (10 nF into 500 kOhm)
    double faceGout_ = 0.0;  // output capacitor's companion
    double faceGE_ = 0.0;    // bypass capacitor's companion
    struct Face {
        Upsampler<65, 4> up;
        Downsampler<65, 4> down;
        double x[4] = {};  // Q1 base, Q1 collector (Q2 base), Q2 emitter, Q2 collector
        double xPrev[4] = {};  // the sub-sample before, for the Newton start's extrapolation
        double sIn = 0.0, sE = 0.0, s1 = 0.0, s2 = 0.0, sOut = 0.0;
        double ring[kRing65] = {};
        int ringPos = 0;
        // Control-dependent coefficients.
        double p = 0.5, ra = 0.0, m = 0.0, gEq = 0.0, gEh = 0.0;
        double gCin = 0.0, gIn = 0.0;
        float cachedDrive = -1.0f, cachedTone = -1.0f, cachedCleanup = -1.0f;
        int cachedVariant = -1;
    } face_;
    void faceFuzzLaw(float driveValue);
    void loadFaceOp(int variant);
    double faceCore(double x);
    // faceCore on two pedals' sub-samples at once, their Newton steps interleaved.
    static void faceCorePair(Stomp* const (&p)[2], const double (&x)[2], double (&y)[2]);
    double tickFace(double xin);
    // tickFace on L pedals at once.
    template <int L>
    static void tickFaceLanes(Stomp* const (&p)[L], const double (&x)[L], double (&y)[L]);
    static void tickFacePair(Stomp* const (&p)[2], const double (&x)[2], double (&y)[2]);

    // Trapezoidal one-pole coefficient for corner f at rate F, the corner capped at 0.45 F.
    static double onePoleCoeff(double f, double F);

    // The output coupling of the circuits whose clipping of an asymmetric wave leaves a DC offset
    // that follows the playing (SCREAM, MUFF): a 5 Hz one-pole high-pass at the chain rate, far
    // below hearing, as the coupling capacitor at a real pedal's output.
    static constexpr double kOutputCouplingHz = 5.0;
    double outputCouplingCoeff_ = 0.0;
    // x less its one-pole lowpass with state s.
    static double removeDc(double x, double a, double& s) {
        const double lp = s + a * (x - s);
        s = guardState(2.0 * lp - s);
        return x - lp;
    }

private:
    // Returns the value written L samples ago and stores v in its place.
    template <int L>
    static double pushRing(double (&ring)[L], int& pos, double v) {
        const double out = ring[pos];
        ring[pos] = v;
        if (++pos == L) pos = 0;
        return out;
    }
    int clampedVariant() const { return variant_ < 0 ? 0 : (variant_ > 2 ? 2 : variant_); }
    void startSettling();
    void engage();
    void stepGlides();
    bool running() const { return !bypass_ && mix_ > 0.0f; }
    // process in three parts: the frame before the circuit (engage, glides; returns the gained
    // input), the circuit, and the frame after it (meters, level, settling, dry path, mix).
    double frameIn(float x);
    double runCircuit(double xin);
    float frameOut(float x, double xin, double w);
    double outputLevel() const;
};

}  // namespace vn
