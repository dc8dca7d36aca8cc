/*
 * Builds what the editor tells the page about the plug-in's state, as JUCE vars for the payloads
 * and as plain text for the held notes. readyPayload joins the shared parameter registry with the
 * processor's current values and takes its routes and patch parts from routesPayload and
 * patchPayload, so those parts have the same shape in the ready message as on their own. Nothing
 * is kept here: the caller owns lastSent and sizes it before the call.
 */
#include "EditorHandshake.h"

#include "PageText.h"
#include "PatchFilesRules.h"
#include "SharedRegistry.h"

namespace velorin::handshake {

namespace {

// An absent key becomes an empty string instead of a void var, so the field keeps its type.
juce::var textOr(const juce::var& entry, const char* key) {
    return entry.hasProperty(key) ? entry[key] : juce::var(juce::String());
}

juce::var numberOr(const juce::var& entry, const char* key) {
    return entry.hasProperty(key) ? entry[key] : juce::var(0);
}

}  // namespace

juce::String wrapperTypeName(juce::AudioProcessor::WrapperType type) {
    static const char* const names[] = {"Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2"};
    const auto i = static_cast<int>(type);
    // The index is checked first, since a wrapper type numbered past the end of the table would
    // otherwise read beyond it.
    return i >= 0 && i < static_cast<int>(std::size(names)) ? juce::String(names[i]) : juce::String();
}

juce::var routesPayload(const VelorinAudioProcessor& processor) {
    juce::Array<juce::var> routes;
    for (int slot = 0; slot < RouteSlots::kCount; ++slot) {
        const auto r = processor.route(slot);
        if (!r.enabled) continue;
        auto* o = new juce::DynamicObject();
        o->setProperty("slot", slot);
        o->setProperty("source", r.source);
        o->setProperty("destination", r.destination);
        routes.add(juce::var(o));
    }
    return routes;
}

juce::var patchPayload(const VelorinAudioProcessor::PatchIdentity& identity) {
    auto* o = new juce::DynamicObject();
    o->setProperty("id", identity.id);
    o->setProperty("name", identity.name);
    o->setProperty("edited", identity.edited);
    return juce::var(o);
}

juce::var readyPayload(VelorinAudioProcessor& processor, const VelorinAudioProcessor::PatchIdentity& identity,
                       std::vector<float>& lastSent) {
    juce::Array<juce::var> params;
    if (const auto* entries = sharedRegistry().getArray()) {
        params.ensureStorageAllocated(entries->size());
        for (const auto& entry : *entries) {
            const auto id = entry["id"].toString();
            double value = static_cast<double>(numberOr(entry, "def"));
            // The registry default stands when the parameter tree knows no such id; otherwise the
            // live value, in the parameter's own range, replaces it.
            if (const auto* raw = processor.parameterTree().getRawParameterValue(id)) value = static_cast<double>(raw->load());
            // Until the add below, params.size() is this entry's index in the registry, so it also
            // indexes lastSent; entries past its end are sent without being recorded.
            if (static_cast<std::size_t>(params.size()) < lastSent.size())
                lastSent[static_cast<std::size_t>(params.size())] = static_cast<float>(value);

            auto* p = new juce::DynamicObject();
            p->setProperty("id", id);
            p->setProperty("name", textOr(entry, "name"));
            p->setProperty("min", numberOr(entry, "min"));
            p->setProperty("max", numberOr(entry, "max"));
            p->setProperty("def", numberOr(entry, "def"));
            p->setProperty("unit", textOr(entry, "unit"));
            for (const char* list : {"choices", "marks"})
                if (entry.hasProperty(list)) p->setProperty(list, entry[list]);
            p->setProperty("value", value);
            params.add(juce::var(p));
        }
    }
    auto* host = new juce::DynamicObject();
    host->setProperty("version", patch_files_detail::kPluginVersion);
    host->setProperty("format", wrapperTypeName(processor.wrapperType) + " plug-in");
    host->setProperty("outputClip", processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);

    auto* ready = new juce::DynamicObject();
    ready->setProperty("params", params);
    ready->setProperty("routes", routesPayload(processor));
    ready->setProperty("host", juce::var(host));
    ready->setProperty("patch", patchPayload(identity));
    return juce::var(ready);
}

std::string heldNotesArgument(const HeldNoteMasks::Bits& held) {
    std::string out = "[";
    for (int note = 0; note < 128; ++note) {
        // Note 60 is in word 1 (60 >> 5) at bit 28 (60 & 31).
        if ((held[static_cast<std::size_t>(note >> 5)] >> (note & 31) & 1u) == 0) continue;
        // A length above 1 means a note already follows the bracket, so a comma is due; no held
        // notes give "[]".
        if (out.size() > 1) out += ',';
        page_text::appendUnsigned(out, static_cast<unsigned>(note));
    }
    out += ']';
    return out;
}

}  // namespace velorin::handshake
