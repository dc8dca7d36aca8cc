#pragma once
// The page's storage, kept by the plug-in: the texts the editor's page keeps under its keys
// ("velorin-..." and "velorin....": machine preferences, stamps, the fallback store of patches).
// Not the browser's storage of the page's origin: that belongs to whoever held the page's port
// before, who could read it, plant entries in it, or leave a worker that rewrites the page.
//
// The page server hands every page what is stored, with the limits it must keep, when it serves
// the page (boot) and takes the page's changes over its socket (set, remove); a page reads at its
// load, so a change reaches another window, or another process's, when that one loads again.
// Changes reach the file (PageStorageFile.h) a moment later on a thread of this object's, merged
// key by key into what other processes wrote there meanwhile, and each change is answered once the
// file holding it is on disk, or with why it is not kept. A change that is not kept is undone here
// too: nothing is read back as kept that the file does not hold. The destructor writes what is
// still pending, unanswered.
//
// Processes take turns with the file. Only the writing thread waits for another's turn, and only
// for kTurnWait: a change that cannot be written by then is answered as not kept. Loading a page
// and closing the editor never wait for one: a page is handed what is known here (and what the
// file holds, when another process's turn leaves it whole to read), and what the destructor cannot
// write at once is not saved, which it says on the error stream.
//
// Thread-safe: the server's thread calls it, its own thread writes the file and answers.

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PageStorageFile.h"

namespace velorin {

class PageStorage {
public:
    // The most the page may keep: UTF-16 code units of every key and value, counted as browsers
    // count their storage's quota. The page is handed these with its document (boot).
    static constexpr std::size_t kQuotaUnits = std::size_t(5) << 20;
    static constexpr int kMaxKeyChars = 256;
    static constexpr int kMaxEntries = 1024;

    // Why the page may not keep a key: it must begin "velorin-" or "velorin.", have at most
    // kMaxKeyChars characters and no control character. Empty when it may.
    static juce::String keyError(const juce::String& key);
    // What an entry counts against kQuotaUnits.
    static std::size_t unitsOf(const juce::String& key, const juce::String& value);

    // What became of a change. error: empty once the file holding it is on disk, else why it is not
    // kept (the key then reads as the file holds it). notice: what the player must be told, once
    // (a file that could not be used was kept aside), else empty.
    struct Outcome {
        juce::String error;
        juce::String notice;
    };
    // Called once, on the thread that writes (this object's own, or flush's caller), never from
    // within set or remove; it must not call back into this object.
    using Done = std::function<void(const Outcome&)>;

    // Reads what the folder's file holds; a file that cannot be used whole is kept aside at once.
    explicit PageStorage(juce::File folder = page_storage_file::defaultFolder());
    ~PageStorage();
    PageStorage(const PageStorage&) = delete;
    PageStorage& operator=(const PageStorage&) = delete;

    // How long the writing thread waits for another process's turn with the file.
    static constexpr std::chrono::milliseconds kTurnWait{2000};

    // Every entry as one JSON object of texts; the file is read again first when another process
    // has written it.
    juce::String snapshot();
    // What a page gets with its document, one JSON object: "entries" (the snapshot), "limits"
    // {"quota", "maxKeyChars", "maxKeys"}, "unsaved" (why changes are not being kept now, or "")
    // and "notices" (what the player has not been told yet; each is handed on once).
    juce::String boot();
    // Why the change is refused at once (a key against the rule, the quota, the key cap); empty
    // when it is taken, and done is then called with what became of it.
    juce::String set(const juce::String& key, const juce::String& value, Done done = {});
    juce::String remove(const juce::String& key, Done done = {});
    // Writes what is pending now, waiting at most turnWait for another process's turn with the
    // file; false unless every change of it was kept. Whatever fails, each change taken is answered.
    bool flush(std::chrono::milliseconds turnWait = kTurnWait);
    // From now on no Done is called: their receiver is going.
    void stopAnswering();

private:
    struct Change {
        std::optional<juce::String> value;  // none: removed
        std::vector<Done> waiting;
    };
    using Changes = std::map<juce::String, Change>;

    juce::String change(const juce::String& key, std::optional<juce::String> value, Done done);
    void writeLoop();
    // What one write of the file did.
    struct Attempt {
        page_storage_file::Reading reading;  // what was at the file's name first
        bool looked = false;                 // the reading was made
        page_storage_file::Entries merged;   // what the file holds once written
        std::map<juce::String, juce::String> refused;  // changes beyond the caps, with why
        page_storage_file::Stamp stamp;      // of the file written
        juce::String error, keptAs;
        bool written = false;
        bool stopped = false;  // given up waiting for a turn because this object is going
    };
    enum class Turn { taken, held, stopped };

    // Writes the changes merged into the file and answers them; lock holds mutex_ on entry and on
    // return, and fileMutex_ is held throughout. Changes whose write stopped go back to pending_.
    bool write(Changes& changes, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds turnWait);
    // With fileMutex_ held and mutex_ not: the changes merged key by key into what the file holds
    // (known: what is known here, for a file that cannot be read at all), written.
    Attempt writeFile(const Changes& changes, const page_storage_file::Entries& known, std::chrono::milliseconds turnWait);
    // With mutex_ not held: this process's turn with the folder's file, waited for at most `wait`,
    // and not at all once this object is stopping.
    Turn takeTurn(page_storage_file::Folder& folder, std::chrono::milliseconds wait);
    // With mutex_ held (lock may have let go of it): the taken changes failed on a throw.
    void failed(Changes& changes, std::unique_lock<std::mutex>& lock, const juce::String& error);
    // With mutex_ held: what is known here follows what the attempt left in the file. Returns the
    // notice the player is to be told, if any.
    juce::String record(Attempt& attempt);
    // With both mutexes held: the file again when another process changed it; a file that cannot
    // be used whole is kept aside, and the player told. While another process has its turn, only a
    // file whole to read is taken.
    void reread();
    // With mutex_ held: entries_ becomes kept_ with what is still pending on top.
    void settle();
    void answer(Changes& changes, const std::map<juce::String, juce::String>& errors, const juce::String& failure,
                juce::String notice);
    static std::size_t unitsOf(const page_storage_file::Entries& entries);

    const juce::File folder_;
    std::mutex fileMutex_;  // the file, one use at a time; taken before mutex_
    std::mutex mutex_;      // everything below
    std::condition_variable wake_;
    page_storage_file::Entries kept_;     // what the file held when last read or written
    page_storage_file::Entries entries_;  // kept_ with pending_ on top: what pages read
    std::size_t units_ = 0;               // of entries_
    Changes pending_;
    page_storage_file::Stamp stamp_;  // of kept_
    juce::String unsaved_;            // why the last write failed; empty once one succeeds
    juce::StringArray notices_;       // not yet handed to a page
    bool answering_ = true;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace velorin
