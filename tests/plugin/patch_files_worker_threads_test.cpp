// The worker thread and its job queue: on its own with a client that records what it is handed
// (jobs in order, a job that throws handed back as failed, nothing thrown leaving the thread,
// stopping), and as the library runs it: started by the first request, replies delivered in order
// on the message thread, list requests absorbed in the queue, the idle look at the folder.

#include "patch_files_fixture.h"

#include <algorithm>
#include <atomic>

#include "PatchFilesDisk.h"
#include "PatchFilesWorker.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;
using patch_test::Reply;

// Records, on the worker, the jobs it runs and the failures it is handed. A job's payload says what
// it does: "throw" a text to throw it, "throwAnything" to throw what is no exception, "failAgain"
// to throw while being answered as failed, "untilStopped" to run until the worker is asked to stop.
class RecordingClient final : public PatchFilesWorker::Client {
public:
    void runJob(const PatchFilesWorker::Job& job) override {
        const auto& p = job.payload;
        if (p.hasProperty("throw")) throw std::runtime_error(p["throw"].toString().toStdString());
        if (p.hasProperty("throwAnything")) throw 7;
        if (p.hasProperty("untilStopped")) {
            record("started " + p["id"].toString());
            while (!worker->stopRequested()) juce::Thread::sleep(1);
        }
        record("ran " + p["id"].toString());
    }
    void failedJob(const PatchFilesWorker::Job& job, const juce::String& error) override {
        record("failed " + job.payload["id"].toString() + ": " + error);
        if (job.payload.hasProperty("failAgain")) throw std::runtime_error("answering failed too");
    }
    bool wantsIdleChecks() const override { return false; }
    void idleCheck() override { record("idle check"); }

    std::vector<juce::String> events() const {
        const juce::ScopedLock sl(lock);
        return log;
    }
    bool waitForEvents(std::size_t n) const {
        for (int i = 0; i < 10000 && events().size() < n; ++i) juce::Thread::sleep(1);
        return events().size() >= n;
    }

    PatchFilesWorker* worker = nullptr;

private:
    void record(const juce::String& event) {
        const juce::ScopedLock sl(lock);
        log.push_back(event);
    }
    juce::CriticalSection lock;
    std::vector<juce::String> log;
};

TEST(PatchWorker, ServesJobsInOrderAndWhatThrowsIsHandedBackAsFailed) {
    using Kind = PatchFilesWorker::JobKind;
    RecordingClient client;
    PatchFilesWorker worker(client);
    client.worker = &worker;
    EXPECT_FALSE(worker.isRunning());
    ::testing::internal::CaptureStderr();
    for (const char* payload : {R"({"id": "a"})", R"({"id": "b", "throw": "the disk is on fire"})",
                                R"({"id": "c", "throwAnything": true})", R"({"id": "d", "throw": "x", "failAgain": true})",
                                R"({"id": "e"})"})
        worker.enqueue(Kind::writePatch, json(payload));
    EXPECT_TRUE(worker.isRunning());
    const bool served = client.waitForEvents(5);
    const auto errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(served);
    EXPECT_EQ(client.events(), (std::vector<juce::String>{
                                   "ran a", "failed b: the patch library failed (the disk is on fire)",
                                   "failed c: the patch library failed (an exception of unknown type)",
                                   "failed d: the patch library failed (x)", "ran e"}));
    // Each throw is one line naming the thread; the worker carried on after every one.
    EXPECT_NE(errors.find("Velorin patch files: answering failed too"), std::string::npos) << errors;
    EXPECT_TRUE(worker.isRunning());
}

TEST(PatchWorker, StopWaitsForTheJobInHandAndLeavesTheQueue) {
    using Kind = PatchFilesWorker::JobKind;
    RecordingClient client;
    PatchFilesWorker worker(client);
    client.worker = &worker;
    worker.enqueue(Kind::migrateFromBrowserStore, json(R"({"id": "long", "untilStopped": true})"));
    ASSERT_TRUE(client.waitForEvents(1));
    EXPECT_TRUE(worker.queuedJobs().empty());
    // Behind the job in hand: a list absorbs the list right behind it, not one behind another job.
    worker.enqueue(Kind::listPatches, {});
    worker.enqueue(Kind::listPatches, {});
    worker.enqueue(Kind::readPatch, json(R"({"id": "r"})"));
    worker.enqueue(Kind::listPatches, {});
    EXPECT_EQ(worker.queuedJobs(), (std::vector<Kind>{Kind::listPatches, Kind::readPatch, Kind::listPatches}));
    EXPECT_FALSE(worker.stopRequested());
    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(client.events(), (std::vector<juce::String>{"started long", "ran long"}));
    EXPECT_EQ(worker.queuedJobs().size(), 3u);
}

