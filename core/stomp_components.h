#pragma once
// The pedal circuits' component values, one row per variant (0, 1, 2). The last value of every row
// is the circuit's output level, by which the pedal multiplies the circuit output.

#include <array>

namespace vn::stomp_detail {

struct ScreamerComponents {
    const char* name;
    double driveScale;  // the clipper's gain term is 1 / max(drive x this, 0.02)
    double clipHpHz;    // one-pole split ahead of the clipper, at 16x
    double toneHz;      // lowpass of the tone control, at the chain rate
    double trebleBoost;
    double level;
};

struct MuffComponents {
    const char* name;
    double c1;          // F, treble branch series capacitor
    double r1;          // Ohm, bass branch series resistor
    double c2;          // F, bass branch shunt capacitor
    double tonePot;     // Ohm
    double load;        // Ohm
    double driveScale;
    double level;
};

struct RatComponents {
    const char* name;
    double driveScale;
    double opAmpPoleHz;  // at 16x
    double slewRate;     // V/s
    double clipLevel;
    double cornerAtTone1Hz;
    double cornerAtTone0Hz;
    double level;
};

struct OpMuffComponents {
    const char* name;
    double interstageC;  // F
    double clipStageC;   // F, across 470 kOhm
    double opAmpSwing;   // V
    double inputScale;
    double level;
};

struct KlonComponents {
    const char* name;
    double diodeIs;  // A, one diode of the pair
    double level;
};

struct FaceComponents {
    const char* name;
    double is;            // A
    double betaF;
    double betaR;
    double nBE;
    double nBC;
    double cj;            // F
    double rSupply;       // Ohm, 9 V to the output junction
    double rCollector;    // Ohm, output junction to the second collector
    double cExtra;        // F
    double leakDoublingC; // degrees Celsius
    double level;
};

inline constexpr std::array<ScreamerComponents, 3> kScreamerComponents = {{
    {"808", 0.9, 720.5, 3000.0, 0.55, 0.62},
    {"9", 1.0, 720.5, 4100.0, 0.78, 0.5861},
    {"HOT", 1.24, 330.0, 5200.0, 0.92, 0.515},
}};

inline constexpr std::array<MuffComponents, 3> kMuffComponents = {{
    {"TRIANGLE", 4e-09, 22000.0, 1e-08, 100000.0, 100000.0, 0.043, 0.52},
    {"RAM", 4e-09, 33000.0, 1e-08, 100000.0, 100000.0, 0.0492466, 0.478},
    {"GREEN", 3.9e-09, 20000.0, 1e-08, 100000.0, 120000.0, 0.0492466, 0.44},
}};

inline constexpr std::array<RatComponents, 3> kRatComponents = {{
    {"WHITE", 0.88, 13500.0, 220000.0, 1.06, 475.0, 27500.0, 0.46},
    {"CLASSIC", 1.0, 21000.0, 420000.0, 1.2, 475.0, 32000.0, 0.4169},
    {"TURBO", 1.08, 27000.0, 720000.0, 1.82, 520.0, 34000.0, 0.33},
}};

inline constexpr std::array<OpMuffComponents, 3> kOpMuffComponents = {{
    {"SMOOTH", 4.7e-09, 4.7e-10, 3.8, 0.0029223, 0.7826},
    {"V4", 4.7e-09, 3.3e-10, 4.0, 0.0027762, 0.793},
    {"BUZZ", 4.7e-09, 1.5e-10, 4.2, 0.002644, 0.8243},
}};

inline constexpr std::array<KlonComponents, 3> kKlonComponents = {{
    {"SOFT", 8e-06, 0.1934},
    {"34A", 2.6e-06, 0.1658},
    {"HARD", 1.42e-06, 0.154},
}};

inline constexpr std::array<FaceComponents, 3> kFaceComponents = {{
    {"WORN", 3.031e-05, 43.16, 5.036, 1.299, 1.218, 1e-10, 470.0, 8200.0, 0.0, 11.5, 1.2319},
    {"GE", 3.087e-05, 42.53, 10.62, 1.142, 1.192, 1e-10, 470.0, 8200.0, 0.0, 11.5, 1.2221},
    {"SI", 1.8e-14, 260.0, 35.5, 0.9955, 1.005, 4e-12, 330.0, 6200.0, 4.7e-11, 7.0, 1.3683},
}};

}  // namespace vn::stomp_detail
