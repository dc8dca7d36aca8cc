#pragma once
// The patch library: the player's patches as JSON files in one folder, a sidecar ("library.json")
// of stars, acknowledgements and banks, and the factory bank written out read-only into the
// subfolder "Factory". One per processor, alive as long as it; editors come and go.
//
// The page's requests arrive on the message thread (handleMessage), become jobs in a queue and are
// served one at a time by the worker thread, which does all disk work. Replies are serialised on
// the worker and delivered on the message thread through the sink the editor installs; a reply
// emitted while no sink is installed is dropped.
//
// Threads: handleMessage, revealTarget and the sink run on the message thread; run() and every
// operation marked [worker] on the worker. The [worker] operations are public so that a test or a
// benchmark can drive them on its own thread while the worker is not running.
// Locks: queueLock (jobs), entriesLock (entries, idToFile, refused), sinkLock (sink); never nested,
// and none is held while a reply is delivered.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class PatchFiles : public juce::Thread {
public:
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

    using Sink = std::function<void(const juce::String& name, const juce::String& json)>;

    // The folder from VELORIN_PATCH_DIR or the home folder, and the factory bank compiled into the
    // plug-in. Touches no file and does not start the worker.
    PatchFiles();
    // A given library folder and factory module text (the text of "presets/factory-bank.mjs").
    PatchFiles(const juce::File& libraryFolder, const juce::String& factoryModuleText);
    // Waits for the worker to finish the file operation it is in; never kills it.
    ~PatchFiles() override;

    // VELORIN_PATCH_DIR (trimmed; "~" or "/" makes it absolute, else it is taken from the working
    // folder), else "Library/Audio/Presets/Tessaline/Velorin" in the user's home folder.
    static juce::File folderFromEnvironment();

    // The job kind of a queued request type; none for "revealFolder" and for types not served here.
    static std::optional<JobKind> jobKindOf(const juce::String& type);

    // [message thread] Queues the patch-library requests and reveals the folder for "revealFolder";
    // ignores every other type.
    void handleMessage(const juce::String& type, const juce::var& message);
    // [message thread] What "revealFolder" shows: the id's file when the id is valid and its file
    // exists, else the folder when it exists, else a file with an empty path.
    juce::File revealTarget(const juce::var& id) const;

    // The file-name slug of a patch name: [a-z0-9] runs joined by "-", at most 40 characters,
    // "patch" when empty, "patch-" before a reserved device name.
    static juce::String slugFor(const juce::String& name);
    // bankVersion, else schemaVersion, else 1; 0 for a non-object.
    static int bankVersionOf(const juce::var& bank);

    // [worker] Runs one job and emits its replies. Virtual so that a test can stand in a job that
    // fails as a whole.
    virtual void runJob(const Job& job);

    // [worker] Folder probe: creates the folder when missing and tries a probe file in it.
    void probe();
    // [worker] Emits "folderStatus".
    void pushFolderStatus();
    // [worker] Rebuilds the picture of the folder's patch files, reading only files that changed.
    // Returns true when the picture may have changed.
    bool rescan();
    // [worker] Whether the patch files' names, sizes or times differ from what the last scan listed;
    // reads only the listing.
    bool folderChanged() const;
    // [worker] Emits the picture as "patchesListed" chunks of 16 within the body budget.
    void pushList();
    // [worker] Reads and checks one patch file.
    Entry parseFile(const juce::File& file, juce::int64 size, juce::int64 mtimeMs) const;
    // [any thread] The file the last scan found for an id, or a file with an empty path.
    juce::File fileForId(const juce::String& id) const;

    // [worker] Sidecar: replaces the in-memory favourites, acknowledgements, banks and factory
    // version from "library.json"; writes them back.
    void readSidecar();
    bool writeSidecar();

    // [worker] The ordered checks of a patch body the page sent; on success body is the body to
    // write. id is given back once the patch's id is a string, name once its name is.
    bool validatePatch(const juce::var& patch, juce::var& body, juce::String& id, juce::String& name,
                       juce::String& error) const;
    // [worker] Writes a validated body to "<slug>.<id>.json" and removes the id's earlier file when
    // its name differs.
    bool writeBody(const juce::var& body, const juce::String& id, const juce::String& name, juce::File& written,
                   juce::String& error);

    // [worker] Writes the factory bank (and, when forced, the page's entries) into "Factory" unless
    // its stamp is current. True when the folder is current.
    bool exportFactoryIfStale(bool force, const juce::var& pageEntries, int& written, juce::String& error);

    // [worker] Serialises a reply and posts it to the sink on the message thread.
    void emit(const juce::String& name, const juce::var& payload);

    // [any thread] The kinds of the jobs waiting, front first.
    std::vector<JobKind> queuedJobs() const;

    const juce::File folder;         // never changes after construction
    const juce::File factoryFolder;  // folder's child "Factory"
    const juce::File sidecarFile;    // folder's child "library.json"

    // The editor assigns the sink under sinkLock when it opens and empties it when it closes, then
    // clears listening. listening: written on the message thread, read by the worker.
    juce::CriticalSection sinkLock;
    Sink sink;
    std::atomic<bool> listening{false};

private:
    void run() override;
    void serveNext();  // one job, or one wait for the next (and the idle look at the folder)
    void enqueue(JobKind kind, const juce::var& payload);
    void idleCheck();
    void probeOnce();  // the lazy probe: probe and read the sidecar the first time only
    bool stopping() const { return threadShouldExit(); }

    // A job that failed as a whole (it threw) answered in its reply's own form, with ok false and
    // the error; a list has no failed form and is answered by the next.
    void failedJob(const Job& job, const juce::String& error);

    void listJob();
    void readJob(const juce::var& message);
    void writeJob(const juce::var& message);
    void deleteJob(const juce::var& message);
    void favoritesJob(const juce::var& message);
    void exportJob(const juce::var& message);
    void migrateJob(const juce::var& message);

    bool validateFavorites(const juce::var& message, juce::var& favs, juce::var& acks, juce::var& bankMap,
                           juce::String& error) const;

    struct FactoryRun;  // what one export has written so far
    const juce::var& compiledFactoryBank();
    void writeFactoryFile(const juce::var& entry, const juce::String& id, const juce::String& name,
                          FactoryRun& state);

    // Worker-only state.
    bool probed = false;
    bool folderExists = false;
    bool writable = false;
    juce::String folderError;
    juce::var favorites, acknowledged, banks;  // objects, in the order keys were added
    int factoryExported = 0;
    juce::uint64 scannedFingerprint = 0;  // of the listing the last scan read
    int listGeneration = 0;
    const juce::String factoryModuleText;
    juce::var factoryBank;
    bool factoryBankParsed = false;

    mutable juce::CriticalSection entriesLock;
    std::map<juce::String, Entry> entries;         // every scanned file; written by the worker only
    std::map<juce::String, juce::String> idToFile;  // accepted files, one per id
    std::vector<std::pair<juce::String, juce::String>> refused;  // {file name, reason}, in scan order

    mutable juce::CriticalSection queueLock;
    std::deque<Job> jobs;

    JUCE_DECLARE_NON_COPYABLE(PatchFiles)
};
