#include "PageStorage.h"

#include <exception>
#include <utility>

#include "../ThreadTop.h"
#include "EditorTrace.h"
#include "JsonText.h"

namespace velorin {

namespace {

using page_storage_file::Entries;
using page_storage_file::Found;

// A burst of changes (a name typed, a module dragged) goes to the file in one write.
constexpr auto kSettle = std::chrono::milliseconds(200);
// How often a write looks again whether another process's turn with the file is over.
constexpr auto kTurnPoll = std::chrono::milliseconds(20);
constexpr const char* kPrefixes[] = {"velorin-", "velorin."};

std::size_t unitsOfText(const juce::String& s) {
    std::size_t n = 0;
    for (auto p = s.getCharPointer(); !p.isEmpty();) n += p.getAndAdvance() > 0xffff ? 2 : 1;
    return n;
}

const juce::String& fullText() {
    static const juce::String text("the editor's storage is full");
    return text;
}

const juce::String& tooManyKeysText() {
    static const juce::String text("the editor's storage holds as many keys as it may (" + juce::String(PageStorage::kMaxEntries) + ")");
    return text;
}

// Applies the changes to what the file holds, within the caps: removals and changes that do not
// grow the store go first, then the others, each refused that would take the store over the quota
// or the key cap. Returns the refused keys with why.
template <typename Changes>
std::map<juce::String, juce::String> mergeWithinCaps(const Changes& changes, Entries& merged, std::size_t units) {
    std::map<juce::String, juce::String> refused;
    std::vector<const typename Changes::value_type*> growing;
    for (const auto& change : changes) {
        const auto& [key, c] = change;
        const auto old = merged.find(key);
        const std::size_t before = old == merged.end() ? 0 : PageStorage::unitsOf(key, old->second);
        if (!c.value) {
            if (old != merged.end()) merged.erase(old);
            units -= before;
        } else if (old != merged.end() && PageStorage::unitsOf(key, *c.value) <= before) {
            units = units - before + PageStorage::unitsOf(key, *c.value);
            old->second = *c.value;
        } else {
            growing.push_back(&change);
        }
    }
    for (const auto* change : growing) {
        const auto& [key, c] = *change;
        const auto old = merged.find(key);
        const std::size_t before = old == merged.end() ? 0 : PageStorage::unitsOf(key, old->second);
        const std::size_t after = units - before + PageStorage::unitsOf(key, *c.value);
        if (after > PageStorage::kQuotaUnits) {
            refused[key] = fullText();
        } else if (old == merged.end() && merged.size() >= std::size_t(PageStorage::kMaxEntries)) {
            refused[key] = tooManyKeysText();
        } else {
            merged[key] = *c.value;
            units = after;
        }
    }
    return refused;
}

juce::var objectOf(const Entries& entries) {
    auto* object = new juce::DynamicObject();
    const juce::var objectVar(object);
    for (const auto& [key, value] : entries) object->setProperty(key, value);
    return objectVar;
}

juce::String asideNotice(const page_storage_file::Reading& reading, const juce::File& keptAs) {
    if (reading.found == Found::part)
        return "Velorin could not use all of its stored settings: " + reading.why + ". The whole file is kept as " +
               keptAs.getFullPathName() + "; the settings that could be read are in use.";
    return "Velorin could not use its stored settings: " + reading.why + ". The file is kept as " + keptAs.getFullPathName() +
           ", and settings start again from their defaults.";
}

}  // namespace

juce::String PageStorage::keyError(const juce::String& key) {
    if (!key.startsWith(kPrefixes[0]) && !key.startsWith(kPrefixes[1]))
        return juce::String("a key must begin \"") + kPrefixes[0] + "\" or \"" + kPrefixes[1] + "\"";
    if (key.length() > kMaxKeyChars) return "a key has at most " + juce::String(kMaxKeyChars) + " characters";
    for (auto p = key.getCharPointer(); !p.isEmpty();) {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f) return "a key holds no control character";
    }
    return {};
}

std::size_t PageStorage::unitsOf(const juce::String& key, const juce::String& value) { return unitsOfText(key) + unitsOfText(value); }

std::size_t PageStorage::unitsOf(const Entries& entries) {
    std::size_t n = 0;
    for (const auto& [key, value] : entries) n += unitsOf(key, value);
    return n;
}

PageStorage::PageStorage(juce::File folder) : folder_(std::move(folder)) {
    {
        const std::lock_guard file(fileMutex_);
        const std::lock_guard lock(mutex_);
        reread();
    }
    // Each write answers its own failure; whatever else throws is written to the error stream and
    // the writer carries on.
    writer_ = std::thread([this] {
        while (!caughtAtTop("the editor page's storage writer", [this] { writeLoop(); })) {
        }
    });
}

