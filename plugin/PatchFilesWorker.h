#pragma once
// The patch library's job queue and the worker thread that serves it, one job at a time. Requests
// are queued on the message thread; the first one starts the thread. While the client wants it, an
// idle worker wakes every two seconds to let the client look at the folder.
//
// Threads: enqueue on the message thread; the client's calls on the worker. queueLock guards the
// queue and is never held while the client runs. Nothing the client throws leaves the thread: a job
// that throws is handed back to the client as failed, to be answered in its reply's own form.

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

#include "PatchFilesParts.h"

class PatchFilesWorker final : private juce::Thread, public patch_files::StopSignal {
public:
    using Job = patch_files::Job;
    using JobKind = patch_files::JobKind;

    // What the worker serves; every call comes on the worker thread.
    class Client {
    public:
        virtual void runJob(const Job& job) = 0;
        // A job that threw, with what it threw; the reply the page waits for goes out as failed.
        virtual void failedJob(const Job& job, const juce::String& error) = 0;
        // Read before each wait for a job: whether the wait ends every two seconds in idleCheck.
        virtual bool wantsIdleChecks() const = 0;
        // The idle look at the folder, made only while no job waits.
        virtual void idleCheck() = 0;

    protected:
        ~Client() = default;
    };

    explicit PatchFilesWorker(Client& client);
    // Stops the worker as stop() does.
    ~PatchFilesWorker() override;

    // [message thread] Queues a job and starts the worker when it is not running. A list request
    // right behind a waiting list request is absorbed.
    void enqueue(JobKind kind, const juce::var& payload);
    // [any thread] The kinds of the jobs waiting, front first.
    std::vector<JobKind> queuedJobs() const;

    // Asks the worker to stop and waits for it to finish the file operation it is in; never kills
    // it, as a worker killed after a timeout could be stopped halfway through a write.
    void stop();
    bool stopRequested() const override { return threadShouldExit(); }

    void start() { startThread(juce::Thread::Priority::normal); }
    bool isRunning() const { return isThreadRunning(); }

private:
    void run() override;
    void serveNext();  // one job, or one wait for the next (and the idle look at the folder)
    bool hasQueuedJobs() const;

    Client& client;
    mutable juce::CriticalSection queueLock;
    std::deque<Job> jobs;

    JUCE_DECLARE_NON_COPYABLE(PatchFilesWorker)
};
