#include "PatchFilesSidecar.h"

#include "PatchFilesDisk.h"
#include "PatchFilesFolder.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

PatchSidecar::PatchSidecar(PatchFolder& folder_)
    : folder(folder_), favorites(newObject()), acknowledged(newObject()), banks(newObject()) {}

void PatchSidecar::read() {
    favorites = newObject();
    acknowledged = newObject();
    banks = newObject();
    factoryExported_ = 0;
    const auto& sidecarFile = folder.sidecar;
    if (!statusOf(sidecarFile).regular) return;

    std::string bytes;
    juce::String reason;
    if (readBounded(sidecarFile, kMaxOtherFileBytes, bytes, reason) != ReadResult::ok) return;
    juce::var file;
    const auto text = juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()));
    if (!parseJson(text, file, reason) || !isJsonObject(file)) return;

    if (auto* o = file[key::favorites].getDynamicObject())
        for (const auto& [k, v] : o->getProperties())
            if (favKeyOk(k.toString()) && favColorOk(v)) setKey(favorites, k, v);
    if (auto* o = file[key::acknowledged].getDynamicObject())
        for (const auto& [k, v] : o->getProperties())
            if (favKeyOk(k.toString()) && ackHashOk(v)) setKey(acknowledged, k, v);
    if (auto* o = file[key::banks].getDynamicObject()) {
        int stored = 0;
        for (const auto& [k, v] : o->getProperties()) {
            if (stored == kMaxBanks) break;
            if (bankEntryError(k.toString(), v).isNotEmpty()) continue;
            setKey(banks, k, bankFlags(v));
            ++stored;
        }
    }
    if (file.hasProperty(key::factoryExported)) factoryExported_ = toInt32(file[key::factoryExported]);
}

bool PatchSidecar::write() {
    if (!folder.ensureWritable()) return false;
    auto file = newObject();
    setKey(file, key::schema, kSidecarSchema);
    setKey(file, key::version, 1);
    setKey(file, key::favorites, favorites);
    setKey(file, key::acknowledged, acknowledged);
    setKey(file, key::factoryExported, factoryExported_);
    setKey(file, key::banks, banks);
    if (!folder.root.isDirectory() && !folder.root.createDirectory().wasOk()) return false;
    juce::String reason;
    return writeFileAtomically(folder.sidecar, fileBytes(multiLineJson(file)), kOrdinaryPermissions, reason);
}

void PatchSidecar::replaceStars(const juce::var& favs, const juce::var& acks) {
    favorites = favs;
    acknowledged = acks;
}

void PatchSidecar::replaceBanks(const juce::var& bankMap) { banks = bankMap; }

void PatchSidecar::starMoved(const juce::String& id, const juce::var& colour) {
    if (!favorites.hasProperty(id)) setKey(favorites, id, favColorOk(colour) ? colour : juce::var(juce::String()));
}

void PatchSidecar::mergeStars(const juce::var& stars) {
    auto* o = stars.getDynamicObject();
    if (o == nullptr) return;
    int added = 0;
    for (const auto& [k, v] : o->getProperties()) {
        if (added == kMaxFavorites) break;
        if (!favKeyOk(k.toString()) || !favColorOk(v) || favorites.hasProperty(k)) continue;
        setKey(favorites, k, v);
        ++added;
    }
}

juce::var PatchSidecar::listKeys() const {
    auto keys = newObject();
    setKey(keys, key::favorites, favorites);
    setKey(keys, key::acknowledged, acknowledged);
    setKey(keys, key::factoryExported, factoryExported_);
    setKey(keys, key::banks, banks);
    return keys;
}

namespace {

// One id-keyed map of a "writeFavorites" request (void reads as empty): the count, then each key
// and value in order. out is the copy to store.
bool validIdMap(const juce::var& in, const char* mapKey, const char* tooMany, const char* badValue,
                bool (*valueOk)(const juce::var&), juce::var& out, juce::String& error) {
    out = newObject();
    auto* o = in.getDynamicObject();
    if (o == nullptr) return true;
    if (o->getProperties().size() > kMaxFavorites) {
        error = tooMany;
        return false;
    }
    for (const auto& [k, v] : o->getProperties()) {
        if (!favKeyOk(k.toString()))
            error = juce::String(mapKey) + ": bad id " + k.toString();
        else if (!valueOk(v))
            error = juce::String(mapKey) + ": " + badValue + " for " + k.toString();
        if (error.isNotEmpty()) return false;
        setKey(out, k, v);
    }
    return true;
}

}  // namespace

bool PatchSidecar::validateFavorites(const juce::var& message, juce::var& favs, juce::var& acks, juce::var& bankMap,
                                     juce::String& error) {
    const auto& favIn = message[key::favorites];
    const auto& ackIn = message[key::acknowledged];
    // Strict object tests: an array passes juce::var::isObject but has no keys and would replace a map.
    if (!favIn.isVoid() && !isJsonObject(favIn)) {
        error = "favorites must be an object";
        return false;
    }
    if (!ackIn.isVoid() && !isJsonObject(ackIn)) {
        error = "acknowledged must be an object";
        return false;
    }
    if (!validIdMap(favIn, "favorites", "more than 4096 favourites", "bad colour", favColorOk, favs, error) ||
        !validIdMap(ackIn, "acknowledged", "more than 4096 acknowledgements", "bad hash", ackHashOk, acks, error))
        return false;
    if (message.hasProperty(key::banks)) {
        auto* o = message[key::banks].getDynamicObject();
        if (o == nullptr) {
            error = "banks must be an object";
            return false;
        }
        if (o->getProperties().size() > kMaxBanks) {
            error = "more than 256 banks";
            return false;
        }
        bankMap = newObject();
        for (const auto& [k, v] : o->getProperties()) {
            error = bankEntryError(k.toString(), v);
            if (error.isNotEmpty()) return false;
            setKey(bankMap, k, bankFlags(v));
        }
    }
    return true;
}
