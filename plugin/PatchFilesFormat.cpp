// Patch bodies the page sends: the ordered checks before anything is written, and the write itself
// (the file named by slug and id, replaced through a temporary file, the id's earlier file removed).

#include "JsonLimits.h"
#include "PatchFiles.h"
#include "PatchFilesDisk.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

bool PatchFiles::validatePatch(const juce::var& patch, juce::var& body, juce::String& id, juce::String& name,
                               juce::String& error) const {
    id = {};
    name = {};
    const auto fail = [&error](const juce::String& message) {
        error = message;
        return false;
    };
    // juce::var::isObject is also true for an array, which then fails on its missing id.
    if (!patch.isObject()) return fail("patch is not an object");
    if (!patch[key::id].isString()) return fail("id must be a string");
    id = patch[key::id].toString();
    if (id.startsWith(kFactoryPrefix)) return fail("factory patches are read-only");
    if (!isValidId(id)) return fail("id must match [A-Za-z0-9_.-]{1,64}");
    if (!patch[key::name].isString()) return fail("name must be a string");
    name = patch[key::name].toString();
    if (const auto message = nameError(name); message.isNotEmpty()) return fail(message);
    // The page checks what values and routes hold when it reads them back.
    if (patch.hasProperty(key::values) && !patch[key::values].isObject()) return fail("values must be an object");
    if (patch.hasProperty(key::routes) && !patch[key::routes].isArray()) return fail("routes must be an array");
    for (const auto& rule : kPatchLabels) {
        const juce::Identifier k(rule.key);
        if (!patch.hasProperty(k)) continue;
        if (const auto message = labelError(rule, patch[k]); message.isNotEmpty()) return fail(message);
    }
    if (patch.hasProperty(key::factoryId))
        if (const auto message = factoryIdError(patch[key::factoryId]); message.isNotEmpty()) return fail(message);
    // The reader's limits, before the body is copied or formatted: what is written can be read back.
    if (const auto message = velorin::json_limits::valueError(patch); message.isNotEmpty()) return fail(message);

    body = patch.clone();
    setKey(body, key::schema, kPatchSchema);
    setKey(body, key::id, id);
    // Marks of the browser store; a star lives in the sidecar.
    for (const auto& k : {key::favorite, key::favoriteColor, key::factory}) body.getDynamicObject()->removeProperty(k);
    return true;
}

bool PatchFiles::writeBody(const juce::var& body, const juce::String& id, const juce::String& name, juce::File& written,
                           juce::String& error) {
    // Measured as the formatter writes it ("\r\n" line ends); the file with "\n" ends is smaller.
    const auto bytes = fileBytesWithin(body, kMaxPatchBytes);
    if (!bytes) {
        error = "patch exceeds 4 MB";
        return false;
    }
    if (!writable) probe();
    if (!writable) {
        error = "folder not writable: " + folder.getFullPathName();
        return false;
    }
    // The slug keeps two patches of one name apart; neither part can hold a separator.
    const auto target = folder.getChildFile(slugFor(name) + "." + id + ".json");
    const auto earlier = fileForId(id);
    juce::String reason;
    if (!writeFileAtomically(target, *bytes, kOrdinaryPermissions, reason)) {
        error = "could not write " + target.getFullPathName();
        return false;
    }
    // Saved under a new name: the id's old file goes. Should that fail, the scan lets the newer win.
    if (earlier.getFullPathName().isNotEmpty() && !earlier.getFullPathName().equalsIgnoreCase(target.getFullPathName()) &&
        statusOf(earlier).regular)
        removeFile(earlier);
    written = target;
    return true;
}
