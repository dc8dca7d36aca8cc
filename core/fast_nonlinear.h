#pragma once
// Tabled log cosh and tanh for the anti-aliased saturators: log cosh is interpolated by a cubic
// Hermite with tanh as its slope, and tanh is that cubic's derivative, so the pair stays consistent
// for first-order anti-aliasing. Each owning model keeps one instance, built once per process.

#include <memory>

namespace vn {

class FastNonlinearTable {
public:
    static constexpr int kSize = 5121;  // x = i / 256, 0 .. 20
    static constexpr double kStepsPerUnit = 256.0;
    static constexpr double kLimit = 20.0;  // beyond it the asymptotic forms are exact in double

    // May allocate: prepare() or message thread only.
    FastNonlinearTable();

    // f = log cosh x and t = tanh x. A NaN x gives NaN for both.
    void logCoshTanh(double x, double& f, double& t) const;

    // The exact forms the table holds: F(x) = |x| + log1p(exp(-2|x|)) - ln 2 and tanh x.
    static double exactLogCosh(double x);

private:
    std::unique_ptr<double[]> data_;  // interleaved F(x_i), T(x_i)
};

}  // namespace vn
