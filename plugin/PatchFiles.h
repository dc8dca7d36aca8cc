#pragma once
// The patch library: the player's patches as JSON files in one folder, a sidecar ("library.json")
// of stars, acknowledgements and banks, and the factory bank written out read-only into the
// subfolder "Factory". One per processor, alive as long as it; editors come and go.
//
// The page's requests arrive on the message thread (handleMessage), become jobs in the worker's
// queue (PatchFilesWorker) and are served one at a time on the worker thread, which does all disk
// work through the parts: the folder (PatchFolder), the catalogue of patch files (PatchCatalogue),
// the sidecar (PatchSidecar) and the factory export (FactoryExport). Replies are serialised on the
// worker and delivered on the message thread through the sink the editor installs; a reply emitted
// while no sink is installed is dropped.
//
// Threads: handleMessage, revealTarget and the sink run on the message thread; every operation
// marked [worker] on the worker. The [worker] operations are public so that a test or a benchmark
// can drive them on its own thread while the worker is not running.
// Locks: the worker's queue lock, the catalogue's entries lock and sinkLock; never nested, and none
// is held while a reply is delivered.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "PatchFilesCatalogue.h"
#include "PatchFilesFactory.h"
#include "PatchFilesFolder.h"
#include "PatchFilesParts.h"
#include "PatchFilesSidecar.h"
#include "PatchFilesWorker.h"

class PatchFiles : private PatchFilesWorker::Client, private patch_files::ReplyOut {
public:
    using JobKind = patch_files::JobKind;
    using Job = patch_files::Job;
    using Entry = PatchCatalogue::Entry;
    using Sink = std::function<void(const juce::String& name, const juce::String& json)>;

    // The folder from VELORIN_PATCH_DIR or the home folder, and the factory bank compiled into the
    // plug-in. Touches no file and does not start the worker.
    PatchFiles();
    // A given library folder and factory module text (the text of "presets/factory-bank.mjs").
    PatchFiles(const juce::File& libraryFolder, const juce::String& factoryModuleText);
    // Stops the worker as stopWorker() does.
    virtual ~PatchFiles();

    static juce::File folderFromEnvironment() { return PatchFolder::fromEnvironment(); }

    // The job kind of a queued request type; none for "revealFolder" and for types not served here.
    static std::optional<JobKind> jobKindOf(const juce::String& type);

    // [message thread] Queues the patch-library requests and reveals the folder for "revealFolder";
    // ignores every other type.
    void handleMessage(const juce::String& type, const juce::var& message);
    // [message thread] What "revealFolder" shows: the id's file when the id is valid and its file
    // exists, else the folder when it exists, else a file with an empty path.
    juce::File revealTarget(const juce::var& id) const;

    static juce::String slugFor(const juce::String& name);
    static int bankVersionOf(const juce::var& bank);

    // The worker: started by the first queued request; stopWorker asks it to stop and waits for
    // the file operation it is in, never killing it. A subclass that stands in runJob stops the
    // worker in its own destructor, before its part goes.
    void startThread() { worker.start(); }
    bool isThreadRunning() const { return worker.isRunning(); }
    void stopWorker() { worker.stop(); }
    // [any thread] The kinds of the jobs waiting, front first.
    std::vector<JobKind> queuedJobs() const { return worker.queuedJobs(); }

    // [worker] Runs one job and emits its replies. Virtual so that a test can stand in a job that
    // fails as a whole.
    void runJob(const Job& job) override;

    // [worker] The parts' operations, as the jobs use them.
    void probe() { folder_.probe(); }
    void pushFolderStatus() { emit("folderStatus", folder_.status()); }
    bool rescan() { return catalogue.rescan(); }
    bool folderChanged() const { return catalogue.folderChanged(); }
    void pushList() { catalogue.pushList(*this, sidecar.listKeys()); }
    static Entry parseFile(const juce::File& file, juce::int64 size, juce::int64 mtimeMs) {
        return PatchCatalogue::parseFile(file, size, mtimeMs);
    }
    // [any thread]
    juce::File fileForId(const juce::String& id) const { return catalogue.fileForId(id); }
    void readSidecar() { sidecar.read(); }
    bool writeSidecar() { return sidecar.write(); }
    static bool validatePatch(const juce::var& patch, juce::var& body, juce::String& id, juce::String& name,
                              juce::String& error);
    bool writeBody(const juce::var& body, const juce::String& id, const juce::String& name, juce::File& written,
                   juce::String& error) {
        return catalogue.writeBody(body, id, name, written, error);
    }
    bool exportFactoryIfStale(bool force, const juce::var& pageEntries, int& written, juce::String& error) {
        return factory.exportIfStale(force, pageEntries, written, error);
    }

    // [worker] Serialises a reply and posts it to the sink on the message thread.
    void emit(const juce::String& name, const juce::var& payload) override;

    const juce::File folder;         // never changes after construction
    const juce::File factoryFolder;  // folder's child "Factory"
    const juce::File sidecarFile;    // folder's child "library.json"

    // The editor assigns the sink under sinkLock when it opens and empties it when it closes, then
    // clears listening. listening: written on the message thread, read by the worker.
    juce::CriticalSection sinkLock;
    Sink sink;
    std::atomic<bool> listening{false};

private:
    // The worker's client.
    void failedJob(const Job& job, const juce::String& error) override;
    bool wantsIdleChecks() const override { return listening.load(); }
    void idleCheck() override;

    void probeOnce();  // the lazy probe: probe and read the sidecar the first time only

    void listJob();
    void readJob(const juce::var& message);
    void writeJob(const juce::var& message);
    void deleteJob(const juce::var& message);
    void favoritesJob(const juce::var& message);
    void exportJob(const juce::var& message);
    void migrateJob(const juce::var& message);

    PatchFolder folder_;
    PatchSidecar sidecar{folder_};
    // Declared before the parts that look at its stop signal, and stopped before any part goes.
    PatchFilesWorker worker{*this};
    PatchCatalogue catalogue{folder_, worker};
    FactoryExport factory;

    JUCE_DECLARE_NON_COPYABLE(PatchFiles)
};
