/*
 * Reads Scala scales and keyboard maps and combines one of each into 128 note frequencies. Both
 * parsers reset their outputs, check the text, walk it with Lines and read the first token of each
 * content line, using pointers into the caller's text. Each sets valid as its last step, and
 * buildScalaTuning refuses a scale or map without it. The build works in cents relative to the
 * reference note, fills a local array and copies it out only after its last check. Errors leave
 * through fail as one message in the result.
 */
#include "tuning_scala.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vn {

namespace {

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
// Unlike std::isspace, this ignores the locale and accepts negative char values.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Low enough to fit a 32-bit integer, so a saturated count can still be cast and then refused by
// its range check.
constexpr long long kUIntSaturation = 1000000000;
// Limits single pitches and resolved ones alike. A million cents is about 833.3 octaves, so even
// the highest reference frequency times 2^833.3 stays finite in a double.
constexpr double kMaxCents = 1000000.0;
constexpr double kMaxReferenceHz = 10000000.0;
constexpr std::int32_t kMaxMapDegree = 1024;

// Lines split at line feeds; a carriage return before the line feed is dropped.
class Lines {
public:
    Lines(const char* text, std::size_t length) : p_(text), end_(text + length) {}

    // Sets begin and end to one line, end exclusive. A last line without a line feed is still
    // returned, and a text ending in a line feed yields no extra empty line after it.
    bool next(const char*& begin, const char*& end) {
        if (p_ >= end_) return false;
        begin = p_;
        const auto* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
        if (nl == nullptr) {
            end = end_;
            p_ = end_;
        } else {
            // The test nl > begin keeps an empty line from looking at the character before its own
            // start.
            end = (nl > begin && nl[-1] == '\r') ? nl - 1 : nl;
            p_ = nl + 1;
        }
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

bool isComment(const char* b, const char* e) {
    while (b < e && isSpace(*b)) ++b;
    return b < e && *b == '!';
}

// NUL counts as blank here, so a line of zero padding is skipped like an empty one.
bool isBlank(const char* b, const char* e) {
    for (; b < e; ++b)
        if (!isSpace(*b) && *b != '\0') return false;
    return true;
}

// The next line that is neither a comment nor blank.
bool nextContentLine(Lines& lines, const char*& b, const char*& e) {
    while (lines.next(b, e))
        if (!isComment(b, e) && !isBlank(b, e)) return true;
    return false;
}

// Keeps the pointer and not a copy, so the message must outlive the result; string literals do.
// The false it returns lets callers fail in one statement.
bool fail(ScalaParseResult& r, const char* message) {
    r.ok = false;
    r.error = message;
    return false;
}

// The checks both parsers make before reading a line.
bool checkText(const char* text, std::size_t length, ScalaParseResult& r) {
    if (text == nullptr) return fail(r, "no text");
    if (length == 0) return fail(r, "empty file");
    if (length > tuning_detail::kMaxTextBytes) return fail(r, "file too large");
    return true;
}

bool contains(const scala_detail::Token& t, char c) {
    return std::memchr(t.begin, c, static_cast<std::size_t>(t.end - t.begin)) != nullptr;
}

// C++ division truncates toward zero, which would put keys below the middle note in the wrong
// repetition. For -1 and 12 the quotient is 0 with remainder -1, so this returns -1, and the
// caller's position becomes -1 + 12 = 11.
long long floorDiv(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// One pitch line's first token in cents above degree 0, or the message that refuses it.
const char* pitchCents(const scala_detail::Token& t, double& cents, ScalaParseResult& r) {
    using namespace scala_detail;
    // The characters in the token choose the reading, with the point tested first: "700." is 700
    // cents, "3/2" about 701.96 and a bare "2" the ratio 2/1, 1200 cents. Cents may be negative,
    // but a signed ratio is refused because parseUInt takes no sign.
    if (contains(t, '.')) {
        const char* stop = nullptr;
        if (!parseDecimal(t.begin, t.end, cents, &stop) || stop != t.end) return "malformed cents value";
        r.sawCents = true;
    } else if (contains(t, '/')) {
        const auto* slash = static_cast<const char*>(std::memchr(t.begin, '/', static_cast<std::size_t>(t.end - t.begin)));
        long long num = 0, den = 0;
        // parseUInt must use up its whole range, so "3/2/1" fails on the second slash left in the
        // denominator.
        if (!parseUInt(t.begin, slash, num) || !parseUInt(slash + 1, t.end, den)) return "malformed ratio";
        if (num < 1 || den < 1) return "ratio must be positive";
        cents = 1200.0 * std::log2(static_cast<double>(num) / static_cast<double>(den));
        r.sawRatios = true;
    } else {
        long long num = 0;
        if (!parseUInt(t.begin, t.end, num)) return "pitch is neither cents nor a ratio";
        if (num < 1) return "ratio must be positive";
        cents = 1200.0 * std::log2(static_cast<double>(num));
    }
    if (!std::isfinite(cents) || std::fabs(cents) > kMaxCents) return "pitch value out of range";
    return nullptr;
}

// A header value truncated toward zero, when it lies in lo..hi.
bool truncatedIn(double v, std::int32_t lo, std::int32_t hi, std::int32_t& out) {
    const double t = std::trunc(v);
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined; the negated form also refuses NaN. Truncation comes first, so 60.9 gives 60
    // and -0.5 passes a lower bound of 0.
    if (!(t >= lo && t <= hi)) return false;
    out = static_cast<std::int32_t>(t);
    return true;
}

}  // namespace

namespace scala_detail {

Token firstToken(const char* begin, const char* end) {
    while (begin < end && isSpace(*begin)) ++begin;
    const char* e = begin;
    while (e < end && !isSpace(*e) && *e != '\0') ++e;
    return {begin, e};
}

bool parseUInt(const char* begin, const char* end, long long& out) {
    const char* p = begin;
    while (p < end && isSpace(*p)) ++p;
    if (p == end || !isDigit(*p)) return false;
    long long v = 0;
    for (; p < end && isDigit(*p); ++p) {
        v = v * 10 + (*p - '0');
        // Clamping after each digit keeps v * 10 far from overflow however long the digit string
        // is.
        if (v > kUIntSaturation) v = kUIntSaturation;
    }
    while (p < end && isSpace(*p)) ++p;
    if (p != end) return false;
    out = v;
    return true;
}

// Collects the digits in an integer mantissa with a decimal exponent and scales once at the end,
// so rounding errors don't build up digit by digit: "701.955" becomes 701955 and -3, then 701955 /
// 1000. On failure out is untouched and *stop, if given, equals begin.
bool parseDecimal(const char* begin, const char* end, double& out, const char** stop) {
    // Exact powers of ten: every one up to 10^22 is representable.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kMaxSignificant = 19;  // fits an unsigned 64-bit mantissa
    constexpr long long kExponentSaturation = 100000;
    constexpr long long kMaxExponent = 300;

    if (stop != nullptr) *stop = begin;
    const char* p = begin;
    while (p < end && isSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';

    std::uint64_t mantissa = 0;
    int significant = 0;
    long long exponent = 0;
    bool anyDigit = false;
    for (; p < end && isDigit(*p); ++p) {
        anyDigit = true;
        const int d = *p - '0';
        if (significant == kMaxSignificant) {
            ++exponent;  // an integer digit beyond the mantissa still counts
        } else if (mantissa != 0 || d != 0) {
            // Leading zeros never reach this point, so they don't use up the significant digits.
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(d);
            ++significant;
        }
    }
    if (p < end && *p == '.') {
        for (++p; p < end && isDigit(*p); ++p) {
            anyDigit = true;
            if (significant == kMaxSignificant) continue;  // fraction digits beyond it are dropped
            const int d = *p - '0';
            if (mantissa != 0 || d != 0) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(d);
                ++significant;
            }
            // Counts leading zeros of the fraction too: "0.05" gives mantissa 5 and exponent -2.
            --exponent;
        }
    }
    if (!anyDigit) return false;

    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool expNegative = false;
        if (q < end && (*q == '+' || *q == '-')) expNegative = *q++ == '-';
        // An "e" without digits is not part of the number. p then stays on it, and a caller
        // comparing stop with the token's end refuses "5e".
        if (q < end && isDigit(*q)) {
            long long e = 0;
            for (; q < end && isDigit(*q); ++q) {
                e = e * 10 + (*q - '0');
                if (e > kExponentSaturation) e = kExponentSaturation;
            }
            exponent += expNegative ? -e : e;
            p = q;
        }
    }
    if (exponent < -kMaxExponent || exponent > kMaxExponent) return false;

    double v = static_cast<double>(mantissa);
    // Negative exponents divide by a positive power because 0.1, 0.01 and so on have no exact
    // double, while the powers in the table do.
    if (exponent >= 0)
        v *= exponent <= 22 ? kPow10[exponent] : std::pow(10.0, static_cast<double>(exponent));
    else
        v /= -exponent <= 22 ? kPow10[-exponent] : std::pow(10.0, static_cast<double>(-exponent));
    if (negative) v = -v;
    // The exponent limit alone is not enough: nineteen digits at exponent 300 can exceed the
    // largest double, about 1.8e308.
    if (!std::isfinite(v)) return false;
    out = v;
    if (stop != nullptr) *stop = p;
    return true;
}

}  // namespace scala_detail

bool parseScl(const char* text, std::size_t length, SclScale& out, ScalaParseResult& r) {
    r = ScalaParseResult{};
    out.count = 0;
    std::memset(out.cents, 0, sizeof out.cents);
    std::memset(out.description, 0, sizeof out.description);
    out.valid = false;
    if (!checkText(text, length, r)) return false;

    Lines lines(text, length);
    const char* b = nullptr;
    const char* e = nullptr;

    // The description: the first line that is not a comment, blank or not.
    bool found = false;
    while (!found && lines.next(b, e)) found = !isComment(b, e);
    if (!found) return fail(r, "no description line");
    while (b < e && isSpace(*b)) ++b;
    while (e > b && isSpace(e[-1])) --e;
    // At most 63 characters are copied, so the zero left by the memset above still terminates the
    // text.
    const std::size_t n = std::min(static_cast<std::size_t>(e - b), SclScale::kDescriptionChars);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = b[i];
        out.description[i] = (c >= 32 && c <= 126) ? c : ' ';
    }

