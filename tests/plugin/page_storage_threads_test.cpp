// The page's storage as the plug-in keeps it: a private file in the user's configuration folder,
// used only when it and its folder are this user's and nobody else may write them, never through
// a link, within its bounds, and merged key by key with what another process wrote. Its writes run
// on a thread of its own; each change is answered once it is on disk, or with why it is not kept,
// and a change that is not kept is not read back. A file it cannot use is kept aside, never lost.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "alloc_guard.h"
#include "permissions_bind.h"
#include "webview/PageStorage.h"

namespace {

// The kind of file (S_IFDIR, S_IFREG) whose fsync fails with EIO, as on a failing disk; 0 for none.
std::atomic<unsigned> gFailingSync{0};

}  // namespace

// fsync as this test executable has it: the system's, unless a test makes it fail.
extern "C" int fsync(int fd) {
    struct stat st {};
    const auto failing = gFailingSync.load();
    if (failing != 0 && ::fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == failing) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace {

using velorin::PageStorage;
namespace storage_file = velorin::page_storage_file;

// The answers a storage gives, from whichever thread writes. Room for them is made first: taking
// one allocates nothing.
class Answers {
public:
    Answers() { got_.reserve(64); }
    PageStorage::Done done(std::function<void()> check = {}) {
        return [this, check](const PageStorage::Outcome& outcome) {
            if (check) check();
            const std::lock_guard lock(mutex_);
            got_.push_back(outcome);
            arrived_.notify_all();
        };
    }
    // Waits, for a generous while, until n answers have come.
    std::vector<PageStorage::Outcome> wait(std::size_t n) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= n; });
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<PageStorage::Outcome> got_;
};

// Entries "velorin-k0": "1" up to count - 1, comma-separated, as a document's entries hold them.
// Built as a std::string: a juce::String grown a piece at a time is copied at each append.
juce::String numberedEntries(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? ",\"velorin-k" : "\"velorin-k") + std::to_string(i) + "\": \"1\"";
    return juce::String(text);
}

struct PageStorageTest : ::testing::Test {
    PageStorageTest() {
        char name[] = "/tmp/velorin-page-storage-XXXXXX";
        root = juce::File(juce::String(::mkdtemp(name)));
        folder = root.getChildFile("Velorin");
    }
    ~PageStorageTest() override {
        ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
        root.deleteRecursively();
    }

    juce::File file() const { return folder.getChildFile(storage_file::kFileName); }
    static juce::var parsed(const juce::String& json) { return juce::JSON::parse(json); }
    static int modeOf(const juce::File& f) {
        struct stat st {};
        return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }
    // A file as this storage writes it, holding one entry.
    static juce::String document(const juce::String& key, const juce::String& value) {
        return R"({"schema": "velorin.page-storage", "entries": {")" + key + R"(": ")" + value + R"("}})";
    }
    void plant(const juce::String& text) const {
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_TRUE(file().replaceWithText(text));
        ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0600), 0);
    }
    // What was kept aside in the folder.
    juce::Array<juce::File> keptAside() const {
        juce::Array<juce::File> found;
        for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            if (f.getFileName().startsWith(storage_file::kAsidePrefix)) found.add(f);
        return found;
    }

    juce::File root, folder;
};

