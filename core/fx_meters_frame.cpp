// The meter frame the engine interface hands out: the header, eleven slot blocks in dB, the
// boundary scope, the equaliser spectrum, the cabinet curve and the feedback scope, all from one
// snapshot.

#include <cmath>

#include "fx_meters.h"
#include "fx_spectrum.h"

namespace vn {

namespace {

// Zero, negative values and NaN fail the comparison and give the floor, so the logarithm only sees
// positive input. 0.5 gives about -6.02.
float toDb(float x) { return x > 1e-6f ? static_cast<float>(20.0 * std::log10(x)) : FxMeters::kFloorDb; }

// (maximum code + 128) x 256 + (minimum code + 128).
void writeScope(const FxMeters::ScopeColumns& cols, float* out) {
    // Codes -85 and 85 pack to 213 x 256 + 43 = 54,571. The largest possible result is 65,535,
    // which a float holds exactly, so the reader can split it without loss.
    for (std::size_t c = 0; c < cols.size(); ++c)
        out[c] = static_cast<float>((cols[c][1] + 128) * 256 + (cols[c][0] + 128));
}

void writeSide(const std::array<float, 2>& peak, const std::array<float, 2>& rms, const std::array<float, 2>& held,
               float* out) {
    out[0] = toDb(peak[0]);
    out[1] = toDb(peak[1]);
    out[2] = toDb(rms[0]);
    out[3] = toDb(rms[1]);
    out[4] = toDb(held[0]);
    out[5] = toDb(held[1]);
}

}  // namespace

// fxSpectrum reads and writes by its own constants, so a mismatch would overrun the snapshot's
// samples or the frame's spectrum block.
static_assert(FxMeters::kSpectrumBands == kFxSpectrumBands && FxMeters::kSpectrumSamples == kFxSpectrumSamples);

// out must have room for kFrameSize floats. The header carries the sizes and counts of the blocks
// after it.
void FxMeters::writeFrame(const Snapshot& s, float* out) {
    out[0] = kHeaderSize;
    out[1] = kSlotStride;
    out[2] = kSlots;
    out[3] = s.sampleRate;
    out[4] = static_cast<float>(s.window);
    out[5] = static_cast<float>(s.generation & 0xFFFFFFu);
    // A float holds whole numbers exactly only up to 2^24, so the counter is cut to 24 bits and
    // wraps to 0 after 16,777,215.
    out[6] = s.sleeping != 0 ? 1.0f : 0.0f;
    out[7] = s.enabled != 0 ? 1.0f : 0.0f;
    out[8] = toDb(s.headInPeak);
    out[9] = toDb(s.headOutPeak);
    out[10] = kBoundaries;
    out[11] = kColumns;
    out[12] = kScopeKnee;
    out[13] = kSpectrumBands;
    out[14] = kCabBands;
    out[15] = toDb(s.feedbackInPeak);
    out[16] = toDb(s.feedbackOutPeak);
    out[17] = kFeedbackSignals;

    for (int id = 0; id < kSlots; ++id) {
        const SlotRecord& r = s.slots[static_cast<std::size_t>(id)];
        // Blocks are ordered by slot id, with the chain position as a value inside. Slot 3 starts
        // at 18 + 20 x 3 = 78.
        float* o = out + kHeaderSize + kSlotStride * id;
        o[0] = static_cast<float>(r.position);
        o[1] = r.bypassed != 0 ? 1.0f : 0.0f;
        // Bit 0 marks a stereo input and bit 1 a stereo output, so 3 means both.
        o[2] = static_cast<float>((r.inputPair != 0 ? 1 : 0) | (r.outputPair != 0 ? 2 : 0));
        writeSide(r.inputPeak, r.inputRms, r.inputHeld, o + 3);
        o[9] = r.inputOver != 0 ? 1.0f : 0.0f;
        writeSide(r.outputPeak, r.outputRms, r.outputHeld, o + 10);
        o[16] = r.outputOver != 0 ? 1.0f : 0.0f;
        for (int j = 0; j < kAux; ++j) {
            const float v = r.aux[static_cast<std::size_t>(j)];
            o[17 + j] = auxKind(id, j) == kAuxLevel ? toDb(v) : v;
        }
    }

    for (int b = 0; b < kBoundaries; ++b) writeScope(s.scope[static_cast<std::size_t>(b)], out + kScopeOffset + kColumns * b);

    float* spectrum = out + kSpectrumOffset;
    if (s.eqBypassed != 0) {
        for (int k = 0; k < kSpectrumBands; ++k) spectrum[k] = kSpectrumFloorDb;
    } else {
        // A rate of 0 would make the bin width 0 and the band edges a division by zero, hence the
        // fallback.
        fxSpectrum(s.eqOutput.data(), spectrum, s.sampleRate > 0.0f ? s.sampleRate : 48000.0f);
    }

    for (int k = 0; k < kCabBands; ++k) out[kCabOffset + k] = s.cabBandsDb[static_cast<std::size_t>(k)];

    for (int f = 0; f < kFeedbackSignals; ++f)
        writeScope(s.feedbackScope[static_cast<std::size_t>(f)], out + kFeedbackScopeOffset + kColumns * f);
}

}  // namespace vn
