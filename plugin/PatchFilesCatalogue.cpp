#include "PatchFilesCatalogue.h"

#include <algorithm>
#include <cstdint>

#include "PatchFilesDisk.h"
#include "PatchFilesFolder.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

namespace {

// Newer first; on equal times, file names in ascending code-point order.
bool listedBefore(const PatchCatalogue::Entry& a, const PatchCatalogue::Entry& b) {
    if (a.mtimeMs != b.mtimeMs) return a.mtimeMs > b.mtimeMs;
    return a.file.compare(b.file) < 0;
}

// The files a scan considers: the sidecar and dot files (temporaries of a write in progress) are not patches.
bool isPatchFile(const juce::String& name) { return name != "library.json" && !name.startsWithChar('.'); }

// A fingerprint of the patch files' names, sizes and times, the same whatever order the folder lists
// them in. Content written into a file that was listed while still empty, or a file added within
// the same tick of the folder's own time, changes it.
juce::uint64 fingerprintOf(const std::vector<patch_files_detail::ListedFile>& listing) {
    juce::uint64 sum = 0;
    for (const auto& f : listing) {
        if (!isPatchFile(f.name)) continue;
        juce::uint64 h = 0xcbf29ce484222325ull;
        auto mix = [&h](juce::uint64 byte) {
            h ^= byte;
            h *= 0x100000001b3ull;
        };
        for (const char* p = f.name.toRawUTF8(); *p != 0; ++p) mix(static_cast<std::uint8_t>(*p));
        for (const juce::int64 v : {f.status.size, f.status.mtimeMs})
            for (int b = 0; b < 64; b += 8) mix((static_cast<juce::uint64>(v) >> b) & 0xff);
        // Finalised so that summing the entries does not cancel patterns.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        sum += h;
    }
    return sum;
}

}  // namespace

PatchCatalogue::PatchCatalogue(PatchFolder& folder_, const patch_files::StopSignal& stop_)
    : folder(folder_), stop(stop_) {}

juce::File PatchCatalogue::fileForId(const juce::String& id) const {
    const juce::ScopedLock sl(entriesLock);
    const auto it = idToFile.find(id);
    return it == idToFile.end() ? juce::File() : entryIn(folder.root, it->second);
}

PatchCatalogue::Entry PatchCatalogue::parseFile(const juce::File& file, juce::int64 size, juce::int64 mtimeMs) {
    Entry e;
    e.file = file.getFileName();
    e.size = size;
    e.mtimeMs = mtimeMs;
    if (size > kMaxPatchBytes) {
        e.error = "larger than 4 MB";
        return e;
    }
    std::string bytes;
    juce::String reason;
    switch (readBounded(file, kMaxPatchBytes, bytes, reason)) {
        case ReadResult::ok: break;
        case ReadResult::notRegular: e.error = "not a regular file"; return e;
        case ReadResult::openFailed: e.error = "could not be opened for reading: " + reason.trim(); return e;
        case ReadResult::readFailed: e.error = "could not be read: " + reason.trim(); return e;
        case ReadResult::tooLarge: e.error = "larger than 4 MB"; return e;
    }
    // As a text stream reads it: a byte-order mark is honoured, invalid UTF-8 is read as Windows-1252.
    const auto text = juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()));
    if (text.trim().isEmpty()) {
        e.error = size < 1 ? juce::String("empty file") : "read back empty (" + juce::String(size) + " bytes on disk)";
        return e;
    }
    juce::var body;
    juce::String parseError;
    if (!parseJson(text, body, parseError)) {
        e.error = "not JSON: " + parseError;
        return e;
    }
    if (!isJsonObject(body)) {
        e.error = "not a JSON object";
        return e;
    }
    // The writer's name limits: such a name would reach the page's list, the loaded patch's identity
    // and the host's saved state.
    if (body[key::name].isString()) {
        if (const auto message = nameError(body[key::name].toString()); message.isNotEmpty()) {
            e.error = message;
            return e;
        }
    }
    // A factory id, an invalid id or none: the file is still listed, under an id made from its name.
    const auto& own = body[key::id];
    const bool usable = own.isString() && !own.toString().startsWith(kFactoryPrefix) && isValidId(own.toString());
    e.id = usable ? own.toString() : "f" + fnv1aHex(e.file);
    setKey(body, key::id, e.id);
    // A broken label costs only that key; the file itself is never changed.
    for (const auto& rule : kPatchLabels) {
        const juce::Identifier k(rule.key);
        if (body.hasProperty(k) && labelError(rule, body[k]).isNotEmpty()) body.getDynamicObject()->removeProperty(k);
    }
    if (body.hasProperty(key::factoryId) && factoryIdError(body[key::factoryId]).isNotEmpty())
        body.getDynamicObject()->removeProperty(key::factoryId);
    e.body = body;
    e.jsonBytes = static_cast<int>(oneLineJson(body).getNumBytesAsUTF8());
    e.ok = true;
    return e;
}