class Worker : public LibraryTest {
protected:
    void send(const juce::String& messageJson) {
        const auto message = json(messageJson);
        library().handleMessage(message["type"].toString(), message);
    }
    static std::function<bool(const std::vector<Reply>&)> count(const juce::String& name, std::size_t n) {
        return [name, n](const std::vector<Reply>& replies) {
            return static_cast<std::size_t>(std::count_if(replies.begin(), replies.end(),
                                                          [&](const Reply& r) { return r.name == name; })) >= n;
        };
    }
    std::vector<juce::String> names() const {
        std::vector<juce::String> out;
        for (const auto& r : replies_) out.push_back(r.name);
        return out;
    }
};

TEST_F(Worker, StartsOnFirstRequestAndRepliesInOrder) {
    // Done at once, and with no folder to show, nothing is; it never starts the worker.
    send(R"({"type": "revealFolder", "id": "../x"})");
    EXPECT_FALSE(library().isThreadRunning());
    for (int i = 0; i < 40; ++i) writePatchFile("p" + juce::String(i) + ".json", "p" + juce::String(i));
    send(R"({"type": "listPatches"})");
    EXPECT_TRUE(library().isThreadRunning());
    ASSERT_TRUE(waitFor(count("patchesListed", 3)));
    EXPECT_EQ(names(), (std::vector<juce::String>{"folderStatus", "patchesListed", "patchesListed", "patchesListed"}));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(replies_[static_cast<std::size_t>(c) + 1].body["chunk"], juce::var(c));
    send(R"({"type": "someOtherType"})");  // ignored
    send(R"({"type": "readPatch", "id": "p7"})");
    ASSERT_TRUE(waitFor(count("patchRead", 1)));
    EXPECT_EQ(replies_.back().body["patch"]["id"], juce::var("p7"));
}

TEST_F(Worker, ListRequestBehindAListIsAbsorbed) {
    using Kind = PatchFiles::JobKind;
    {
        // The worker blocks in its reply to the first request until the lock is released.
        const juce::ScopedLock hold(library().sinkLock);
        send(R"({"type": "readPatch", "id": "x"})");
        for (int i = 0; i < 5000 && !library().queuedJobs().empty(); ++i) juce::Thread::sleep(1);
        ASSERT_TRUE(library().queuedJobs().empty());
        send(R"({"type": "listPatches"})");
        send(R"({"type": "listPatches"})");
        EXPECT_EQ(library().queuedJobs(), std::vector<Kind>{Kind::listPatches});
        send(R"({"type": "readPatch", "id": "y"})");
        send(R"({"type": "listPatches"})");
        send(R"({"type": "listPatches"})");
        EXPECT_EQ(library().queuedJobs(), (std::vector<Kind>{Kind::listPatches, Kind::readPatch, Kind::listPatches}));
    }
    ASSERT_TRUE(waitFor(count("patchesListed", 2)));
    ASSERT_TRUE(waitFor(count("patchRead", 2)));
    EXPECT_EQ(names(), (std::vector<juce::String>{"patchRead", "folderStatus", "patchesListed", "patchRead", "folderStatus",
                                                  "patchesListed"}));
}

TEST_F(Worker, IdleWorkerSeesFilesAddedByOthers) {
    send(R"({"type": "listPatches"})");
    ASSERT_TRUE(waitFor(count("patchesListed", 1)));
    writePatchFile("dropped-in.json", "dropped-in");  // a new name moves the folder's time
    ASSERT_TRUE(waitFor(count("patchesListed", 2), 6000));
    EXPECT_EQ(listedEntries({replies_.back()}).size(), 1u);
    EXPECT_EQ(replies_.back().body["generation"], juce::var(2));
}

// The folder's own time does not move when a file listed while it was still empty is filled, and
// two files added within one tick of it give one time: the idle look still finds both.
TEST_F(Worker, IdleWorkerSeesAFileFilledLaterAndOneAddedInTheSameTick) {
    writeText("late.json", "");  // created, not yet written
    send(R"({"type": "listPatches"})");
    ASSERT_TRUE(waitFor(count("patchesListed", 1)));
    ASSERT_EQ(replies_.back().body["refused"].size(), 1);
    EXPECT_EQ(replies_.back().body["refused"][0]["reason"], juce::var("empty file"));

    const auto folderTime = patch_files_detail::statusOf(folder()).mtimeMs;
    {
        juce::FileOutputStream out(fileIn("late.json"));
        ASSERT_TRUE(out.openedOk());
        const juce::String body = R"({"schema": "velorin.patch", "format": 12, "id": "late", "name": "Late",)"
                                  R"( "values": {}, "routes": []})";
        out.writeText(body, false, false, nullptr);
    }
    writePatchFile("same-tick.json", "same-tick");
    patch_test::setModTimeMs(folder(), folderTime);

    ASSERT_TRUE(waitFor(count("patchesListed", 2), 6000));
    std::vector<juce::String> ids;
    for (const auto& e : listedEntries({replies_.back()})) ids.push_back(e["id"].toString());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<juce::String>{"late", "same-tick"}));
    EXPECT_EQ(replies_.back().body["refused"].size(), 0);
}

