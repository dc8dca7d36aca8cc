// The library folder: where it is, the probe that finds out whether it exists and can be written,
// the status the page is told, and what "revealFolder" shows.

#include <pwd.h>
#include <unistd.h>

#include "PatchFiles.h"
#include "PatchFilesDisk.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

namespace {

juce::File homeFolder() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] != 0)
        return juce::File(juce::String::fromUTF8(pw->pw_dir));
    const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
    if (home.isNotEmpty() && juce::File::isAbsolutePath(home)) return juce::File(home);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

}  // namespace

juce::File PatchFiles::folderFromEnvironment() {
    const auto configured = juce::SystemStats::getEnvironmentVariable("VELORIN_PATCH_DIR", {}).trim();
    if (configured.isNotEmpty()) {
        if (configured.startsWithChar('~') || configured.startsWithChar('/')) return juce::File(configured);
        return juce::File::getCurrentWorkingDirectory().getChildFile(configured);
    }
    return homeFolder().getChildFile("Library/Audio/Presets/Tessaline/Velorin");
}

void PatchFiles::probe() {
    folderError = {};
    folderExists = folder.getFullPathName().isNotEmpty() && folder.isDirectory();
    if (!folderExists) {
        const auto created = folder.createDirectory();
        if (created.wasOk() && folder.isDirectory())
            folderExists = true;
        else
            folderError = created.getErrorMessage().isNotEmpty() ? created.getErrorMessage() : "could not create the folder";
    }
    writable = false;
    probed = true;
    if (!folderExists) return;

    const auto probeFile = folder.getChildFile(".velorin-write-probe");
    const auto cannotWrite = "could not write inside " + folder.getFullPathName();
    // A stale probe (or a link of that name) goes first; a directory of that name is never removed.
    if (kindOf(probeFile) == NameKind::other && !removeFile(probeFile)) {
        folderError = cannotWrite;
        return;
    }
    juce::String reason;
    if (kindOf(probeFile) == NameKind::none) createNewFile(probeFile, reason);
    if (kindOf(probeFile) == NameKind::other) {
        writable = true;
        removeFile(probeFile);
    } else {
        folderError = cannotWrite + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
    }
}

void PatchFiles::pushFolderStatus() {
    auto status = newObject();
    setKey(status, key::path, folder.getFullPathName());
    setKey(status, key::exists, folderExists);
    setKey(status, key::writable, writable);
    setKey(status, key::source, writable ? "files" : "browser");
    setKey(status, key::error, folderError.isNotEmpty() ? juce::var(folderError) : juce::var());
    emit("folderStatus", status);
}

juce::File PatchFiles::revealTarget(const juce::var& id) const {
    auto target = folder;
    if (id.isString() && isValidId(id.toString())) {
        const auto file = fileForId(id.toString());
        if (file.getFullPathName().isNotEmpty() && statusOf(file).regular) target = file;
    }
    if (target.getFullPathName().isEmpty() || !target.exists()) return {};
    return target;
}
