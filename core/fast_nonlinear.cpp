#include "fast_nonlinear.h"

#include <cmath>

namespace vn {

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

}  // namespace vn
