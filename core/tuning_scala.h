#pragma once
// Scala scales (.scl) and keyboard maps (.kbm): the two parsers and the build of a 128-note table
// from a scale and a map. Texts are read in place with their length (at most 1 MiB); nothing
// allocates and nothing depends on the host's locale; a failure returns false with one message in
// the result. The functions keep no state and may run on any thread.

#include <cstddef>
#include <cstdint>

#include "tuning.h"

namespace vn {

struct SclScale {
    static constexpr std::int32_t kMaxDegrees = 1024;
    static constexpr std::size_t kDescriptionChars = 63;

    std::int32_t count = 0;
    double cents[kMaxDegrees] = {};  // degree 1..count (index 0 is degree 1); the last is the period
    char description[kDescriptionChars + 1] = {};
    bool valid = false;
};

// The defaults are what a map holds before parsing.
struct KbmMap {
    static constexpr std::int32_t kMaxSize = 512;

    std::int32_t size = 0;  // 0: linear mapping
    std::int32_t firstNote = 0;
    std::int32_t lastNote = 127;
    std::int32_t middleNote = 60;  // where degree 0 of the mapping sits
    std::int32_t referenceNote = 69;
    double referenceHz = 440.0;
    std::int32_t formalOctave = 0;  // 0: the scale's own period
    std::int32_t entries[kMaxSize] = {};  // scale degree per map position, -1 unmapped
    std::int32_t entriesRead = 0;
    bool valid = false;
};

struct ScalaParseResult {
    bool ok = false;
    std::int32_t degrees = 0;
    std::int32_t declared = 0;
    std::int32_t mapEntriesRead = 0;
    std::int32_t unmappedKeys = 0;
    std::int32_t keysOutsideMap = 0;
    bool sawCents = false;
    bool sawRatios = false;
    const char* error = nullptr;
};

bool parseScl(const char* text, std::size_t length, SclScale& out, ScalaParseResult& r);
bool parseKbm(const char* text, std::size_t length, KbmMap& out, ScalaParseResult& r);
// Fills `out` only on success.
bool buildScalaTuning(const SclScale& scale, const KbmMap& map, TuningTable& out, ScalaParseResult& r);

// The map used without a keyboard-map file: linear, notes 0..127, middle and reference note 60 at
// 261.6255653005986 Hz, the scale's own period as formal octave.
KbmMap defaultKbmMap();

namespace scala_detail {

struct Token {
    const char* begin;
    const char* end;  // == begin for a line without a token
};

// The first token of a line: from the first non-whitespace character to the next whitespace or NUL.
Token firstToken(const char* begin, const char* end);

// Digits with optional surrounding whitespace, saturating at 1000000000.
bool parseUInt(const char* begin, const char* end, long long& out);

// A decimal number without the host's locale: optional sign, digits with an optional point and
// fraction, an optional exponent. *stop (when not null) is set after the last character used;
// the caller decides whether trailing characters are an error.
bool parseDecimal(const char* begin, const char* end, double& out, const char** stop);

}  // namespace scala_detail

}  // namespace vn
