// The state the host stores: the host parameters, the route table and the loaded patch's identity,
// as binary XML with a format version; older versions are migrated forward on restore.

#include "PluginProcessor.h"

#include <cmath>
#include <cstdlib>

#include "PatchFilesRules.h"
#include "StateMigrations.h"
#include "StateXml.h"

namespace {

juce::XmlElement* childIgnoringCase(const juce::XmlElement& parent, const char* tag) {
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase(tag)) return child;
    return nullptr;
}

}  // namespace

void VelorinAudioProcessor::getStateInformation(juce::MemoryBlock& destData) {
    juce::XmlElement root("VelorinState");
    root.setAttribute("formatVersion", kStateFormatVersion);
    if (auto parameters = parameters_.copyState().createXml()) root.addChildElement(parameters.release());

    auto* routes = root.createNewChildElement("ModRoutes");
    for (int slot = 0; slot < velorin::RouteSlots::kCount; ++slot) {
        const velorin::RouteSlot r = routes_.get(slot);
        if (!r.enabled) continue;
        auto* route = routes->createNewChildElement("Route");
        route->setAttribute("slot", slot);
        route->setAttribute("source", r.source);
        route->setAttribute("destination", r.destination);
    }

    const PatchIdentity identity = patchIdentity();
    if (identity.name.isNotEmpty()) {
        auto* patch = root.createNewChildElement("Patch");
        patch->setAttribute("id", identity.id);
        patch->setAttribute("name", identity.name);
        patch->setAttribute("edited", identity.edited ? 1 : 0);
    }
    copyXmlToBinary(root, destData);
    // Whatever the host marked as changed is saved now: the next change is news to it.
    sessionChanges_.hostSynced();
}

void VelorinAudioProcessor::setStateInformation(const void* data, int sizeInBytes) { restoreState(data, sizeInBytes); }

bool VelorinAudioProcessor::restoreState(const void* data, int sizeInBytes) {
    const auto xml = velorin::readStateXml(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("VelorinState")) return false;
    const int version = xml->hasAttribute("formatVersion") ? std::atoi(xml->getStringAttribute("formatVersion").toRawUTF8()) : 1;

    velorin::RouteSlots::Table routes{};
    if (const auto* saved = childIgnoringCase(*xml, "ModRoutes")) {
        for (const auto* route : saved->getChildIterator()) {
            if (!route->getTagName().equalsIgnoreCase("Route") || !route->hasAttribute("slot")) continue;
            const int slot = route->getIntAttribute("slot");
            if (slot < 0 || slot >= velorin::RouteSlots::kCount) continue;
            routes[std::size_t(slot)] = {true, route->getIntAttribute("source"), route->getIntAttribute("destination")};
        }
    }
    juce::XmlElement* parameters = childIgnoringCase(*xml, "PARAMETERS");
    velorin::migrateRoutes(version, routes, parameters);

    routes_.assign(routes);
    routesDirty_.store(true, std::memory_order_release);
    routingGeneration_.fetch_add(1, std::memory_order_acq_rel);

    PatchIdentity identity;
    if (const auto* patch = childIgnoringCase(*xml, "Patch"))
        identity = {patch->getStringAttribute("id"), patch->getStringAttribute("name"), patch->getIntAttribute("edited") != 0};
    // The same rule as the page's reports: a state from elsewhere names no patch the writer would refuse.
    if (!patch_files_detail::isKeepableIdentity(identity.id, identity.name)) identity = {};
    {
        const juce::SpinLock::ScopedLockType lock(patchIdentityLock_);
        patchIdentity_ = identity;
    }
    patchIdentityGeneration_.fetch_add(1, std::memory_order_acq_rel);
    sessionChanges_.hostSynced();

    if (parameters == nullptr) return true;
    velorin::migrateParameters(version, *parameters);
    // The tree is matched by exact tag; the state's elements are found without regard to case.
    parameters->setTagName(parameters_.state.getType().toString());
    for (auto* param : parameters->getChildIterator()) {
        if (!param->getTagName().equalsIgnoreCase("PARAM")) continue;
        param->setTagName("PARAM");
        // A value that is not finite is skipped: the parameter keeps the value it has.
        if (!param->hasAttribute("value")) continue;
        if (std::isfinite(static_cast<float>(param->getDoubleAttribute("value")))) continue;
        if (auto* raw = parameters_.getRawParameterValue(param->getStringAttribute("id"))) param->setAttribute("value", raw->load());
    }
    parameters_.replaceState(juce::ValueTree::fromXml(*parameters));
    return true;
}
