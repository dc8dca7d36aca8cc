#pragma once
// Tabled log cosh and tanh for the anti-aliased saturators: log cosh is interpolated by a cubic
// Hermite with tanh as its slope, and tanh is that cubic's derivative, so the pair stays consistent
// for first-order anti-aliasing. Each owning model keeps one instance, built once per process.

#include <cmath>
#include <memory>

namespace vn {

class FastNonlinearTable {
public:
    static constexpr int kSize = 5121;  // x = i / 256, 0 .. 20
    static constexpr double kStepsPerUnit = 256.0;
    static constexpr double kLimit = 20.0;  // beyond it the asymptotic forms are exact in double
    static constexpr double kLn2 = 0.69314718055994530942;

    // May allocate: prepare() or message thread only.
    FastNonlinearTable();

    // f = log cosh x and t = tanh x. A NaN x gives NaN for both. [audio thread]
    void logCoshTanh(double x, double& f, double& t) const {
        const double a = std::fabs(x);
        if (a < kLimit) {
            const double s = kStepsPerUnit * a;
            const int i = int(s);
            const double r = s - double(i);
            const double h = 1.0 / kStepsPerUnit;
            const double* e = data_.get() + 2 * i;
            const double f0 = e[0], t0 = e[1], f1 = e[2], t1 = e[3];
            const double r2 = r * r, r3 = r2 * r;
            // Cubic Hermite on [x_i, x_i+1] with slopes T0, T1.
            f = (2.0 * r3 - 3.0 * r2 + 1.0) * f0 + (r3 - 2.0 * r2 + r) * h * t0 + (3.0 * r2 - 2.0 * r3) * f1 +
                (r3 - r2) * h * t1;
            // Its derivative with respect to |x|; log cosh is even, so tanh takes the sign of x.
            const double d = kStepsPerUnit * ((6.0 * r2 - 6.0 * r) * f0 + (3.0 * r2 - 4.0 * r + 1.0) * h * t0 +
                                              (6.0 * r - 6.0 * r2) * f1 + (3.0 * r2 - 2.0 * r) * h * t1);
            t = x < 0.0 ? -d : d;
            return;
        }
        f = a - kLn2;
        t = std::isnan(x) ? x : std::copysign(1.0, x);
    }

    // The exact forms the table holds: F(x) = |x| + log1p(exp(-2|x|)) - ln 2 and tanh x.
    static double exactLogCosh(double x);

private:
    std::unique_ptr<double[]> data_;  // interleaved F(x_i), T(x_i)
};

}  // namespace vn
