// The SCREAM, RAT, KLON, MUFF, OPMUFF and FACE circuits: silence stays exactly silent, driven
// SCREAM and MUFF leave no DC offset, and each circuit's documented limits and control laws.

#include "stomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "test_context.h"

namespace vn {
namespace {

std::unique_ptr<Stomp> makeCircuitPedal(int circuit, int variant = 1, float drive = 1.0f, float tone = 0.5f) {
    auto p = std::make_unique<Stomp>();
    p->setCircuit(float(circuit));
    p->setVariant(float(variant));
    p->setDrive(drive);
    p->setTone(tone);
    p->prepare(test::contextAt(48000.0));
    p->bypass_ = 0;
    return p;
}

TEST(StompCircuits, SilenceGivesExactlyZeroAndLeavesEveryStateAtRest) {
    for (int c : {Stomp::kScream, Stomp::kRat, Stomp::kKlon, Stomp::kMuff, Stomp::kOpMuff}) {
        for (int v = 0; v < 3; ++v) {
            for (float drive : {0.02f, 1.0f, 100.0f}) {
                auto p = makeCircuitPedal(c, v, drive);
                for (int i = 0; i < 300; ++i) ASSERT_EQ(p->process(0.0f), 0.0f) << c << " " << v << " " << drive;
                const auto& s = p->scream_;
                const auto& r = p->rat_;
                const auto& k = p->klon_;
                const auto& m = p->muff_;
                const auto& o = p->opMuff_;
                for (double st : {s.hp, s.v, s.capH, s.railPrev, s.toneS, s.dcOut, r.opS, r.opY, r.clipPrev, r.filt,
                                  k.hIn, k.hA, k.hClean, k.h4, k.h5, k.hB, k.h1, k.h2, k.h3, k.h4b, k.hD, k.h7, k.vd,
                                  k.dcIn, k.dcOut, k.toneS, m.railPrev, m.dcOut, m.stack.s1, m.stack.s2, o.isV, o.isHA,
                                  o.isHB, o.clipV, o.clipVPrev, o.clipCPrev, o.clipH, o.opS, o.opY, o.stack.s1, o.stack.s2})
                    EXPECT_EQ(st, 0.0) << c << " " << v;
                for (const auto& st : m.stage)
                    for (double x : {st.v, st.vPrev, st.cPrev, st.h}) EXPECT_EQ(x, 0.0) << c << " " << v;
                EXPECT_EQ(p->circuitPeak_, 0.0f);
                EXPECT_EQ(p->clipCount_, 0u);
                const bool at4x = c == Stomp::kMuff || c == Stomp::kOpMuff;
                EXPECT_EQ(p->coreCount_, 300u * (at4x ? 4u : 16u));  // core calls per sample
            }
        }
    }
}

// Clipping an asymmetric wave (a saw over a narrow pulse, both without DC) leaves an offset that
// follows the playing; the output coupling of SCREAM and MUFF takes it out.
TEST(StompCircuits, DrivenScreamAndMuffLeaveNoDcOffset) {
    for (int c : {Stomp::kScream, Stomp::kMuff}) {
        for (int v = 0; v < 3; ++v) {
            auto p = makeCircuitPedal(c, v, 20.0f);
            double sum = 0.0, squares = 0.0;
            const int second = 48000;
            for (int i = 0; i < 2 * second; ++i) {
                // 100 and 150 Hz: the second holds 50 whole periods of the pair.
                const double saw = 2.0 * (i % 480) / 480.0 - 1.0;
                const double pulse = i % 320 < 80 ? 0.75 : -0.25;
                const float y = p->process(float(0.4 * saw + 0.2 * pulse));
                if (i >= second) {
                    sum += y;
                    squares += double(y) * y;
                }
            }
            const double mean = sum / second, rms = std::sqrt(squares / second);
            EXPECT_GT(rms, 0.05) << c << " " << v;
            EXPECT_LT(std::fabs(mean), 1e-4 * rms) << c << " " << v;  // 80 dB under the signal
        }
    }
}

TEST(StompCircuits, ScreamDriveConductance) {
    struct Case {
        int variant;
        float drive;
        double gd;
    };
    for (const Case& c : {Case{0, 0.02f, 1.0 / 0.02}, Case{1, 0.02f, 1.0 / 0.02}, Case{2, 100.0f, 1.0 / 124.0}}) {
        auto p = makeCircuitPedal(Stomp::kScream, c.variant, c.drive);
        p->process(0.1f);
        EXPECT_NEAR(p->scream_.gd, c.gd, 1e-9 * c.gd) << c.variant;
    }
}

TEST(StompCircuits, ScreamOutputNeverExceedsItsRail) {
    auto p = makeCircuitPedal(Stomp::kScream, 2, 100.0f);
    p->scream_.gd = 1.0 / 124.0;
    std::uint32_t seed = 3;
    double peak = 0.0;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double x = (double(seed >> 8) / 16777216.0 - 0.5) * 400.0 * (i % 7 == 0 ? 100.0 : 1.0);
        peak = std::max(peak, std::fabs(p->screamerCore(x)));
    }
    EXPECT_LE(peak, 3.0);
    EXPECT_GT(peak, 2.9);
    // Driven that hard, the clipper counts.
    EXPECT_GT(p->clipCount_, 0u);
}

TEST(StompCircuits, RatSlewLimitsAFullScaleStep) {
    auto p = makeCircuitPedal(Stomp::kRat, 0);
    const auto& row = stomp_detail::kRatComponents[0];
    const double limit = 220000.0 / 768000.0;
    double prev = 0.0, largest = 0.0;
    for (int i = 0; i < 200; ++i) {
        p->ratCore(i < 100 ? 10.0 : -10.0, 1.0, row, 0);
        largest = std::max(largest, std::fabs(p->rat_.opY - prev));
        prev = p->rat_.opY;
    }
    EXPECT_LT(largest, limit);
    EXPECT_GT(largest, 0.9 * limit);
}

TEST(StompCircuits, RatFilterCornerFollowsTheTone) {
    const double f16 = 16.0 * 48000.0;
    struct Case {
        int variant;
        float tone;
        double corner;
    };
    for (const Case& c : {Case{0, 0.0f, 27500.0}, Case{0, 1.0f, 475.0}, Case{2, 1.0f, 520.0}, Case{1, 0.0f, 32000.0}}) {
        auto p = makeCircuitPedal(Stomp::kRat, c.variant, 1.0f, c.tone);
        p->process(0.0f);
        EXPECT_DOUBLE_EQ(p->rat_.k, Stomp::onePoleCoeff(c.corner, f16)) << c.variant << " " << c.tone;
    }
    // The 0.45 cap of the oversampled rate applies at low host rates.
    auto p = makeCircuitPedal(Stomp::kRat, 0, 1.0f, 0.0f);
    p->prepare(test::contextAt(3000.0));
    p->process(0.0f);
    EXPECT_DOUBLE_EQ(p->rat_.k, Stomp::onePoleCoeff(0.45 * 48000.0, 48000.0));
}

TEST(StompCircuits, KlonGainLawAtItsEnds) {
    auto p = makeCircuitPedal(Stomp::kKlon);
    p->recomputeKlonGain(0.02f);
    EXPECT_EQ(p->klonGain_.g, 0.001);
    p->recomputeKlonGain(100.0f);
    EXPECT_EQ(p->klonGain_.g, 0.999);
    p->recomputeKlonGain(float(0.02 * std::sqrt(5000.0)));
    EXPECT_NEAR(p->klonGain_.g, 0.5, 1e-7);
    // A drive change reaches the network before the next sample's loop runs.
    p->setDrive(100.0f);
    p->process(0.0f);
    const double expected = std::log(std::max(0.02, double(float(p->drive))) / 0.02) / std::log(5000.0);
    EXPECT_EQ(p->klon_.lastDrive, float(p->drive));
    EXPECT_NEAR(p->klonGain_.g, expected, 1e-12);
    // Junction-limit voltage of each variant's diode.
    const double vcrit[] = {0.435686132905348, 0.49379331890227707, 0.5250643003477947};
    for (int v = 0; v < 3; ++v) EXPECT_NEAR(p->klonVcrit_[v], vcrit[v], 1e-12);
}

TEST(StompCircuits, KlonSoftLimits) {
    auto p = makeCircuitPedal(Stomp::kKlon);
    for (double x : {-2.6, -1.0, 0.0, 0.7, 2.6}) EXPECT_EQ(p->klonSat(x, 2.6, 3.0), x);
    EXPECT_NEAR(p->klonSat(50.0, 2.6, 3.0), 3.0, 1e-12);
    EXPECT_NEAR(p->klonSat(-50.0, 2.6, 3.0), -3.0, 1e-12);
    EXPECT_GT(p->klonSat(2.7, 2.6, 3.0), 2.6);
    EXPECT_NEAR(p->klonSat(500.0, 8.0, 10.2), 10.2, 1e-12);
    EXPECT_NEAR(p->klonSat(-500.0, 8.0, 11.6), -11.6, 1e-12);
    // Hard drive stays within the summing amplifier's rails.
    auto q = makeCircuitPedal(Stomp::kKlon, 2, 100.0f);
    q->setInputDb(24.0f);
    q->prepare(test::contextAt(48000.0));
    q->bypass_ = 0;
    double peak = 0.0;
    for (int i = 0; i < 4000; ++i) {
        const float y = q->process(float(std::sin(0.05 * i)));
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(double(q->circuitPeak_)));
    }
    EXPECT_LE(peak, 11.6 * 1.2);
    EXPECT_GT(q->clipCount_, 0u);
}

