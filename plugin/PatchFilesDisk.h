#pragma once
// The patch library's file-system primitives: status with millisecond times, the folder listing,
// bounded reads, durable replace-by-rename writes, and removal that never follows a link.

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>
#include <vector>

namespace patch_files_detail {

struct FileStatus {
    bool exists = false;
    bool regular = false;    // a regular file (a link is followed)
    bool directory = false;  // a directory (a link is followed)
    juce::int64 size = 0;
    juce::int64 mtimeMs = 0;  // seconds times 1000 plus nanoseconds divided by 1,000,000
};

// The entry of that name directly in the folder. A name read from the folder goes through here, not
// through juce::File::getChildFile, which takes a name beginning "~" for a home folder elsewhere.
juce::File entryIn(const juce::File& folder, const juce::String& name);

// Follows a symbolic link; a missing or dangling path gives exists false.
FileStatus statusOf(const juce::File& f);

struct ListedFile {
    juce::String name;
    FileStatus status;
};

// The files directly in the folder whose names end ".json" in any letter case; directories (and
// links to them) are left out. Empty when the folder cannot be read.
std::vector<ListedFile> listJsonFiles(const juce::File& folder);

enum class ReadResult { ok, notRegular, openFailed, readFailed, tooLarge };

// Reads a regular file of at most maxBytes bytes whole. A FIFO or device is refused without blocking;
// a file that grows past maxBytes while being read is refused. error holds the system's reason.
ReadResult readBounded(const juce::File& f, juce::int64 maxBytes, std::string& out, juce::String& error);

// Replaces the target with the bytes: a new file in the same folder, written, flushed to the disk,
// given its permission bits and renamed over the target, then the folder flushed. A crash at any
// point leaves the old file or the new one. The temporary name begins with "." so no scan lists it.
// A symbolic link at the target's name is replaced, not followed.
bool writeFileAtomically(const juce::File& target, std::string_view bytes, int permissions, juce::String& error);

inline constexpr int kOrdinaryPermissions = 0644;
inline constexpr int kReadOnlyPermissions = 0444;  // a factory file: every write bit cleared

// What lstat sees at a name: nothing, a directory, or anything else (a file, a link, a FIFO ...).
enum class NameKind { none, directory, other };
NameKind kindOf(const juce::File& f);

// Creates an empty file that did not exist (never through a link). error holds the system's reason.
bool createNewFile(const juce::File& f, juce::String& error);

// Removes a file, or a link itself; never a directory and never what a link points to.
bool removeFile(const juce::File& f);

// A name writeFileAtomically gives its temporary files: "." + the target's name + ".tmp-" and six
// letters or digits.
bool isTemporaryName(std::string_view name);

// Removes the temporary files directly in the folder that were last written more than maxAgeMs
// before nowMs: what a write killed halfway left behind. A younger one may belong to a write still
// under way, perhaps in another process. Links, directories and every other name stay. Returns the
// number removed.
int removeStaleTemporaries(const juce::File& folder, juce::int64 maxAgeMs, juce::int64 nowMs);

}  // namespace patch_files_detail
