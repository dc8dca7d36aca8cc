// What the audition reads of a preset (the controls it names, the notes of a chord its voice mode
// sounds) and the rules it holds the figures to.
#include <gtest/gtest.h>

#include "audition_controls.h"
#include "audition_rules.h"

using namespace bank_audition;

namespace {

Preset preset(const std::string& teaches, std::vector<std::string> tags = {}, std::vector<std::pair<std::string, double>> values = {}) {
    Preset p;
    p.id = "factory:test";
    p.name = "Test";
    p.category = "Keys";
    p.teaches = teaches;
    p.tags = std::move(tags);
    p.values = std::move(values);
    p.notes = {60};
    return p;
}

// The problems judgePlayer finds in a preset described by `teaches` whose figures `setUp` sets.
template <class SetUp>
std::vector<std::string> problems(SetUp setUp, const std::string& teaches = "A pad.") {
    Row row;
    row.preset = preset(teaches);
    row.player.sounding = {48, 56};
    setUp(row);
    judgePlayer(row);
    return row.problems;
}

}  // namespace

TEST(AuditionRules, ControlsNamedByTagsAndByTheDescription) {
    struct Case {
        const char* teaches;
        std::vector<std::string> tags;
        std::vector<Control> want;
    };
    const Case cases[] = {
        {"A plain sound.", {"factory", "wheel", "velocity"}, {Control::Wheel, Control::Velocity}},
        {"The mod wheel opens it, pressure swells it and harder notes bark.", {}, {Control::Wheel, Control::Aftertouch, Control::Velocity}},
        {"An MPE slide (Timbre) narrows it; Macro 1 and Macro 3 move the room.", {}, {Control::Timbre, Control::Macro1, Control::Macro3}},
        // A quill plucks the same however hard the key is struck: no control named.
        {"Every note the same loudness, however hard the key is struck.", {"factory"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(namedControls(preset(c.teaches, c.tags)), c.want) << c.teaches;
}

TEST(AuditionRules, VoiceModesSoundTheirNotesAndTheirDescriptionsSaySo) {
    const std::vector<int> chord = {48, 56, 62, 66, 70, 76};
    struct Case {
        double mode, priority;
        const char* teaches;
        std::vector<int> sounding;
        bool described;
    };
    const Case cases[] = {
        {0, 0, "A pad.", chord, true},
        {1, 0, "A monophonic bass.", {76}, true},
        {2, 1, "A lead.", {48}, false},
        {2, 2, "A mono lead.", {76}, true},
        {3, 0, "DUO voice mode plays two lines.", {48, 76}, true},
    };
    for (const Case& c : cases) {
        const Preset p = preset(c.teaches, {}, {{"voice_mode", c.mode}, {"note_priority", c.priority}});
        EXPECT_EQ(soundingNotes(p, chord), c.sounding) << c.mode << " " << c.priority;
        EXPECT_EQ(describesVoiceMode(p), c.described) << c.teaches;
    }
    EXPECT_TRUE(playsItself(preset("", {}, {{"arp_b_on", 1}})));
    EXPECT_FALSE(playsItself(preset("")));
    EXPECT_TRUE(runsEnsemble(preset("", {}, {{"modfx_on", 1}, {"modfx_mode", 3}})));
    EXPECT_FALSE(runsEnsemble(preset("", {}, {{"modfx_on", 1}, {"modfx_mode", 3}, {"fx_on", 0}})));
}

TEST(AuditionRules, APlayersRulesAtTheirThresholds) {
    using P = std::vector<std::string>;
    EXPECT_EQ(problems([](Row&) {}), P{});
    EXPECT_EQ(problems([](Row& r) { r.player.presenceDb = {-1.0, -25.0}; }), P{"drops note 56 of a 6-note chord"});
    EXPECT_EQ(problems([](Row& r) {
                  r.player.chordTruePeakDb = -0.9;
                  r.player.loudestVoicing = "low";
              }),
              P{"6-note chord (low) over -1 dBTP"});
    EXPECT_EQ(problems([](Row& r) { r.subAudio = -23.0; }), P{"thumps under 10 Hz"});
    // A steady offset while the chord is held, as two acid patches carried (about -48 dBFS).
    EXPECT_EQ(problems([](Row& r) { r.player.offsetDb = -48.46; }), P{"holds an offset of -48.5 dBFS while sounding"});
    EXPECT_EQ(problems([](Row& r) { r.player.offsetDb = -56.4; }), P{});
    // The ensemble's stated floor lets its hiss through, and nothing louder.
    EXPECT_EQ(problems([](Row& r) { r.player.silenceDb = r.player.loadDb = -61.0; }),
              (P{"sounds before the first note", "sounds when loaded"}));
    EXPECT_EQ(problems([](Row& r) {
                  r.player.ensemble = true;
                  r.player.silenceDb = -53.0;
              }),
              P{});
    // Uneven across the keyboard, unless the description says why.
    const auto uneven = [](Row& r) {
        r.player.sweepStepDb = -6.5;
        r.player.sweepStepFrom = 62;
        r.player.sweepOctaveDb = 9.0;
        r.player.sweepSlopeDb = 3.5;
    };
    EXPECT_EQ(problems(uneven), (P{"whole tones from 62 differ by more than 6 dB", "whole tones within an octave spread over more than 8 dB",
                                   "loudness changes more than 3 dB per octave"}));
    // "uneven" says why, and buys half as much again on each, no more: a choir 14.3 dB apart
    // within an octave is past it.
    EXPECT_EQ(problems(uneven, "Formants make it uneven across the keyboard."), P{});
    EXPECT_EQ(problems(
                  [](Row& r) {
                      r.player.sweepStepDb = 9.5;
                      r.player.sweepStepFrom = 58;
                      r.player.sweepOctaveDb = 14.3;
                      r.player.sweepSlopeDb = -4.6;
                  },
                  "Formants make it uneven across the keyboard."),
              (P{"whole tones from 58 differ by more than 9 dB", "whole tones within an octave spread over more than 12 dB",
                 "loudness changes more than 4.5 dB per octave"}));
    // A control is heard by loudness or band levels, not by a waveform difference alone (a change
    // of phase leaves one); velocity only by loudness.
    EXPECT_EQ(problems([](Row& r) {
                  r.player.controls = {{Control::Wheel, 6.0, 0.0, -30.0, {}}, {Control::Aftertouch, 1.0, 3.0, -30.0, {}},
                                       {Control::Timbre, 1.0, 0.0, 0.0, {}}, {Control::Velocity, 12.0, -2.9, -3.0, {}}};
              }),
              (P{"timbre does nothing audible", "velocity does nothing audible"}));
    EXPECT_EQ(problems([](Row& r) { r.player.controls = {{Control::Wheel, 5.9, 2.9, -10.1, {}}}; }), P{"wheel does nothing audible"});
    for (const auto& [mode, text] : {std::pair{1, "its description does not say it is monophonic"},
                                     std::pair{3, "its description does not say it is duophonic"}}) {
        Row row;
        row.preset = preset("A lead.", {}, {{"voice_mode", mode}});
        judgePlayer(row);
        EXPECT_EQ(row.problems, P{text}) << mode;
    }
}

TEST(AuditionRules, PromisedMotionsAtTheRatesPlayersUse) {
    struct Case {
        const char* teaches;
        std::vector<std::string> tags;
        std::vector<Motion> want;
    };
    const Case cases[] = {
        {"LFO 1 on the amplitude is the tremolo.", {}, {Motion::Tremolo}},
        {"A suitcase tremolo.", {"tremolo"}, {Motion::Tremolo}},
        // A rotary speaker's fast speed is its tremolo: the rotor's range holds both.
        {"The mod wheel speeds the rotor from chorale to tremolo.", {"tremolo"}, {Motion::Rotor}},
        {"A singer's vibrato.", {"vibrato"}, {Motion::Vibrato}},
        {"A pad.", {"factory"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(promisedMotions(preset(c.teaches, c.tags)), c.want) << c.teaches;

    using P = std::vector<std::string>;
    const auto problems = [](std::vector<Motion> motions, Motions rest, std::vector<ControlChange> controls) {
        Row row;
        row.preset = preset("A keyboard.");
        row.player.motions = std::move(motions);
        row.player.restMotions = rest;
        row.player.controls = std::move(controls);
        judgePlayer(row);
        return row.problems;
    };
    const auto level = [](double hz, double db) { return Motions{{hz, db}, {}}; };
    const auto pitch = [](double hz, double cents) { return Motions{{}, {hz, cents}}; };
    // The wheel throws a 4.2 Hz tremolo to 24 Hz, a rotor to 17 Hz; 6.7 Hz is a rotor's tremolo.
    EXPECT_EQ(problems({Motion::Tremolo}, level(4.2, 5.8), {{Control::Wheel, 10.0, 0.0, -10.0, level(24.2, 4.3)}}),
              P{"tremolo at 24.2 Hz wheel at full"});
    EXPECT_EQ(problems({Motion::Rotor}, level(0.8, 6.4), {{Control::Wheel, 8.0, 0.0, -10.0, level(17.1, 5.2)}}),
              P{"rotor at 17.1 Hz wheel at full"});
    EXPECT_EQ(problems({Motion::Rotor}, level(0.8, 6.4), {{Control::Wheel, 8.0, 0.0, -10.0, level(6.7, 5.2)}}), P{});
    // A wheel that only speeds the tremolo up is heard by that, if it moves the rate by a quarter.
    EXPECT_EQ(problems({Motion::Tremolo}, level(4.2, 5.8),
                       {{Control::Wheel, 5.8, 0.0, -10.0, level(7.5, 5.8)}, {Control::Aftertouch, 5.8, 0.0, -10.0, level(5.0, 5.8)}}),
              P{"aftertouch does nothing audible"});
    // A vibrato: its rate, and no wider than a semitone; under 8 cents it is not heard as one.
    EXPECT_EQ(problems({Motion::Vibrato}, pitch(6.0, 20.0),
                       {{Control::Wheel, 8.0, 0.0, 0.0, pitch(34.5, 19.0)}, {Control::Aftertouch, 8.0, 0.0, 0.0, pitch(5.5, 120.0)}}),
              (P{"vibrato at 34.5 Hz wheel at full", "vibrato 120 cents wide aftertouch at full"}));
    EXPECT_EQ(problems({Motion::Vibrato}, pitch(0.6, 6.0), {{Control::Wheel, 10.0, 0.0, 1.0, pitch(5.5, 40.0)}}), P{});
    // Promised but never played, or lost at full throw.
    EXPECT_EQ(problems({Motion::Vibrato}, pitch(0.6, 6.0), {{Control::Wheel, 10.0, 0.0, 1.0, pitch(5.5, 4.0)}}),
              P{"promises a vibrato it does not play"});
    EXPECT_EQ(problems({Motion::Tremolo}, level(5.0, 0.9), {{Control::Aftertouch, 11.6, 2.5, -8.0, level(5.0, 0.4)}}),
              P{"aftertouch at full loses the tremolo"});
}

TEST(AuditionRules, WhatADescriptionPromisesOfSweepsDynamicsAndBrightness) {
    struct Case {
        const char* teaches;
        std::vector<std::string> tags;
        std::vector<std::pair<std::string, double>> values;
        std::vector<int> sweeps;
        bool dynamic, setsTone, namesCompressor;
        Brightness brightness;
    };
    const Case cases[] = {
        // The vowel a clause opens "that LFO 1" opens; the wheel's opening is no LFO's.
        {"Each voice sings through the formant filter on an o that LFO 1 slowly opens towards a, the ENSEMBLE effect thickens "
         "them and LFO 2 adds a singer's vibrato; the mod wheel opens the vowel by hand.",
         {"factory", "velocity"}, {}, {1}, true, false, false, Brightness::None},
        // Each LFO up to the next one named: LFO 1 washes the cutoff, LFO 2 only pans.
        {"LFO 1, slower than a breath, washes the cutoff up and down like surf while LFO 2 carries it across the stereo field.",
         {"factory", "bright"}, {}, {1}, false, false, false, Brightness::Bright},
        // ", and" starts another clause; "LFO 1 Rate" is a destination, not the LFO.
        {"Aftertouch lets LFO 1 shake the pitch like a guitarist's finger, and the mod wheel opens the filter. The wheel speeds "
         "the wobble up through the LFO 1 Rate destination, and pressure opens the filter.",
         {"factory", "dark"}, {}, {}, false, false, false, Brightness::Dark},
        // A chaotic LFO promises no rate.
        {"A ladder whose cutoff follows LFO 1 on the LORENZ attractor, so it never repeats.", {"factory"}, {{"lfo_shape", 7}}, {}, false,
         false, false, Brightness::None},
        // Plucked by its text; a compressor the text names is part of the sound; velocity named as the tone.
        {"A harpsichord whose ladder closes fast after the pluck: every note the same loudness, and a fast compressor rounds off "
         "the strike.",
         {"factory"}, {}, {}, true, true, true, Brightness::None},
        {"Brighter the harder it is picked.", {"factory", "velocity"}, {}, {}, true, true, false, Brightness::None},
        {"A pad.", {"factory", "bright", "dark"}, {}, {}, false, false, false, Brightness::None},
    };
    for (const Case& c : cases) {
        const Preset p = preset(c.teaches, c.tags, c.values);
        EXPECT_EQ(promisedSweeps(p), c.sweeps) << c.teaches;
        EXPECT_EQ(dynamicOrPlucked(p), c.dynamic) << c.teaches;
        EXPECT_EQ(velocitySetsTone(p), c.setsTone) << c.teaches;
        EXPECT_EQ(namesCompressor(p), c.namesCompressor) << c.teaches;
        EXPECT_EQ(promisedBrightness(p), c.brightness) << c.teaches;
    }
    Preset pluck = preset("A marimba bar.", {"factory", "percussive"});
    EXPECT_TRUE(dynamicOrPlucked(pluck));
    pluck.tags = {"factory"};
    pluck.category = "Pluck";
    EXPECT_TRUE(dynamicOrPlucked(pluck));
    EXPECT_TRUE(runsCompressor(preset("", {}, {{"comp_on", 1}})));
    EXPECT_FALSE(runsCompressor(preset("", {}, {{"comp_on", 1}, {"fx_on", 0}})));
}

TEST(AuditionRules, TwoHandsDynamicsAndSweepsAtTheirThresholds) {
    using P = std::vector<std::string>;
    // Eight notes at velocity 127 under the same ceiling as six.
    EXPECT_EQ(problems([](Row& r) {
                  r.player.chord8TruePeakDb = -0.9;
                  r.player.loudestVoicing8 = "stacked";
              }),
              P{"8-note chord (stacked) over -1 dBTP"});
    EXPECT_EQ(problems([](Row& r) { r.player.chord8TruePeakDb = -1.1; }), P{});
    // A pluck squashed to 3.6 LU from velocity 30 to 127, and a compressor taking 5.9 dB off its
    // attack at velocity 100; a guard that acts only at the ceiling takes 1.5 dB at most.
    EXPECT_EQ(problems([](Row& r) {
                  r.player.velocityRangeLu = 3.6;
                  r.player.guardCostDb = 5.9;
              }),
              (P{"velocity 30 to 127 spans only 3.6 LU", "its compressor takes 5.9 dB off the attack at velocity 100"}));
    EXPECT_EQ(problems([](Row& r) {
                  r.player.velocityRangeLu = 7.0;
                  r.player.guardCostDb = 1.5;
              }),
              P{});
    // A description that says the stroke sets the tone keeps a narrow range.
    EXPECT_EQ(problems([](Row& r) { r.player.velocityRangeLu = 0.0; }, "Every note the same loudness, as a quill plucks."), P{});
    // A vowel that LFO 1 no longer moves (1.8 dB at its rate), and one that it does.
    EXPECT_EQ(problems([](Row& r) { r.player.sweeps = {{1, 1.0, 1.8}}; }), P{"LFO 1 moves the vowel or filter only 1.8 dB at its 1.0 Hz"});
    EXPECT_EQ(problems([](Row& r) { r.player.sweeps = {{1, 0.19, 3.0}, {2, 0.1, 19.7}}; }), P{});
}

TEST(AuditionRules, TheBankHoldsItsPresetsAroundItsMediansAndApart) {
    // Five presets: one 5 LU over the chord median, one 4.5 under the line median; two alike.
    std::vector<Row> rows(5);
    const double chord[] = {-18, -18, -13, -19, -18}, line[] = {-20, -20, -21, -24.5, -20};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].preset = preset("A pad.");
        rows[i].preset.name = "P" + std::to_string(i);
        rows[i].loudness = -20.0;
        rows[i].player.chordLoudness = chord[i];
        rows[i].player.lineLoudness = line[i];
        // Band levels: a single frame whose shape is the preset's own (0 and 1 alike).
        const double shape = i < 2 ? 0.0 : 15.0 * double(i);
        for (BandFrames* f : {&rows[i].player.chordBands, &rows[i].player.lineBands, &rows[i].player.sweepBands})
            f->db = {{-10.0, -20.0 - shape, -30.0, -40.0 + shape}};
    }
    BankFigures bank;
    judgeBank(rows, bank);
    EXPECT_EQ(bank.chordMedian, -18.0);
    EXPECT_EQ(bank.lineMedian, -20.0);
    EXPECT_EQ(rows[0].problems, std::vector<std::string>{"near-twin of P1"});
    EXPECT_EQ(rows[1].problems, std::vector<std::string>{"near-twin of P0"});
    EXPECT_EQ(rows[2].problems, std::vector<std::string>{"chord loudness more than 4 LU from the median"});
    EXPECT_EQ(rows[3].problems, std::vector<std::string>{"line loudness more than 4 LU from the median"});
    EXPECT_TRUE(rows[4].problems.empty());
    EXPECT_EQ(rows[0].twinDb, 0.0);
    EXPECT_GT(rows[4].twinDb, rules::kTwinFloorDb);

    // A preset tagged bright an octave over the bank's median centroid, one tagged so at 534 Hz
    // (the median 440 Hz), and one tagged dark an octave under it.
    const double centroid[] = {440, 880, 534, 200, 440};
    const std::vector<std::string> tags[] = {{"factory"}, {"factory", "bright"}, {"factory", "bright"}, {"factory", "dark"}, {"factory", "dark"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].problems.clear();
        rows[i].player.chordLoudness = -18.0;
        rows[i].player.lineLoudness = -20.0;
        rows[i].player.chordCentroidHz = centroid[i];
        rows[i].preset.tags = tags[i];
    }
    judgeBank(rows, bank);
    EXPECT_EQ(bank.centroidMedianHz, 440.0);
    EXPECT_EQ(rows[1].problems, std::vector<std::string>{"near-twin of P0"});
    EXPECT_EQ(rows[2].problems, std::vector<std::string>{"tagged bright, its chord centred at 534 Hz"});
    EXPECT_EQ(rows[3].problems, std::vector<std::string>{});
    EXPECT_EQ(rows[4].problems, std::vector<std::string>{"tagged dark, its chord centred at 440 Hz"});
}
