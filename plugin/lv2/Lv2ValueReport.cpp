// The SDK's iteration macros (its forge includes them) put their loop variable in parentheses,
// which -Wparentheses flags wherever they are expanded in this file.
#pragma GCC diagnostic ignored "-Wparentheses"
#include "Lv2ValueReport.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <algorithm>

namespace velorin {

namespace {

// One patch:Set as the forge writes it: the event's time, the object's header, and two properties
// (key and context, then a padded URID or float atom).
constexpr std::uint32_t kEventBytes =
    sizeof(std::int64_t) + sizeof(LV2_Atom_Object) + 2 * ((sizeof(LV2_Atom_Property_Body) + 4 + 7) / 8 * 8);
static_assert(kEventBytes == 72);

}  // namespace

Lv2ValueReport::Lv2ValueReport(juce::AudioProcessor& processor, const char* pluginUri, LV2_URID_Map& map) {
    lv2_atom_forge_init(&forge_, &map);
    set_ = map.map(map.handle, LV2_PATCH__Set);
    property_ = map.map(map.handle, LV2_PATCH__property);
    value_ = map.map(map.handle, LV2_PATCH__value);
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
            entries_.push_back({ranged, map.map(map.handle, (juce::String(pluginUri) + ":" + ranged->paramID).toRawUTF8())});
    for (std::size_t i = 0; i < entries_.size(); ++i) byProperty_.emplace_back(entries_[i].property, i);
    std::sort(byProperty_.begin(), byProperty_.end());
    reported_.assign(entries_.size(), 0);
}

void Lv2ValueReport::start() noexcept {
    next_ = 0;
    std::fill(reported_.begin(), reported_.end(), std::uint8_t(0));
}

void Lv2ValueReport::markReportedByWrapper(const LV2_Atom_Sequence& out) noexcept {
    LV2_ATOM_SEQUENCE_FOREACH (&out, event) {
        if (event->body.type != forge_.Object) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != set_) continue;
        const LV2_Atom* property = nullptr;
        lv2_atom_object_get(object, property_, &property, 0);
        if (property == nullptr || property->type != forge_.URID) continue;
        const LV2_URID urid = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
        const auto it = std::lower_bound(byProperty_.begin(), byProperty_.end(), std::pair<LV2_URID, std::size_t>(urid, 0));
        // One already reported in an earlier run of this report changed since: that is news.
        if (it != byProperty_.end() && it->first == urid && it->second >= next_) reported_[it->second] = 1;
    }
}

void Lv2ValueReport::append(LV2_Atom_Sequence& out, std::uint32_t capacity) noexcept {
    if (!pending() || out.atom.type != forge_.Sequence || out.atom.size > capacity) return;
    markReportedByWrapper(out);
    // Events stay in time order: the report goes at the time of the last one already there.
    std::int64_t time = 0;
    LV2_ATOM_SEQUENCE_FOREACH (&out, event) time = event->time.frames;
    out.atom.size = lv2_atom_pad_size(out.atom.size);

    auto forge = forge_;
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(&out), sizeof(LV2_Atom) + capacity);
    forge.offset = sizeof(LV2_Atom) + out.atom.size;
    // Each event the forge writes grows the sequence.
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_push(&forge, &sequence, reinterpret_cast<LV2_Atom_Forge_Ref>(&out));
    for (; next_ < entries_.size(); ++next_) {
        if (reported_[next_] != 0) continue;
        if (forge.offset + kEventBytes > forge.size) break;
        const auto& e = entries_[next_];
        lv2_atom_forge_frame_time(&forge, time);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, set_);
        lv2_atom_forge_key(&forge, property_);
        lv2_atom_forge_urid(&forge, e.property);
        lv2_atom_forge_key(&forge, value_);
        lv2_atom_forge_float(&forge, e.parameter->convertFrom0to1(e.parameter->getValue()));
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

}  // namespace velorin
