#pragma once
// The page's storage, kept by the plug-in: the texts the editor's page keeps under its keys
// ("velorin-..." and "velorin....": machine preferences, stamps, the fallback store of patches).
// Not the browser's storage of the page's origin: that belongs to whoever held the page's port
// before, who could read it, plant entries in it, or leave a worker that rewrites the page.
//
// The page server hands every page what is stored when it serves the page (snapshot) and takes the
// page's changes over its socket (set, remove); a page reads at its load, so a change reaches another
// window, or another process's, when that one loads again. Changes reach the file
// (PageStorageFile.h) a moment later on a thread of this object's, merged key by key into what other
// processes wrote there meanwhile; the destructor writes what is still pending.
//
// Thread-safe: the server's thread calls it, its own thread writes the file.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "PageStorageFile.h"

namespace velorin {

class PageStorage {
public:
    // The most the page may keep: UTF-16 code units of every key and value, counted as browsers
    // count their storage's quota.
    static constexpr std::size_t kQuotaUnits = std::size_t(5) << 20;
    static constexpr int kMaxKeyChars = 256;
    static constexpr int kMaxEntries = 1024;

    // Why the page may not keep a key: it must begin "velorin-" or "velorin.", have at most
    // kMaxKeyChars characters and no control character. Empty when it may.
    static juce::String keyError(const juce::String& key);

    // Reads what the folder's file holds.
    explicit PageStorage(juce::File folder = page_storage_file::defaultFolder());
    ~PageStorage();
    PageStorage(const PageStorage&) = delete;
    PageStorage& operator=(const PageStorage&) = delete;

    // Every entry as one JSON object of texts; the file is read again first when another process
    // has written it.
    juce::String snapshot();
    // Why the change is refused (a key against the rule, the quota); empty when made.
    juce::String set(const juce::String& key, const juce::String& value);
    juce::String remove(const juce::String& key);
    // Writes what is pending now; false when the file could not be written.
    bool flush();

private:
    using Changes = std::map<juce::String, std::optional<juce::String>>;  // none: removed

    juce::String change(const juce::String& key, std::optional<juce::String> value);
    void writeLoop();
    // Writes the changes merged into the file; with the lock held, entries_ becomes what was written.
    bool write(Changes changes, std::unique_lock<std::mutex>& lock);
    static std::size_t unitsOf(const page_storage_file::Entries& entries);
    static void apply(const Changes& changes, page_storage_file::Entries& entries);
    // With mutex_ held: the file's entries (as of stamp) with what is still pending on top.
    void adopt(page_storage_file::Entries fromFile, const page_storage_file::Stamp& stamp);

    const juce::File folder_;
    std::mutex fileMutex_;  // one write at a time; taken before mutex_
    std::mutex mutex_;      // everything below
    std::condition_variable wake_;
    page_storage_file::Entries entries_;
    std::size_t units_ = 0;
    Changes pending_;
    page_storage_file::Stamp stamp_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace velorin
