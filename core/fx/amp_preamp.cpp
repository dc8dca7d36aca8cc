// The preamp's set-up: what a model row, the rate and the controls derive.

#include <algorithm>
#include <cmath>

#include "fx/amp_preamp.h"

namespace vn {

using amp_detail::clampControl;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One-pole step 1 - exp(-2 pi f / rate); 0 for no corner.
double onePole(double hz, double rate) { return hz > 0.0 ? 1.0 - std::exp(-2.0 * kPi * hz / rate) : 0.0; }

// A follower's step for a time constant in seconds; 0 for none.
double follower(double tau, double rate) { return tau > 0.0 ? 1.0 - std::exp(-1.0 / (tau * rate)) : 0.0; }

// Loudness of a model's stages at input gain g and drive volts v, as its trim law fits it.
double trimLoudness(const std::array<double, 6>& law, double g, double v) {
    // The loop multiplies two knee sections, each tending to g^q once g times v lies well above a
    // and flattening out below it. With a = 1, p = 2, q = 1, v = 1 and g = 0.5 the knee is 1 and
    // the factor (1.25 / 2)^0.5, about 0.79. At g = 1 each factor is exactly 1, whatever the
    // drive.
    double l = 1.0;
    for (std::size_t k = 0; k < 6; k += 3) {
        const double a = law[k], p = law[k + 1], q = law[k + 2];
        const double knee = std::pow(a / v, p);
        l *= std::pow((std::pow(g, p) + knee) / (knee + 1.0), q / p);
    }
    return l;
}

}  // namespace

Preamp::Preamp() {
    Context ctx;
    ctx.rate = 48000.0;
    prepare(ctx);
}

// configure must come before reset, since reset copies the operating points configure solves. The
// meters are cleared here and not in reset, so a reset alone keeps the running window's counts.
void Preamp::prepare(const Context& ctx) {
    rate_ = ctx.rate > 0.0 ? ctx.rate : 48000.0;
    idle_ = 0;
    // 20 ms release per host sample, not per sub-sample: at 48000 Hz, exp(-1/960), about 0.99896.
    release_ = std::exp(-1.0 / (0.02 * rate_));
    amp_hb::taps();  // designed here rather than on the audio thread
    configure();
    reset();
    input_.clear();
    clipEvents_ = clipChecks_ = 0;
}

// Only the index and the row pointer move here; stages and coefficients still belong to the old
// row until configure runs.
void Preamp::setModelRow(AmpModel m) {
    model_ = std::clamp(static_cast<std::int32_t>(m), 0, kAmpModelCount - 1);
    spec_ = &ampSpec(static_cast<AmpModel>(model_));
}