    if (!nextContentLine(lines, b, e)) return fail(r, "no note count line");
    const scala_detail::Token count = scala_detail::firstToken(b, e);
    // A line that starts with a NUL but has other characters is not blank, yet its token is empty.
    // Without this test the loop below would not run and the count would pass for a declared zero.
    if (count.begin == count.end) return fail(r, "note count is not a number");
    long long declared = 0;
    for (const char* p = count.begin; p < count.end; ++p) {
        if (!isDigit(*p)) return fail(r, "note count is not a number");
        declared = std::min(declared * 10 + (*p - '0'), kUIntSaturation);
    }
    r.declared = static_cast<std::int32_t>(declared);
    if (declared == 0) return fail(r, "scale declares no degrees");
    if (declared > SclScale::kMaxDegrees) return fail(r, "scale has too many degrees");

    std::int32_t degrees = 0;
    // The count is tested before a line is fetched, so whatever follows the declared degrees is
    // ignored.
    while (degrees < r.declared && nextContentLine(lines, b, e)) {
        double cents = 0.0;
        if (const char* error = pitchCents(scala_detail::firstToken(b, e), cents, r)) return fail(r, error);
        // Degrees keep the order of the file; they need not ascend.
        out.cents[degrees++] = cents;
        r.degrees = degrees;
    }
    if (degrees < r.declared) return fail(r, "fewer pitch lines than the file declares");
    out.count = degrees;
    out.valid = true;
    r.ok = true;
    return true;
}

// Reads seven header values as decimals, range-checks them, then reads up to out.size map entries.
// After a failure out may be partly filled, but valid is still false.
bool parseKbm(const char* text, std::size_t length, KbmMap& out, ScalaParseResult& r) {
    r = ScalaParseResult{};
    out = KbmMap{};
    if (!checkText(text, length, r)) return false;

    Lines lines(text, length);
    const char* b = nullptr;
    const char* e = nullptr;

    double header[7] = {};
    int got = 0;
    while (got < 7 && nextContentLine(lines, b, e)) {
        const scala_detail::Token t = scala_detail::firstToken(b, e);
        const char* stop = nullptr;
        // The number must fill its token, so "60x" is refused and not read as 60.
        if (!scala_detail::parseDecimal(t.begin, t.end, header[got], &stop) || stop != t.end)
            return fail(r, "malformed keyboard-map header");
        ++got;
    }
    if (got < 7) return fail(r, "keyboard map has fewer than seven header values");

    // Note numbers and the formal-octave degree are whole numbers; the reference frequency is not.
    if (!truncatedIn(header[0], 0, KbmMap::kMaxSize, out.size)) return fail(r, "map size out of range");
    if (!truncatedIn(header[1], 0, 127, out.firstNote) || !truncatedIn(header[2], 0, 127, out.lastNote) ||
        out.firstNote > out.lastNote)
        return fail(r, "first/last MIDI note out of range");
    if (!truncatedIn(header[3], 0, 127, out.middleNote) || !truncatedIn(header[4], 0, 127, out.referenceNote))
        return fail(r, "middle/reference note out of range");
    if (!(header[5] > 0.0 && header[5] <= kMaxReferenceHz)) return fail(r, "reference frequency out of range");
    out.referenceHz = header[5];
    if (!truncatedIn(header[6], -kMaxMapDegree, kMaxMapDegree, out.formalOctave))
        return fail(r, "formal-octave degree out of range");

    std::int32_t read = 0;
    // A map may list fewer entries than its size: with size 12 and seven lines, positions 7 to 11
    // stay unmapped.
    while (read < out.size && nextContentLine(lines, b, e)) {
        const scala_detail::Token t = scala_detail::firstToken(b, e);
        std::int32_t degree = -1;
        // Testing for an empty token first avoids reading past it; parseUInt then refuses it. For
        // an unmapped key only the first character counts.
        if (t.begin == t.end || (*t.begin != 'x' && *t.begin != 'X')) {
            long long v = 0;
            if (!scala_detail::parseUInt(t.begin, t.end, v)) return fail(r, "mapping entry is neither a degree nor 'x'");
            if (v > kMaxMapDegree) return fail(r, "mapping degree out of range");
            degree = static_cast<std::int32_t>(v);
        }
        out.entries[read++] = degree;
    }
    // The entries start out as 0, which would mean degree 0, so the unread ones must be set to -1.
    for (std::int32_t i = read; i < KbmMap::kMaxSize; ++i) out.entries[i] = -1;
    out.entriesRead = read;
    r.mapEntriesRead = read;
    out.valid = true;
    r.ok = true;
    return true;
}

// With middle and reference note both 60, the reference pitch is 0 cents, so key 60 sounds at
// exactly referenceHz in whatever scale is used. The entries are not consulted while size is 0.
KbmMap defaultKbmMap() {
    KbmMap m;
    m.referenceNote = 60;
    m.referenceHz = 261.6255653005986;
    for (auto& entry : m.entries) entry = -1;
    m.valid = true;
    return m;
}

// Resets only its own fields of r, so the counts left by a parser survive. Each key becomes cents
// through pitch, then a frequency relative to the reference note; keys without a pitch borrow a
// neighbour's frequency afterwards.
bool buildScalaTuning(const SclScale& scale, const KbmMap& map, TuningTable& out, ScalaParseResult& r) {
    r.ok = false;
    r.error = nullptr;
    r.unmappedKeys = 0;
    r.keysOutsideMap = 0;
    if (!scale.valid || scale.count < 1 || scale.count > SclScale::kMaxDegrees) return fail(r, "no scale");
    if (!map.valid) return fail(r, "no keyboard map");

    const long long n = scale.count;
    const double period = scale.cents[n - 1];
    // The number of keys after which the map repeats. A linear map takes the scale's own count,
    // one key per degree.
    const long long m = map.size == 0 ? n : map.size;
    if (m < 1) return fail(r, "map size resolves to zero");
    // The number of scale degrees one repetition of the map climbs. A 12-position map on a
    // 7-degree scale with 7 here rises one period every 12 keys.
    const long long octave = map.formalOctave == 0 ? n : map.formalOctave;

    // The pitch of a key in cents above degree 0 at the middle note; false for an unmapped key.
    auto pitch = [&](long long key, double& cents) {
        // With the default map and twelve degrees, key 59 gives d = -1, q = -1 and pos = 11, so i
        // = -1, whole = -1 and degree = 11. Its pitch is the eleventh degree minus one period: for
        // 15/8, about 1088.27 - 1200 = -111.73 cents.
        const long long d = key - map.middleNote;
        const long long q = floorDiv(d, m);
        long long pos = d - q * m;
        if (map.size > 0) {
            // Positions past the stored entries (only a map built by hand has them) are unmapped.
            pos = pos < KbmMap::kMaxSize ? map.entries[pos] : -1;
            if (pos < 0) return false;
        }
        const long long i = q * octave + pos;
        // An entry may name a degree beyond the scale, or the formal octave may differ from n, so
        // the degree is folded again into whole periods and a rest in 0..n-1.
        const long long whole = floorDiv(i, n);
        const long long degree = i - whole * n;
        cents = static_cast<double>(whole) * period + (degree > 0 ? scale.cents[degree - 1] : 0.0);
        return true;
    };

    double reference = 0.0;
    // The reference note is resolved through the map even when it lies outside
    // firstNote..lastNote; it only has to be mapped.
    if (!pitch(map.referenceNote, reference)) return fail(r, "the reference note is unmapped");

    double hz[TuningTable::kNotes] = {};
    bool set[TuningTable::kNotes] = {};
    for (int k = 0; k < static_cast<int>(TuningTable::kNotes); ++k) {
        if (k < map.firstNote || k > map.lastNote) {
            // Keys outside the map's range get equal temperament at 440 Hz. They count as set, so
            // an unmapped key next to them can borrow their frequency.
            hz[k] = 440.0 * std::exp2((k - 69) / 12.0);
            set[k] = true;
            ++r.keysOutsideMap;
            continue;
        }
        double cents = 0.0;
        if (!pitch(k, cents)) {
            ++r.unmappedKeys;
            continue;
        }
        const double c = cents - reference;
        if (!std::isfinite(c) || std::fabs(c) > kMaxCents) return fail(r, "resolved pitch out of range");
        hz[k] = map.referenceHz * std::exp2(c / 1200.0);
        set[k] = true;
    }
    // An unmapped key sounds like the nearest mapped key below it, else the nearest above.
    for (std::size_t k = 1; k < TuningTable::kNotes; ++k)
        if (!set[k] && set[k - 1]) {
            hz[k] = hz[k - 1];
            // Marking the key as set lets the next one copy from it, so one upward pass fills a
            // whole run of unmapped keys from the mapped key below.
            set[k] = true;
        }
    // Only a run at the bottom can still be unset. The decrement inside the test makes the body
    // run from 126 down to 0 without the unsigned index wrapping.
    for (std::size_t k = TuningTable::kNotes - 1; k-- > 0;)
        if (!set[k] && set[k + 1]) {
            hz[k] = hz[k + 1];
            set[k] = true;
        }
    for (std::size_t k = 0; k < TuningTable::kNotes; ++k)
        if (!set[k]) return fail(r, "no key in the mapping sounds");
    // A very small reference frequency with a very low pitch can underflow to zero, which is
    // refused here.
    for (double f : hz)
        if (!std::isfinite(f) || !(f > 0.0)) return fail(r, "resolved a non-finite or non-positive frequency");

    std::memcpy(out.hz, hz, sizeof hz);
    out.empty = false;
    out.valid = true;
    r.ok = true;
    return true;
}

}  // namespace vn
