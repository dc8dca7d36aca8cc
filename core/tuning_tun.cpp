/*
 * Reads the text in a single pass and turns it into one frequency in Hz per note. parseTun strips
 * each line and tracks the current section, and keyLine files every key line into a TunState. The
 * plain and exact tables are converted to Hz only after the last line, when one section's table is
 * chosen, so those sections may stand in any order. Functional expressions are worked out as they
 * are read, so they see only what the lines above them set. The caller's table is written once at
 * the end, or cleared by fail().
 */
#include "tuning_tun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vn {

namespace {

constexpr int kNotes = static_cast<int>(TuningTable::kNotes);
constexpr double kNote0Hz = 8.175798915643707;  // note 0 of 12-TET at 440 Hz
constexpr std::size_t kMaxValueChars = 63;
constexpr std::size_t kMaxSectionChars = 31;

// Also accepts vertical tab and form feed, which isTrim leaves in place.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isTrim(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A half-open view into the caller's text. It owns nothing and has no terminator, so readers must
// stop at e.
struct Range {
    const char* b;
    const char* e;
    bool empty() const { return b == e; }
};

Range trimmed(Range r) {
    while (r.b < r.e && isTrim(*r.b)) ++r.b;
    while (r.e > r.b && isTrim(r.e[-1])) --r.e;
    return r;
}

bool equalsIgnoreCase(Range r, const char* word) {
    const std::size_t n = std::strlen(word);
    // Lengths must match first: this rejects mere prefixes and keeps the loop inside the range.
    if (static_cast<std::size_t>(r.e - r.b) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (lower(r.b[i]) != lower(word[i])) return false;
    return true;
}

// A decimal number from [b, e): optional sign, digits, point, exponent. std::from_chars reads it the
// same under every locale. Returns the end of the number, or null when there is none or it is not
// finite.
const char* scanNumber(const char* b, const char* e, double& out) {
    const char* p = b;
    if (p < e && (*p == '+' || *p == '-')) ++p;
    bool digits = false;
    while (p < e && isDigit(*p)) ++p, digits = true;
    // ".5" and "5." both count as numbers, but a lone "." has no digit and is refused.
    if (p < e && *p == '.')
        for (++p; p < e && isDigit(*p); ++p) digits = true;
    if (!digits) return nullptr;
    // The exponent is taken only when a digit follows. "2e" therefore ends after the 2, which
    // number() then refuses because of the trailing letter, while functionalNote carries on behind
    // it.
    if (p < e && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < e && (*q == '+' || *q == '-')) ++q;
        if (q < e && isDigit(*q)) {
            while (q < e && isDigit(*q)) ++q;
            p = q;
        }
    }
    // At least one digit was found, so the range is not empty and *b may be read.
    const char* first = *b == '+' ? b + 1 : b;  // from_chars takes no plus sign
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, p, v, std::chars_format::general);
    // A value out of range, such as 1e999, comes back as an error code, and out keeps its old
    // value.
    if (ec != std::errc() || end != p || !std::isfinite(v)) return nullptr;
    out = v;
    return p;
}

// A value that is a number: read from its first 63 characters, with nothing but whitespace after it.
bool number(Range r, double& out) {
    // Text beyond the limit is ignored, not refused: "12", 61 blanks and then a word still reads
    // as 12.
    if (static_cast<std::size_t>(r.e - r.b) > kMaxValueChars) r.e = r.b + kMaxValueChars;
    while (r.b < r.e && isSpace(*r.b)) ++r.b;
    double v = 0.0;
    const char* p = scanNumber(r.b, r.e, v);
    if (p == nullptr) return false;
    while (p < r.e && isSpace(*p)) ++p;
    // "100 cents" fails here. On failure out stays untouched, and initEqual relies on that to keep
    // its defaults.
    if (p != r.e) return false;
    out = v;
    return true;
}

// A number clamped to the note range, truncated.
int noteIndex(double v) { return static_cast<int>(std::clamp(v, 0.0, 127.0)); }

// None holds until the first header and Other stands for any unknown name. Key lines in sections
// without a case in keyLine are dropped.
enum class Section { None, ScaleBegin, ScaleEnd, Info, Assignment, Tuning, ExactTuning, FunctionalTuning, Mapping, Other };

