/*
 * Connects the page's requests to the worker and the worker's replies to the editor. A request
 * type is looked up in a table, queued with its message and dispatched by kind in runJob(); emit()
 * carries the reply back to the message thread. Revealing a folder bypasses the queue and is
 * answered at once. While an editor is listening, idle checks also send a new list when the files
 * on disk change.
 */
#include "PatchFiles.h"

#include "BinaryData.h"
#include "DesktopOpener.h"
#include "PatchFilesDisk.h"
#include "PatchFilesFormat.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

namespace {

struct RequestKind {
    const char* type;
    PatchFiles::JobKind kind;
};
// A kind added here also needs a case in runJob(), whose switch has no default and would pass over
// it silently.
constexpr RequestKind kQueuedRequests[] = {
    {"listPatches", PatchFiles::JobKind::listPatches},
    {"readPatch", PatchFiles::JobKind::readPatch},
    {"writePatch", PatchFiles::JobKind::writePatch},
    {"deletePatch", PatchFiles::JobKind::deletePatch},
    {"writeFavorites", PatchFiles::JobKind::writeFavorites},
    {"exportFactory", PatchFiles::JobKind::exportFactory},
    {"migrateFromBrowserStore", PatchFiles::JobKind::migrateFromBrowserStore},
};

}  // namespace

PatchFiles::PatchFiles()
    : PatchFiles(folderFromEnvironment(),
                 juce::String::fromUTF8(BinaryData::factorybank_mjs, BinaryData::factorybank_mjsSize)) {}

PatchFiles::PatchFiles(const juce::File& libraryFolder, const juce::String& factoryModuleText)
    : folder(libraryFolder),
      factoryFolder(libraryFolder.getChildFile("Factory")),
      sidecarFile(libraryFolder.getChildFile("library.json")),
      folder_(libraryFolder),
      factory(folder_, worker, factoryModuleText) {}

// The catalogue and the factory export are declared after the worker and so destroyed before it; a
// job still running would be using them.
PatchFiles::~PatchFiles() { stopWorker(); }

void PatchFiles::handleMessage(const juce::String& type, const juce::var& message) {
    if (type == "revealFolder") {
        // A file is shown in its folder; one opener at a time, however often the page asks.
        const auto target = revealTarget(message[key::id]);
        if (target.getFullPathName().isNotEmpty()) velorin::showFolder(target.isDirectory() ? target : target.getParentDirectory());
        return;
    }
    const auto kind = jobKindOf(type);
    if (!kind) return;
    if (*kind == JobKind::listPatches) {
        // Set before the job is queued, so that the worker finds idle checks wanted once it has
        // served the list.
        listening.store(true);
        worker.enqueue(*kind, {});
    } else {
        worker.enqueue(*kind, message);
    }
}

std::optional<PatchFiles::JobKind> PatchFiles::jobKindOf(const juce::String& type) {
    for (const auto& request : kQueuedRequests)
        if (type == request.type) return request.kind;
    return std::nullopt;
}

void PatchFiles::idleCheck() {
    // While the folder is missing, nothing is rescanned, so the page keeps its last list instead
    // of getting an empty one.
    if (!folder_.probed() || !folder.isDirectory()) return;
    // The listing, not the folder's own time: that does not move when a file listed while it was
    // still empty is filled, and two files added within one tick of it give one time.
    if (folderChanged() && rescan()) pushList();
}

void PatchFiles::runJob(const Job& job) {
    switch (job.kind) {
        case JobKind::listPatches: listJob(); break;
        case JobKind::readPatch: readJob(job.payload); break;
        case JobKind::writePatch: writeJob(job.payload); break;
        case JobKind::deletePatch: deleteJob(job.payload); break;
        case JobKind::writeFavorites: favoritesJob(job.payload); break;
        case JobKind::exportFactory: exportJob(job.payload); break;
        case JobKind::migrateFromBrowserStore: migrateJob(job.payload); break;
    }
}

void PatchFiles::emit(const juce::String& name, const juce::var& payload) {
    // Serialised on the calling thread, so the message thread receives finished text and never
    // touches the payload's objects.
    auto json = oneLineJson(payload);
    Sink target;
    {
        // Held only for the copy. A reply already posted keeps its own sink, even if the editor
        // empties the member meanwhile.
        const juce::ScopedLock sl(sinkLock);
        target = sink;
    }
    if (!target) return;
    // The posted call owns its copy of the sink; the editor's sink checks that its editor still exists.
    juce::MessageManager::callAsync([target = std::move(target), name, json = std::move(json)] { target(name, json); });
}

// The id comes from the page, so it is checked before the lookup. The lookup takes the catalogue's
// lock, which lets this run while the worker rescans. A file that was listed but has since been
// deleted is no longer regular, and the folder is shown instead.
juce::File PatchFiles::revealTarget(const juce::var& id) const {
    auto target = folder;
    if (id.isString() && isValidId(id.toString())) {
        const auto file = fileForId(id.toString());
        if (file.getFullPathName().isNotEmpty() && statusOf(file).regular) target = file;
    }
    if (target.getFullPathName().isEmpty() || !target.exists()) return {};
    return target;
}

// The qualification is needed here and in the two functions below: the bare name would find the
// member itself and recurse without end.
juce::String PatchFiles::slugFor(const juce::String& name) { return patch_files_detail::slugFor(name); }

int PatchFiles::bankVersionOf(const juce::var& bank) { return patch_files_detail::bankVersionOf(bank); }

bool PatchFiles::validatePatch(const juce::var& patch, juce::var& body, juce::String& id, juce::String& name,
                               juce::String& error) {
    return patch_files_detail::validatePatch(patch, body, id, name, error);
}
