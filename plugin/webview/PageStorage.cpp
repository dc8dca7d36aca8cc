#include "PageStorage.h"

#include <utility>

#include "../ThreadTop.h"
#include "JsonText.h"

namespace velorin {

namespace {

// A burst of changes (a name typed, a module dragged) goes to the file in one write.
constexpr auto kSettle = std::chrono::milliseconds(200);
// After a failed write (a full disk, a folder that cannot be used) the changes wait this long.
constexpr auto kRetry = std::chrono::seconds(2);

std::size_t unitsOf(const juce::String& s) {
    std::size_t n = 0;
    for (auto p = s.getCharPointer(); !p.isEmpty();) n += p.getAndAdvance() > 0xffff ? 2 : 1;
    return n;
}

}  // namespace

juce::String PageStorage::keyError(const juce::String& key) {
    if (!key.startsWith("velorin-") && !key.startsWith("velorin.")) return "a key must begin \"velorin-\" or \"velorin.\"";
    if (key.length() > kMaxKeyChars) return "a key has at most 256 characters";
    for (auto p = key.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f) return "a key holds no control character";
    }
    return {};
}

std::size_t PageStorage::unitsOf(const page_storage_file::Entries& entries) {
    std::size_t n = 0;
    for (const auto& [key, value] : entries) n += velorin::unitsOf(key) + velorin::unitsOf(value);
    return n;
}

void PageStorage::apply(const Changes& changes, page_storage_file::Entries& entries) {
    for (const auto& [key, value] : changes) {
        if (value) entries[key] = *value;
        else entries.erase(key);
    }
}

void PageStorage::adopt(page_storage_file::Entries fromFile, const page_storage_file::Stamp& stamp) {
    apply(pending_, fromFile);
    entries_ = std::move(fromFile);
    units_ = unitsOf(entries_);
    stamp_ = stamp;
}

PageStorage::PageStorage(juce::File folder) : folder_(std::move(folder)) {
    const page_storage_file::Folder opened(folder_, false);
    opened.read(entries_, stamp_);
    units_ = unitsOf(entries_);
    // A write that throws is written to the error stream; the writer carries on with the next.
    writer_ = std::thread([this] {
        while (!caughtAtTop("the editor page's storage writer", [this] { writeLoop(); })) {
        }
    });
}

PageStorage::~PageStorage() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
    flush();
}

juce::String PageStorage::snapshot() {
    std::unique_lock lock(mutex_);
    const page_storage_file::Folder folder(folder_, false);
    if (folder.usable() && folder.stamp() != stamp_) {
        // Another process wrote the file (or it went): its entries, with what waits here on top. A
        // file that cannot be read leaves what is known here as it is.
        page_storage_file::Entries onDisk;
        page_storage_file::Stamp stamp;
        if (folder.read(onDisk, stamp) || !folder.stamp().exists) adopt(std::move(onDisk), stamp);
    }
    auto* object = new juce::DynamicObject();
    const juce::var snapshotVar(object);
    for (const auto& [key, value] : entries_) object->setProperty(key, value);
    return json_text::oneLine(snapshotVar);
}

juce::String PageStorage::set(const juce::String& key, const juce::String& value) { return change(key, value); }

juce::String PageStorage::remove(const juce::String& key) { return change(key, std::nullopt); }

juce::String PageStorage::change(const juce::String& key, std::optional<juce::String> value) {
    if (const auto error = keyError(key); error.isNotEmpty()) return error;
    const std::lock_guard lock(mutex_);
    const auto old = entries_.find(key);
    const std::size_t before = old == entries_.end() ? 0 : velorin::unitsOf(key) + velorin::unitsOf(old->second);
    const std::size_t after = value ? velorin::unitsOf(key) + velorin::unitsOf(*value) : 0;
    if (value && units_ - before + after > kQuotaUnits) return "the page's storage is full";
    if (value && old == entries_.end() && entries_.size() >= std::size_t(kMaxEntries)) return "the page's storage holds too many keys";
    units_ = units_ - before + after;
    if (value)
        entries_[key] = *value;
    else if (old != entries_.end())
        entries_.erase(old);
    pending_[key] = std::move(value);
    wake_.notify_all();
    return {};
}

bool PageStorage::flush() {
    const std::lock_guard file(fileMutex_);
    std::unique_lock lock(mutex_);
    if (pending_.empty()) return true;
    return write(std::exchange(pending_, {}), lock);
}

void PageStorage::writeLoop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            wake_.wait(lock);
            continue;
        }
        wake_.wait_for(lock, kSettle, [this] { return stopping_; });
        if (stopping_) break;  // the destructor writes
        lock.unlock();
        const bool written = flush();
        lock.lock();
        if (!written) wake_.wait_for(lock, kRetry, [this] { return stopping_; });
    }
}

bool PageStorage::write(Changes changes, std::unique_lock<std::mutex>& lock) {
    const auto local = entries_;  // what this process knows, the changes included
    lock.unlock();
    page_storage_file::Folder folder(folder_, true);
    folder.lock();
    // Merged key by key into what the file holds, which other processes may have written since.
    page_storage_file::Entries merged;
    page_storage_file::Stamp stamp;
    // A file that cannot be read (broken by hand, another version's) is replaced by what is known
    // here, never by the changes alone.
    if (folder.read(merged, stamp) || !folder.stamp().exists)
        apply(changes, merged);
    else
        merged = local;
    if (merged.size() > std::size_t(kMaxEntries) || unitsOf(merged) > kQuotaUnits) merged = local;
    juce::String error;
    const bool written = folder.write(merged, stamp, error);
    lock.lock();
    if (!written) {
        DBG("The page's storage was not written: " << error);
        // Tried again later, unless changed again meanwhile.
        for (auto& [key, value] : changes) pending_.try_emplace(key, std::move(value));
        return false;
    }
    // What the file holds now, with what changed meanwhile on top.
    adopt(std::move(merged), stamp);
    return true;
}

}  // namespace velorin