PageStorage::~PageStorage() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        answering_ = false;
    }
    wake_.notify_all();
    writer_.join();
    // The thread closing the editor never waits for another process's turn with the file.
    try {
        if (!flush(std::chrono::milliseconds(0)) && unsaved_.isNotEmpty())
            editorTrace("the page's last changes were not saved: " + unsaved_, true);
    } catch (...) {
        // Nothing is left to tell: the process is letting go of its storage.
    }
}

void PageStorage::settle() {
    entries_ = kept_;
    for (const auto& [key, c] : pending_) {
        if (c.value) entries_[key] = *c.value;
        else entries_.erase(key);
    }
    units_ = unitsOf(entries_);
}

void PageStorage::reread() {
    page_storage_file::Folder folder(folder_, false);
    // A folder that cannot be used leaves what is known here as it is.
    if (!folder.usable() || folder.stamp() == stamp_) return;
    const bool ourTurn = folder.tryLock();
    auto reading = folder.read();
    if (!ourTurn) {
        // Another process is writing: only a whole file of the storage is taken, and nothing is
        // kept aside until it is this process's turn.
        if (reading.found != Found::whole) return;
        kept_ = std::move(reading.entries);
        stamp_ = reading.stamp;
    } else if (reading.keepsAside()) {
        // Kept aside before anything new is written; what could be taken (or, from a file that
        // cannot be read at all, what is known here) takes its place.
        auto base = reading.found == Found::part ? reading.entries : kept_;
        page_storage_file::Stamp stamp;
        juce::String error, keptAs;
        if (folder.write(base, stamp, error, true, &keptAs)) {
            notices_.add(asideNotice(reading, folder_.getChildFile(keptAs)));
            kept_ = std::move(base);
            stamp_ = stamp;
        } else {
            unsaved_ = error;
            if (reading.found == Found::part) kept_ = std::move(base);
        }
    } else {
        kept_ = std::move(reading.entries);
        stamp_ = reading.stamp;
    }
    settle();
}

juce::String PageStorage::snapshot() {
    // While this process's writer has the file (waiting for another's turn, perhaps), what is known.
    const std::unique_lock file(fileMutex_, std::try_to_lock);
    const std::lock_guard lock(mutex_);
    if (file.owns_lock()) reread();
    return json_text::oneLine(objectOf(entries_));
}

juce::String PageStorage::boot() {
    const std::unique_lock file(fileMutex_, std::try_to_lock);
    const std::lock_guard lock(mutex_);
    if (file.owns_lock()) reread();
    auto* limits = new juce::DynamicObject();
    const juce::var limitsVar(limits);
    limits->setProperty("quota", juce::int64(kQuotaUnits));
    limits->setProperty("maxKeyChars", kMaxKeyChars);
    limits->setProperty("maxKeys", kMaxEntries);
    limits->setProperty("prefixes", juce::Array<juce::var>{kPrefixes[0], kPrefixes[1]});
    juce::Array<juce::var> notices;
    for (const auto& notice : notices_) notices.add(notice);
    notices_.clear();
    auto* root = new juce::DynamicObject();
    const juce::var rootVar(root);
    root->setProperty("entries", objectOf(entries_));
    root->setProperty("limits", limitsVar);
    // What is known to stop a write now, told before the player changes anything.
    root->setProperty("unsaved", unsaved_.isNotEmpty() ? unsaved_ : page_storage_file::Folder(folder_, false).writeProblem());
    root->setProperty("notices", notices);
    return json_text::oneLine(rootVar);
}

juce::String PageStorage::set(const juce::String& key, const juce::String& value, Done done) {
    return change(key, value, std::move(done));
}

juce::String PageStorage::remove(const juce::String& key, Done done) { return change(key, std::nullopt, std::move(done)); }

juce::String PageStorage::change(const juce::String& key, std::optional<juce::String> value, Done done) {
    if (const auto error = keyError(key); error.isNotEmpty()) return error;
    const std::lock_guard lock(mutex_);
    const auto old = entries_.find(key);
    const std::size_t before = old == entries_.end() ? 0 : unitsOf(key, old->second);
    const std::size_t after = value ? unitsOf(key, *value) : 0;
    if (value && units_ - before + after > kQuotaUnits) return fullText();
    if (value && old == entries_.end() && entries_.size() >= std::size_t(kMaxEntries)) return tooManyKeysText();
    units_ = units_ - before + after;
    if (value)
        entries_[key] = *value;
    else if (old != entries_.end())
        entries_.erase(old);
    auto& pending = pending_[key];
    pending.value = std::move(value);
    if (done) pending.waiting.push_back(std::move(done));
    wake_.notify_all();
    return {};
}

void PageStorage::stopAnswering() {
    const std::lock_guard lock(mutex_);
    answering_ = false;
    for (auto& [key, c] : pending_) c.waiting.clear();
}

bool PageStorage::flush(std::chrono::milliseconds turnWait) {
    const std::lock_guard file(fileMutex_);
    std::unique_lock lock(mutex_);
    if (pending_.empty()) return true;
    auto changes = std::exchange(pending_, {});
    // Once taken, the changes are answered whatever happens: none may be left read as kept.
    try {
        return write(changes, lock, turnWait);
    } catch (const std::exception& e) {
        failed(changes, lock, juce::String("the editor's storage failed: ") + e.what());
    } catch (...) {
        failed(changes, lock, "the editor's storage failed");
    }
    return false;
}

