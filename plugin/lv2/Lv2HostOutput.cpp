// The SDK's iteration macros (its forge includes them) put their loop variable in parentheses,
// which -Wparentheses flags wherever they are expanded in this file.
#pragma GCC diagnostic ignored "-Wparentheses"
#include "Lv2HostOutput.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>

namespace velorin {

namespace {

// One patch:Set as the forge writes it: the event's time, the object's header, and two properties
// (key and context, then a padded URID or float atom).
constexpr std::uint32_t kEventBytes =
    sizeof(std::int64_t) + sizeof(LV2_Atom_Object) + 2 * ((sizeof(LV2_Atom_Property_Body) + 4 + 7) / 8 * 8);
static_assert(kEventBytes == 72);
// state:StateChanged: the event's time and an empty object.
constexpr std::uint32_t kNoticeBytes = sizeof(std::int64_t) + sizeof(LV2_Atom_Object);
// Beside a report of every parameter, the wrapper's buffer holds the notice and the MIDI it passes
// on; MIDI beyond this is lost, as it would be in a host's buffer of the size the bundle declares.
constexpr std::size_t kOtherBytes = 32768;

std::uint32_t eventBytes(const LV2_Atom_Event& event) noexcept {
    return lv2_atom_pad_size(std::uint32_t(sizeof(LV2_Atom_Event)) + event.body.size);
}

}  // namespace

Lv2HostOutput::Lv2HostOutput(juce::AudioProcessor& processor, const char* pluginUri, LV2_URID_Map& map) {
    lv2_atom_forge_init(&forge_, &map);
    set_ = map.map(map.handle, LV2_PATCH__Set);
    property_ = map.map(map.handle, LV2_PATCH__property);
    value_ = map.map(map.handle, LV2_PATCH__value);
    stateChanged_ = map.map(map.handle, LV2_STATE__StateChanged);
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            entries_.push_back({ranged, map.map(map.handle, (juce::String(pluginUri) + ":" + ranged->paramID).toRawUTF8())});
    for (std::size_t i = 0; i < entries_.size(); ++i) byProperty_.emplace_back(entries_[i].property, i);
    std::sort(byProperty_.begin(), byProperty_.end());
    pending_.assign((entries_.size() + 63) / 64, 0);
    const auto bytes = sizeof(LV2_Atom_Sequence) + std::size_t(processor.getParameters().size()) * kEventBytes + kOtherBytes;
    wrapperBuffer_.assign((bytes + 7) / 8, 0);
}

void Lv2HostOutput::reportAll() noexcept {
    for (std::size_t i = 0; i < entries_.size(); ++i) markPending(i);
}

void Lv2HostOutput::prepareWrapperBuffer() noexcept {
    // The wrapper takes the size it finds as its whole buffer's.
    auto* buffer = wrapperBuffer();
    buffer->atom.type = 0;
    buffer->atom.size = std::uint32_t(wrapperBuffer_.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
}

std::size_t Lv2HostOutput::entryOf(const LV2_Atom_Event& event) const noexcept {
    if (event.body.type != forge_.Object) return kOther;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event.body);
    if (object->body.otype == stateChanged_) return kNotice;
    if (object->body.otype != set_) return kOther;
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(object, property_, &property, 0);
    if (property == nullptr || property->type != forge_.URID) return kOther;
    const LV2_URID urid = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    const auto it = std::lower_bound(byProperty_.begin(), byProperty_.end(), std::pair<LV2_URID, std::size_t>(urid, 0));
    return it != byProperty_.end() && it->first == urid ? it->second : kOther;
}

template <typename Visit>
void Lv2HostOutput::forEachWrapperEvent(Visit&& visit) const noexcept {
    // Read within what the wrapper wrote: an event it could not finish is left out.
    const auto* written = reinterpret_cast<const LV2_Atom_Sequence*>(wrapperBuffer_.data());
    if (written->atom.type != forge_.Sequence) return;
    const auto* p = reinterpret_cast<const std::uint8_t*>(&written->body + 1);
    const auto* end = reinterpret_cast<const std::uint8_t*>(&written->body) + written->atom.size;
    while (p + sizeof(LV2_Atom_Event) <= end) {
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*>(p);
        if (std::size_t(end - p) < sizeof(LV2_Atom_Event) + event.body.size) return;
        visit(event);
        p += eventBytes(event);
    }
}

void Lv2HostOutput::write(LV2_Atom_Sequence* out, std::uint32_t capacity) noexcept {
    bool others = false;  // the wrapper wrote events that go on as they are
    forEachWrapperEvent([&](const LV2_Atom_Event& event) {
        const auto entry = entryOf(event);
        if (entry == kNotice) noticePending_ = true;
        else if (entry == kOther) others = true;
        else markPending(entry);
    });
    if (out == nullptr || capacity < sizeof(LV2_Atom_Sequence_Body)) return;

    auto forge = forge_;
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(out), sizeof(LV2_Atom) + capacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    const auto fits = [&](std::uint32_t bytes) { return forge.offset + bytes <= forge.size; };

    // Before anything else: the host must hear that the session changed.
    if (noticePending_ && fits(kNoticeBytes)) {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, stateChanged_);
        lv2_atom_forge_pop(&forge, &object);
        noticePending_ = false;
    }

    // Events stay in time order: the reports go at the time of the last one passed on.
    std::int64_t time = 0;
    if (others)
        forEachWrapperEvent([&](const LV2_Atom_Event& event) {
            if (entryOf(event) != kOther || !fits(eventBytes(event))) return;
            lv2_atom_forge_frame_time(&forge, event.time.frames);
            lv2_atom_forge_write(&forge, &event.body, std::uint32_t(sizeof(LV2_Atom)) + event.body.size);
            time = event.time.frames;
        });

    // The values, from where the last run stopped, while they fit.
    const std::size_t n = entries_.size(), start = cursor_;
    for (std::size_t k = 0; k < n && fits(kEventBytes); ++k) {
        const std::size_t i = (start + k) % n;
        auto& word = pending_[i / 64];
        if (word == 0) {
            // Nothing pending in this word: on to its end, or to the wrap, whichever comes first.
            k += std::min<std::size_t>(63 - i % 64, n - 1 - i);
            continue;
        }
        const auto bit = std::uint64_t(1) << (i % 64);
        if ((word & bit) == 0) continue;
        word &= ~bit;
        const auto& e = entries_[i];
        lv2_atom_forge_frame_time(&forge, time);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, set_);
        lv2_atom_forge_key(&forge, property_);
        lv2_atom_forge_urid(&forge, e.property);
        lv2_atom_forge_key(&forge, value_);
        lv2_atom_forge_float(&forge, e.parameter->convertFrom0to1(e.parameter->getValue()));
        lv2_atom_forge_pop(&forge, &object);
        cursor_ = (i + 1) % n;
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

}  // namespace velorin
