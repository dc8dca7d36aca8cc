// Every filter model through the bank over cutoffs, resonances, drives and rates: the output stays
// finite and bounded, loud input stays finite, and a non-finite sample is forgotten within a few
// samples. One row per model or per selector setting worth sweeping.

#include "filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using vn::FilterBank;
using Model = FilterBank::Model;

// Holds for the normal signal only; the loud stretch is checked for finiteness alone.
constexpr float kBound = 4.0f;      // |output| for a signal of amplitude 0.5
constexpr int kRecoverSamples = 8;  // samples a model may take to forget a non-finite input
// The four tables multiply to 2 * 3 * 3 * 2 = 36 settings per row. Each setting runs 3000 + 256 +
// 5 * 257 = 4541 samples, so one more entry in a table lengthens every row's test.
constexpr double kRates[] = {44100.0, 96000.0};
constexpr double kCutoffs[] = {40.0, 1000.0, 15000.0};
constexpr float kResonances[] = {0.0f, 2.0f, 3.8f};
constexpr float kDrives[] = {1.0f, 10.0f};

struct Row {
    const char* name;
    Model model;
    // A plain function pointer, so the lambdas in the table cannot capture. It runs after prepare
    // and setModel, and before the cutoff, resonance and drive are set.
    void (*setup)(FilterBank&);  // selector fields for this row; null for the defaults
};

void ladderQuality(FilterBank& b, int q) {
    b.storage_->ladder.setQuality(q);
}

// The character is held both by the bank and by the model. Both are written here so that the two
// copies agree.
void xpanderSetting(FilterBank& b, int mode, int character) {
    b.driveCharacter_ = character;
    b.storage_->xpander.driveCharacter_ = character;
    b.storage_->xpander.mode_ = mode;
}

const Row kRows[] = {
    {"Ladder", Model::Ladder, nullptr},
    {"LadderEco", Model::Ladder, [](FilterBank& b) { ladderQuality(b, 0); }},
    {"LadderMasterLiteThickHighPass", Model::Ladder,
     [](FilterBank& b) {
         ladderQuality(b, 3);
         // Like the drive character, the thickness is set in the bank and in the ladder so that
         // they match.
         b.thickness_ = 1.0f;
         b.storage_->ladder.setThickness(1.0f);
         b.setHighpass(true);
     }},
    {"LadderMasterBandPass", Model::Ladder,
     [](FilterBank& b) {
         ladderQuality(b, 4);
         b.storage_->ladder.bandpass_ = true;
         b.setPoles(2);
     }},
    {"OnePole", Model::OnePole, nullptr},
    {"Diode", Model::DiodeLadder, nullptr},
    {"Svf", Model::SvfOta, nullptr},
    {"SvfNotch", Model::SvfOta, [](FilterBank& b) { b.storage_->svfOta.morph_ = 1.0f; }},
    {"Comb", Model::Comb, nullptr},
    {"SallenKey", Model::SallenKey, nullptr},
    {"SallenKeyVintageHp", Model::SallenKey, [](FilterBank& b) { b.storage_->sallenKey.response_ = 1; }},
    {"SallenKeyLateLp", Model::SallenKey, [](FilterBank& b) { b.storage_->sallenKey.revision_ = 1; }},
    {"SallenKeyLateHp", Model::SallenKey,
     [](FilterBank& b) {
         b.storage_->sallenKey.revision_ = 1;
         b.storage_->sallenKey.response_ = 1;
     }},
    {"FifteenMode", Model::Xpander, nullptr},
    {"FifteenModeTubePhase", Model::Xpander, [](FilterBank& b) { xpanderSetting(b, 10, 0); }},
    {"FifteenModeDiodeBp24", Model::Xpander, [](FilterBank& b) { xpanderSetting(b, 8, 2); }},
    {"FifteenModeFoldPhsL", Model::Xpander, [](FilterBank& b) { xpanderSetting(b, 14, 3); }},
    {"FifteenModeCleanHp18L", Model::Xpander, [](FilterBank& b) { xpanderSetting(b, 12, 4); }},
    {"Cascade", Model::RolandOta, nullptr},
    {"Lpg", Model::LowpassGate, nullptr},
    {"LpgVca", Model::LowpassGate, [](FilterBank& b) { b.storage_->lowpassGate.setMode(vn::LowpassGate::kVca); }},
    {"LpgLowpass", Model::LowpassGate,
     [](FilterBank& b) { b.storage_->lowpassGate.setMode(vn::LowpassGate::kLowpass); }},
    {"LpgDark", Model::LowpassGate,  // the gate closed from the start: the voice's LED off
     [](FilterBank& b) {
         // The LED current is derived from the level, so the two are set as a pair. reset() comes
         // last, to run with the dark level and the lowpass mode already in place.
         vn::LowpassGate& m = b.storage_->lowpassGate;
         m.ledLevel_ = 0.0f;
         m.ledCurrent_ = vn::LowpassGate::ledCurrentFor(0.0f);
         m.setMode(vn::LowpassGate::kLowpass);
         m.reset();
     }},
    {"Steiner", Model::SteinerParker, nullptr},
    {"SteinerBandpass", Model::SteinerParker, [](FilterBank& b) { b.storage_->steinerParker.setInput(0.5f); }},
    {"SteinerHighpass", Model::SteinerParker, [](FilterBank& b) { b.storage_->steinerParker.setInput(1.0f); }},
    {"Wasp", Model::WaspFilter, nullptr},
    {"WaspBandpassEdp", Model::WaspFilter,
     [](FilterBank& b) {
         b.storage_->waspFilter.setResponse(vn::WaspFilter::kBandpass);
         b.storage_->waspFilter.setVariant(vn::WaspFilter::kEdp);
     }},
    {"WaspHighpass", Model::WaspFilter,
     [](FilterBank& b) { b.storage_->waspFilter.setResponse(vn::WaspFilter::kHighpass); }},
    {"WaspNotchEdp", Model::WaspFilter,
     [](FilterBank& b) {
         b.storage_->waspFilter.setResponse(vn::WaspFilter::kNotch);
         b.storage_->waspFilter.setVariant(vn::WaspFilter::kEdp);
     }},
    {"Formant", Model::Formant, nullptr},
    {"FormantI", Model::Formant, [](FilterBank& b) { b.storage_->formant.setVowel(0.5f); }},
    {"FormantOU", Model::Formant, [](FilterBank& b) { b.storage_->formant.setVowel(0.875f); }},
    {"Pro3", Model::Cem3320, nullptr},
    {"Pro3TwoPole", Model::Cem3320, [](FilterBank& b) { b.storage_->cem3320.slope_ = 1; }},
    {"Pro2", Model::Ssm2040, nullptr},
};

