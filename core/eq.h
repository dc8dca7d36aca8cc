#pragma once
// The equaliser slot (slot 4 of the effects chain): a low shelf, a peaking band and a high shelf in
// series, each the common cookbook second-order design (shelf slope 1) and each skipped while its
// gain is 0, so all gains at 0 pass the input bit for bit. The chain holds a left equaliser and its
// right twin and prepares both. After each stage a meter
// window, and every output sample into a 2048-sample ring from which the meter frame's spectrum is
// computed. New settings take effect on the next sample with the old states: no crossfade.
//
// Threads: audio thread only (prepared inside the engine's prepare). The ring is copied into the
// meter snapshot on the audio thread; the reader never touches it.

#include <array>
#include <cstdint>

#include "context.h"
#include "fx/telemetry.h"

namespace vn {

class Eq {
public:
    static constexpr int kStages = 3;  // low shelf, peak, high shelf
    static constexpr int kRingSize = 2048;

    // Normalised coefficients (a0 = 1), identity until designed.
    struct Coefficients {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    // Transposed direct form II states.
    struct State {
        double s1 = 0.0, s2 = 0.0;
    };

    // The three designs at rate; a frequency above 0.45 x rate is designed there.
    static Coefficients lowShelf(double hz, double gainDb, double rate);
    static Coefficients peak(double hz, double gainDb, double q, double rate);
    static Coefficients highShelf(double hz, double gainDb, double rate);

    // Clamp (low 20..1000 Hz, mid 100..8000 Hz, high 1000..16000 Hz, gains -15..15 dB, Q 0.3..4;
    // NaN to the lower bound); return at once when nothing changed, else redesign that stage.
    void setLow(float hz, float gainDb);
    void setMid(float hz, float gainDb, float q);
    void setHigh(float hz, float gainDb);
    // Reads only the context's rate: all three stages redesigned at it from the stored settings,
    // the filter states, the stage meters and the ring with its write index cleared.
    void prepare(const Context& ctx);
    // One sample; returns the input unchanged (no meter, no ring) while bypassed. [audio thread]
    float process(float x);

    std::uint8_t bypassed_ = 1;
    float lowHz_ = 120.0f, lowDb_ = 0.0f;
    float midHz_ = 1000.0f, midDb_ = 0.0f, midQ_ = 0.7f;
    float highHz_ = 6000.0f, highDb_ = 0.0f;
    std::array<Coefficients, kStages> coeffs_{};      // low shelf, peak, high shelf
    std::array<State, kStages> states_{};
    std::array<MeterWindow, kStages> stageMeters_{};  // after the low shelf, the peak, the high shelf
    std::array<float, kRingSize> spectrumRing_{};     // the last output samples
    std::int32_t spectrumWrite_ = 0;                  // next slot written, 0..2047
private:
    // Recomputes all three stages from the stored settings.
    void computeAll();
    // Clears the filter states, the stage meters and the ring with its write index.
    void clearState();

    double sampleRate_ = 48000.0;
};

}  // namespace vn