bool PatchCatalogue::folderChanged() const {
    const auto listing = folder.root.isDirectory() ? listJsonFiles(folder.root) : std::vector<ListedFile>{};
    return fingerprintOf(listing) != scannedFingerprint;
}

bool PatchCatalogue::rescan() {
    // Saves killed halfway leave their temporary files, here and in the factory folder.
    const auto now = juce::Time::currentTimeMillis();
    removeStaleTemporaries(folder.root, kStaleTemporaryMs, now);
    if (kindOf(folder.factory) == NameKind::directory) removeStaleTemporaries(folder.factory, kStaleTemporaryMs, now);
    // Only the worker writes entries, so it reads the old picture without the lock.
    const auto& old = entries;

    std::vector<Entry> scanned;
    bool anyRead = false;
    const auto listing = folder.root.isDirectory() ? listJsonFiles(folder.root) : std::vector<ListedFile>{};
    for (const auto& listed : listing) {
        if (stop.stopRequested()) return false;  // the old picture stays
        if (!isPatchFile(listed.name)) continue;
        const auto it = old.find(listed.name);
        if (it != old.end() && it->second.ok && it->second.size == listed.status.size &&
            it->second.mtimeMs == listed.status.mtimeMs) {
            scanned.push_back(it->second);
            continue;
        }
        scanned.push_back(parseFile(entryIn(folder.root, listed.name), listed.status.size, listed.status.mtimeMs));
        anyRead = true;
    }
    std::sort(scanned.begin(), scanned.end(), listedBefore);

    std::map<juce::String, Entry> newEntries;
    std::map<juce::String, juce::String> newIds;
    std::vector<std::pair<juce::String, juce::String>> newRefused;
    for (auto& e : scanned) {
        if (e.ok) {
            const auto taken = newIds.find(e.id);
            if (taken == newIds.end()) {
                newIds.emplace(e.id, e.file);
            } else {
                newRefused.emplace_back(e.file, "duplicate id " + e.id + " (newer file " + taken->second + " wins)");
            }
        } else {
            newRefused.emplace_back(e.file, e.error);
        }
        auto name = e.file;
        newEntries.emplace(std::move(name), std::move(e));
    }
    const bool changed = newEntries.size() != old.size() || anyRead;
    // Of the listing the picture was made from, so that whatever changes after it is seen by the next check.
    scannedFingerprint = fingerprintOf(listing);
    const juce::ScopedLock sl(entriesLock);
    entries.swap(newEntries);
    idToFile.swap(newIds);
    refused.swap(newRefused);
    return changed;
}