TEST_F(PageStorageTest, KeepsWhatThePageStoresInAPrivateFileForTheNextRun) {
    {
        PageStorage storage(folder);
        EXPECT_EQ(storage.snapshot(), "{}");
        // Each change is answered only once the file holding it is there.
        Answers answers;
        const auto onDisk = [this] { EXPECT_TRUE(file().loadFileAsString().contains("Kim")); };
        EXPECT_EQ(storage.set("velorin-theme", "light", answers.done()), "");
        EXPECT_EQ(storage.set("velorin.author", "Kim \"K\" <b>", answers.done(onDisk)), "");
        EXPECT_EQ(storage.set("velorin-gone", "1"), "");
        EXPECT_EQ(storage.remove("velorin-gone"), "");
        storage.flush();
        for (const auto& answer : answers.wait(2)) EXPECT_EQ(answer.error, "");
        EXPECT_EQ(modeOf(folder), 0700);
        EXPECT_EQ(modeOf(file()), 0600);
        EXPECT_EQ(storage.set("velorin-page", "fx"), "");  // written when the storage goes
    }
    PageStorage next(folder);
    const auto boot = parsed(next.boot());
    const auto stored = boot["entries"];
    EXPECT_EQ(stored["velorin-theme"].toString(), "light");
    EXPECT_EQ(stored["velorin.author"].toString(), "Kim \"K\" <b>");
    EXPECT_EQ(stored["velorin-page"].toString(), "fx");
    EXPECT_FALSE(stored.hasProperty("velorin-gone"));
    EXPECT_EQ(boot["unsaved"].toString(), "");
    EXPECT_EQ(boot["notices"].size(), 0);
    EXPECT_EQ(juce::int64(boot["limits"]["quota"]), juce::int64(PageStorage::kQuotaUnits));
}

TEST_F(PageStorageTest, KeysAndTheQuotaAreKept) {
    PageStorage storage(folder);
    for (const auto& key : {juce::String("other"), juce::String("velorinx"), juce::String("velorin-a") + juce::String::charToString(0x1b),
                            "velorin-" + juce::String::repeatedString("k", 249)})
        EXPECT_NE(storage.set(key, "v"), "") << key.substring(0, 20);
    EXPECT_EQ(storage.set("velorin-" + juce::String::repeatedString("k", 248), "v"), "");
    // 5 Mi UTF-16 code units in all, keys included; a character beyond 16 bits counts two.
    const auto quota = int(PageStorage::kQuotaUnits);
    EXPECT_EQ(storage.set("velorin-big", juce::String::repeatedString("x", quota - 11 - 257 - 2) + juce::String::charToString(0x1F3B9)), "");
    EXPECT_NE(storage.set("velorin-one", "x"), "");
    EXPECT_EQ(storage.set("velorin-big", "small"), "") << "replacing a value counts the new one only";
    EXPECT_EQ(storage.set("velorin-one", "x"), "");
    // 1,024 keys at most; three are kept.
    for (int i = 4; i <= PageStorage::kMaxEntries; ++i) ASSERT_EQ(storage.set("velorin-n" + juce::String(i), "1"), "") << i;
    EXPECT_EQ(storage.set("velorin-n1025", "1"), "the editor's storage holds as many keys as it may (1024)");
    EXPECT_EQ(storage.set("velorin-n4", "2"), "") << "a key already kept may change";
}

// A write that cannot be made reaches the change as a failure, and what was changed is not read
// back as kept, now or at the next start. The page learns at its load already when the folder is
// known to refuse.
TEST_F(PageStorageTest, AWriteThatCannotBeMadeIsAnsweredAsAFailureAndUndone) {
    vn::test::PermissionsBind bind;  // before the storage's thread starts, which inherits it
    const struct {
        const char* what;
        std::function<void()> make;
        bool toldAtLoad;
    } folders[] = {
        {"a folder others may write", [&] { ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0770), 0); }, true},
        {"a read-only folder", [&] { ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0500), 0); }, true},
        {"a folder at the file's name", [&] {
             ASSERT_TRUE(file().deleteFile());
             ASSERT_TRUE(file().createDirectory());
         }, true},
    };
    for (const auto& f : folders) {
        if (std::string(f.what) == "a read-only folder" && !bind.active()) {
            ADD_FAILURE() << "permission bits cannot be made to bind here";
            continue;
        }
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(folder.deleteRecursively());
        plant(document("velorin-theme", "light"));
        f.make();
        {
            PageStorage storage(folder);
            const auto boot = parsed(storage.boot());
            EXPECT_EQ(boot["unsaved"].toString().isNotEmpty(), f.toldAtLoad) << boot["unsaved"].toString();
            Answers answers;
            EXPECT_EQ(storage.set("velorin-theme", "dark", answers.done()), "");
            EXPECT_EQ(storage.set("velorin-page", "fx", answers.done()), "");
            storage.flush();
            const auto got = answers.wait(2);
            ASSERT_EQ(got.size(), 2u);
            for (const auto& answer : got) EXPECT_NE(answer.error, "");
            EXPECT_TRUE(got[0].error.contains(folder.getFullPathName())) << got[0].error;
            const auto seen = parsed(storage.snapshot());
            EXPECT_NE(seen["velorin-theme"].toString(), "dark");
            EXPECT_FALSE(seen.hasProperty("velorin-page"));
            EXPECT_EQ(parsed(storage.boot())["unsaved"].toString(), got[0].error);
        }
        ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
        const auto after = parsed(PageStorage(folder).snapshot());
        EXPECT_NE(after["velorin-theme"].toString(), "dark") << "nothing was written meanwhile, not even at the end";
        EXPECT_FALSE(after.hasProperty("velorin-page"));
    }
}

