#include "stomp_resampler.h"

#include <vector>

#include "halfband_lanes.h"
#include "stomp.h"

namespace vn::stomp_rs {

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
        for (int k = 0; k < Sh::K; ++k)
            for (int q = 0; q < R; ++q) up.t[k][q] = float(R * at(R * k + q));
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
