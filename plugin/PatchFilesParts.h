#pragma once
// What the patch library's parts share: the queued request kinds, and the two small interfaces
// through which a part reaches the worker (has it been asked to stop) and the page (a reply).

#include <juce_core/juce_core.h>

namespace patch_files {

// One per queued request type, in this order; "revealFolder" is done at once and has none.
enum class JobKind : int {
    listPatches = 0,
    readPatch = 1,
    writePatch = 2,
    deletePatch = 3,
    writeFavorites = 4,
    exportFactory = 5,
    migrateFromBrowserStore = 6,
};

struct Job {
    JobKind kind;
    juce::var payload;  // the whole request; void for a list request
};

// Whether the thread doing the disk work has been asked to stop. A walk over many files looks
// between files and leaves off, so a stop waits for one file operation at most.
class StopSignal {
public:
    virtual bool stopRequested() const = 0;

protected:
    ~StopSignal() = default;
};

// [worker] Where a reply goes: serialised and posted to the page on the message thread.
class ReplyOut {
public:
    virtual void emit(const juce::String& name, const juce::var& payload) = 0;

protected:
    ~ReplyOut() = default;
};

}  // namespace patch_files
