/*
 * Times a fixed chord on a preset and on an Init preset in turn, and reports both as multiples of
 * real time and as a ratio. Both share the caller's processor, which is given the preset anew
 * before each take. The fastest take of each side is kept, and the results can then be laid out as
 * a Markdown table.
 */
#include "audition_cost.h"

#include <algorithm>
#include <cstdio>

#include "audition_table.h"

namespace bank_audition {

namespace {

// The introduction in costTable spells out the notes, velocity and hold as plain text, so a change
// to these constants has to be made there too.
constexpr int kChord[8] = {48, 52, 55, 59, 62, 65, 69, 72};
constexpr double kHold = 2.0;
constexpr double kVelocity = 100.0 / 127.0;
// Each chord is timed this many times, alternating with Init's; the fastest of each counts, as the
// least disturbed by the rest of the machine.
constexpr int kRounds = 3;

// The chord from a fresh processor holding the preset: CPU seconds of its render.
bool chordSeconds(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, double& seconds,
                  std::string& error) {
    if (!applyPreset(processor, preset, rate, block, error)) return false;
    const std::vector<int> notes(std::begin(kChord), std::end(kChord));
    seconds = play(processor, notes, kVelocity, kHold, 0.0, rate, block).cpuSeconds;
    return true;
}

}  // namespace

bool chordCost(VelorinAudioProcessor& processor, const Preset& preset, double rate, int block, ChordCost& out,
               std::string& error) {
    Preset init;
    // With no values of its own, this preset leaves every parameter at its default.
    init.id = "init";
    double best = 1e30, bestInit = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        double s = 0.0, i = 0.0;
        // The first failure ends the whole measurement, leaving out as it was and the reason in
        // error.
        if (!chordSeconds(processor, preset, rate, block, s, error) || !chordSeconds(processor, init, rate, block, i, error))
            return false;
        best = std::min(best, s);
        bestInit = std::min(bestInit, i);
    }
    const double audio = 0.01 + kHold;
    // A CPU time of zero yields 0 instead of a division by zero. With 2.01 s of audio, a best of
    // 0.1 s gives 20.1 times real time; against 0.05 s for Init the cost is 2.
    out.realTime = best > 0.0 ? audio / best : 0.0;
    out.initRealTime = bestInit > 0.0 ? audio / bestInit : 0.0;
    out.againstInit = bestInit > 0.0 ? best / bestInit : 0.0;
    return true;
}

std::string costTable(const std::vector<std::string>& names, const std::vector<ChordCost>& costs, double rate, int block) {
    char head[256];
    // The finished text takes up most of this buffer and snprintf cuts what does not fit, so
    // longer wording needs a larger one.
    std::snprintf(head, sizeof head,
                  "\n## What a chord costs\n\nAn 8-note chord (C3 to C5, velocity 100, held 2 s) at each preset's own "
                  "polyphony and stack, effects on, %.0f Hz in blocks of %d, on one core: CPU time against Init's "
                  "chord rendered beside it, best of %d.\n\n",
                  rate, block, kRounds);
    std::string t = head;
    t += "| preset | x real time | Init, x real time | cost against Init |\n|---|---:|---:|---:|\n";
    // Names and costs are paired by position, and the shorter list sets the number of rows.
    for (std::size_t i = 0; i < names.size() && i < costs.size(); ++i)
        t += "| " + names[i] + " | " + number(costs[i].realTime, 1) + " | " + number(costs[i].initRealTime, 1) + " | " +
             number(costs[i].againstInit, 2) + " |\n";
    return t;
}

}  // namespace bank_audition
