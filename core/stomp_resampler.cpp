#include "stomp_resampler.h"

#include <vector>

#include "halfband_lanes.h"
#include "stomp.h"

namespace vn::stomp_rs {

namespace {

// g(k, p): sub-sample p's weight of the input k back.
template <int N, int S, class Weight>
void designFolded(UpFolded<N, S>& f, Weight g) {
    using Sh = Shape<N, S>;
    constexpr int R = Sh::R, Q = Sh::Q, kRho = Sh::kRho;
    static_assert(kRho % 2 == 0, "two sub-samples pair with themselves");
    const auto partner = [&](int p) { return p <= kRho ? kRho - p : R + kRho - p; };
    const auto longer = [&](int p) { return p <= kRho; };  // k0 = Q rather than Q - 1
    int pairs[7][2], self[2], nPairs = 0, nSelf = 0;
    for (int p = 0; p < R; ++p) {
        const int q = partner(p);
        if (q == p)
            self[nSelf++] = p;
        else if (p < q) {
            pairs[nPairs][0] = p;
            pairs[nPairs][1] = q;
            ++nPairs;
        }
    }
    // Lane l of u and of v: its sub-samples, and whether it holds a half difference.
    struct Lane {
        int p, q;
        bool diff;
    };
    Lane lanes[16];
    for (int l = 0; l < 7; ++l) {
        lanes[l] = {pairs[l][0], pairs[l][1], false};
        lanes[8 + l] = {pairs[l][0], pairs[l][1], true};
        f.where[pairs[l][0]] = std::uint8_t(l);
        f.where[pairs[l][1]] = std::uint8_t(8 + l);
    }
    lanes[7] = {self[0], self[0], false};
    lanes[15] = {self[1], self[1], false};
    f.where[self[0]] = 16 + 7;
    f.where[self[1]] = 24 + 7;
    for (int l = 0; l < 16; ++l) {
        const Lane& a = lanes[l];
        const int k0 = longer(a.p) ? Q : Q - 1;
        const float sign = a.diff ? -1.0f : 1.0f;
        f.newSign[l] = longer(a.p) ? 0.0f : sign;
        f.prevSign[l] = longer(a.p) ? sign : 0.0f;
        for (int k = 0; k < Sh::kSteps; ++k) {
            const double gp = g(k, a.p), gq = g(k, a.q);
            double w = 0.0;
            if (2 * k < k0)
                w = a.diff ? 0.5 * (gp - gq) : 0.5 * (gp + gq);
            else if (2 * k == k0 && !a.diff)
                w = 0.25 * (gp + gq);  // the input is its own partner: counted twice
            (l < 8 ? f.u[k][l] : f.v[k][l - 8]) = float(w);
        }
    }
}

}  // namespace

template <int N, int S>
Taps<N, S>::Taps() {
    constexpr int R = Sh::R, J = Sh::J;
    const lanes_detail::HalfbandPrototype<N> p(Stomp::kHbCutoff, Stomp::kHbBeta);
    // The decimators at the high rate: h, then h with one zero between taps, three, ... convolved.
    // The interpolators are the same filter times R (each stage's 2h).
    std::vector<double> c(p.h, p.h + N);
    for (int step = 2; step < R; step *= 2) {
        std::vector<double> next(c.size() + std::size_t(step * (N - 1)), 0.0);
        for (std::size_t i = 0; i < c.size(); ++i)
            for (int k = 0; k < N; ++k) next[i + std::size_t(step * k)] += c[i] * double(p.h[k]);
        c.swap(next);
    }
    // Symmetric as its factors are; the sums' rounding may not be.
    for (int j = 0; j < J / 2; ++j) {
        const double m = 0.5 * (c[std::size_t(j)] + c[std::size_t(J - 1 - j)]);
        c[std::size_t(j)] = c[std::size_t(J - 1 - j)] = m;
    }
    const auto at = [&](int j) { return j >= 0 && j < J ? c[std::size_t(j)] : 0.0; };

    // Sub-sample p of a chain-rate sample is the high-rate output R k + p of the input k back.
    if constexpr (R >= 8) {
        designFolded(up, [&](int k, int q) { return R * at(R * k + q); });
    } else {
        for (int q = 0; q < R; ++q)
            for (int ch = 0; ch < Sh::KC; ++ch)
                for (int l = 0; l < 8; ++l) up.rows[q][ch][l] = float(R * at(R * (1 + 8 * ch + l) + q));
        for (int l = 0; l < 8; ++l) up.newest[l] = l < R ? float(R * at(l)) : 0.0f;
    }
    for (int i = 0; i < 8 * Sh::C; ++i) {
        const double g = i < (J - 1) / 2 ? at(i) : i == (J - 1) / 2 ? 0.5 * at(i) : 0.0;
        down[i / 8][i % 8] = float(g);
    }
}

template <int N, int S>
const Taps<N, S>& taps() {
    static const Taps<N, S> kTapsOnce;
    return kTapsOnce;
}

template const Taps<63, 4>& taps<63, 4>();
template const Taps<65, 4>& taps<65, 4>();
template const Taps<95, 2>& taps<95, 2>();

}  // namespace vn::stomp_rs
