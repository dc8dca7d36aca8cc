#pragma once
// Rules and helpers the patch library's files share: limits, the JSON forms it writes, the label,
// favourite, acknowledgement and bank rules, and the fallback id hash. No library state.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace patch_files_detail {

inline constexpr juce::int64 kMaxPatchBytes = 4194304;    // a patch file, read or written (4 MiB)
inline constexpr juce::int64 kListBudgetBytes = 8388608;  // full bodies per list push (8 MiB)
inline constexpr int kListChunkEntries = 16;
// Refused files a list names; beyond them it gives only their number. A folder of junk files must
// not make every list push, and the page's notice, grow with it.
inline constexpr int kMaxListedRefused = 256;
inline constexpr int kMaxIdChars = 64;
inline constexpr int kMaxNameChars = 120;
inline constexpr int kMaxSlugChars = 40;
inline constexpr int kMaxFavorites = 4096;  // also caps acknowledgements and a migration's merge
inline constexpr int kMaxBanks = 256;
inline constexpr int kMaxBankNameChars = 40;
inline constexpr int kMaxPageEntries = 256;  // page entries a factory export looks at
inline constexpr int kMaxAckHashChars = 32;
// A temporary file of a save older than this was left by a save that never finished: no save takes
// minutes, and a younger one may be another process's save under way.
inline constexpr juce::int64 kStaleTemporaryMs = 10 * 60 * 1000;
// Any other file the library reads whole (the sidecar, a file in "Factory"). Far above what either
// holds; a larger one counts as unreadable instead of filling the memory.
inline constexpr juce::int64 kMaxOtherFileBytes = 67108864;  // 64 MiB

inline const juce::String kFactoryPrefix = "factory:";
inline const juce::String kPatchSchema = "velorin.patch";
inline const juce::String kSidecarSchema = "velorin.library";
inline const juce::String kPluginVersion = "0.5.0";

// Property names, shared so that every file spells a key one way.
namespace key {
inline const juce::Identifier type{"type"}, id{"id"}, name{"name"}, patch{"patch"}, patches{"patches"},
    ok{"ok"}, error{"error"}, path{"path"}, schema{"schema"}, values{"values"}, routes{"routes"},
    bank{"bank"}, teaches{"teaches"}, category{"category"}, factoryId{"factoryId"}, favorite{"favorite"},
    favoriteColor{"favoriteColor"}, factory{"factory"}, favorites{"favorites"}, acknowledged{"acknowledged"},
    banks{"banks"}, ships{"ships"}, version{"version"}, factoryExported{"factoryExported"},
    bankVersion{"bankVersion"}, schemaVersion{"schemaVersion"}, plugin{"plugin"}, entries{"entries"},
    presets{"presets"}, body{"body"}, written{"written"}, skipped{"skipped"}, failed{"failed"},
    exists{"exists"}, writable{"writable"}, source{"source"}, generation{"generation"}, chunk{"chunk"},
    chunks{"chunks"}, refused{"refused"}, file{"file"}, reason{"reason"}, size{"size"}, mtime{"mtime"},
    readOnly{"readOnly"}, stub{"stub"}, refusedTotal{"refusedTotal"};
}  // namespace key

// A JSON object proper. juce::var::isObject() is also true for arrays, which have no properties.
inline bool isJsonObject(const juce::var& v) { return v.getDynamicObject() != nullptr; }

inline juce::var newObject() { return juce::var(new juce::DynamicObject()); }

// Sets a key on an object: replaced in place, or appended when absent. Does nothing on a non-object.
inline void setKey(juce::var& object, const juce::Identifier& name, const juce::var& value) {
    if (auto* o = object.getDynamicObject()) o->setProperty(name, value);
}

// A number as a 32-bit integer; a double outside the range is clamped instead of overflowing.
int toInt32(const juce::var& v);

bool isControlCharacter(juce::juce_wchar c);
bool hasControlCharacter(const juce::String& s);

// One-line JSON, as sent to the page and measured by the list budget.
juce::String oneLineJson(const juce::var& v);
// Multi-line JSON as the formatter writes it (its line ends are "\r\n"); patch bodies are measured
// in this form.
juce::String multiLineJson(const juce::var& v);
// The bytes of a file: the text in UTF-8 with "\n" line ends.
std::string fileBytes(const juce::String& formattedJson);
// The file bytes of multiLineJson(v) when that text is at most maxBytes; none otherwise. The text
// is never built past the limit, so a value that would format to gigabytes costs no more memory.
std::optional<std::string> fileBytesWithin(const juce::var& v, juce::int64 maxBytes);

// Parses JSON text within the limits every outside text keeps (JsonLimits.h); on failure error
// holds the reason.
bool parseJson(const juce::String& text, juce::var& result, juce::String& error);

// 32-bit FNV-1a over the text's UTF-8 bytes, as 8 lower-case hexadecimal digits.
juce::String fnv1aHex(const juce::String& text);

// The file-name slug of a patch name: [a-z0-9] runs joined by "-", at most 40 characters, "patch"
// when empty, "patch-" before a reserved device name.
juce::String slugFor(const juce::String& name);
// bankVersion, else schemaVersion, else 1; 0 for a non-object.
int bankVersionOf(const juce::var& bank);

// A patch id: 1 to 64 characters from A-Z, a-z, 0-9, "_", "." and "-", not all dots.
bool isValidId(const juce::String& id);

// Patch body labels: {key, minimum characters, maximum characters}.
struct LabelRule {
    const char* key;
    int minChars;
    int maxChars;
};
inline constexpr LabelRule kPatchLabels[] = {{"bank", 1, 40}, {"teaches", 0, 2000}, {"category", 1, 40}};

// The first broken rule of a label value as a message, or an empty text.
juce::String labelError(const LabelRule& rule, const juce::var& value);
// The first broken rule of a factoryId value as a message, or an empty text.
juce::String factoryIdError(const juce::var& value);

// The first broken rule of a patch name (1 to 120 characters, none a control character) as a
// message, or an empty text. The writer refuses such a body; the reader refuses such a file.
juce::String nameError(const juce::String& name);

// The loaded patch's identity as the page reports it and the host's state keeps it: no name (no
// patch), or a name the writer takes, with no id, a patch id or a shipped patch's "factory:" id.
bool isKeepableIdentity(const juce::String& id, const juce::String& name);

// Sidecar entry rules.
bool favKeyOk(const juce::String& key);
bool favColorOk(const juce::var& value);
bool ackHashOk(const juce::var& value);
juce::String bankEntryError(const juce::String& name, const juce::var& value);
juce::var bankFlags(const juce::var& value);

}  // namespace patch_files_detail
