#pragma once
// The file that keeps the page's storage: "page-storage.json" in the folder "Velorin" of the user's
// configuration folder. It holds what the page keeps under its keys (preferences, stamps, the
// fallback store of patches), so it is used only when the folder and the file belong to this user
// and nobody else may write them, no link is followed there, a write replaces the file whole
// through a temporary file, and every process that uses it takes turns through a lock on the folder.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cstdint>
#include <map>

namespace velorin::page_storage_file {

using Entries = std::map<juce::String, juce::String>;

inline constexpr const char* kFileName = "page-storage.json";
inline constexpr const char* kSchema = "velorin.page-storage";
// Far above what the page may store (PageStorage::kQuotaUnits, written out with JSON's escapes);
// a larger file is not read.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(48) << 20;

// "Velorin" in $XDG_CONFIG_HOME when that names an absolute folder, else in ~/.config; on other
// systems in the user's application data folder.
juce::File defaultFolder();

// What the file was when last read or written; another process's write changes it.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const Stamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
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
    // Waits for other processes' turns with the file; held until the folder is closed.
    void lock();

    // What is at the file's name now (exists false when nothing, or nothing usable).
    Stamp stamp() const;
    // Reads the entries. False, with none, when the file is missing, is not a regular file of this
    // user's that only the user may write, is larger than kMaxFileBytes or holds no valid document;
    // entries that break the page storage's rules are left out.
    bool read(Entries& entries, Stamp& stamp) const;
    // Replaces the file with the entries (readable by the user only). On failure error says why and
    // the file is as it was.
    bool write(const Entries& entries, Stamp& stamp, juce::String& error) const;

private:
    int fd_ = -1;
};

}  // namespace velorin::page_storage_file