TEST_F(Worker, RepliesWithoutSinkAreDropped) {
    {
        const juce::ScopedLock sl(library().sinkLock);
        library().sink = nullptr;
    }
    library().listening = false;
    send(R"({"type": "writeFavorites", "favorites": {"a": "red"}})");
    for (int i = 0; i < 5000 && !library().sidecarFile.existsAsFile(); ++i) juce::Thread::sleep(1);
    EXPECT_TRUE(library().sidecarFile.existsAsFile());
    EXPECT_TRUE(takeReplies().empty());
}

TEST_F(Worker, StoppingWhileIdleReturnsAtOnce) {
    send(R"({"type": "listPatches"})");  // listening: the worker sleeps 2000 ms at a time
    ASSERT_TRUE(waitFor(count("patchesListed", 1)));
    const auto start = juce::Time::getMillisecondCounter();
    library_.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 1500u);
}

TEST_F(Worker, StoppingFinishesTheFileInHand) {
    juce::StringArray patches;
    const auto pad = juce::String::repeatedString("x", 20000);
    for (int i = 0; i < 400; ++i)
        patches.add(R"({"id": "m)" + juce::String(i) + R"(", "name": "Moved", "values": {"pad": ")" + pad + "\"}}");
    send(R"({"type": "migrateFromBrowserStore", "patches": [)" + patches.joinIntoString(",") + "]}");
    for (int i = 0; i < 5000 && !fileIn("moved.m0.json").exists(); ++i) juce::Thread::sleep(1);
    library_.reset();  // asks the worker to stop and waits for it
    // Whatever was written is whole, nothing half-written is left, and the sidecar is readable.
    int written = 0;
    for (const auto& f : folder().findChildFiles(juce::File::findFilesAndDirectories, false, "*")) {
        const auto name = f.getFileName();
        ASSERT_FALSE(name.startsWithChar('.')) << name;
        if (name == "library.json") {
            EXPECT_TRUE(json(f.loadFileAsString()).isObject());
            continue;
        }
        EXPECT_EQ(json(f.loadFileAsString())["values"]["pad"].toString().length(), 20000) << name;
        ++written;
    }
    EXPECT_GE(written, 1);
    EXPECT_LE(written, 400);
}

// A library whose every job fails as a whole, as one meeting what nobody foresaw would.
class FailingLibrary final : public PatchFiles {
public:
    using PatchFiles::PatchFiles;
    // Its worker stops before this part of it goes: the worker calls runJob.
    ~FailingLibrary() override { stopWorker(); }
    void runJob(const Job&) override { throw std::runtime_error("the disk is on fire"); }
};

// The page waits for each request's answer (a save shows as saving until then): a job that throws
// is answered as failed, in its reply's own form.
TEST_F(Worker, AJobThatThrowsIsAnsweredAsFailed) {
    makeLibrary<FailingLibrary>(patch_test::moduleText(patch_test::kTestBankJson));
    const juce::String error = R"x("error": "the patch library failed (the disk is on fire)")x";
    const struct {
        const char* request;
        const char* reply;
        juce::String body;
    } cases[] = {
        {R"({"type": "readPatch", "id": "p1"})", "patchRead", R"({"id": "p1", "patch": null, "ok": false, )" + error + "}"},
        {R"({"type": "writePatch", "patch": {"id": "p2", "name": "P"}})", "patchWritten",
         R"({"id": "p2", "path": null, "ok": false, )" + error + "}"},
        {R"({"type": "deletePatch", "id": "p3"})", "patchDeleted", R"({"id": "p3", "ok": false, )" + error + "}"},
        {R"({"type": "writeFavorites", "favorites": {}})", "favoritesWritten", R"({"ok": false, )" + error + "}"},
        {R"({"type": "exportFactory", "patches": []})", "factoryExported", R"({"ok": false, "written": 0, )" + error + "}"},
        {R"({"type": "migrateFromBrowserStore", "patches": [{"id": "a", "name": "A"}, 5]})", "patchesMigrated",
         R"({"written": 0, "skipped": 0, "failed": [{"id": "a", "name": "A", )" + error + R"(}, {"id": "", "name": "", )" + error + "}]}"},
    };
    ::testing::internal::CaptureStderr();
    for (const auto& c : cases) send(c.request);
    const bool answered = waitFor([&](const std::vector<Reply>& replies) { return replies.size() >= std::size(cases); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered) << replies_.size() << " answers";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(replies_[i].name, cases[i].reply);
        EXPECT_EQ(patch_test::oneLine(replies_[i].body), cases[i].body) << cases[i].request;
    }
}

}  // namespace