TEST(StompCircuits, MuffDiodePairIsAsymmetricAndContinuesPastItsTable) {
    auto p = makeCircuitPedal(Stomp::kMuff);
    EXPECT_EQ(p->muffDiodeI(0.0), 0.0);
    EXPECT_EQ(p->muffDiodeC(0.0), 0.0);
    for (double v : {0.05, 0.2, 0.5}) {
        // One side conducts four times the other.
        EXPECT_GT(p->muffDiodeI(v), -p->muffDiodeI(-v)) << v;
        if (v >= 0.5) {
            EXPECT_NEAR(p->muffDiodeI(v) / -p->muffDiodeI(-v), 4.0, 1e-3) << v;
        }
        EXPECT_GT(p->muffDiodeG(v), 0.0);
        // The antiderivative's slope is the current.
        const double h = 1e-5;
        EXPECT_NEAR((p->muffDiodeC(v + h) - p->muffDiodeC(v - h)) / (2.0 * h), p->muffDiodeI(v),
                    2e-3 * std::fabs(p->muffDiodeI(v)));
    }
    // Past |u| = 20 the large side is the tangent line of exp at 20; the functions stay finite.
    const double e20 = std::exp(20.0), nvt = 0.0453;
    EXPECT_NEAR(p->muffDiodeI(25.0 * nvt), 4.51688e-7 * (e20 * 6.0 - 1.0), 1e-9 * 4.51688e-7 * e20 * 6.0);
    EXPECT_NEAR(p->muffDiodeG(-25.0 * nvt), 1.12922e-7 * e20 * 6.0 / nvt, 1e-9 * 1.12922e-7 * e20 * 6.0 / nvt);
    for (double v : {-1e6, -100.0, 100.0, 1e6})
        EXPECT_TRUE(std::isfinite(p->muffDiodeI(v) + p->muffDiodeG(v) + p->muffDiodeC(v))) << v;
}

