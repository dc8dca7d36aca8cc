#pragma once
// The file that keeps the page's storage: "page-storage.json" in the folder "Velorin" of the user's
// configuration folder. It holds what the page keeps under its keys (preferences, stamps, the
// fallback store of patches), so it is used only when the folder and the file belong to this user
// and nobody else may write them, no link is followed there, a write replaces the file whole
// through a temporary file, and every process that uses it takes turns through a lock on the folder.
// What is at the file's name and cannot be used is never deleted: a write keeps it aside first.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cstdint>
#include <map>

namespace velorin::page_storage_file {

using Entries = std::map<juce::String, juce::String>;

inline constexpr const char* kFileName = "page-storage.json";
inline constexpr const char* kSchema = "velorin.page-storage";
// What is kept aside is named this, then the time (UTC) it was kept aside.
inline constexpr const char* kAsidePrefix = "page-storage.json.unusable-";
// Far above what the page may store (PageStorage::kQuotaUnits, written out with JSON's escapes);
// a larger file is not read.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(48) << 20;

// "Velorin" in $XDG_CONFIG_HOME when that names an absolute folder, else in ~/.config; on other
// systems in the user's application data folder.
juce::File defaultFolder();

// What was at the file's name when last looked at; another process's write changes it.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && mode == o.mode && size == o.size &&
               mtimeNs == o.mtimeNs;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

// What a read found at the file's name.
enum class Found {
    nothing,   // no file
    whole,     // a file of the storage's, every entry taken
    part,      // a file of the storage's, some entries left out (against the key rule, beyond the caps)
    unusable,  // a link, another user's, writable by others, too large, not a document of the storage
    folder,    // a folder: nothing can be written there
};

struct Reading {
    Found found = Found::nothing;
    Entries entries;  // whole and part: what could be taken
    Stamp stamp;
    juce::String why;  // part, unusable, folder: why not, in words for the player
    bool keepsAside() const { return found == Found::part || found == Found::unusable; }
};

// The folder, opened without following a link and kept open, so that what is checked is what is
// used. Not usable when it is missing (and was not to be made), not a folder, a link, another
// user's, or writable by its group or others.
class Folder {
public:
    // create: make the folder (readable by the user only) and its parent when missing.
    Folder(const juce::File& folder, bool create);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool usable() const noexcept { return fd_ >= 0; }
    // Why it is not usable, in words for the player; empty when it is, or when it is merely missing.
    const juce::String& problem() const noexcept { return problem_; }
    // Why a write would fail that can be told without writing (the folder cannot be used or
    // written, a folder at the file's name); empty when none is known.
    juce::String writeProblem() const;
    // Takes this process's turn with the file, held until the folder is closed; false at once
    // while another process has its turn. Never waits: the caller decides how long to try.
    bool tryLock();

    // What is at the file's name now, of any kind (exists false when nothing).
    Stamp stamp() const;
    // Reads the file. Entries against the key rule are left out, and so is every entry beyond the
    // page's caps (PageStorage::kMaxEntries, kQuotaUnits), taken in the file's order.
    Reading read() const;
    // Replaces the file with the entries (readable by the user only). keepAside: what is at the
    // file's name is kept under kAsidePrefix and the time (keptAs, the name) before the new file
    // takes its place. On failure error says why and the folder is as it was, but where the disk
    // would not confirm the folder itself: then the new file is in place but may not survive a
    // crash, and the write counts as failed all the same.
    bool write(const Entries& entries, Stamp& stamp, juce::String& error, bool keepAside = false,
               juce::String* keptAs = nullptr) const;

private:
    juce::File folder_;
    int fd_ = -1;
    juce::String problem_;
};

}  // namespace velorin::page_storage_file
