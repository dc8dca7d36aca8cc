#pragma once
// The filter bank: owns one instance of each of the fourteen models and forwards every call to the
// selected one, applying the shared resonance law and the output-gain compensation on the way.

#include <array>
#include <cstdint>
#include <memory>

#include "filter_cem3320.h"
#include "filter_comb.h"
#include "filter_diode_ladder.h"
#include "filter_formant.h"
#include "filter_ladder.h"
#include "filter_lowpass_gate.h"
#include "filter_model.h"
#include "filter_one_pole.h"
#include "filter_roland_ota.h"
#include "filter_sallen_key.h"
#include "filter_ssm2040.h"
#include "filter_steiner_parker.h"
#include "filter_wasp.h"
#include "svf_ota.h"
#include "xpander.h"

namespace vn {

class FilterBank final : public FilterModel {
public:
    // Append only; the order of the filter model choice list and of the storage.
    enum class Model : std::uint32_t {
        Ladder = 0,
        OnePole = 1,
        DiodeLadder = 2,
        SvfOta = 3,
        Comb = 4,
        SallenKey = 5,
        Xpander = 6,
        RolandOta = 7,
        LowpassGate = 8,
        SteinerParker = 9,
        WaspFilter = 10,
        Formant = 11,
        Cem3320 = 12,
        Ssm2040 = 13,
    };
    static constexpr int kModelCount = 14;

    // Every model, in model order, in one zero-filled heap block: switching allocates nothing and
    // each model keeps its settings and state while another is selected.
    struct ModelStorage {
        Ladder ladder;
        OnePole onePole;
        DiodeLadder diodeLadder;
        SvfOta svfOta;
        Comb comb;
        SallenKey sallenKey;
        Xpander xpander;
        RolandOta rolandOta;
        LowpassGate lowpassGate;
        SteinerParker steinerParker;
        WaspFilter waspFilter;
        Formant formant;
        Cem3320 cem3320;
        Ssm2040 ssm2040;

        struct Deleter {
            void operator()(ModelStorage* s) const;
        };
        using Ptr = std::unique_ptr<ModelStorage, Deleter>;
        // May allocate: construction or message thread only.
        static Ptr create();
    };

    struct DriveLaw {
        float a, p;
    };
    struct ResonanceLaw {
        float a, b;
    };