Section sectionOf(Range header) {
    // The name up to "]", whitespace removed, folded to lower case, at most 31 characters.
    char name[kMaxSectionChars + 1] = {};
    std::size_t n = 0;
    // Starts behind the "[". Without a "]" the name runs to the end of the line. "[Exact Tuning]"
    // becomes "exacttuning"; a name cut at the limit is longer than every known one and so cannot
    // match.
    for (const char* p = header.b + 1; p < header.e && *p != ']'; ++p)
        if (!isSpace(*p) && n < kMaxSectionChars) name[n++] = lower(*p);
    static constexpr struct {
        const char* name;
        Section section;
    } kNames[] = {{"scalebegin", Section::ScaleBegin},   {"scaleend", Section::ScaleEnd},
                  {"info", Section::Info},               {"assignment", Section::Assignment},
                  {"tuning", Section::Tuning},           {"exacttuning", Section::ExactTuning},
                  {"functionaltuning", Section::FunctionalTuning}, {"mapping", Section::Mapping}};
    for (const auto& k : kNames)
        if (std::strcmp(name, k.name) == 0) return k.section;
    return Section::Other;
}

// What the three sections collect while the text is read.
struct TunState {
    // Cents above note 0. Notes the text leaves out keep the 12-TET default, and the set flags
    // only feed notesDefined.
    double tuningCents[kNotes];
    bool tuningSet[kNotes] = {};
    double exactCents[kNotes];
    bool exactSet[kNotes] = {};
    // -1 means no exact note was read; otherwise this note's cents become the repeat period.
    int highestExact = -1;
    double baseHz = kNote0Hz;
    double functionalHz[kNotes];
    bool functionalSet[kNotes] = {};
    int highestFunctional = -1;
    bool initEqual = false;  // an InitEqual line defined the functional table

    TunState() {
        for (int k = 0; k < kNotes; ++k) {
            tuningCents[k] = 100.0 * k;
            exactCents[k] = 100.0 * k;
            // Note 69 gives 440 Hz; note 60 gives 440 * 2^(-9/12), about 261.63 Hz.
            functionalHz[k] = 440.0 * std::exp2((k - 69) / 12.0);
        }
    }
};

// InitEqual = base note, frequency: the functional table becomes 12-TET around that note.
void initEqual(Range value, TunState& s) {
    while (value.b < value.e && (isSpace(*value.b) || *value.b == '(')) ++value.b;
    const auto* comma = static_cast<const char*>(std::memchr(value.b, ',', static_cast<std::size_t>(value.e - value.b)));
    // The ")" is searched from the comma on, so the frequency's range can never end before it
    // begins.
    const char* close = comma != nullptr ? comma : value.b;
    close = static_cast<const char*>(std::memchr(close, ')', static_cast<std::size_t>(value.e - close)));
    if (close == nullptr) close = value.e;

    double base = 69.0;  // kept when the base note is not a number
    number({value.b, comma != nullptr ? comma : close}, base);
    double hz = 440.0;
    // A missing or unreadable frequency keeps 440.
    if (double f = 0.0; comma != nullptr && number({comma + 1, close}, f)) {
        if (!(f > 0.0)) return;  // a frequency that is a number but not above 0 voids the line
        hz = f;
    }
    // Overwrites every entry, including those set by note lines above. With "(60, 260)" note 60
    // gets 260 Hz and note 72 gets 520 Hz.
    for (int k = 0; k < kNotes; ++k) s.functionalHz[k] = hz * std::exp2((k - base) / 12.0);
    s.initEqual = true;
}

