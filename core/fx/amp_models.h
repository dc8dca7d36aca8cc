#pragma once
// The amplifier's ten preamp models as circuit descriptions, and the output-trim law that keeps a
// model's loudness near CLEAN's as input level and drive move. Choosing a model is a change of
// circuit: the preamp derives its stages, operating points and tone networks from the row.

#include <array>
#include <cstdint>

namespace vn {

// Append only: the values are stored in patches (labels in param_choices::kAmpModel).
enum class AmpModel : std::int32_t {
    Clean = 0,
    Crunch = 1,
    Chime = 2,
    HiGain = 3,
    Scoop = 4,
    Warm = 5,
    Roar = 6,
    Tube = 7,
    Bass = 8,
    BassXl = 9,
};
inline constexpr int kAmpModelCount = 10;

enum class AmpTube : std::int32_t { Ax7 = 0, Ay7 = 1, Au7 = 2 };

// One model's circuit. Resistances in ohm, capacitances in farad, corners in Hz, voltages in volt.
struct AmpSpec {
    // Passive three-knob tone stack: C1..C3, treble pot R1, bass pot R2, mid pot (or fixed
    // resistor without a mid pot) R3, slope resistor R4.
    double c1, c2, c3, r1, r2, r3, r4;
    std::uint8_t midPot;      // 0: fixed mid resistor, its value shunted by the bass pot
    std::uint8_t stackAfter;  // 1: the stack runs after the preamp at the host rate
    double toneGain;          // makeup after the in-preamp tone network
    // First-order RC network: 1 after the in-preamp stack (pot on the mid knob), 2 after stage 2
    // (pot fixed), 0 none. Series resistor, capacitor, pot resistance at knob 1 and at knob 0.
    std::int32_t rcMode;
    double rcSeries, rcCap, rcPotAt1, rcPotAt0;
    std::int32_t stages;  // 2 or 3
    std::array<double, 3> gridBias;  // fixed bias, or the target grid-to-cathode bias when designed
    std::array<double, 3> rk;        // cathode resistor, 0 = grid-leak (fixed) bias
    std::array<double, 3> rp;        // plate resistor
    std::array<double, 2> couplingHz;    // high-pass after stages 1 and 2, 0 = none
    std::array<double, 2> couplingGain;  // gain after stages 1 and 2
    double supply;     // B+
    double railTau;    // supply rail time constant (s)
    double sagDepth;   // rail fraction lost per ampere of excess current
    double biasTau;    // bias-shift time constant (s), 0 = none
    double biasDepth;  // bias shift in volt per ampere, 0 = none
    double feedback;   // global feedback amount, 0 = no loop
    double feedbackHz; // the loop's low-pass corner
    double driveAt0, driveAt1;  // volts at the first grid for drive 0 and 1
    double outScale;
    std::array<double, 3> load;  // next-stage load in parallel with the plate resistor, 0 = none
    std::array<double, 3> rg;    // grid series resistor
    std::array<std::uint8_t, 3> follower;  // 1: output taken at the cathode
    std::array<std::int32_t, 3> gridDcMode;  // 0: 0 V; 1: previous stage's plate; 2: designed
    std::array<std::int32_t, 3> tube;        // AmpTube
    double outHpHz;  // output high-pass; 0 = 20 Hz when the stack sits inside, else none
    // Bass and treble network: Ra, Rb, Rc, bass pot, treble pot, C1..C4, RL, Rx. Ra 0 = none.
    std::array<double, 11> james;
    // Mid bell: centre (0 = none), Q, gain at mid 0 and at mid 1 (dB).
    std::array<double, 4> bell;
};

// The row of a model (clamped to the ten models).
const AmpSpec& ampSpec(AmpModel m);

// Trim law of a model: {a0, p0, q0, a1, p1, q1}.
const std::array<double, 6>& ampTrimLaw(AmpModel m);

}  // namespace vn