// The tone stacks: a constant sees the resistive divider (both capacitors open), the alternation at
// the 4x Nyquist rate the pot alone (both capacitors shorted); the pot never reaches its ends.
TEST(StompCircuits, ToneStacksAtDcAndAtTheTopOfTheBand) {
    auto steady = [](Stomp::ToneStack st, bool alternate) {
        double y = 0.0;
        for (int i = 0; i < 200000; ++i) y = st.run(alternate && (i & 1) ? -1.0 : 1.0);
        return std::fabs(y);
    };
    for (float tone : {0.0f, 0.5f, 1.0f}) {
        auto p = makeCircuitPedal(Stomp::kMuff, 0, 1.0f, tone);
        p->process(0.0f);
        const auto& st = p->muff_.stack;
        const double t = std::clamp(double(tone), 0.001, 0.999);
        EXPECT_DOUBLE_EQ(st.ga, 1.0 / ((1.0 - t) * 100000.0)) << tone;
        EXPECT_DOUBLE_EQ(st.gb, 1.0 / (t * 100000.0)) << tone;
        const double rb = t * 100000.0;
        EXPECT_NEAR(steady(st, false), 100000.0 / (22000.0 + rb + 100000.0), 1e-6) << tone;
        EXPECT_NEAR(steady(st, true), st.ga / (st.ga + st.gb + 1e-5), 1e-6) << tone;

        auto q = makeCircuitPedal(Stomp::kOpMuff, 0, 1.0f, tone);
        q->process(0.0f);
        const auto& so = q->opMuff_.stack;
        EXPECT_DOUBLE_EQ(so.gb, 1.0 / (t * 10000.0)) << tone;
        EXPECT_NEAR(steady(so, true), so.ga / (so.ga + so.gb + 1e-5), 1e-6) << tone;
    }
}

