// The worker thread itself: started by the first request, replies delivered in order on the message
// thread, list requests absorbed in the queue, the idle look at the folder, and stopping.

#include "patch_files_fixture.h"

#include <algorithm>

#include "PatchFilesDisk.h"

namespace {

using patch_test::json;
using patch_test::LibraryTest;
using patch_test::Reply;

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
