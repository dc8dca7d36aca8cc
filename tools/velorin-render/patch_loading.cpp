/*
 * Reads factory patches and patch files through the page's script and writes the outcome into the
 * processor. Each public function starts a PatchScript of its own with the shared registry, calls
 * an entry point and parses the JSON answer. Both loading functions end in applyLoaded, the one
 * place here that writes to the processor, and reach it only after their checks have passed, so a
 * refused patch changes nothing.
 */
#include "patch_loading.h"

#include <array>
#include <optional>

#include "PatchFiles.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SharedRegistry.h"
#include "closest_names.h"
#include "input_file.h"
#include "parameter_list.h"
#include "patch_script.h"

namespace velorin_render {

namespace {

// A value that is missing or is no array gives an empty list, so applyLoaded can ask for optional
// lists without testing their type first.
juce::StringArray texts(const juce::var& list) {
    juce::StringArray out;
    if (const auto* items = list.getArray())
        for (const auto& item : *items) out.add(item.toString());
    return out;
}

// Has to succeed before any script.call, which refuses while no context is running; the callers
// chain the two with || for that reason.
bool startScript(PatchScript& script, std::string& error) {
    return script.start(juce::JSON::toString(velorin::sharedRegistry(), true).toStdString(), error);
}

// Writes what the script's `loaded` gave, as the page applies a patch: every route slot first
// (routing a slot resets its depth in the engine, so a depth written before would be lost), then
// every value through the editor's own snapping, then the patch's identity.
void applyLoaded(const juce::var& patch, VelorinAudioProcessor& processor, std::vector<std::string>& notes) {
    // Slots the patch does not name keep the default RouteSlot and are written as well, so they do
    // not keep what an earlier patch or state put there. A slot number out of range is passed
    // over, and if two routes name one slot the later wins.
    std::array<velorin::RouteSlot, velorin::RouteSlots::kCount> slots{};
    if (const auto* routes = patch["routes"].getArray())
        for (const auto& r : *routes)
            if (const int slot = r["slot"]; slot >= 0 && slot < velorin::RouteSlots::kCount)
                slots[std::size_t(slot)] = {true, int(r["source"]), int(r["destination"])};
    for (int slot = 0; slot < velorin::RouteSlots::kCount; ++slot) processor.setModRouteFromUi(slot, slots[std::size_t(slot)]);

    // An id without a parameter gives a null pointer and is passed over. The script's values are
    // in the parameter's own units, while setValueNotifyingHost takes 0..1, hence the conversion
    // on the way.
    if (auto* values = patch["values"].getDynamicObject())
        for (const auto& [id, value] : values->getProperties())
            if (auto* parameter = processor.parameterTree().getParameter(id.toString()))
                parameter->setValueNotifyingHost(VelorinAudioProcessorEditor::snappedNormalisedValue(*parameter, double(value)));
    processor.setPatchIdentityFromUi(patch["id"].toString(), patch["name"].toString(), false);

    // What the editor says on loading such a patch, and what --set says of a value it clamps.
    const std::string named = "Patch \"" + patch["name"].toString().toStdString() + "\": ";
    // Warnings are joined into one note and unknown names into another, while each clamped value
    // gets a note of its own, since it has its own range to show.
    if (const juce::StringArray warnings = texts(patch["warnings"]); !warnings.isEmpty())
        notes.push_back(("Some legacy settings could not be carried over: " + warnings.joinIntoString("; ")).toStdString());
    if (const juce::StringArray unknown = texts(patch["unknown"]); !unknown.isEmpty())
        notes.push_back(named + std::to_string(unknown.size()) +
                        (unknown.size() == 1 ? " unknown parameter or label: " : " unknown parameters or labels: ") +
                        unknown.joinIntoString(", ").toStdString());
    if (const auto* clamped = patch["clamped"].getArray())
        for (const auto& c : *clamped)
            notes.push_back(named + clampedNote(c["id"].toString().toStdString(), c["value"].toString().toStdString(), c["min"], c["max"]));
}

// The factory patches' rows, {name, category}, in the browser's order.
bool factoryRows(PatchScript& script, juce::var& rows, std::string& error) {
    std::string answer;
    if (!script.call("factoryList", "", answer, error)) return false;
    // Text that is not valid JSON parses to a void value rather than failing here, so both callers
    // test for an array before they go through the rows.
    rows = juce::JSON::parse(juce::String(answer));
    return true;
}

}  // namespace

bool listFactoryPatches(std::string& listing, std::string& error) {
    PatchScript script;
    juce::var rows;
    if (!startScript(script, error) || !factoryRows(script, rows, error)) return false;
    listing.clear();
    // The category fills 11 characters and a space follows, so names start in the 13th column. A
    // longer category is not cut; it pushes its name to the right.
    if (const auto* list = rows.getArray())
        for (const auto& row : *list)
            listing += juce::String(row["category"].toString()).paddedRight(' ', 11).toStdString() + " " +
                       row["name"].toString().toStdString() + "\n";
    return true;
}

bool loadFactoryPatch(const std::string& name, VelorinAudioProcessor& processor, std::string& error,
                      std::vector<std::string>& notes) {
    PatchScript script;
    std::string answer;
    if (!startScript(script, error) || !script.call("factoryPatch", name, answer, error)) return false;
    const juce::var patch = juce::JSON::parse(juce::String(answer));
    // The call itself succeeds for a name the script does not know; an answer that is no object is
    // what tells the two cases apart.
    if (!patch.isObject()) {
        std::vector<std::string> names;
        juce::var rows;
        // The names serve only the suggestion. If fetching them fails, the reason left in error is
        // overwritten below, so the user still reads that the patch name is unknown.
        if (factoryRows(script, rows, error) && rows.isArray())
            for (const auto& row : *rows.getArray()) names.push_back(row["name"].toString().toStdString());
        error = "no factory patch is named '" + name + "'" + didYouMean(closestNames(name, names)) +
                " (velorin-render --list-patches lists them)";
        return false;
    }
    applyLoaded(patch, processor, notes);
    return true;
}

bool loadPatchFile(const std::string& path, VelorinAudioProcessor& processor, std::string& error,
                   std::vector<std::string>& notes) {
    const std::optional<juce::File> found = existingInputFile(path, "patch", error);
    if (!found) return false;
    const juce::File& file = *found;
    const std::string cannot = "cannot read patch '" + path + "': ";
    // The library's own reader, with its limits and corrections; it touches nothing else.
    const PatchFiles library(file.getParentDirectory(), {});
    const PatchFiles::Entry entry = library.parseFile(file, file.getSize(), file.getLastModificationTime().toMilliseconds());
    // A file can be turned down at two stages: here by the library's reader, and further down by
    // the script, which sees only a body the reader accepted.
    if (!entry.ok) {
        error = cannot + entry.error.toStdString();
        return false;
    }
    PatchScript script;
    std::string answer;
    if (!startScript(script, error) ||
        !script.call("filePatch", juce::JSON::toString(entry.body, true).toStdString(), answer, error))
        return false;
    const juce::var read = juce::JSON::parse(juce::String(answer));
    // A refusal is an ordinary answer of filePatch, not an exception: it has no patch object and
    // gives its reason under "refused".
    if (!read["patch"].isObject()) {
        error = "patch '" + path + "' is refused: " + read["refused"].toString().toStdString();
        return false;
    }
    applyLoaded(read["patch"], processor, notes);
    return true;
}

}  // namespace velorin_render