// The tone stacks step their histories by a state matrix; it must follow the network's node
// equations (P and Q solved from the output, then the trapezoidal capacitor updates) sample by
// sample, for both stacks, across the pot.
TEST(StompCircuits, ToneStackStateMatrixFollowsTheNodeEquations) {
    for (int c : {Stomp::kMuff, Stomp::kOpMuff}) {
        for (float tone : {0.0f, 0.3f, 1.0f}) {
            auto p = makeCircuitPedal(c, 2, 1.0f, tone);
            p->process(0.0f);
            Stomp::ToneStack st = c == Stomp::kMuff ? p->muff_.stack : p->opMuff_.stack;
            double s1 = 0.0, s2 = 0.0;
            unsigned seed = 12345u;
            for (int i = 0; i < 4000; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const double y = double(seed >> 8) / double(1u << 24) - 0.5;
                const double vo = st.c0 * y + st.c1 * s1 + st.c2 * s2;
                const double pNode = (st.ga * vo + st.gC1 * y - s1) * st.k1;
                const double qNode = (s2 + st.gR1 * y + st.gb * vo) * st.k2;
                s1 = 2.0 * st.gC1 * (y - pNode) - s1;
                s2 = 2.0 * st.gC2 * qNode - s2;
                ASSERT_NEAR(st.run(y), vo, 1e-12) << c << " " << tone << " " << i;
                ASSERT_NEAR(st.s1, s1, 1e-12 * (1.0 + std::fabs(s1))) << c << " " << tone << " " << i;
                ASSERT_NEAR(st.s2, s2, 1e-12 * (1.0 + std::fabs(s2))) << c << " " << tone << " " << i;
            }
        }
    }
}

TEST(StompCircuits, OpMuffDriveLaw) {
    struct Case {
        float drive;
        double level;
    };
    for (const Case& c : {Case{0.02f, 0.35}, Case{1.0f, 1.0}, Case{10.0f, 10.0}, Case{100.0f, 100.0},
                          Case{float(0.02 * std::sqrt(50.0)), std::sqrt(0.35)}}) {
        EXPECT_NEAR(Stomp::opMuffDriveLevel(c.drive), c.level, 1e-6 * c.level) << c.drive;
        auto p = makeCircuitPedal(Stomp::kOpMuff, 1, c.drive);
        p->process(0.0f);
        EXPECT_NEAR(p->opMuff_.level, c.level, 1e-6 * c.level) << c.drive;
    }
    EXPECT_EQ(Stomp::opMuffDriveLevel(0.0), 0.35);
}