    // Output-gain laws, per model.
    static constexpr std::array<float, kModelCount> kModelTrim = {
        1.0f,      0.693721f, 1.303742f, 0.646445f, 0.578059f, 0.53549f,  0.720155f,
        0.672649f, 0.656114f, 0.376615f, 0.477394f, 2.535211f, 0.849601f, 0.865833f};
    static constexpr std::array<DriveLaw, kModelCount> kDriveLaw = {{
        {2.6441f, 1.96f},    // LADDER
        {1.6976f, 1.84f},    // 1-POLE
        {2.645f, 1.46f},     // DIODE
        {1.6841f, 1.82f},    // SVF
        {1.115f, 1.64f},     // COMB
        {5.0685f, 1.82f},    // SALLEN-K
        {1.7387f, 1.948f},   // 15-MODE
        {5.6859f, 1.885f},   // CASCADE
        {1.9371f, 1.995f},   // LPG
        {2.5597f, 1.97f},    // STEINER
        {10.4443f, 1.875f},  // WASP
        {1.1378f, 2.115f},   // FORMANT
        {50.0f, 2.0f},       // PRO 3
        {79.2805f, 7.906f},  // PRO 2
    }};
    static constexpr std::array<DriveLaw, kModelCount> kDriveLawAbove = {{
        {1.3713f, 1.264f},  // LADDER
        {1.5926f, 1.655f},  // 1-POLE
        {0.7388f, 0.745f},  // DIODE
        {1.0528f, 1.714f},  // SVF
        {0.2605f, 0.883f},  // COMB
        {3.1227f, 1.111f},  // SALLEN-K
        {1.0714f, 2.4f},    // 15-MODE
        {1.4493f, 1.845f},  // CASCADE
        {2.0638f, 1.755f},  // LPG
        {1.4122f, 1.865f},  // STEINER
        {1.3441f, 3.82f},   // WASP
        {0.0f, 1.0f},       // FORMANT
        {0.6566f, 1.18f},   // PRO 3
        {4.8578f, 2.774f},  // PRO 2
    }};
    // Self-oscillation level; the gain ceiling is 4.5 / this (none for 1-POLE, SVF, COMB, LPG).
    static constexpr std::array<float, kModelCount> kSelfOscillation = {
        4.08f, 0.0f, 0.62f, 0.0f, 0.0f, 3.0f, 4.08f, 1.68f, 0.0f, 1.93f, 1.67f, 1.42f, 1.2f, 1.27f};
    // Tracking gain at t = 2 log10(drive) = 0..4 (drives 1, 3.162, 10, 31.62, 100).
    static constexpr std::array<std::array<float, 5>, kModelCount> kDriveTrack = {{
        {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.298737f, 1.365214f, 1.348487f, 1.337783f},
        {1.0f, 0.916412f, 0.900339f, 0.937084f, 0.966406f},
        {1.0f, 1.100014f, 1.078385f, 1.048899f, 1.038112f},
        {1.0f, 1.04205f, 1.065911f, 1.059892f, 1.055368f},
        {1.0f, 1.033375f, 0.969072f, 0.984597f, 0.992772f},
        {1.0f, 1.054419f, 1.014514f, 0.991647f, 0.984668f},
        {1.0f, 0.780054f, 0.518252f, 0.461179f, 0.450683f},
        {1.0f, 1.334348f, 1.41515f, 1.394402f, 1.380992f},
        {1.0f, 1.113325f, 1.071875f, 1.036829f, 1.022557f},
        {1.0f, 0.760222f, 0.644272f, 0.616456f, 0.609919f},
        {1.0f, 1.0f, 1.0f, 0.883913f, 0.818897f},
        {1.0f, 0.718806f, 0.703395f, 0.698124f, 0.697193f},
        {1.0f, 0.983705f, 0.902682f, 0.858254f, 0.843169f},
    }};
    // Maps the shared resonance control 0..4.2 into each model's scale: a x / (b (1 - x) + x).
    // LADDER, 1-POLE and 15-MODE take the control unchanged (identity rows).
    static constexpr std::array<ResonanceLaw, kModelCount> kResonanceLaw = {{
        {4.2f, 1.0f},        // LADDER
        {4.2f, 1.0f},        // 1-POLE
        {29.5877f, 0.914f},  // DIODE
        {4.0f, 0.486f},      // SVF
        {1.0f, 0.198f},      // COMB
        {2.3129f, 0.316f},   // SALLEN-K
        {4.2f, 1.0f},        // 15-MODE
        {4.5f, 1.4146f},     // CASCADE
        {4.0f, 0.2f},        // LPG
        {2.7529f, 0.308f},   // STEINER
        {4.0f, 0.962f},      // WASP
        {4.0f, 1.0f},        // FORMANT
        {4.2996f, 0.96f},    // PRO 3
        {4.3626f, 1.0f},     // PRO 2
    }};

    // May allocate: construction or message thread only.
    FilterBank();
    ~FilterBank() override = default;
    FilterBank(const FilterBank&) = delete;
    FilterBank& operator=(const FilterBank&) = delete;

    void prepare(const Context& ctx) override;        // prepares all fourteen models; may build tables
    void reset() override;                            // resets all fourteen models
    // The default model, LADDER, at unity gain is a jump to its tick, which needs no registers saved
    // here; everything else is tickScaled. [audio thread]
    void tick(const float* in, float* out) override {
        if (model_ == Model::Ladder && outputGain_ == 1.0f) return storage_->ladder.tick(in, out);
        tickScaled(in, out);
    }

    void setCutoff(double hz) override;
    void setResonance(float r) override;
    void setDrive(float d) override;
    void setPoles(int poles) override;
    void setHighpass(bool on) override;
    float lastOutput() const override;

    // Selects a model, resets it and recomputes the output gain; the same model does nothing.
    // An index outside 0..13 is ignored. [audio thread]
    void setModel(Model m);

    // The output-gain law (also used by the wah and the response probe).
    static float outputGain(Model m, float drive);
    // The value the selected model receives for the shared resonance control r.
    static float mappedResonance(Model m, float r);

    Model model_ = Model::Ladder;      // an index of 14 or more selects nothing
    float drive_ = 1.0f;               // clamped to 0.1..100
    float outputGain_ = 1.0f;          // outputGain(model_, drive_), multiplied into every output
    float thickness_ = 0.0f;           // LADDER's thickness; pushed into it when LADDER is selected
    std::int32_t driveCharacter_ = 1;  // 15-MODE's drive character; pushed when 15-MODE is selected
    ModelStorage::Ptr storage_;
    std::array<FilterModel*, kModelCount> models_{};

private:
    // LADDER called directly, the others through the interface, and the output gain.
    void tickScaled(const float* in, float* out);

    FilterModel* selected() const {
        const auto i = std::uint32_t(model_);
        return i < std::uint32_t(kModelCount) ? models_[i] : nullptr;
    }
};

}  // namespace vn
