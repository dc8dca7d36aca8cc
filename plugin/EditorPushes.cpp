/*
 * Turns frames of floats into the script calls and answers the page receives, and tells whether
 * two frames would read the same there. The streamed frames are appended straight to a string,
 * while the meter description and the filter answer are built as JUCE vars. MeterLayout ties the
 * effect-meter functions together: fxFrameText takes each value's decimals from it and
 * sameMeterText compares at those same decimals, so a change to a range reaches both. No state is
 * kept; the caller passes in the last frame as well as the new one.
 */
#include "EditorPushes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DisplayCalls.h"
#include "PageText.h"

namespace velorin::pushes {

using page_text::appendFixed;
using page_text::appendFixedList;
using page_text::appendInteger;
using page_text::writtenUnits;

namespace {

constexpr int kMaxFilterPoints = 512;
constexpr int kMaxFilterStatus = 64;

juce::var numbers(const float* values, int n) {
    juce::Array<juce::var> a;
    a.ensureStorageAllocated(n);
    for (int i = 0; i < n; ++i) a.add(static_cast<double>(values[i]));
    return a;
}

juce::var strings(int n, const char* (*text)(int)) {
    juce::Array<juce::var> a;
    for (int i = 0; i < n; ++i) a.add(juce::String::fromUTF8(text(i)));
    return a;
}

// A header field of the meter frame, truncated to an integer; 0 past the frame or when not finite.
std::int64_t headerField(const float* frame, int n, int i) {
    if (i >= n || !std::isfinite(frame[i])) return 0;
    // Clamped before the cast, because converting a float outside the integer's range is
    // undefined; a field of 1e12 reads as 1e9.
    return static_cast<std::int64_t>(std::clamp(frame[i], -1e9f, 1e9f));
}

// The call must end in its open parenthesis, as the constants of DisplayCalls.h do, for the text
// after the list to close it.
std::string numberCall(std::string_view call, const float* values, int n) {
    std::string out(call);
    out += '[';
    out.reserve(out.size() + static_cast<std::size_t>(n) * 8 + 4);
    appendFixedList(out, values, n, kFrameDecimals);
    out += "]);";
    return out;
}

// The ranges of the effect-meter frame, from its header: slot records (4 decimals), scope codes
// (integers), band levels (1 decimal) and the feedback scope's codes (integers).
struct MeterLayout {
    // All but stride are exclusive end indices, and the last range runs from bandsEnd to the end
    // of the frame.
    std::int64_t header, stride, records, scopeCodes, bandsEnd;

    // With 18 header fields, a stride of 20 and field 2 at 10, records ends at 18 + 20 * 10 = 218;
    // fields 10 and 11 at 2 and 64 put scopeCodes at 218 + 128 = 346, and field 17 at 1 puts
    // bandsEnd 64 before the end.
    MeterLayout(const float* frame, int n) {
        header = headerField(frame, n, 0);
        stride = headerField(frame, n, 1);
        // An index beyond the stated header length is no header field, so it is read only when the
        // header is long enough; a shorter header leaves that range empty.
        const auto scopeCols = header >= 12 ? headerField(frame, n, 11) : 0;
        records = header + stride * headerField(frame, n, 2);
        scopeCodes = records + (header >= 11 ? headerField(frame, n, 10) * scopeCols : 0);
        bandsEnd = n - (header >= 18 ? headerField(frame, n, 17) * scopeCols : 0);
    }

