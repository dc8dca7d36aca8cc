#pragma once
// Bringing a saved state of an older format version forward, on its XML before anything is
// published: legacy parameters move into their replacements, legacy selector-and-depth pairs and
// the LFO-to-cutoff amount become modulation routes, retired routes are dropped and the effect-bus
// parameters older states lack are added. Each step applies when the state's version is below its
// gate.

#include <juce_core/juce_core.h>

#include <optional>

#include "RouteSlots.h"

namespace velorin {

// The "PARAM" children of a state's "PARAMETERS" element, found by tag without regard to case
// and by "id" exactly. Where an id appears more than once the last element decides, as it does
// when the parameters are restored.
class ParamElements {
public:
    explicit ParamElements(juce::XmlElement& parameters) : parameters_(parameters) {}

    juce::XmlElement* last(const juce::String& id) const;
    bool exists(const juce::String& id) const { return last(id) != nullptr; }
    // The last element's value; empty when there is no element or it has no value.
    std::optional<double> value(const juce::String& id) const;
    double valueOr(const juce::String& id, double fallback) const { return value(id).value_or(fallback); }
    // Sets an existing element; a missing one is not created.
    void set(const juce::String& id, double v);
    void setOrAdd(const juce::String& id, double v);
    template <typename Visit>
    void forEach(const juce::String& id, Visit&& visit) {
        for (auto* e : parameters_.getChildIterator())
            if (isParam(*e, id)) visit(*e);
    }

private:
    static bool isParam(const juce::XmlElement& e, const juce::String& id) {
        return e.getTagName().equalsIgnoreCase("PARAM") && e.getStringAttribute("id") == id;
    }

    juce::XmlElement& parameters_;
};

// The route table's part: retired routes dropped (below 7), legacy pairs made routes (below 6), the
// LFO-to-cutoff amount made a route (below 9). `parameters` is null when the state has none.
void migrateRoutes(int version, RouteSlots::Table& routes, juce::XmlElement* parameters);

// The parameters' part: volume scale (below 2), reverb model (below 3), ensemble (below 4), wah
// voice (below 5), tuning modes (below 7), and in every version the effect-bus parameters.
void migrateParameters(int version, juce::XmlElement& parameters);

}  // namespace velorin
