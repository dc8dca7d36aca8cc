#pragma once
// FastNonlinearTable's cubics with each interval held in powers of its position r, so that log cosh
// is (c0 + r c1) + r^2 (c2 + r c3) and tanh its derivative: two levels of products where the Hermite
// weights take five, for a Newton solve whose every try waits on its lookups. The same
// interpolant, rounded differently: it agrees with the table's own evaluation within a tested bound.

#include <cmath>
#include <memory>

#include "fast_nonlinear.h"

namespace vn {

class FastNonlinearPowerTable {
public:
    using Table = FastNonlinearTable;

    // May allocate: prepare() or message thread only.
    explicit FastNonlinearPowerTable(const Table& table) : data_(new double[4 * (Table::kSize - 1)]) {
        constexpr double h = 1.0 / Table::kStepsPerUnit;
        // At a knot inside the table the Hermite form returns the knot's entries exactly; the last
        // knot lies on the asymptote, where the entry holds the same log cosh and tanh 20.
        auto knot = [&table](int i, double& f, double& t) {
            if (i < Table::kSize - 1) {
                table.logCoshTanh(double(i) / Table::kStepsPerUnit, f, t);
            } else {
                f = Table::exactLogCosh(Table::kLimit);
                t = std::tanh(Table::kLimit);
            }
        };
        double f0, t0;
        knot(0, f0, t0);
        for (int i = 0; i < Table::kSize - 1; ++i) {
            double f1, t1;
            knot(i + 1, f1, t1);
            double* c = data_.get() + 4 * i;
            c[0] = f0;
            c[1] = h * t0;
            c[2] = 3.0 * (f1 - f0) - h * (2.0 * t0 + t1);
            c[3] = 2.0 * (f0 - f1) + h * (t0 + t1);
            f0 = f1;
            t0 = t1;
        }
    }

    // f = log cosh x and t = tanh x, as Table::logCoshTanh. A NaN x gives NaN for both. [audio thread]
    void logCoshTanh(double x, double& f, double& t) const {
        const double a = std::fabs(x);
        if (a < Table::kLimit) {
            const double s = Table::kStepsPerUnit * a;
            const int i = int(s);
            const double r = s - double(i);
            const double* c = data_.get() + 4 * i;
            const double r2 = r * r;
            f = (c[0] + r * c[1]) + r2 * (c[2] + r * c[3]);
            // d/da = n (c1 + 2 c2 r + 3 c3 r^2) for n steps a unit; n c1 is the interval's first tanh.
            constexpr double n = Table::kStepsPerUnit;
            const double d = (n * c[1] + r * ((2.0 * n) * c[2])) + r2 * ((3.0 * n) * c[3]);
            t = x < 0.0 ? -d : d;
            return;
        }
        f = a - Table::kLn2;
        t = std::isnan(x) ? x : std::copysign(1.0, x);
    }

    // c0..c3 of interval i at 4 i, for the vector lanes' lookups.
    const double* coefficients() const { return data_.get(); }

private:
    std::unique_ptr<double[]> data_;  // c0..c3 of each interval
};

}  // namespace vn
