#include "performance.h"

#include <algorithm>

namespace velorin_render {

void putInTimeOrder(Performance& p) {
    std::stable_sort(p.events.begin(), p.events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.seconds < b.seconds; });
    p.lengthSeconds = p.events.empty() ? 0.0 : p.events.back().seconds;
}

Performance builtinPhrase() {
    constexpr double kBpm = 96.0;
    constexpr double kBeat = 60.0 / kBpm;
    Performance p;
    // Note-offs go first, so that where one note ends as the next begins it releases first.
    std::vector<TimedEvent> ons;
    auto note = [&](double beatOn, double beats, int key, float velocity) {
        ons.push_back({beatOn * kBeat, juce::MidiMessage::noteOn(1, key, velocity)});
        p.events.push_back({(beatOn + beats) * kBeat, juce::MidiMessage::noteOff(1, key)});
    };
    ons.push_back({0.0, juce::MidiMessage::tempoMetaEvent(static_cast<int>(60000000.0 / kBpm))});

    // Four bars of chords: Cmaj9, Am9, Fmaj7#11, G6sus.
    const int chords[4][4] = {{48, 55, 64, 71}, {45, 52, 60, 67}, {41, 48, 57, 64}, {43, 50, 57, 62}};
    for (int bar = 0; bar < 4; ++bar)
        for (int k = 0; k < 4; ++k) note(bar * 4.0, 3.75, chords[bar][k], 0.55f + 0.05f * float(k % 2));

    // A melody over them, in beats: {start, length, key}.
    const double melody[][3] = {{0.0, 1.0, 76},   {1.0, 0.5, 79},  {1.5, 0.5, 81},  {2.0, 2.0, 83},
                                {4.0, 1.0, 84},   {5.0, 1.0, 83},  {6.0, 2.0, 79},  {8.0, 0.5, 81},
                                {8.5, 0.5, 79},   {9.0, 1.0, 77},  {10.0, 2.0, 76}, {12.0, 1.0, 74},
                                {13.0, 1.0, 76},  {14.0, 1.5, 79}, {15.5, 0.5, 74}};
    for (const auto& m : melody) note(m[0], m[1], static_cast<int>(m[2]), 0.8f);

    // A final chord that rings into the tail.
    for (int key : {48, 55, 64, 67, 72}) note(16.0, 2.0, key, 0.6f);
    p.events.insert(p.events.end(), ons.begin(), ons.end());
    putInTimeOrder(p);
    return p;
}

}  // namespace velorin_render
