/*
 * Keeps rows, current values and write stamps in three parallel vectors that add() extends
 * together, so one index serves all three. After that set() is the only writer of values and
 * stamps, and value() and stamp() read them atomically. Rows must be in place before other threads
 * read, because add() may reallocate the vectors under them. toJson() prints the store row by row
 * through the helpers below.
 */
#include "params.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace vn {

namespace {
// def() returns this by reference for a bad index, so its callers get empty texts and need no null
// test.
const ParamDef kInvalid{};

bool validIndex(std::int32_t index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

// Comparing bit patterns tells 0.0 from -0.0, which == would call equal.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// "%.9g" of the C locale, whatever locale the host process runs in.
void appendNumber(std::string& out, float f) {
    // Nine significant digits restore any float exactly. The longest results, such as
    // -1.17549435e-38, take 15 characters, so 32 bytes suffice.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::general, 9);
    out.append(buf, r.ptr);
}

// `key` brings its own comma and opening bracket; only the closing one is added here. Without a
// list the key is left out too.
void appendList(std::string& out, const char* key, const char* const* list, std::int32_t count) {
    if (list == nullptr || count < 1) return;
    out += key;
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        out += '"';
        Params::appendEscaped(out, list[i]);
        out += '"';
    }
    out += ']';
}
}  // namespace

Params::~Params() {
    // Released in the reverse order of the lists.
    std::vector<Shared<std::uint64_t>>().swap(stamps_);
    std::vector<Shared<float>>().swap(values_);
    std::vector<ParamDef>().swap(defs_);
}

std::int32_t Params::add(ParamDef d) {
    if (d.min > d.max) std::swap(d.min, d.max);
    defs_.push_back(d);
    // Only the value is clamped; the row keeps its default as given. With range 0 to 1 and default
    // 2, value() starts at 1 while def() still reports 2.
    float v = d.def;
    if (v < d.min) v = d.min;
    else if (v > d.max) v = d.max;
    values_.emplace_back(v);
    stamps_.emplace_back(0);
    return static_cast<std::int32_t>(defs_.size()) - 1;
}

const ParamDef& Params::def(std::int32_t index) const {
    return validIndex(index, defs_.size()) ? defs_[static_cast<std::size_t>(index)] : kInvalid;
}

float Params::value(std::int32_t index) const {
    return validIndex(index, values_.size()) ? values_[static_cast<std::size_t>(index)].v.load(std::memory_order_relaxed)
                                             : 0.0f;
}

std::uint64_t Params::stamp(std::int32_t index) const {
    return validIndex(index, stamps_.size()) ? stamps_[static_cast<std::size_t>(index)].v.load(std::memory_order_relaxed)
                                             : 0;
}

void Params::set(std::int32_t index, float v) {
    if (!validIndex(index, defs_.size())) return;
    // NaN would pass both clamp tests and reach the voices; infinities are no setting either.
    if (!std::isfinite(v)) return;
    const auto i = static_cast<std::size_t>(index);
    // Stamped before the comparison, so rewriting an equal value still counts as a write. Writing
    // 0.5 twice to a fresh parameter holding 0 gives stamps 1 and 2 but advances valueGen_ once.
    // Stamp 0 means never written.
    stamps_[i].v.store(++writeSeq_, std::memory_order_relaxed);
    const ParamDef& d = defs_[i];
    if (v > d.max) v = d.max;
    if (d.min > v) v = d.min;
    auto& slot = values_[i].v;
    if (bits(v) != bits(slot.load(std::memory_order_relaxed))) {
        slot.store(v, std::memory_order_relaxed);
        ++valueGen_;
    }
}

std::int32_t Params::indexOf(const char* id) const {
    if (id == nullptr) return -1;
    // With duplicate ids the first row wins.
    for (std::size_t i = 0; i < defs_.size(); ++i)
        if (std::strcmp(defs_[i].id, id) == 0) return static_cast<std::int32_t>(i);
    return -1;
}

void Params::appendEscaped(std::string& out, const char* src) {
    if (src == nullptr) return;
    static const char kHex[] = "0123456789abcdef";
    // Read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and fall
    // into the control-character branch.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p != 0; ++p) {
        const unsigned char c = *p;
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

std::string Params::toJson() const {
    std::string out = "[";
    bool written = false;
    for (std::size_t i = 0; i < defs_.size(); ++i) {
        const ParamDef& d = defs_[i];
        std::string row;
        row.reserve(160);
        // Tests `written`, not i, so a skipped first row leaves no leading comma.
        if (written) row += ',';
        row += "{\"id\":\"";
        row += d.id ? d.id : "";
        row += "\",\"name\":\"";
        row += d.name ? d.name : "";
        row += "\",\"min\":";
        appendNumber(row, d.min);
        row += ",\"max\":";
        appendNumber(row, d.max);
        row += ",\"def\":";
        appendNumber(row, d.def);
        row += ",\"value\":";
        appendNumber(row, values_[i].v.load(std::memory_order_relaxed));
        row += ",\"unit\":\"";
        row += d.unit ? d.unit : "";
        row += '"';
        // A head that would not fit the row buffer of 512 bytes is left out, row and lists alike.
        if (row.size() >= 512) continue;
        out += row;
        appendList(out, ",\"choices\":[", d.choices, d.choiceCount);
        appendList(out, ",\"marks\":[", d.marks, d.markCount);
        out += '}';
        written = true;
    }
    out += ']';
    return out;
}

}  // namespace vn