// A saw with noise on top, amplitude 0.5, and a slow +-2 octave cutoff sweep.
struct Signal {
    // The only field without a default; Signal sig{rate} relies on its being first. The others
    // carry the waveform from one call to the next.
    double rate;
    double phase = 0.0;
    unsigned seed = 12345u;
    long n = 0;
    void next(float* in, float scale = 1.0f) {
        // The step is far below 1 (110 / 44100 is about 0.0025), so a single subtraction is enough
        // to wrap the phase.
        phase += 110.0 / rate;
        if (phase >= 1.0) phase -= 1.0;
        // Unsigned arithmetic wraps by definition, so the sequence is repeatable and the same for
        // each setting.
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits, 0 to 16777215. Taking off 2^23 and dividing by it
        // gives noise from -1 up to just under 1.
        const double noise = double(int(seed >> 8) - (1 << 23)) / double(1 << 23);
        // Saw and noise peak together at 0.3 + 0.2 = 0.5 times scale, so a scale of 2000 reaches
        // about 1000.
        in[0] = float(scale * (0.3 * (2.0 * phase - 1.0) + 0.2 * noise));
        // The cutoff control ignores scale, so the loud stretch overdrives the audio input alone.
        // It starts at 0, as n is read before it is incremented.
        in[1] = float(2.0 * std::sin(2.0 * 3.14159265358979 * 0.7 * double(n++) / rate));
    }
};

class FilterBankSweep : public ::testing::TestWithParam<Row> {};

// Each row is one test that walks all its settings. A failed ASSERT leaves the test at once, so a
// row reports its first failing setting and skips the rest.
TEST_P(FilterBankSweep, FiniteBoundedAndRecovers) {
    const Row& row = GetParam();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first three put the bad value on the audio input, the last two on the cutoff control
    // beside ordinary audio.
    const float badInputs[][2] = {{nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {0.1f, nan}, {0.1f, inf}};
    for (double rate : kRates) {
        for (double cutoff : kCutoffs) {
            for (float res : kResonances) {
                for (float drive : kDrives) {
                    // Built before any sample runs, so that each message below names the exact
                    // setting.
                    const std::string where = std::string(row.name) + " at " + std::to_string(int(rate)) +
                                              " Hz, cutoff " + std::to_string(int(cutoff)) + ", res " +
                                              std::to_string(res) + ", drive " + std::to_string(drive);
                    // A fresh bank for each setting, so no filter state or selector field leaks
                    // from the one before.
                    FilterBank bank;
                    vn::Context ctx;
                    ctx.rate = rate;
                    bank.prepare(ctx);
                    bank.setModel(row.model);
                    // Must follow prepare and setModel, so the row's fields are written to a bank
                    // that is already set up for its model.
                    if (row.setup) row.setup(bank);
                    bank.setCutoff(cutoff);
                    bank.setResonance(res);
                    bank.setDrive(drive);

                    Signal sig{rate};
                    float in[2], y;
                    for (int n = 0; n < 3000; ++n) {
                        sig.next(in);
                        bank.tick(in, &y);
                        ASSERT_TRUE(std::isfinite(y) && std::fabs(y) < kBound)
                            << where << ", sample " << n << ": " << y;
                    }
                    // Continues on the same bank and signal, so the model is driven hard from a
                    // running state rather than from silence.
                    for (int n = 0; n < 256; ++n) {  // loud, but finite
                        sig.next(in, 2000.0f);
                        bank.tick(in, &y);
                        ASSERT_TRUE(std::isfinite(y)) << where << ", loud sample " << n;
                    }
                    // The bank is not reset between bad inputs: each one meets the state left by
                    // the 256 good samples after the previous one. A model that stays non-finite
                    // therefore fails at the first input that upset it.
                    for (const auto& bad : badInputs) {
                        // The output for the bad sample itself goes unchecked.
                        bank.tick(bad, &y);
                        for (int n = 0; n < 256; ++n) {
                            sig.next(in);
                            bank.tick(in, &y);
                            // Outputs 0 to 7 after the bad sample may still be non-finite; 8 to
                            // 255 must not be. Only finiteness is asked for here, not kBound.
                            if (n >= kRecoverSamples) {
                                ASSERT_TRUE(std::isfinite(y))
                                    << where << ", after {" << bad[0] << ", " << bad[1] << "}, sample " << n;
                            }
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, FilterBankSweep, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // GoogleTest builds the test name from this, so row names must be
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
