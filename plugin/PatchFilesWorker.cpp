#include "PatchFilesWorker.h"

#include "ThreadTop.h"

namespace {

constexpr int kIdlePollMs = 2000;  // how often an idle worker looks at the folder while a page listens
constexpr const char* kWorkerName = "Velorin patch files";

}  // namespace

PatchFilesWorker::PatchFilesWorker(Client& client_) : juce::Thread(kWorkerName), client(client_) {}

PatchFilesWorker::~PatchFilesWorker() { stop(); }

void PatchFilesWorker::stop() {
    // Jobs look for the exit request between files, so the wait is at most one file operation.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit(-1);
}

void PatchFilesWorker::enqueue(JobKind kind, const juce::var& payload) {
    {
        const juce::ScopedLock sl(queueLock);
        // A list request right behind a waiting list request would only scan again.
        const bool absorbed = kind == JobKind::listPatches && !jobs.empty() && jobs.back().kind == JobKind::listPatches;
        if (!absorbed) jobs.push_back({kind, payload.clone()});
    }
    if (!isThreadRunning()) start();
    notify();
}

std::vector<PatchFilesWorker::JobKind> PatchFilesWorker::queuedJobs() const {
    const juce::ScopedLock sl(queueLock);
    std::vector<JobKind> kinds;
    for (const auto& job : jobs) kinds.push_back(job.kind);
    return kinds;
}

bool PatchFilesWorker::hasQueuedJobs() const {
    const juce::ScopedLock sl(queueLock);
    return !jobs.empty();
}

void PatchFilesWorker::run() {
    // Whatever throws is written to the error stream; the worker serves the next job.
    while (!threadShouldExit()) velorin::caughtAtTop(kWorkerName, [this] { serveNext(); });
}

void PatchFilesWorker::serveNext() {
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
        if (!velorin::caughtAtTop(kWorkerName, [&] { client.runJob(job); }, &thrown))
            client.failedJob(job, "the patch library failed (" + juce::String::fromUTF8(thrown.c_str()) + ")");
        return;
    }
    // A notify() that came after the look at the queue leaves the event signalled, so this
    // wait returns at once instead of missing the job.
    const bool wasListening = client.wantsIdleChecks();
    wait(wasListening ? kIdlePollMs : -1);
    if (threadShouldExit()) return;
    if (wasListening && !hasQueuedJobs()) client.idleCheck();
}
