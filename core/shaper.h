#pragma once
// The waveshaper: drives a signal into one of four static curves and blends it with the dry signal.
// Qualities 0..2 take the economical path (4x oversampling, first-order anti-aliasing); 3 and 4 the
// high path (second-order anti-aliasing at 4x for TUBE and DIODE, a tabled first order at 8x for
// TAPE, first order at the base rate for FOLD). A change of path is crossfaded over 96 samples.

#include <cstdint>
#include <memory>

#include "context.h"
#include "cpu_features.h"
#include "module.h"

namespace vn {

class Shaper final : public Module {
public:
    // Append only: the order of the shape curve choice list.
    enum class Curve : std::int32_t { Tube = 0, Tape = 1, Diode = 2, Fold = 3 };
    static constexpr int kCrossfadeSamples = 96;

    // log cosh on x = i / 256, 0..128, with tanh as its slope, for TAPE's 8x path. Negative
    // arguments read the same entries (log cosh is even). Built once per process.
    struct FastCurveTable {
        static constexpr int kSize = 32769;
        // May allocate: prepare() or message thread only.
        FastCurveTable();
        std::unique_ptr<double[]> data;  // interleaved log cosh x_i, tanh x_i
    };
    // May allocate on first use: prepare() builds it.
    static const FastCurveTable& fastCurveTable();

    struct Adaa1State {
        double prevIn;  // guarded previous argument
        double prevF;   // F1 of prevIn while valid
        bool valid;
    };
    struct Adaa2State {
        double x1, x2;  // the last two arguments
        double G1, G2;  // their second antiderivatives
        bool started;
    };

    // May allocate: construction or message thread only.
    Shaper();
    ~Shaper() override;
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    void prepare(const Context& ctx) override;  // designs the stages, builds the table, resets
    void reset() override;                      // clears every running state; settings and qualities stay
    int numIns() const override { return 1; }
    int numOuts() const override { return 1; }
    // [audio thread] Inline, so that the graph's direct call of a bypassed shaper (mix 0: bit-exact,
    // every state frozen) is a compare and a copy.
    void tick(const float* in, float* out) override {
        if (mix_ <= 0.0f) {
            out[0] = in[0];
            return;
        }
        tickActive(in, out);
    }
    // The shaper at a mix above 0 (or NaN).
    void tickActive(const float* in, float* out);

    // Clamps q to at most 4; a change of path starts the crossfade and clears the entered path.
    void setQuality(RenderQuality q);

    // Setters with the rules of the fields below (the voice may also write the fields directly).
    void setCurve(Curve c);
    void setDrive(float d);  // 1..100; also the fold gain
    void setMix(float m);    // 0..1

    // The wet path's latency in base-rate samples, which the dry signal is delayed by.
    static int dryDelay(std::uint8_t quality, Curve c);

    double foldGain_ = 0.0;  // 3 atan(drive / 42): FOLD's input gain
    Curve curve_ = Curve::Tube;
    float drive_ = 1.0f;  // TUBE, TAPE and DIODE input gain, 1..100
    float mix_ = 0.0f;    // 0 bypasses, 1 fully wet
    Adaa1State first_{};  // high path first order (TAPE at 8x, FOLD); first_.valid is the path-state flag
    std::uint8_t quality_ = 4;
    std::uint8_t prevQuality_ = 4;
    std::int32_t crossfade_ = 0;  // samples left, 96 down to 0
    Adaa1State eco_{};
    double ecoDelay_[4]{};
    std::int32_t ecoDelayPos_ = 0;
    Adaa2State second_{};
    double corrA1_ = 0.0, corrA2_ = 0.0;  // the last two second-order outputs
    double soDelay_[3]{};
    std::int32_t soDelayPos_ = 0;
    double apIn_ = 0.0, apOut_ = 0.0;  // half-sample allpass
    double lastWet_ = 0.0;
    double sampleRate_ = 96000.0;
    // The economical path's 4x chain in transposed form in AVX2 registers, and (outside the exact-math
    // build) TUBE's curve in lanes, where the processor has them: the same output bit for bit. Tests
    // may clear the flag to compare the two forms, before prepare() (the chain's state differs in form).
    bool ecoLanes_ = cpu::kHasAvx2;

private:
    struct Stages;
    static constexpr int kDryRing = 32;

    double runPath(std::uint8_t quality, double x);
    template <typename C>
    double runEco(double x);
    template <typename C>
    double runSecondOrder(double x);
    double runCurve(double x);  // TAPE on the 8x chain
    double adaa(double x);      // FOLD at the base rate
    void clearEcoPath();
    void clearHighPath();
    double dryAt(int delay) const { return dryRing_[(dryPos_ - delay) & (kDryRing - 1)]; }

    std::unique_ptr<Stages> stages_;  // one zero-filled block of half-band stages
    float dryRing_[kDryRing]{};       // the dry input, to line it up with the wet path
    std::int32_t dryPos_ = 0;
    Curve stateCurve_ = Curve::Tube;  // the curve the anti-aliasing memories belong to
};

}  // namespace vn