void PatchCatalogue::pushList(patch_files::ReplyOut& out, const juce::var& wholeList) {
    ++listGeneration;
    std::vector<Entry> listed;
    juce::Array<juce::var> refusedList;
    int refusedTotal = 0;
    {
        const juce::ScopedLock sl(entriesLock);
        listed.reserve(idToFile.size());
        for (const auto& [id, file] : idToFile)
            if (const auto it = entries.find(file); it != entries.end()) listed.push_back(it->second);
        refusedTotal = static_cast<int>(refused.size());
        for (const auto& [file, reason] : refused) {
            if (refusedList.size() == kMaxListedRefused) break;
            auto pair = newObject();
            setKey(pair, key::file, file);
            setKey(pair, key::reason, reason);
            refusedList.add(pair);
        }
    }
    std::sort(listed.begin(), listed.end(), listedBefore);

    juce::Array<juce::var> listEntries;
    listEntries.ensureStorageAllocated(static_cast<int>(listed.size()));
    juce::int64 sentInFull = 0;
    for (const auto& e : listed) {
        // Only top-level keys change, so a copy of the top level leaves the cached body as it was.
        juce::var item(new juce::DynamicObject(*e.body.getDynamicObject()));
        if (sentInFull + e.jsonBytes > kListBudgetBytes) {
            item.getDynamicObject()->removeProperty(key::values);
            setKey(item, key::stub, true);
        } else {
            sentInFull += e.jsonBytes;
        }
        setKey(item, key::file, e.file);
        setKey(item, key::size, e.size);
        setKey(item, key::mtime, e.mtimeMs);
        setKey(item, key::readOnly, !folder.writable());
        listEntries.add(item);
    }

    const int n = listEntries.size();
    const int chunks = std::max(1, (n + kListChunkEntries - 1) / kListChunkEntries);
    for (int c = 0; c < chunks; ++c) {
        juce::Array<juce::var> part;
        for (int i = c * kListChunkEntries; i < std::min(n, (c + 1) * kListChunkEntries); ++i) part.add(listEntries[i]);
        auto reply = newObject();
        setKey(reply, key::generation, listGeneration);
        setKey(reply, key::chunk, c);
        setKey(reply, key::chunks, chunks);
        setKey(reply, key::entries, part);
        // What belongs to the whole list goes once, with the chunk that completes it: repeated in
        // every chunk it made a list of many files cost the square of their number.
        if (c == chunks - 1) {
            if (auto* keys = wholeList.getDynamicObject())
                for (const auto& [k, v] : keys->getProperties()) setKey(reply, k, v);
            setKey(reply, key::refused, refusedList);
            setKey(reply, key::refusedTotal, refusedTotal);
        }
        out.emit("patchesListed", reply);
    }
}

void PatchCatalogue::remember(const Entry& entry) {
    const juce::ScopedLock sl(entriesLock);
    entries[entry.file] = entry;
}

void PatchCatalogue::claim(const juce::String& id, const juce::String& fileName) {
    const juce::ScopedLock sl(entriesLock);
    idToFile[id] = fileName;
}

bool PatchCatalogue::writeBody(const juce::var& body, const juce::String& id, const juce::String& name,
                               juce::File& written, juce::String& error) {
    // Measured as the formatter writes it ("\r\n" line ends); the file with "\n" ends is smaller.
    const auto bytes = fileBytesWithin(body, kMaxPatchBytes);
    if (!bytes) {
        error = "patch exceeds 4 MB";
        return false;
    }
    if (!folder.ensureWritable()) {
        error = "folder not writable: " + folder.root.getFullPathName();
        return false;
    }
    // The slug keeps two patches of one name apart; neither part can hold a separator.
    const auto target = folder.root.getChildFile(slugFor(name) + "." + id + ".json");
    const auto earlier = fileForId(id);
    juce::String reason;
    if (!writeFileAtomically(target, *bytes, kOrdinaryPermissions, reason)) {
        error = "could not write " + target.getFullPathName();
        return false;
    }
    // Saved under a new name: the id's old file goes. Should that fail, the scan lets the newer win.
    if (earlier.getFullPathName().isNotEmpty() && !earlier.getFullPathName().equalsIgnoreCase(target.getFullPathName()) &&
        statusOf(earlier).regular)
        removeFile(earlier);
    written = target;
    return true;
}
