#pragma once
// The punch curves of the envelope: how far punch (-1..1) bends each stage away from its plain
// contour. Positive punch climbs early and drops fast; negative punch straightens the curves
// (-0.5) and then bends them the other way (-1).

namespace vn::adsr_detail {

// SNAP attack at progress pr (0..1): the offset from the straight ramp, as a fraction of its span.
double snapAttackBend(double pr, double punch);

// SNAP decay at progress pr (0..1): the offset from the cubic fall d^3 (d = 1 - pr), as a fraction
// of the decay's span.
double snapDecayBend(double pr, double punch);

// ANALOG attack: the shaped output for the RC value v that started at `start` toward `peak`, with
// `progress` the fraction of the attack's RC time elapsed (0..1).
double analogAttackShape(double v, double start, double peak, double progress, double punch);

// ANALOG decay: the offset from the pure exponential e, as a fraction of the decay's span, with p
// the time since the peak in decay times.
double analogDecayBend(double p, double e, double punch);

}  // namespace vn::adsr_detail
