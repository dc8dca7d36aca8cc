/*
 * Supplies the built-in scales and turns one of them into a 128-note frequency table. A row of
 * kEntries carries either Scala text, which goes through parseScl, or a step count, from which the
 * cents are computed here. Both ways fill a local SclScale and meet in buildScalaTuning with the
 * default map. The result r is reset first on each path, while out is written only when that last
 * build succeeds.
 */
#include "tuning_builtin.h"

namespace vn::builtin_scales {

namespace {

// Each text: the file name, a description, the degree count, then one degree per line.
constexpr const char* kJust =
    "! velorin-just5.scl\n!\n5-limit just intonation\n 12\n!\n"
    " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";
constexpr const char* kPythag =
    "! pyth_12.scl\n!\nPythagorean, a chain of pure fifths\n 12\n!\n"
    " 2187/2048\n 9/8\n 32/27\n 81/64\n 4/3\n 729/512\n 3/2\n 6561/4096\n 27/16\n 16/9\n 243/128\n 2/1\n";
// Cents and ratios may be mixed in one text, since pitchCents decides for each line: a point means
// cents, so 5/4 is read as a ratio and becomes about 386.31 cents.
constexpr const char* kMeantone =
    "! meanquar.scl\n!\nQuarter-comma meantone\n 12\n!\n"
    " 76.04900\n 193.15686\n 310.26471\n 5/4\n 503.42157\n 579.47057\n 696.57843\n 25/16\n 889.73529\n"
    " 1006.84314\n 1082.89214\n 2/1\n";
constexpr const char* kWerck3 =
    "! werck3.scl\n!\nWerckmeister III well temperament\n 12\n!\n"
    " 256/243\n 192.18000\n 32/27\n 390.22500\n 4/3\n 1024/729\n 696.09000\n 128/81\n 888.26999\n 16/9\n"
    " 1092.18000\n 2/1\n";
constexpr const char* kKirn3 =
    "! kirnberger3.scl\n!\nKirnberger III well temperament\n 12\n!\n"
    " 135/128\n 193.15686\n 32/27\n 5/4\n 4/3\n 45/32\n 696.57843\n 405/256\n 889.73529\n 16/9\n 15/8\n 2/1\n";
// The last degree is the period, here 3/1 or about 1901.96 cents, so the pattern repeats after
// thirteen keys at the tritave and not at the octave.
constexpr const char* kBohlenP =
    "! bohlen-p.scl\n!\nBohlen-Pierce, just, thirteen steps to the tritave\n 13\n!\n"
    " 27/25\n 25/21\n 9/7\n 7/5\n 75/49\n 5/3\n 9/5\n 49/25\n 15/7\n 7/3\n 63/25\n 25/9\n 3/1\n";
constexpr const char* kSlendro =
    "! kelvo_slendro.scl\n!\nJust-intonation slendro\n 5\n!\n"
    " 8/7\n 4/3\n 14/9\n 16/9\n 2/1\n";
constexpr const char* kPelog =
    "! kelvo_pelog.scl\n!\nJust-intonation pelog\n 7\n!\n"
    " 8/7\n 6/5\n 21/16\n 3/2\n 8/5\n 7/4\n 2/1\n";

}  // namespace

const Entry kEntries[kCount + 1] = {
    {"JUST", kJust, 0},         {"PYTHAG", kPythag, 0},   {"MEANTONE", kMeantone, 0}, {"WERCK 3", kWerck3, 0},
    {"KIRN 3", kKirn3, 0},      {"19-EDO", nullptr, 19},  {"24-EDO", nullptr, 24},    {"31-EDO", nullptr, 31},
    {"BOHLEN-P", kBohlenP, 0},  {"SLENDRO", kSlendro, 0}, {"PELOG", kPelog, 0},       {nullptr, nullptr, 0},
};

bool resolveEntry(const Entry& entry, TuningTable& out, ScalaParseResult& r) {
    r = ScalaParseResult{};
    SclScale scale;
    if (entry.scala != nullptr) {
        if (!parseScl(entry.scala, tuning_detail::boundedLength(entry.scala), scale, r)) return false;
    } else {
        const std::int32_t n = entry.divisions;
        // The closing row of kEntries has neither text nor steps and is refused here. The upper
        // bound keeps the loop below inside scale.cents.
        if (n <= 0 || n > SclScale::kMaxDegrees) {
            r.error = "bad equal division";
            return false;
        }
        // Multiplying before dividing makes the last degree exactly 1200 cents. With n = 19 the
        // first degree is about 63.16.
        for (std::int32_t k = 1; k <= n; ++k) scale.cents[k - 1] = k * 1200.0 / n;
        scale.count = n;
        scale.valid = true;
    }
    return buildScalaTuning(scale, defaultKbmMap(), out, r);
}

bool resolveBuiltin(int index, TuningTable& out, ScalaParseResult& r) {
    if (index < 0 || index >= kCount) {
        r = ScalaParseResult{};
        r.error = "no such built-in scale";
        return false;
    }
    return resolveEntry(kEntries[index], out, r);
}

}  // namespace vn::builtin_scales