// The file may be written by others, is another's, a link, too large, not a document of this
// storage or one with too many keys: kept aside under a name that says so before anything is
// written, with the player told once; a link is kept as the link, what it points at left alone.
TEST_F(PageStorageTest, AFileItCannotUseIsKeptAsideAndThePlayerToldOnce) {
    const auto elsewhere = root.getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());
    const auto planted = document("velorin-presets", "planted");
    ASSERT_TRUE(elsewhere.getChildFile(storage_file::kFileName).replaceWithText(planted));
    const juce::String manyKeys = R"({"schema": "velorin.page-storage", "entries": {)" + numberedEntries(16400) + "}}";

    const struct {
        const char* what;
        std::function<void()> make;
        juce::String kept;  // what the kept-aside file holds; empty: too much to compare
        bool asRoot = false;
    } files[] = {
        {"writable by its group", [&] { ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0660), 0); }, planted},
        {"another user's", [&] { ASSERT_EQ(::chown(file().getFullPathName().toRawUTF8(), 65534, 65534), 0); }, planted, true},
        {"a link", [&] {
             ASSERT_TRUE(file().deleteFile());
             ASSERT_TRUE(elsewhere.getChildFile(storage_file::kFileName).createSymbolicLink(file(), true));
         }, planted},
        {"corrupt", [&] { ASSERT_TRUE(file().replaceWithText("{\"schema\": \"velorin.page-storage\", \"entries\": {")); },
         "{\"schema\": \"velorin.page-storage\", \"entries\": {"},
        {"over 16,384 keys", [&] { ASSERT_TRUE(file().replaceWithText(manyKeys)); }, manyKeys},
        {"too large", [&] {
             ASSERT_TRUE(file().deleteFile());
             juce::FileOutputStream out(file());
             out.writeText(planted.dropLastCharacters(2) + juce::String::repeatedString(" ", int(storage_file::kMaxFileBytes)) + "}}", false, false, nullptr);
             out.flush();
         }, {}},
    };
    for (const auto& f : files) {
        if (f.asRoot && ::geteuid() != 0) continue;  // only the superuser can give a file away
        SCOPED_TRACE(f.what);
        folder.deleteRecursively();
        plant(planted);
        f.make();
        {
            PageStorage storage(folder);
            const auto boot = parsed(storage.boot());
            EXPECT_EQ(boot["entries"].getDynamicObject()->getProperties().size(), 0) << "nothing of it is read";
            const auto aside = keptAside();
            ASSERT_EQ(aside.size(), 1);
            ASSERT_EQ(boot["notices"].size(), 1);
            EXPECT_TRUE(boot["notices"][0].toString().contains(aside[0].getFullPathName())) << boot["notices"][0].toString();
            if (f.kept.isNotEmpty()) EXPECT_EQ(aside[0].loadFileAsString(), f.kept);
            else EXPECT_GT(aside[0].getSize(), storage_file::kMaxFileBytes) << "kept whole";
            EXPECT_EQ(aside[0].isSymbolicLink(), std::string(f.what) == "a link");
            EXPECT_EQ(parsed(storage.boot())["notices"].size(), 0) << "told once";
            Answers answers;
            storage.set("velorin-theme", "dark", answers.done());
            storage.flush();
            EXPECT_EQ(answers.wait(1).at(0).error, "");
            EXPECT_FALSE(file().isSymbolicLink());
            EXPECT_EQ(modeOf(file()), 0600);
            EXPECT_EQ(keptAside().size(), 1);
        }
        EXPECT_EQ(parsed(PageStorage(folder).snapshot())["velorin-theme"].toString(), "dark");
    }
    EXPECT_EQ(elsewhere.getChildFile(storage_file::kFileName).loadFileAsString(), planted);
}

