#include "PatchFilesFormat.h"

#include "JsonLimits.h"
#include "PatchFilesRules.h"

namespace patch_files_detail {

bool validatePatch(const juce::var& patch, juce::var& body, juce::String& id, juce::String& name, juce::String& error) {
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

}  // namespace patch_files_detail