void Preamp::configure() {
    const AmpSpec& sp = *spec_;
    for (std::size_t i = 0; i < 3; ++i) {
        Stage& st = stages_[i];
        st.rg_ = sp.rg[i];
        st.gridBias_ = sp.gridBias[i];
        st.rk_ = sp.rk[i];
        st.tube_ = sp.tube[i];
        st.law_ = &Stage::kKorenTables.law(static_cast<AmpTube>(st.tube_));
        const KorenConstants& k = amp_detail::tubeConstants(static_cast<AmpTube>(st.tube_));
        st.mu_ = k.mu;
        st.kp_ = k.kp;
        st.kvb_ = k.kvb;
        st.kg1_ = k.kg1;
        st.ex_ = k.ex;
        st.cathodeOut_ = sp.follower[i];
        st.gridDc_ = 0.0;
        // The load sits in parallel with the plate resistor: 100k loaded by 100k counts as 50k.
        st.rp_ = sp.load[i] > 0.0 ? sp.rp[i] * sp.load[i] / (sp.rp[i] + sp.load[i]) : sp.rp[i];
    }
    stageCount_ = std::clamp(sp.stages, 2, 3);
    quiescentCurrent_ = 0.0;
    nonFollowers_ = 0;
    // In order: a direct-coupled stage takes the plate voltage its predecessor settled at.
    for (std::size_t i = 0; i < std::size_t(stageCount_); ++i) {
        Stage& st = stages_[i];
        // A cathode resistor selects self-bias, where the operating current is solved first and
        // both electrode voltages follow from it. Without one the grid voltage is fixed, so the
        // plate voltage is solved first and the current evaluated there.
        if (st.rk_ > 0.0) {
            if (sp.gridDcMode[i] == 1)
                st.gridDc_ = i > 0 ? stages_[i - 1].vpq_ : 0.0;
            else if (sp.gridDcMode[i] == 2)
                st.gridDc_ = st.solveDesignedGridDc(sp.supply, st.gridBias_);
            const double ip0 = st.solveQuiescentIp(sp.supply);
            st.vpq_ = sp.supply - st.rp_ * ip0;
            st.vkq_ = ip0 * st.rk_;
        } else {
            st.vpq_ = st.solveRawVp(st.gridBias_, sp.supply);
            double gp;
            st.evaluate(st.gridBias_, st.vpq_, st.ip0_, gp, nullptr);
            st.vkq_ = 0.0;
        }
        // This sum is the resting level that leave subtracts from the mean sub-sample current, so
        // the rail and the bias shift respond only to current above it.
        quiescentCurrent_ += st.ip0_;
        if (st.cathodeOut_ == 0) ++nonFollowers_;
    }

    // Networks stepped once per sub-sample take the eightfold rate; the rail and bias followers
    // move once per host sample in leave and so take rate_.
    const double fast = 8.0 * rate_;
    railCoeff_ = follower(sp.railTau, rate_);
    biasCoeff_ = follower(sp.biasTau, rate_);
    feedbackCoeff_ = sp.feedback != 0.0 ? onePole(sp.feedbackHz, fast) : 0.0;
    for (std::size_t k = 0; k < 2; ++k) {
        coupling_[k].hz = sp.couplingHz[k];
        coupling_[k].coeff = onePole(sp.couplingHz[k], fast);
        coupling_[k].gain = sp.couplingGain[k];
    }
    const double outHz = sp.outHpHz > 0.0 ? sp.outHpHz : (sp.stackAfter == 0 ? 20.0 : 0.0);
    outHpOn_ = outHz > 0.0 ? 1 : 0;
    outHpCoeff_ = onePole(outHz, fast);

    toneStack_.spec_ = spec_;
    toneStack_.rate_ = fast;
    toneStack_.updateCoeffs();
    toneStack_.clear();
    bell_.rate_ = fast;
    bell_.f0_ = sp.bell[0];
    bell_.q_ = sp.bell[1];
    bell_.gainAt0_ = sp.bell[2];
    bell_.gainAt1_ = sp.bell[3];
    bell_.updateCoeffs();
    bell_.clear();
    bellOn_ = sp.bell[0] > 0.0 ? 1 : 0;
    james_.parts_ = sp.james;
    james_.rate_ = fast;
    james_.updateCoeffs();
    james_.clear();
    jamesOn_ = sp.james[0] > 0.0 ? 1 : 0;
    rc_.rs_ = sp.rcSeries;
    rc_.cr_ = sp.rcCap;
    rc_.potAt1_ = sp.rcPotAt1;
    rc_.potAt0_ = sp.rcPotAt0;
    rc_.rate_ = fast;
    rc_.updateCoeffs();

    supply_ = sp.supply;
    sagDepth_ = sp.sagDepth;
    biasDepth_ = sp.biasDepth;
    // Each stage with a plate output inverts, so an odd count leaves the output opposite in sign
    // to the input. The loop's signal is subtracted at the first grid, and negating the amount
    // then keeps the feedback negative.
    feedback_ = (nonFollowers_ % 2 != 0) ? -sp.feedback : sp.feedback;
    rcMode_ = sp.rcMode;
    stackAfter_ = sp.stackAfter;
    toneGain_ = sp.toneGain;
    // Needed here because a new row changes the drive range and trim law while drive and level
    // stay put, and their setters return early on equal values.
    updateOutScale();
}

