#include "fast_nonlinear.h"

#include <cmath>

namespace vn {

namespace {
constexpr double kLn2 = 0.69314718055994530942;
}

double FastNonlinearTable::exactLogCosh(double x) {
    const double a = std::fabs(x);
    if (a >= kLimit) return a - kLn2;  // log1p(exp(-40)) is below half an ulp of the result
    return a + std::log1p(std::exp(-2.0 * a)) - kLn2;
}

FastNonlinearTable::FastNonlinearTable() : data_(new double[2 * kSize]) {
    for (int i = 0; i < kSize; ++i) {
        const double x = double(i) / kStepsPerUnit;
        data_[2 * i] = x + std::log1p(std::exp(-2.0 * x)) - kLn2;
        data_[2 * i + 1] = std::tanh(x);
    }
}

void FastNonlinearTable::logCoshTanh(double x, double& f, double& t) const {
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

}  // namespace vn
