#include "PatchFilesFactory.h"

#include <set>

#include "PatchFilesDisk.h"
#include "PatchFilesFolder.h"
#include "PatchFilesRules.h"

using namespace patch_files_detail;

struct FactoryExport::Run {
    std::set<juce::String> names;    // file names written in this run
    std::set<juce::String> bankIds;  // ids of the bank's own entries
    int failed = 0;
    int written = 0;
    juce::String firstError;
};

namespace {

constexpr juce::int64 kMaxStampBytes = 65536;

// The JSON object of the module text: from the first "{" after the FACTORY_BANK line to the last "}"
// before "export default". Void when the text yields no object.
juce::var cutBankOut(const juce::String& module) {
    const int at = module.indexOf("\nexport const FACTORY_BANK");
    if (at < 0) return {};
    const int open = module.indexOfChar(at, '{');
    const int exportDefault = module.lastIndexOf("export default");
    const int close =
        exportDefault >= 1 ? module.substring(0, exportDefault).lastIndexOfChar('}') : module.lastIndexOfChar('}');
    if (open < 0 || close <= open) return {};
    juce::var bank;
    juce::String error;
    if (!parseJson(module.substring(open, close + 1), bank, error) || !isJsonObject(bank)) return {};
    return bank;
}

juce::String readStamp(const juce::File& stampFile) {
    if (!statusOf(stampFile).regular) return {};
    std::string bytes;
    juce::String reason;
    if (readBounded(stampFile, kMaxStampBytes, bytes, reason) != ReadResult::ok) return {};
    return juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size())).trim();
}

// The factory id of a file in the Factory folder, or an empty text.
juce::String factoryIdInFile(const juce::File& file) {
    std::string bytes;
    juce::String reason;
    if (readBounded(file, kMaxOtherFileBytes, bytes, reason) != ReadResult::ok) return {};
    juce::var body;
    if (!parseJson(juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size())), body, reason) ||
        !isJsonObject(body))
        return {};
    const auto& id = body[key::id];
    return id.isString() && id.toString().startsWith(kFactoryPrefix) ? id.toString() : juce::String();
}

}  // namespace

FactoryExport::FactoryExport(PatchFolder& folder_, const patch_files::StopSignal& stop_, const juce::String& moduleText_)
    : folder(folder_), stop(stop_), moduleText(moduleText_) {}

const juce::var& FactoryExport::compiledBank() {
    if (!bankParsed) {
        parsedBank = cutBankOut(moduleText);
        bankParsed = true;
    }
    return parsedBank;
}

int FactoryExport::compiledBankVersion() { return bankVersionOf(compiledBank()); }

void FactoryExport::writeFile(const juce::var& entry, const juce::String& id, const juce::String& name, Run& state) {
    const auto slug = slugFor(name);
    auto fileName = slug + ".json";
    for (int n = 2; state.names.count(fileName) != 0; ++n) fileName = slug + "-" + juce::String(n) + ".json";
    auto body = entry.clone();
    setKey(body, key::schema, kPatchSchema);
    setKey(body, key::id, id);
    const auto target = folder.factory.getChildFile(fileName);
    // Written read-only from the start: the bits are cleared on the new file before it takes the
    // name, so no factory file is ever writable, not even for a moment.
    juce::String reason;
    if (!writeFileAtomically(target, fileBytes(multiLineJson(body)), kReadOnlyPermissions, reason)) {
        if (state.firstError.isEmpty()) state.firstError = "could not write " + target.getFullPathName();
        ++state.failed;
        return;
    }
    state.names.insert(fileName);
    ++state.written;
}

bool FactoryExport::exportIfStale(bool force, const juce::var& pageEntries, int& written, juce::String& error) {
    written = 0;
    const auto& bank = compiledBank();
    if (!isJsonObject(bank)) {
        error = "the compiled factory bank did not parse";
        return false;
    }
    const auto* presets = bank[key::presets].getArray();
    if (presets == nullptr) {
        error = "the compiled factory bank has no presets";
        return false;
    }
    auto stamp = newObject();
    setKey(stamp, key::bankVersion, bankVersionOf(bank));
    setKey(stamp, key::schemaVersion, bank.hasProperty(key::schemaVersion) ? toInt32(bank[key::schemaVersion]) : 0);
    setKey(stamp, key::plugin, kPluginVersion);
    setKey(stamp, key::entries, presets->size());
    const auto stampText = oneLineJson(stamp);
    const auto& factoryFolder = folder.factory;
    const auto stampFile = factoryFolder.getChildFile(".bank-version");
    if (!force && readStamp(stampFile) == stampText) return true;

    if (!folder.writable()) {
        error = "folder not writable";
        return false;
    }
    // A link (or a file) named "Factory" is refused rather than followed: the export deletes files
    // in that folder and would otherwise delete them wherever the link points.
    const auto kind = kindOf(factoryFolder);
    if (kind == NameKind::other ||
        (kind == NameKind::none && (!factoryFolder.createDirectory().wasOk() || kindOf(factoryFolder) != NameKind::directory))) {
        error = "could not create " + factoryFolder.getFullPathName();
        return false;
    }

    Run state;
    // Stopped halfway, nothing stale is removed and no stamp is written, so the next export redoes it.
    const auto stopped = [&] {
        written = state.written;
        error = "stopped before every file was written";
        return false;
    };
    for (const auto& preset : *presets) {
        if (stop.stopRequested()) return stopped();
        const auto& id = preset[key::id];
        const auto& name = preset[key::name];
        if (!isJsonObject(preset) || !id.isString() || !name.isString() || !id.toString().startsWith(kFactoryPrefix))
            continue;
        state.bankIds.insert(id.toString());
        writeFile(preset, id.toString(), name.toString(), state);
    }
    if (const auto* page = pageEntries.getArray()) {
        for (int i = 0; i < std::min(page->size(), kMaxPageEntries); ++i) {
            if (stop.stopRequested()) return stopped();
            const auto& entry = page->getReference(i);
            const auto& id = entry[key::id];
            const auto& name = entry[key::name];
            // The body must be an object proper: schema and id are set on it.
            if (!isJsonObject(entry) || !id.isString() || !name.isString() || !isJsonObject(entry[key::body])) continue;
            const auto idText = id.toString();
            const int nameChars = name.toString().length();
            if (!idText.startsWith(kFactoryPrefix) || !isValidId(idText.substring(kFactoryPrefix.length())) ||
                state.bankIds.count(idText) != 0 || nameChars < 1 || nameChars > kMaxNameChars)
                continue;
            writeFile(entry[key::body], idText, name.toString(), state);
        }
    }

    // Files of entries the bank no longer has. Removing a name needs only the folder's write
    // permission, so the read-only file itself is never made writable.
    for (const auto& listed : listJsonFiles(factoryFolder)) {
        if (stop.stopRequested()) return stopped();
        if (state.names.count(listed.name) != 0 || !listed.status.regular) continue;
        const auto file = entryIn(factoryFolder, listed.name);
        if (factoryIdInFile(file).isNotEmpty()) removeFile(file);
    }

    written = state.written;
    if (state.failed > 0) {
        error = state.firstError;
        return false;
    }
    juce::String reason;
    writeFileAtomically(stampFile, (stampText + "\n").toStdString(), kOrdinaryPermissions, reason);
    return true;
}
