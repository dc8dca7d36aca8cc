#include "PatchFiles.h"

#include "BinaryData.h"
#include "DesktopOpener.h"
#include "PatchFilesRules.h"
#include "ThreadTop.h"

using namespace patch_files_detail;

namespace {

constexpr int kIdlePollMs = 2000;  // how often an idle worker looks at the folder while a page listens
constexpr const char* kWorkerName = "Velorin patch files";

struct RequestKind {
    const char* type;
    PatchFiles::JobKind kind;
};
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

PatchFiles::PatchFiles(const juce::File& libraryFolder, const juce::String& factoryModuleText_)
    : juce::Thread("Velorin patch files"),
      folder(libraryFolder),
      factoryFolder(libraryFolder.getChildFile("Factory")),
      sidecarFile(libraryFolder.getChildFile("library.json")),
      favorites(newObject()),
      acknowledged(newObject()),
      banks(newObject()),
      factoryModuleText(factoryModuleText_) {}

PatchFiles::~PatchFiles() {
    // Jobs look for the exit request between files, so the wait is at most one file operation. A
    // worker killed after a timeout could be stopped halfway through a write, so it never is.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
}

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
        listening.store(true);
        enqueue(*kind, {});
    } else {
        enqueue(*kind, message);
    }
}

std::optional<PatchFiles::JobKind> PatchFiles::jobKindOf(const juce::String& type) {
    for (const auto& request : kQueuedRequests)
        if (type == request.type) return request.kind;
    return std::nullopt;
}

void PatchFiles::enqueue(JobKind kind, const juce::var& payload) {
    {
        const juce::ScopedLock sl(queueLock);
        // A list request right behind a waiting list request would only scan again.
        const bool absorbed = kind == JobKind::listPatches && !jobs.empty() && jobs.back().kind == JobKind::listPatches;
        if (!absorbed) jobs.push_back({kind, payload.clone()});
    }
    if (!isThreadRunning()) startThread(juce::Thread::Priority::normal);
    notify();
}

std::vector<PatchFiles::JobKind> PatchFiles::queuedJobs() const {
    const juce::ScopedLock sl(queueLock);
    std::vector<JobKind> kinds;
    for (const auto& job : jobs) kinds.push_back(job.kind);
    return kinds;
}

void PatchFiles::run() {
    // Whatever throws is written to the error stream; the worker serves the next job.
    while (!threadShouldExit()) velorin::caughtAtTop(kWorkerName, [this] { serveNext(); });
}

void PatchFiles::serveNext() {
    bool haveJob = false;
    Job job{JobKind::listPatches, {}};
    {
        const juce::ScopedLock sl(queueLock);
        if (!jobs.empty()) {
            job = std::move(jobs.front());
            jobs.pop_front();
            haveJob = true;
        }
    }
    if (haveJob) {
        // A job that throws is answered as failed: the page waits for its answer.
        std::string thrown;
        if (!velorin::caughtAtTop(kWorkerName, [&] { runJob(job); }, &thrown))
            failedJob(job, "the patch library failed (" + juce::String::fromUTF8(thrown.c_str()) + ")");
        return;
    }
    // A notify() that came after the look at the queue leaves the event signalled, so this
    // wait returns at once instead of missing the job.
    const bool wasListening = listening.load();
    wait(wasListening ? kIdlePollMs : -1);
    if (threadShouldExit()) return;
    if (wasListening) idleCheck();
}

void PatchFiles::idleCheck() {
    {
        const juce::ScopedLock sl(queueLock);
        if (!jobs.empty()) return;
    }
    if (!probed || !folder.isDirectory()) return;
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
    auto json = oneLineJson(payload);
    Sink target;
    {
        const juce::ScopedLock sl(sinkLock);
        target = sink;
    }
    if (!target) return;
    // The posted call owns its copy of the sink; the editor's sink checks that its editor still exists.
    juce::MessageManager::callAsync([target = std::move(target), name, json = std::move(json)] { target(name, json); });
}