void PageStorage::failed(Changes& changes, std::unique_lock<std::mutex>& lock, const juce::String& error) {
    if (!lock.owns_lock()) lock.lock();
    unsaved_ = error;
    settle();
    answer(changes, {}, error, {});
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
        try {
            flush();
        } catch (...) {
            // Nothing this thread meets may end the host; what flush took it has answered.
        }
        lock.lock();
    }
}

bool PageStorage::write(Changes& changes, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds turnWait) {
    const auto known = kept_;
    lock.unlock();
    auto attempt = writeFile(changes, known, turnWait);
    lock.lock();
    if (attempt.stopped) {
        // The destructor writes them, unanswered; a change made since stays the newer.
        for (auto& [key, c] : changes) pending_.try_emplace(key, std::move(c));
        return false;
    }
    const auto notice = record(attempt);
    settle();
    answer(changes, attempt.refused, attempt.written ? juce::String() : attempt.error, notice);
    return attempt.written && attempt.refused.empty();
}

PageStorage::Turn PageStorage::takeTurn(page_storage_file::Folder& folder, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (folder.tryLock()) return Turn::taken;
        std::unique_lock lock(mutex_);
        if (wait.count() > 0 && stopping_) return Turn::stopped;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return Turn::held;
        wake_.wait_until(lock, std::min(until, now + kTurnPoll), [this] { return stopping_; });
    }
}

PageStorage::Attempt PageStorage::writeFile(const Changes& changes, const Entries& known, std::chrono::milliseconds turnWait) {
    Attempt a;
    try {
        page_storage_file::Folder folder(folder_, true);
        const auto turn = folder.usable() ? takeTurn(folder, turnWait) : Turn::held;
        if (turn == Turn::stopped) {
            a.stopped = true;
            return a;
        }
        if (turn == Turn::taken) {
            a.reading = folder.read();
            a.looked = true;
        }
        if (!folder.usable()) {
            a.error = folder.problem();
        } else if (turn == Turn::held) {
            a.error = folder_.getFullPathName() + " is in use by another program, which did not let go of it in time";
        } else if (a.reading.found == Found::folder) {
            a.error = a.reading.why;
        } else {
            // Merged key by key into what the file holds, which other processes may have written
            // since; a file that cannot be read at all gives way to what is known here.
            a.merged = a.reading.found == Found::unusable ? known : a.reading.entries;
            const auto base = a.merged;
            a.refused = mergeWithinCaps(changes, a.merged, unitsOf(a.merged));
            if (a.merged == base && a.reading.found != Found::unusable && a.reading.found != Found::part) {
                a.stamp = a.reading.stamp;  // nothing to write
                a.written = true;
            } else {
                a.written = folder.write(a.merged, a.stamp, a.error, a.reading.keepsAside(), &a.keptAs);
            }
        }
    } catch (const std::exception& e) {
        a.error = juce::String("the editor's storage failed: ") + e.what();
        a.written = false;
    } catch (...) {
        a.error = "the editor's storage failed";
        a.written = false;
    }
    return a;
}

juce::String PageStorage::record(Attempt& a) {
    if (a.written) {
        kept_ = std::move(a.merged);
        stamp_ = a.stamp;
        unsaved_.clear();
        return a.keptAs.isNotEmpty() ? asideNotice(a.reading, folder_.getChildFile(a.keptAs)) : juce::String();
    }
    if (a.error.isEmpty()) a.error = folder_.getFullPathName() + " cannot be used";
    unsaved_ = a.error;
    // What the file holds now, as far as it could be read: the changes are not in it.
    if (a.looked && (a.reading.found == Found::whole || a.reading.found == Found::nothing)) {
        kept_ = std::move(a.reading.entries);
        stamp_ = a.reading.stamp;
    }
    // A file kept aside before the write failed is kept aside all the same.
    return a.keptAs.isNotEmpty() ? asideNotice(a.reading, folder_.getChildFile(a.keptAs)) : juce::String();
}

void PageStorage::answer(Changes& changes, const std::map<juce::String, juce::String>& errors, const juce::String& failure,
                         juce::String notice) {
    for (auto& [key, c] : changes) {
        if (!answering_) break;
        const auto refusal = errors.find(key);
        // Each is answered once, even should a later one fail and the rest be answered again.
        for (auto& done : std::exchange(c.waiting, {})) {
            const Outcome outcome{refusal != errors.end() ? refusal->second : failure, notice};
            try {
                done(outcome);
            } catch (...) {
                // The receiver's fault stays with it; the others are still told.
            }
            notice.clear();  // told once
        }
    }
    if (notice.isNotEmpty()) notices_.add(notice);
}

}  // namespace velorin