    // The decimals value i is written with; 0 is the integer form.
    int decimalsAt(int i) const {
        if (i < records) return 4;
        if (i < scopeCodes) return 0;
        return i < bandsEnd ? 1 : 0;
    }
};

// A slot record, as the engine writes it: the input and output peaks in dB (left and right) and,
// last, the slot's three characteristic values.
constexpr int kRecordInputPeak = 3, kRecordOutputPeak = 10, kRecordAux = 17, kRecordSize = 20;

// Whether the slot whose record starts at `at` passes a sound one can hear, in or out.
bool slotHeard(std::span<const float> frame, std::size_t at) {
    for (const int field : {kRecordInputPeak, kRecordInputPeak + 1, kRecordOutputPeak, kRecordOutputPeak + 1})
        if (frame[at + std::size_t(field)] > kInaudibleDbfs) return true;
    return false;
}

// Whether value i is a characteristic value of a slot that neither frame hears: a tape delay's wow
// or a chorus's LFO runs on while nothing passes through the slot, which nobody hears.
bool unheardMotion(const MeterLayout& layout, std::span<const float> last, std::span<const float> frame, int i) {
    // The stride test comes before the remainder below, so a stride of 0 never divides.
    if (i < layout.header || i >= layout.records || layout.stride != kRecordSize) return false;
    // With header 18 and i = 57 the field is 39 % 20 = 19, a characteristic value, and the record
    // starts at 57 - 19 = 38.
    const auto field = (i - layout.header) % layout.stride;
    if (field < kRecordAux) return false;
    const auto at = std::size_t(i - field);
    // One frame hearing the slot is enough for the value to be compared, so motion still counts as
    // a change when a sound starts or stops.
    return !slotHeard(last, at) && !slotHeard(frame, at);
}

}  // namespace

bool sameText(std::span<const float> last, std::span<const float> frame, int decimals) {
    if (last.size() != frame.size()) return false;
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (writtenUnits(last[i], decimals) != writtenUnits(frame[i], decimals)) return false;
    return true;
}

bool sameMeterText(std::span<const float> last, std::span<const float> frame) {
    if (last.size() != frame.size()) return false;
    const int n = static_cast<int>(frame.size());
    const MeterLayout layout(frame.data(), n);
    for (int i = 0; i < n; ++i) {
        if (i == kFxGenerationField || unheardMotion(layout, last, frame, i)) continue;
        const int decimals = layout.decimalsAt(i);
        if (writtenUnits(last[std::size_t(i)], decimals) != writtenUnits(frame[std::size_t(i)], decimals)) return false;
    }
    return true;
}

bool inaudible(std::span<const float> samples) {
    // A NaN fails the comparison and so counts as audible; an empty window is inaudible.
    return std::all_of(samples.begin(), samples.end(), [](float x) { return std::fabs(x) < kInaudiblePeak; });
}

std::string analysisText(const AnalysisFrame& f) {
    std::string out;
    out.reserve(36872);
    out += display_calls::kAnalysis;
    out += "{\"scope\":[";
    // channels may be at most 2, the length of scope.
    for (int k = 0; k < f.channels; ++k) {
        if (k > 0) out += ',';
        out += '[';
        appendFixedList(out, f.scope[k], kAnalysisWindow, kFrameDecimals);
        out += ']';
    }
    out += ']';
    if (f.spectrum != nullptr) {
        out += ",\"spectrum\":[";
        appendFixedList(out, f.spectrum, kSpectrumBins, 2);
        out += ']';
    }
    if (f.prePeak != nullptr) {
        out += ",\"prePeak\":[";
        appendFixedList(out, f.prePeak, 2, 3);
        out += ']';
    }
    out += ",\"voices\":";
    appendInteger(out, f.voices);
    out += ",\"lastNote\":";
    appendInteger(out, f.lastNote);
    out += ",\"audioPatchRejected\":";
    appendInteger(out, f.audioPatchRejected);
    if (f.sampleRate > 0.0 && std::isfinite(f.sampleRate)) {
        out += ",\"sampleRate\":";
        appendInteger(out, std::min(f.sampleRate, 1e9));
    }
    out += "});";
    return out;
}

std::string modText(const float* values, int n) {
    return numberCall(display_calls::kMod, values, n);
}

std::string arpText(const float* values, int n) {
    return numberCall(display_calls::kArp, values, n);
}

std::string fxFrameText(const float* frame, int n) {
    const MeterLayout layout(frame, n);
    std::string out(display_calls::kFxMeters);
    out += "{\"frame\":[";
    out.reserve(out.size() + static_cast<std::size_t>(n) * 6 + 4);
    for (int i = 0; i < n; ++i) {
        if (i > 0) out += ',';
        if (const int decimals = layout.decimalsAt(i); decimals > 0)
            appendFixed(out, frame[i], decimals);
        else
            appendInteger(out, frame[i]);
    }
    out += "]});";
    return out;
}

juce::var fxDescription(const float* frame, int n) {
    const int slots = vn_fx_meter_slot_count();
    const int auxCount = vn_fx_meter_aux_count();
    juce::Array<juce::var> auxLabels, auxKinds;
    for (int i = 0; i < slots; ++i) {
        juce::Array<juce::var> labels, kinds;
        for (int j = 0; j < auxCount; ++j) {
            labels.add(juce::String::fromUTF8(vn_fx_meter_aux_label(i, j)));
            kinds.add(vn_fx_meter_aux_kind(i, j));
        }
        auxLabels.add(labels);
        auxKinds.add(kinds);
    }
    auto* o = new juce::DynamicObject();
    // The var holds a reference from here on, so the object is freed with it however the function
    // ends.
    const juce::var description(o);
    o->setProperty("frame", numbers(frame, n));
    o->setProperty("ids", strings(slots, vn_fx_meter_slot_id));
    o->setProperty("names", strings(slots, vn_fx_meter_slot_name));
    o->setProperty("posParams", strings(slots, vn_fx_meter_slot_pos_param));
    o->setProperty("floorDb", static_cast<double>(vn_fx_meter_floor_db()));
    o->setProperty("overDb", static_cast<double>(vn_fx_meter_over_db()));
    o->setProperty("auxLabels", auxLabels);
    o->setProperty("auxKinds", auxKinds);
    o->setProperty("specLoHz", static_cast<double>(vn_fx_meter_spec_lo_hz()));
    o->setProperty("specHiHz", static_cast<double>(vn_fx_meter_spec_hi_hz()));
    o->setProperty("specFloorDb", static_cast<double>(vn_fx_meter_spec_floor_db()));
    // A cabinet whose description comes back short is left out rather than sent short.
    juce::Array<juce::var> cabSpecs;
    const int specSize = vn_cab_ir_spec_size();
    // A negative size would turn into a huge unsigned length, so it is raised to 0; the loop below
    // then does not run.
    std::vector<float> row(static_cast<std::size_t>(std::max(specSize, 0)));
    for (int i = 0; i < vn_cab_ir_count() && specSize > 0; ++i) {
        if (vn_cab_ir_spec(i, row.data(), specSize) == specSize) cabSpecs.add(numbers(row.data(), specSize));
    }
    o->setProperty("cabSpecs", cabSpecs);
    return description;
}

juce::var filterResponseAnswer(vn_handle engine, int slot) {
    if (slot != 1 && slot != 2) return {};
    const int n = vn_filter_response_size();
    const int ns = vn_filter_response_status_size();
    // Two points are the least with separate low and high ends; the upper bounds keep the sizes
    // passed to the engine within the arrays below.
    if (n < 2 || n > kMaxFilterPoints || ns < 2 || ns > kMaxFilterStatus) return {};

    float curve[kMaxFilterPoints];
    // Zeroed so that a call which leaves it untouched yields a length of 0, which never equals ns.
    float status[kMaxFilterStatus] = {};
    int measured = 0;
    std::int64_t statusLength = 0;
    if (engine != nullptr) {
        // The page counts filter slots from 1 and the engine from 0.
        measured = vn_filter_response_ex(engine, slot - 1, curve, n, status, ns);
        statusLength = headerField(status, ns, 0);
    }
    auto* o = new juce::DynamicObject();
    const juce::var answer(o);
    o->setProperty("slot", slot);
    // Without an engine, or on a partial measurement, the curve and its frequency ends are left
    // out and the answer still carries the slot.
    if (measured == n) {
        o->setProperty("db", numbers(curve, n));
        o->setProperty("loHz", vn_filter_response_freq(0, n));
        o->setProperty("hiHz", vn_filter_response_freq(n - 1, n));
    }
    // The first status value is read as the block's own length; the block is sent only when that
    // agrees with the size asked for.
    if (statusLength == ns) o->setProperty("status", numbers(status, ns));
    return answer;
}

}  // namespace velorin::pushes
