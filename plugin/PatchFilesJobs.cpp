// The seven jobs the worker serves, one per queued request, each answered with its reply. A request
// of the wrong shape is answered with an error, never refused: a missing or mistyped field reads as
// an empty text, a void value or an empty list.

#include "PatchFiles.h"
#include "PatchFilesDisk.h"
#include "PatchFilesFormat.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

namespace {

juce::String stringField(const juce::var& message, const juce::Identifier& k) {
    const auto& v = message[k];
    return v.isString() ? v.toString() : juce::String();
}

void finish(juce::var& reply, const juce::String& error) {
    setKey(reply, key::ok, error.isEmpty());
    setKey(reply, key::error, error.isEmpty() ? juce::var() : juce::var(error));
}

bool isNumber(const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

}  // namespace

void PatchFiles::probeOnce() {
    if (folder_.probed()) return;
    folder_.probe();
    sidecar.read();
}

void PatchFiles::listJob() {
    folder_.probe();
    sidecar.read();
    if (folder_.writable()) {
        int written = 0;
        juce::String error;  // a failed automatic export is not reported; the next list retries it
        if (factory.exportIfStale(false, {}, written, error) && written > 0) {
            sidecar.setFactoryExported(factory.compiledBankVersion());
            sidecar.write();
        }
    }
    catalogue.rescan();
    if (worker.stopRequested()) return;
    pushFolderStatus();
    pushList();
}

void PatchFiles::readJob(const juce::var& message) {
    const auto id = stringField(message, key::id);
    auto reply = newObject();
    setKey(reply, key::id, id);
    setKey(reply, key::patch, {});
    const auto answer = [&](const juce::String& error) {
        finish(reply, error);
        emit("patchRead", reply);
    };
    if (!isValidId(id)) return answer("invalid id");
    probeOnce();
    auto file = catalogue.fileForId(id);
    if (file.getFullPathName().isEmpty()) {  // a patch added since the last scan
        catalogue.rescan();
        file = catalogue.fileForId(id);
    }
    const auto status = statusOf(file);
    if (file.getFullPathName().isEmpty() || !status.regular) return answer("no patch with that id");
    // Read afresh: the file may have changed since it was scanned.
    const auto reading = parseFile(file, status.size, status.mtimeMs);
    if (!reading.ok) return answer(reading.error);
    catalogue.remember(reading);
    setKey(reply, key::patch, reading.body);
    answer({});
}

void PatchFiles::writeJob(const juce::var& message) {
    juce::var body;
    juce::String id, name, error;
    const bool valid = patch_files_detail::validatePatch(message[key::patch], body, id, name, error);
    auto reply = newObject();
    setKey(reply, key::id, id);
    setKey(reply, key::path, {});
    if (valid) {
        probeOnce();
        juce::File written;
        if (catalogue.writeBody(body, id, name, written, error)) {
            catalogue.rescan();
            setKey(reply, key::path, written.getFullPathName());
            error = {};
        }
    }
    finish(reply, error);
    emit("patchWritten", reply);
}

void PatchFiles::deleteJob(const juce::var& message) {
    const auto id = stringField(message, key::id);
    auto reply = newObject();
    setKey(reply, key::id, id);
    const auto answer = [&](const juce::String& error) {
        finish(reply, error);
        emit("patchDeleted", reply);
    };
    if (id.startsWith(kFactoryPrefix)) return answer("factory patches are read-only");
    if (!isValidId(id)) return answer("invalid id");
    probeOnce();
    auto file = catalogue.fileForId(id);
    if (file.getFullPathName().isEmpty()) {
        catalogue.rescan();
        file = catalogue.fileForId(id);
    }
    if (file.getFullPathName().isEmpty() || !statusOf(file).regular) return answer("no patch with that id");
    // A link in the folder is removed itself; what it points to is left alone.
    if (!removeFile(file)) return answer("could not delete " + file.getFullPathName());
    catalogue.rescan();  // the sidecar keeps the patch's star and acknowledgement
    answer({});
}

void PatchFiles::favoritesJob(const juce::var& message) {
    auto reply = newObject();
    juce::var newFavorites, newAcknowledged, newBanks;
    juce::String error;
    if (PatchSidecar::validateFavorites(message, newFavorites, newAcknowledged, newBanks, error)) {
        probeOnce();
        sidecar.replaceStars(newFavorites, newAcknowledged);
        if (message.hasProperty(key::banks)) sidecar.replaceBanks(newBanks);
        // On a failed write the new maps stay in memory and go out with the next list.
        if (!sidecar.write()) error = "could not write " + folder_.sidecar.getFullPathName();
    }
    finish(reply, error);
    emit("favoritesWritten", reply);
}

void PatchFiles::exportJob(const juce::var& message) {
    probeOnce();
    int written = 0;
    juce::String error;
    const bool ok = factory.exportIfStale(true, message[key::patches], written, error);
    if (ok) {
        const auto& version = message[key::bankVersion];
        sidecar.setFactoryExported(isNumber(version) ? toInt32(version) : factory.compiledBankVersion());
        sidecar.write();
    }
    auto reply = newObject();
    setKey(reply, key::ok, ok);
    setKey(reply, key::written, written);
    setKey(reply, key::error, ok ? juce::var() : juce::var(error));
    emit("factoryExported", reply);
}

void PatchFiles::migrateJob(const juce::var& message) {
    probeOnce();
    catalogue.rescan();
    int written = 0, skipped = 0;
    juce::Array<juce::var> failed;
    const auto addFailed = [&failed](const juce::var& element, const juce::String& id, const juce::String& name,
                                     const juce::String& error) {
        auto entry = newObject();
        setKey(entry, key::id, id.isNotEmpty() ? juce::var(id) : element[key::id]);
        setKey(entry, key::name, name.isNotEmpty() ? juce::var(name) : element[key::name]);
        setKey(entry, key::error, error);
        failed.add(entry);
    };
    if (const auto* patches = message[key::patches].getArray()) {
        for (const auto& element : *patches) {
            if (worker.stopRequested()) break;  // what was written stays; the page moves the rest next time
            juce::var body;
            juce::String id, name, error;
            if (!patch_files_detail::validatePatch(element, body, id, name, error)) {
                addFailed(element, id, name, error);
                continue;
            }
            if (catalogue.fileForId(id).getFullPathName().isNotEmpty()) {
                ++skipped;
                continue;
            }
            juce::File file;
            if (!catalogue.writeBody(body, id, name, file, error)) {
                addFailed(element, id, name, error);
                continue;
            }
            const auto& star = element[key::favorite];
            if (star.isBool() && static_cast<bool>(star)) sidecar.starMoved(id, element[key::favoriteColor]);
            catalogue.claim(id, file.getFileName());  // a later element with this id is skipped
            ++written;
        }
    }
    if (!worker.stopRequested()) sidecar.mergeStars(message[key::favorites]);
    sidecar.write();
    if (worker.stopRequested()) return;
    catalogue.rescan();
    auto reply = newObject();
    setKey(reply, key::written, written);
    setKey(reply, key::skipped, skipped);
    setKey(reply, key::failed, failed);
    emit("patchesMigrated", reply);
    pushFolderStatus();
    pushList();
}

void PatchFiles::failedJob(const Job& job, const juce::String& error) {
    const auto& message = job.payload;
    const auto text = [](const juce::var& v) { return v.isString() ? v : juce::var(juce::String()); };
    auto reply = newObject();
    juce::String name;
    switch (job.kind) {
        case JobKind::listPatches: return;
        case JobKind::readPatch:
            name = "patchRead";
            setKey(reply, key::id, text(message[key::id]));
            setKey(reply, key::patch, {});
            break;
        case JobKind::writePatch:
            name = "patchWritten";
            setKey(reply, key::id, text(message[key::patch][key::id]));
            setKey(reply, key::path, {});
            break;
        case JobKind::deletePatch:
            name = "patchDeleted";
            setKey(reply, key::id, text(message[key::id]));
            break;
        case JobKind::writeFavorites: name = "favoritesWritten"; break;
        case JobKind::exportFactory:
            setKey(reply, key::ok, false);
            setKey(reply, key::written, 0);
            setKey(reply, key::error, error);
            return emit("factoryExported", reply);
        case JobKind::migrateFromBrowserStore: {
            // Every patch of the request counts as not moved: the page keeps them all and moves
            // them again next time, where those already in the folder are skipped.
            juce::Array<juce::var> failed;
            const auto addFailed = [&](const juce::var& element) {
                auto entry = newObject();
                setKey(entry, key::id, text(element[key::id]));
                setKey(entry, key::name, text(element[key::name]));
                setKey(entry, key::error, error);
                failed.add(entry);
            };
            if (const auto* patches = message[key::patches].getArray())
                for (const auto& element : *patches) addFailed(element);
            if (failed.isEmpty()) addFailed({});  // the stars it carried: a move without a failure counts as done
            setKey(reply, key::written, 0);
            setKey(reply, key::skipped, 0);
            setKey(reply, key::failed, failed);
            return emit("patchesMigrated", reply);
        }
    }
    finish(reply, error);
    emit(name, reply);
}