// A loud sweep through every variant at full drive: the Newton solves stay finite, the stages
// clip, MUFF stays inside its rail and OPMUFF's level is bounded by its op-amp swing.
TEST(StompCircuits, MuffsStayFiniteAndBoundedOnALoudSweep) {
    for (int c : {Stomp::kMuff, Stomp::kOpMuff}) {
        for (int v = 0; v < 3; ++v) {
            auto p = makeCircuitPedal(c, v, 100.0f, 0.3f);
            p->setInputDb(24.0f);
            p->prepare(test::contextAt(48000.0));
            p->bypass_ = 0;
            double phase = 0.0;
            for (int i = 0; i < 6000; ++i) {
                phase += 0.0005 + 0.5 * i / 6000.0;
                const float y = p->process(float(std::sin(phase) * (i % 997 == 0 ? 1e4 : 1.0)));
                ASSERT_TRUE(std::isfinite(y)) << c << " " << v << " " << i;
            }
            const double rail = c == Stomp::kMuff ? 3.0 : stomp_detail::kOpMuffComponents[std::size_t(v)].opAmpSwing;
            EXPECT_LE(p->circuitPeak_, 1.05 * rail) << c << " " << v;
            EXPECT_GT(p->circuitPeak_, 0.05) << c << " " << v;
            EXPECT_GT(p->clipCount_, p->coreCount_ / 4) << c << " " << v;
        }
    }
}

// The bias point solves the DC circuit: the emitter current leaves through the 1 kOhm pot and the
// 100 kOhm feedback, the collector load drops Ic2 across its supply resistor; it is rate-independent.
TEST(StompCircuits, FaceBiasPoints) {
    auto p = makeCircuitPedal(Stomp::kFace);
    auto q = makeCircuitPedal(Stomp::kFace);
    q->prepare(test::contextAt(96000.0));
    for (int v = 0; v < 3; ++v) {
        const Stomp::FaceOp& op = p->faceOp_[v];
        const auto& row = stomp_detail::kFaceComponents[std::size_t(v)];
        EXPECT_GT(op.vb1, 0.0) << v;
        EXPECT_LT(op.vb1, op.vc1) << v;
        EXPECT_GT(op.vc1, op.ve2) << v;
        EXPECT_LT(op.vc1, op.vc2) << v;  // Q2 active: its base-collector junction reversed
        EXPECT_LT(op.vc2, 9.0) << v;
        EXPECT_GT(op.ic2, 1e-5) << v;
        EXPECT_NEAR(op.ie2, op.ve2 / 1000.0 + (op.ve2 - op.vb1) / 100000.0, 1e-9) << v;
        EXPECT_NEAR(op.vo, 9.0 - op.ic2 * row.rSupply, 1e-12) << v;
        EXPECT_NEAR(9.0 - op.vc2, op.ic2 * (row.rSupply + row.rCollector), 1e-9) << v;
        EXPECT_DOUBLE_EQ(op.invIc2, 1.0 / op.ic2);
        const Stomp::FaceOp& o2 = q->faceOp_[v];
        for (auto [a, b] : {std::pair{op.vb1, o2.vb1}, {op.vc1, o2.vc1}, {op.ve2, o2.ve2}, {op.vc2, o2.vc2},
                            {op.ic2, o2.ic2}})
            EXPECT_EQ(a, b) << v;
    }
    // The exponential's linear continuation past its table.
    EXPECT_DOUBLE_EQ(Stomp::tableExp(30.0), std::exp(24.0) * 7.0);
}