// note N = expression: operators "#" base Hz, "%" cents, "*" factor, "/" divisor, "+" offset Hz, each
// with a number, or with "=" an absolute and ">" a relative note whose current frequency it takes.
void functionalNote(int note, Range value, TunState& s) {
    // The length test keeps a single quote from being taken as both the opening and the closing
    // one.
    if (value.e - value.b >= 2 && *value.b == '"' && value.e[-1] == '"') ++value.b, --value.e;
    // Neutral starting values: an operator that is absent changes nothing, so "%50" alone raises
    // the note's current frequency by 50 cents.
    double base = s.functionalHz[note], cents = 0.0, factor = 1.0, divisor = 1.0, offset = 0.0;
    for (const char* p = value.b; p < value.e;) {
        const char op = *p;
        if (op != '#' && op != '%' && op != '*' && op != '/' && op != '+') {
            ++p;
            continue;
        }
        const char* q = p + 1;
        while (q < value.e && isSpace(*q)) ++q;
        const char reference = (q < value.e && (*q == '=' || *q == '>')) ? *q++ : '\0';
        while (q < value.e && isSpace(*q)) ++q;
        double v = 0.0;
        const char* stop = scanNumber(q, value.e, v);
        if (stop == nullptr) {
            ++p;  // an operator without a readable number is skipped
            continue;
        }
        // For note 69, ">-12" takes note 57 and "=60" takes note 60. The index is clamped, so a
        // reference past either end uses the first or last note.
        if (reference != '\0') v = s.functionalHz[noteIndex(reference == '=' ? v : note + v)];
        // A repeated operator replaces its earlier value.
        switch (op) {
            case '#': base = v; break;
            case '%': cents = v; break;
            case '*': factor = v; break;
            case '/': divisor = v; break;
            default: offset = v; break;
        }
        p = stop;
    }
    if (divisor == 0.0) divisor = 1.0;
    // The order of evaluation is fixed, whatever order the operators were written in: "#=69 *3 /2"
    // with note 69 at 440 gives 660 Hz. The offset comes last, in Hz, so cents do not scale it.
    s.functionalHz[note] = factor / divisor * base * std::exp2(cents / 1200.0) + offset;
    s.functionalSet[note] = true;
    s.highestFunctional = std::max(s.highestFunctional, note);
}

void keyLine(Section section, Range key, Range value, TunState& s, TunParseResult& r) {
    double v = 0.0;
    if (section == Section::ScaleBegin) {
        if (equalsIgnoreCase(key, "FormatVersion") && number(value, v))
            r.formatVersion = static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
        return;
    }
    if (section == Section::ExactTuning && equalsIgnoreCase(key, "BaseFreq")) {
        // An unreadable or non-positive value leaves the previous base in force.
        if (number(value, v) && v > 0.0) s.baseHz = v;
        return;
    }
    if (section == Section::FunctionalTuning && equalsIgnoreCase(key, "InitEqual")) {
        initEqual(value, s);
        return;
    }
    const int note = tun_detail::noteKeyIndex(key.b, key.e);
    // noteKeyIndex can return numbers far above the table, so this test guards every array access
    // below.
    if (note < 0 || note >= kNotes) return;
    switch (section) {
        case Section::Tuning:
            // An unreadable value leaves the note at its default and uncounted.
            if (number(value, v)) {
                s.tuningCents[note] = v;
                s.tuningSet[note] = true;
            }
            break;
        case Section::ExactTuning:
            if (number(value, v)) {
                s.exactCents[note] = v;
                s.exactSet[note] = true;
                s.highestExact = std::max(s.highestExact, note);
            }
            break;
        case Section::FunctionalTuning: functionalNote(note, value, s); break;
        default: break;
    }
}

int countSet(const bool (&set)[kNotes]) { return static_cast<int>(std::count(set, set + kNotes, true)); }

bool fail(TuningTable& out, TunParseResult& r, const char* message) {
    out = TuningTable{};
    r.ok = false;
    // Stores only the pointer, so message must outlive the result; the callers pass string
    // literals.
    r.error = message;
    return false;
}

}  // namespace

namespace tun_detail {

int noteKeyIndex(const char* begin, const char* end) {
    if (end - begin < 4 || !equalsIgnoreCase({begin, begin + 4}, "note")) return -1;
    const char* p = begin + 4;
    while (p < end && isSpace(*p)) ++p;
    if (p == end || !isDigit(*p)) return -1;
    int n = 0;
    for (; p < end && isDigit(*p); ++p) {
        n = n * 10 + (*p - '0');
        // Stops long digit runs before n could overflow an int.
        if (n > 100000) return -1;
    }
    while (p < end && isSpace(*p)) ++p;
    return p == end ? n : -1;
}

}  // namespace tun_detail