// The caps hold on read as on write: a file with more keys than the page may keep, or more text,
// gives what fits, and the whole file is kept aside.
TEST_F(PageStorageTest, TheCapsHoldOnReadAsOnWrite) {
    juce::String text = R"({"schema": "velorin.page-storage", "entries": {)" + numberedEntries(3000);
    const auto half = juce::String::repeatedString("x", int(PageStorage::kQuotaUnits / 2));
    text << R"(, "velorin-half1": ")" << half << R"(", "velorin-half2": ")" << half << "\"}}";
    plant(text);
    PageStorage storage(folder);
    const auto boot = parsed(storage.boot());
    EXPECT_EQ(boot["entries"].getDynamicObject()->getProperties().size(), PageStorage::kMaxEntries);
    EXPECT_EQ(boot["notices"].size(), 1);
    ASSERT_EQ(keptAside().size(), 1);
    EXPECT_EQ(keptAside()[0].loadFileAsString(), text);
    EXPECT_EQ(parsed(PageStorage(folder).snapshot()).getDynamicObject()->getProperties().size(), PageStorage::kMaxEntries)
        << "what fits is the file now";

    ASSERT_TRUE(keptAside()[0].deleteFile());
    plant(R"({"schema": "velorin.page-storage", "entries": {"velorin-half1": ")" + half + R"(", "velorin-half2": ")" + half + "\"}}");
    const auto halves = parsed(PageStorage(folder).snapshot());
    EXPECT_TRUE(halves.hasProperty("velorin-half1"));
    EXPECT_FALSE(halves.hasProperty("velorin-half2")) << "the quota holds too";
}

// Two processes, each with its own storage on one file: each change goes in key by key, and a page
// loaded in one sees what the other wrote.
TEST_F(PageStorageTest, AnotherProcesssChangesAreMergedKeyByKey) {
    PageStorage first(folder), second(folder);
    first.set("velorin-theme", "light");
    first.set("velorin-page", "fx");
    ASSERT_TRUE(first.flush());
    second.set("velorin-ui-scale", "1.25");
    second.remove("velorin-page");
    ASSERT_TRUE(second.flush());
    const auto seen = parsed(first.snapshot());
    EXPECT_EQ(seen["velorin-theme"].toString(), "light");
    EXPECT_EQ(seen["velorin-ui-scale"].toString(), "1.25");
    EXPECT_FALSE(seen.hasProperty("velorin-page"));
    EXPECT_EQ(juce::JSON::toString(parsed(second.snapshot()), true), juce::JSON::toString(seen, true));

    // A file broken by hand is kept aside and replaced by what is known here, not by the one change.
    ASSERT_TRUE(file().replaceWithText("{\"schema\": \"velorin.page-storage\", \"entries\": {"));
    ASSERT_EQ(::chmod(file().getFullPathName().toRawUTF8(), 0600), 0);
    first.set("velorin-page", "seq");
    ASSERT_TRUE(first.flush());
    const auto kept = parsed(PageStorage(folder).snapshot());
    EXPECT_EQ(kept["velorin-theme"].toString(), "light");
    EXPECT_EQ(kept["velorin-ui-scale"].toString(), "1.25");
    EXPECT_EQ(kept["velorin-page"].toString(), "seq");
    EXPECT_EQ(keptAside().size(), 1);

    // A file removed by hand starts the page afresh; a change waiting here stays.
    first.set("velorin-keyboard-open", "1");
    ASSERT_TRUE(file().deleteFile());
    EXPECT_EQ(juce::JSON::toString(parsed(first.snapshot()), true), R"({"velorin-keyboard-open": "1"})");
}