// Starting from the bias point, silence stays silent: no start-up transient after a reset, and a
// variant change reseeds the state before the next sample runs through the circuit.
TEST(StompCircuits, FaceStartsSettledAndReseedsOnAVariantChange) {
    for (int v = 0; v < 3; ++v) {
        for (float drive : {0.02f, 1.0f, 100.0f}) {
            auto p = makeCircuitPedal(Stomp::kFace, v, drive, 0.2f);
            p->setCleanup(0.5f);
            p->prepare(test::contextAt(48000.0));
            p->bypass_ = 0;
            double peak = 0.0;
            for (int i = 0; i < 400; ++i) peak = std::max(peak, std::fabs(double(p->process(0.0f))));
            EXPECT_LT(peak, 1e-6) << v << " " << drive;
        }
    }
    // Were the new variant's equations run from the old variant's state, the output would jump.
    auto p = makeCircuitPedal(Stomp::kFace, 0);
    for (int i = 0; i < 100; ++i) p->process(0.0f);
    p->setVariant(2.0f);
    p->process(0.0f);
    EXPECT_EQ(p->face_.cachedVariant, 2);
    EXPECT_LT(p->circuitPeak_, 1e-6f);
    const Stomp::FaceOp& op = p->faceOp_[2];
    EXPECT_NEAR(p->face_.x[0], op.vb1, 1e-6);
    EXPECT_NEAR(p->face_.x[3], op.vc2, 1e-6);
    EXPECT_NEAR(p->face_.sOut, op.vo, 1e-6);
}

TEST(StompCircuits, FaceInputAndFuzzLaws) {
    const double f16 = 16.0 * 48000.0;
    struct Case {
        float tone, cleanup;
        double cin, seriesR;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 3.3e-6, 0.0}, Case{0.5f, 0.0f, 2.2e-6, 0.0}, Case{1.0f, 1.0f, 2.2e-7, 50000.0},
                          Case{0.5f, 1.0f, 2.2e-6, 50000.0}}) {
        auto p = makeCircuitPedal(Stomp::kFace, 1, 1.0f, c.tone);
        p->setCleanup(c.cleanup);
        p->prepare(test::contextAt(48000.0));
        p->bypass_ = 0;
        p->process(0.0f);
        EXPECT_NEAR(p->face_.gCin, c.cin * f16, 1e-9 * c.cin * f16) << c.tone;
        EXPECT_NEAR(p->face_.gIn, 1.0 / (c.seriesR + 1.0 / (c.cin * f16)), 1e-9 * p->face_.gIn) << c.tone;
    }
    auto p = makeCircuitPedal(Stomp::kFace);
    p->faceFuzzLaw(0.02f);
    EXPECT_EQ(p->face_.p, 0.001);
    p->faceFuzzLaw(100.0f);
    EXPECT_EQ(p->face_.p, 0.999);
    p->faceFuzzLaw(float(0.02 * std::sqrt(5000.0)));
    EXPECT_NEAR(p->face_.p, 0.5, 1e-7);
    // While asleep the fuzz pot's node follows a drive change.
    p->setDrive(0.02f);
    for (int i = 0; i < 20000; ++i) p->advanceSilent();
    EXPECT_EQ(p->face_.cachedDrive, 0.02f);
    EXPECT_DOUBLE_EQ(p->face_.sE, 0.001 * p->faceOp_[1].ve2);
}

// A loud sweep clips hard and swings within the 9 V supply; absurd spikes only have to stay finite.
TEST(StompCircuits, FaceStaysFiniteOnALoudSweep) {
    for (int v = 0; v < 3; ++v) {
        for (double spike : {1.0, 1e4}) {
            auto p = makeCircuitPedal(Stomp::kFace, v, 100.0f, 1.0f);
            p->setInputDb(24.0f);
            p->prepare(test::contextAt(48000.0));
            p->bypass_ = 0;
            double phase = 0.0;
            for (int i = 0; i < 3000; ++i) {
                phase += 0.0005 + 0.5 * i / 3000.0;
                const float y = p->process(float(std::sin(phase) * (i % 997 == 0 ? spike : 1.0)));
                ASSERT_TRUE(std::isfinite(y)) << v << " " << i;
            }
            for (double x : p->face_.x) EXPECT_TRUE(std::isfinite(x));
            if (spike == 1.0) {
                EXPECT_LE(p->circuitPeak_, 9.5f) << v;
                EXPECT_GT(p->circuitPeak_, 0.2f) << v;
                EXPECT_GT(p->clipCount_, p->coreCount_ / 10) << v;
            }
        }
    }
}

}  // namespace
}  // namespace vn
