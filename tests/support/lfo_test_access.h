#pragma once
// The LFO's private state the tests read or force: the analogue stage's coefficients, and
// attractor states that the integrator does not reach by itself.

#include "lfo.h"

namespace vn {

struct LfoTestAccess {
    static double analogStep(const Lfo& l) { return l.analogStep_; }
    static double analogCoef(const Lfo& l) { return l.analogCoef_; }
    static void setLorenz(Lfo& lfo, double v) { lfo.lorenz_[0] = lfo.lorenz_[1] = lfo.lorenz_[2] = v; }
    static void setRossler(Lfo& lfo, double v) { lfo.rossler_[0] = lfo.rossler_[1] = lfo.rossler_[2] = v; }
};

}  // namespace vn