// Two processes together over the caps: the one whose change would take the merged store over is
// refused and told, and the other's entries stay.
TEST_F(PageStorageTest, TwoProcessesOverTheCapsKeepTheFirstsEntriesAndRefuseTheSeconds) {
    const auto big = juce::String::repeatedString("x", 3 << 20);
    {
        PageStorage first(folder), second(folder);  // the second started before the first wrote
        Answers firstAnswers, secondAnswers;
        first.set("velorin-presets", big, firstAnswers.done());
        first.flush();
        EXPECT_EQ(firstAnswers.wait(1).at(0).error, "");
        EXPECT_EQ(second.set("velorin-other", big, secondAnswers.done()), "") << "its own view is far from full";
        second.set("velorin-theme", "dark", secondAnswers.done());
        second.flush();
        const auto got = secondAnswers.wait(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].error, "the editor's storage is full");
        EXPECT_EQ(got[1].error, "") << "a change that fits goes in";
        for (auto* storage : {&first, &second}) {
            const auto seen = parsed(storage->snapshot());
            EXPECT_EQ(seen["velorin-presets"].toString().length(), big.length());
            EXPECT_FALSE(seen.hasProperty("velorin-other"));
        }
    }
    const auto kept = parsed(PageStorage(folder).snapshot());
    EXPECT_EQ(kept["velorin-presets"].toString().length(), big.length());
    EXPECT_EQ(kept["velorin-theme"].toString(), "dark");
    EXPECT_FALSE(kept.hasProperty("velorin-other"));

    // The key cap the same way.
    PageStorage first(folder), second(folder);
    // The file holds two keys; with these, one short of the cap.
    for (int i = 0; i < PageStorage::kMaxEntries - 3; ++i) ASSERT_EQ(first.set("velorin-a" + juce::String(i), "1"), "");
    ASSERT_TRUE(first.flush());
    Answers answers;
    for (const auto* key : {"velorin-b1", "velorin-b2"}) ASSERT_EQ(second.set(key, "1", answers.done()), "");
    second.flush();
    const auto got = answers.wait(2);
    EXPECT_EQ(got.at(0).error, "");
    EXPECT_EQ(got.at(1).error, "the editor's storage holds as many keys as it may (1024)");
    EXPECT_EQ(parsed(PageStorage(folder).snapshot()).getDynamicObject()->getProperties().size(), PageStorage::kMaxEntries);
}

// A disk that fails to confirm a write, the file's or the folder's that names it: the change is
// answered as not kept, and not read back as kept.
TEST_F(PageStorageTest, AWriteTheDiskDoesNotConfirmIsAnsweredAsNotKept) {
    const struct {
        const char* what;
        unsigned kind;
    } failing[] = {{"the file's", S_IFREG}, {"the folder's", S_IFDIR}};
    for (const auto& f : failing) {
        SCOPED_TRACE(f.what);
        folder.deleteRecursively();
        plant(document("velorin-theme", "light"));
        PageStorage storage(folder);
        Answers answers;
        storage.set("velorin-theme", "dark", answers.done());
        gFailingSync = f.kind;
        storage.flush();
        gFailingSync = 0;
        const auto got = answers.wait(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].error.contains(std::strerror(EIO))) << got[0].error;
        EXPECT_EQ(parsed(storage.boot())["unsaved"].toString(), got[0].error) << "and told at the next load";
    }
}

