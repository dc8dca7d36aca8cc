/*
 * Settles where the patch library lives and tests with a real write whether it can be used.
 * fromEnvironment() picks the path; probe() creates the folder if needed and tries a small file in
 * it. The findings stay in exists_, writable_ and error_, which status() reports and
 * ensureWritable() refreshes only while the folder is not writable.
 */
#include "PatchFilesFolder.h"

#include <pwd.h>
#include <unistd.h>

#include "PatchFilesDisk.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

namespace {

juce::File homeFolder() {
    // The user database comes before HOME, so a HOME changed for the host process does not move
    // the library. A relative HOME is passed over.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != 0)
        return juce::File(juce::String::fromUTF8(pw->pw_dir));
    const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
    if (home.isNotEmpty() && juce::File::isAbsolutePath(home)) return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

}  // namespace

PatchFolder::PatchFolder(const juce::File& folder)
    : root(folder), factory(folder.getChildFile("Factory")), sidecar(folder.getChildFile("library.json")) {}

juce::File PatchFolder::fromEnvironment() {
    const auto configured = juce::SystemStats::getEnvironmentVariable("VELORIN_PATCH_DIR", {}).trim();
    if (configured.isNotEmpty()) {
        // juce::File expands a leading "~" itself. With /tmp as the working folder, "sounds"
        // becomes /tmp/sounds.
        if (configured.startsWithChar('~') || configured.startsWithChar('/')) return juce::File(configured);
        return juce::File::getCurrentWorkingDirectory().getChildFile(configured);
    }
    return homeFolder().getChildFile("Library/Audio/Presets/Tessaline/Velorin");
}

void PatchFolder::probe() {
    error_ = {};
    exists_ = root.getFullPathName().isNotEmpty() && root.isDirectory();
    if (!exists_) {
        const auto created = root.createDirectory();
        if (created.wasOk() && root.isDirectory())
            exists_ = true;
        else
            error_ = created.getErrorMessage().isNotEmpty() ? created.getErrorMessage() : "could not create the folder";
    }
    // Cleared before the early returns below, so a folder that has vanished since a good probe no
    // longer counts as writable.
    writable_ = false;
    probed_ = true;
    if (!exists_) return;

    const auto probeFile = root.getChildFile(".velorin-write-probe");
    const auto cannotWrite = "could not write inside " + root.getFullPathName();
    // A stale probe (or a link of that name) goes first; a directory of that name is never removed.
    if (kindOf(probeFile) == NameKind::other && !removeFile(probeFile)) {
        error_ = cannotWrite;
        return;
    }
    juce::String reason;
    if (kindOf(probeFile) == NameKind::none) createNewFile(probeFile, reason);
    // What stands under the name now decides, not what createNewFile returned.
    if (kindOf(probeFile) == NameKind::other) {
        writable_ = true;
        removeFile(probeFile);
    } else {
        error_ = cannotWrite + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
    }
}

bool PatchFolder::ensureWritable() {
    if (!writable_) probe();
    return writable_;
}

// Before the first probe this tells of a missing folder with a void error.
juce::var PatchFolder::status() const {
    auto status = newObject();
    setKey(status, key::path, root.getFullPathName());
    setKey(status, key::exists, exists_);
    setKey(status, key::writable, writable_);
    setKey(status, key::source, writable_ ? "files" : "browser");
    setKey(status, key::error, error_.isNotEmpty() ? juce::var(error_) : juce::var());
    return status;
}