void Preamp::reset() {
    for (std::size_t i = 0; i < 3; ++i) {
        Stage& st = stages_[i];
        // enter overwrites the grid bias of fixed-bias stages with the shifted value, so the row's
        // own value is restored along with clearing biasShift_.
        st.gridBias_ = spec_->gridBias[i];
        st.gridState_ = st.rk_ > 0.0 ? st.gridQ_ : st.gridBias_;
        st.plateState_ = st.vpq_;
        st.plateStep_ = 0.0;
        st.currentState_ = st.ip0_;
    }
    sagFactor_ = 1.0;
    envelope_ = 0.0;
    loud_ = 0;
    biasShift_ = 0.0;
    feedbackState_ = 0.0;
    for (Coupling& c : coupling_) c.state = 0.0;
    outHpState_ = 0.0;
    toneStack_.clear();
    rc_.clear();
    bell_.clear();
    james_.clear();
    for (int s = 0; s < 3; ++s) {
        up_[s].reset();
        down_[s].reset();
    }
}

void Preamp::setTone(float bass, float mid, float treble) {
    bass = clampControl(bass, 0.0f, 1.0f);
    mid = clampControl(mid, 0.0f, 1.0f);
    treble = clampControl(treble, 0.0f, 1.0f);
    toneStack_.bass_ = bass;
    toneStack_.mid_ = mid;
    toneStack_.treble_ = treble;
    toneStack_.updateCoeffs();
    // Only in mode 1 does the mid knob turn this pot; in mode 2 it must keep its fixed position.
    if (rcMode_ == 1) {
        rc_.p_ = mid;
        rc_.updateCoeffs();
    }
    bell_.mid_ = mid;
    bell_.updateCoeffs();
    james_.bass_ = bass;
    james_.treble_ = treble;
    james_.updateCoeffs();
}

void Preamp::updateOutScale() {
    const AmpSpec& sp = *spec_;
    const double d = clampControl(drive_, 0.0f, 1.0f);
    const double g = clampControl(inputGain_, 0.0f, 1.0f);
    // Linear between the row's end points: a range of 1 to 6 V at d = 0.5 gives 3.5 V.
    driveVolts_ = sp.driveAt0 + (sp.driveAt1 - sp.driveAt0) * d;
    double trim = 1.0;
    // Clean is the reference and needs no trim. At full input gain both laws evaluate to 1, so the
    // ratio would be 1 anyway.
    if (model_ != static_cast<std::int32_t>(AmpModel::Clean) && g != 1.0) {
        const double own = trimLoudness(ampTrimLaw(static_cast<AmpModel>(model_)), g, driveVolts_);
        const double clean = trimLoudness(ampTrimLaw(AmpModel::Clean), g, 1.0 + 5.0 * d);
        // The clamp bounds the correction to roughly -34 to +36 dB, so a very small or large ratio
        // cannot silence the output or blow it up.
        trim = static_cast<float>(std::clamp(own / clean, 0.02, 64.0));
    }
    outScale_ = sp.outScale * trim;
}

void Preamp::setInputDb(float db) {
    db = clampControl(db, -60.0f, 0.0f);
    // Comparing after the clamp lets repeated out-of-range values skip the power and the trim. NaN
    // has already become -60, so it compares equal the next time as well.
    if (db == inputDb_) return;
    inputDb_ = db;
    inputGain_ = static_cast<float>(std::pow(10.0, 0.05 * db));
    updateOutScale();
}

void Preamp::setDrive(float drive) {
    drive = clampControl(drive, 0.0f, 1.0f);
    if (drive == drive_) return;
    drive_ = drive;
    updateOutScale();
}

}  // namespace vn