// Another process's turn with the file never holds up a page's load or the editor's close: a
// page gets what is known (the file, when it is whole to read), a change that cannot be written
// in time is answered as not kept, and closing leaves what it cannot write at once unsaved.
TEST_F(PageStorageTest, AnotherProcesssTurnWithTheFileHoldsUpNeitherAPageLoadNorTheClose) {
    plant(document("velorin-theme", "light"));
    // Its turn, as the file's lock sees it: an open of the folder of its own, locked.
    const int other = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    bool held = true;
    const auto letGo = [&] {
        if (std::exchange(held, false)) ::close(other);
    };
    // Runs a step aside and tells whether it returned while the file stays held; a step that would
    // wait for ever ends once the file is let go, so that the test ends too.
    const auto returnsWhileHeld = [&](std::function<void()> step) {
        auto running = std::async(std::launch::async, std::move(step));
        const bool returned = running.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!returned) letGo();
        running.wait();
        return returned;
    };

    std::unique_ptr<PageStorage> storage;
    juce::var boot;
    EXPECT_TRUE(returnsWhileHeld([&] {
        storage = std::make_unique<PageStorage>(folder);
        boot = parsed(storage->boot());
    })) << "a page's load is answered";
    EXPECT_EQ(boot["entries"]["velorin-theme"].toString(), "light");

    Answers answers;
    storage->set("velorin-theme", "dark", answers.done());
    const auto got = answers.wait(1);
    ASSERT_EQ(got.size(), 1u) << "a change is answered";
    EXPECT_TRUE(got[0].error.contains("another program")) << got[0].error;
    EXPECT_EQ(parsed(storage->snapshot())["velorin-theme"].toString(), "light") << "and not read as kept";
    EXPECT_TRUE(returnsWhileHeld([&] { boot = parsed(storage->boot()); })) << "a page's load is answered";
    EXPECT_EQ(boot["unsaved"].toString(), got[0].error) << "with why changes are not being kept";

    storage->set("velorin-page", "fx");
    EXPECT_TRUE(returnsWhileHeld([&] { storage.reset(); })) << "the close returns";
    letGo();
    const auto kept = parsed(PageStorage(folder).snapshot());
    EXPECT_EQ(kept["velorin-theme"].toString(), "light");
    EXPECT_FALSE(kept.hasProperty("velorin-page"));
}

// Whatever a write meets, even the heap running out halfway, each change it took is answered, and
// one that is not kept is not read back as kept.
TEST_F(PageStorageTest, AChangeIsAnsweredWhereverItsWriteFails) {
    plant(document("velorin-theme", "light"));
    PageStorage storage(folder);
    const auto onDisk = [this] { return parsed(file().loadFileAsString())["entries"]["velorin-theme"].toString(); };
    for (std::size_t nth = 1;; ++nth) {
        Answers answers;
        const auto value = "v" + juce::String(nth);
        ASSERT_EQ(storage.set("velorin-theme", value, answers.done()), "");
        bool fired = false;
        const auto before = vn::test::allocationsSoFar();
        {
            vn::test::AllocFailure failure(nth);
            try {
                storage.flush();
            } catch (...) {
                ADD_FAILURE() << "flush threw at allocation " << nth;
            }
            fired = failure.fired();
        }
        const bool ours = vn::test::allocationsSoFar() != before;  // else the storage's thread wrote it first
        const auto got = answers.wait(1);
        ASSERT_EQ(got.size(), 1u) << "allocation " << nth;
        EXPECT_EQ(parsed(storage.snapshot())["velorin-theme"].toString() == value, got[0].error.isEmpty())
            << "allocation " << nth << ": " << got[0].error;
        EXPECT_EQ(onDisk() == value, got[0].error.isEmpty()) << "allocation " << nth;
        if (!ours) --nth;
        else if (!fired) break;  // the whole write ran without reaching it
    }
}

// The storage's thread answers on its own, and a receiver that throws ends neither it nor the host.
TEST_F(PageStorageTest, ItsThreadAnswersAndCarriesOnPastAReceiverThatThrows) {
    PageStorage storage(folder);
    Answers answers;
    storage.set("velorin-theme", "dark", [](const PageStorage::Outcome&) { throw std::runtime_error("receiver fault"); });
    storage.set("velorin-page", "fx", answers.done());
    EXPECT_EQ(answers.wait(1).size(), 1u);
    storage.set("velorin-page", "arp", answers.done());
    EXPECT_EQ(answers.wait(2).size(), 2u);
    EXPECT_EQ(parsed(PageStorage(folder).snapshot())["velorin-page"].toString(), "arp");
}

}  // namespace