bool parseTun(const char* text, TuningTable& out, TunParseResult& r) {
    r = TunParseResult{};
    if (text == nullptr) return fail(out, r, "no text");
    const std::size_t length = tuning_detail::boundedLength(text);
    if (length > tuning_detail::kMaxTextBytes) return fail(out, r, "file too large");

    TunState s;
    Section section = Section::None;
    int scaleBegins = 0;
    const char* const end = text + length;
    for (const char* p = text; p < end;) {
        const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        Range line{p, nl != nullptr ? nl : end};
        p = nl != nullptr ? nl + 1 : end;
        // The comment is cut before anything else is examined, so a ";" inside quotes ends the
        // line too.
        if (const auto* semicolon = static_cast<const char*>(std::memchr(line.b, ';', static_cast<std::size_t>(line.e - line.b))))
            line.e = semicolon;
        line = trimmed(line);
        if (line.empty()) continue;

        if (*line.b == '[') {
            section = sectionOf(line);
            // Whatever was collected before the second scale is still resolved below.
            if (section == Section::ScaleBegin && ++scaleBegins == 2) break;  // only the first scale
            if (section == Section::Assignment) r.sawAssignment = true;
            if (section == Section::Tuning) r.sawTuning = true;
            if (section == Section::ExactTuning) r.sawExactTuning = true;
            if (section == Section::FunctionalTuning) r.sawFunctionalTuning = true;
            if (section == Section::Mapping) r.sawMapping = true;
            continue;
        }
        // Splits at the first "=", so a functional value may hold more of them: "note 60 = #=69"
        // yields the value "#=69".
        const auto* eq = static_cast<const char*>(std::memchr(line.b, '=', static_cast<std::size_t>(line.e - line.b)));
        if (eq == nullptr) continue;
        Range key{line.b, eq};
        while (key.e > key.b && isSpace(key.e[-1])) --key.e;
        keyLine(section, key, trimmed({eq + 1, line.e}), s, r);
    }

    double hz[kNotes];
    // A functional section wins when it defines notes, or a whole table with InitEqual alone.
    if (s.highestFunctional >= 0 || s.initEqual) {
        std::copy(s.functionalHz, s.functionalHz + kNotes, hz);
        r.notesDefined = countSet(s.functionalSet);
    } else if (r.sawExactTuning && s.highestExact >= 0) {
        const int n = s.highestExact;
        // Note 0 alone gives no period, and a defined last note leaves nothing to continue.
        if (n >= 1 && n <= kNotes - 2) {
            // Repeat the defined notes with the period note n gives, in increasing order.
            const double period = s.exactCents[n];
            // Increasing order lets each copy build on the one before. With n = 12 and a period of
            // 1200, note 13 is note 1 plus 1200 and note 25 is note 13 plus 1200. The period is
            // saved beforehand because the loop rewrites entry n itself.
            for (int k = n; k < kNotes; ++k) s.exactCents[k] = s.exactCents[k - n] + period;
            r.exactTuningExtended = true;
        }
        // baseHz is the frequency at 0 cents; every 1200 cents doubles it.
        for (int k = 0; k < kNotes; ++k) hz[k] = s.baseHz * std::exp2(s.exactCents[k] / 1200.0);
        r.notesDefined = countSet(s.exactSet);
    } else if (r.sawTuning) {
        for (int k = 0; k < kNotes; ++k) hz[k] = kNote0Hz * std::exp2(s.tuningCents[k] / 1200.0);
        r.notesDefined = countSet(s.tuningSet);
    } else {
        return fail(out, r, "no [Tuning], [Exact Tuning] or [Functional Tuning] section");
    }

    // One bad note rejects the whole table, for example a functional offset that pushes a
    // frequency to 0 or below.
    for (double f : hz)
        if (!std::isfinite(f) || !(f > 0.0)) return fail(out, r, "resolved a non-finite or non-positive frequency");
    std::copy(hz, hz + kNotes, out.hz);
    out.empty = false;
    out.valid = true;
    r.ok = true;
    return true;
}

}  // namespace vn
