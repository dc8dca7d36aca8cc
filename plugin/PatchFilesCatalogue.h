#pragma once
// The catalogue of the folder's patch files: every scanned file with what reading it found, the id
// each accepted file answers to, and the refused files with why. A scan reads only the files that
// changed; a list goes to the page in chunks of 16 within the body budget.
//
// Threads: the worker scans, writes and lists; fileForId is for any thread. entriesLock guards the
// picture and is never held while a reply goes out. Only the worker changes the picture, so it
// reads it without the lock.

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

#include "PatchFilesParts.h"

class PatchFolder;

class PatchCatalogue {
public:
    // One scanned patch file.
    struct Entry {
        juce::String file;         // the file name, no folder
        juce::int64 size = 0;      // bytes on disk
        juce::int64 mtimeMs = 0;   // milliseconds since 1970
        bool ok = false;           // read and accepted
        juce::String error;        // why it was refused; empty when ok
        juce::String id;           // the patch id the entry answers to
        juce::var body;            // the patch object after the reader's corrections; void when refused
        int jsonBytes = 0;         // UTF-8 bytes of body as one-line JSON; 0 when refused
    };

    PatchCatalogue(PatchFolder& folder, const patch_files::StopSignal& stop);

    // Reads and checks one patch file.
    static Entry parseFile(const juce::File& file, juce::int64 size, juce::int64 mtimeMs);

    // [worker] Rebuilds the picture of the folder's patch files, reading only files that changed.
    // Returns true when the picture may have changed; a stop leaves the old picture.
    bool rescan();
    // [worker] Whether the patch files' names, sizes or times differ from what the last scan listed;
    // reads only the listing.
    bool folderChanged() const;
    // [any thread] The file the last scan found for an id, or a file with an empty path.
    juce::File fileForId(const juce::String& id) const;

    // [worker] A file read afresh since the scan.
    void remember(const Entry& entry);
    // [worker] A file written under this id since the scan: a later write of the id finds it.
    void claim(const juce::String& id, const juce::String& fileName);

    // [worker] Writes a validated body to "<slug>.<id>.json" and removes the id's earlier file when
    // its name differs.
    bool writeBody(const juce::var& body, const juce::String& id, const juce::String& name, juce::File& written,
                   juce::String& error);

    // [worker] Emits the picture as "patchesListed" chunks; the last one carries wholeList's keys
    // (what belongs to the whole list) before the refused files.
    void pushList(patch_files::ReplyOut& out, const juce::var& wholeList);

private:
    PatchFolder& folder;
    const patch_files::StopSignal& stop;

    juce::uint64 scannedFingerprint = 0;  // of the listing the last scan read; worker only
    int listGeneration = 0;                // worker only

    mutable juce::CriticalSection entriesLock;
    std::map<juce::String, Entry> entries;          // every scanned file; written by the worker only
    std::map<juce::String, juce::String> idToFile;  // accepted files, one per id
    std::vector<std::pair<juce::String, juce::String>> refused;  // {file name, reason}, in scan order
};
