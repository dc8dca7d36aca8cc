// bank-audition: plays every preset of the factory bank through the plug-in's processor with its
// audition notes and as a player meets it (audition_player.h), writes the takes as WAV files and a
// table of what was measured, and with --check fails when a preset breaks the bank's rules
// (audition_rules.h).
//   bank-audition --bank MIGRATED.json --out FOLDER [--table FILE] [--check] [--rate HZ] [--only ID] [--jobs N]
// MIGRATED.json comes from export-bank.mjs: each preset as the page applies it (the latest patch
// format, raw values by host parameter id, routes with their depths).

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "PluginProcessor.h"
#include "audition_cost.h"
#include "audition_player.h"
#include "audition_render.h"
#include "audition_rules.h"
#include "audition_table.h"

using namespace bank_audition;

namespace {

constexpr double kProbeHold = 3.0;
// After the probe's release: a feedback loop whose gain is above one (a delay driven hard) rings on or
// grows instead of dying away. Between 1 s and 6 s after the release the tail must fall by 6 dB, or
// already lie 60 dB under the loudest moment of the held note.
constexpr double kProbeTail = 6.0;
constexpr int kBlock = 256;

bool readBank(const juce::File& file, std::vector<Preset>& presets, std::string& error) {
    const juce::var bank = juce::JSON::parse(file.loadFileAsString());
    const auto* list = bank["presets"].getArray();
    if (list == nullptr) {
        error = "no presets in " + file.getFullPathName().toStdString();
        return false;
    }
    for (const auto& p : *list) {
        Preset preset;
        preset.id = p["id"].toString().toStdString();
        preset.name = p["name"].toString().toStdString();
        preset.category = p["category"].toString().toStdString();
        preset.teaches = p["teaches"].toString().toStdString();
        if (const auto* tags = p["tags"].getArray())
            for (const auto& t : *tags) preset.tags.push_back(t.toString().toStdString());
        const juce::var audition = p["audition"];
        if (const auto* notes = audition["notes"].getArray())
            for (const auto& n : *notes) preset.notes.push_back(int(n));
        preset.velocity = double(audition.getProperty("velocity", 0.8));
        preset.hold = double(audition.getProperty("hold", 1.0));
        preset.tail = double(audition.getProperty("tail", 2.0));
        if (auto* values = p["values"].getDynamicObject())
            for (const auto& [id, v] : values->getProperties()) preset.values.emplace_back(id.toString().toStdString(), double(v));
        if (const auto* routes = p["routes"].getArray())
            for (const auto& r : *routes)
                preset.routes.push_back({int(r["slot"]), int(r["source"]), int(r["destination"]), double(r["depth"])});
        if (preset.notes.empty()) {
            error = preset.id + " has no audition notes";
            return false;
        }
        presets.push_back(std::move(preset));
    }
    return true;
}

bool writeWav(const juce::File& file, const Stereo& s) {
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out = file.createOutputStream();
    if (!out) return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(out.get(), s.rate, 2, 24, {}, 0));
    if (!writer) return false;
    out.release();
    const float* channels[] = {s.left.data(), s.right.data()};
    return writer->writeFromFloatArrays(channels, 2, int(s.left.size()));
}

bool writeTake(const juce::File& file, const Stereo& s, std::string& error) {
    if (writeWav(file, s)) return true;
    error = "cannot write " + file.getFullPathName().toStdString();
    return false;
}

// Plays one preset, writes its take and measures it against the rules of its category; false with a
// reason when the preset cannot be applied.
bool audition(VelorinAudioProcessor& processor, const Preset& preset, double rate, const juce::File& out, Row& row,
              std::string& error) {
    row.preset = preset;
    if (!applyPreset(processor, preset, rate, kBlock, error)) return false;
    const Take take = play(processor, preset.notes, preset.velocity, preset.hold, preset.tail, rate, kBlock);
    row.peak = peakDb(take.audio);
    row.subAudio = subAudioPeakDb(take.audio);
    row.loudness = integratedLoudness(take.audio);
    row.nonFinite = nonFiniteCount(take.audio);
    row.clipped = clippedCount(take.audio);
    row.speed = take.cpuSeconds > 0 ? double(take.audio.left.size()) / rate / take.cpuSeconds : 0.0;
    const juce::String slug = juce::String(preset.id).fromFirstOccurrenceOf(":", false, false);
    if (!writeTake(out.getChildFile(slug + ".wav"), take.audio, error)) return false;

    // A probe of the first note alone, held long, for pitch and for how the sound holds.
    applyPreset(processor, preset, rate, kBlock, error);
    const Take probe = play(processor, {preset.notes.front()}, preset.velocity, kProbeHold, kProbeTail, rate, kBlock);
    double attack = -200.0;
    for (double t = 0.0; t < 1.0; t += 0.05) attack = std::max(attack, rmsDb(probe.audio, t, t + 0.05));
    row.holdDb = rmsDb(probe.audio, kProbeHold - 0.5, kProbeHold) - attack;
    double held = attack;
    for (double t = 1.0; t < kProbeHold; t += 0.05) held = std::max(held, rmsDb(probe.audio, t, t + 0.05));
    // How long the note takes to come within 1 dB of its loudest (0 when its first 50 ms are): a
    // chord as a player holds it is held and measured past that.
    double rise = kProbeHold;
    for (double t = 0.0; t < kProbeHold; t += 0.05)
        if (rmsDb(probe.audio, t, t + 0.05) >= held - 1.0) {
            rise = t;
            break;
        }
    const double released = 0.01 + kProbeHold, probeEnd = released + kProbeTail;
    const double tailEnd = rmsDb(probe.audio, probeEnd - 0.5, probeEnd);
    row.tailDb = tailEnd - held > rules::kTailGoneDb ? tailEnd - rmsDb(probe.audio, released + 1.0, released + 1.5) : NAN;
    row.expectedHz = probe.expectedHz.empty() ? 0.0 : probe.expectedHz.front();
    if (!unpitched(preset.category)) {
        row.pitchHz = fundamentalHz(probe.audio, 0.08, 1.5);
        if (row.pitchHz > 0.0) row.cents = centsFromNearestOctave(row.pitchHz, row.expectedHz);
    }
    judgeTake(row);

    // As a player meets it; the 4-note chord and the line are written out too.
    if (!hearAsPlayer(processor, preset, rise, rate, kBlock, row.player, error)) return false;
    row.subAudio = std::max(row.subAudio, subAudioPeakDb(row.player.chordTake));
    if (!writeTake(out.getChildFile(slug + ".chord.wav"), row.player.chordTake, error) ||
        !writeTake(out.getChildFile(slug + ".line.wav"), row.player.lineTake, error))
        return false;
    row.player.chordTake = row.player.lineTake = Stereo{};
    judgePlayer(row);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    juce::String bankPath, outPath, tablePath, only;
    bool check = false;
    double rate = 48000.0;
    int jobs = 1;
    for (int i = 1; i < argc; ++i) {
        const juce::String a(argv[i]);
        const bool more = i + 1 < argc;
        if (a == "--bank" && more) bankPath = argv[++i];
        else if (a == "--out" && more) outPath = argv[++i];
        else if (a == "--table" && more) tablePath = argv[++i];
        else if (a == "--only" && more) only = argv[++i];
        else if (a == "--rate" && more) rate = juce::String(argv[++i]).getDoubleValue();
        else if (a == "--jobs" && more) jobs = juce::String(argv[++i]).getIntValue();
        else if (a == "--check") check = true;
        else {
            std::fprintf(stderr, "usage: bank-audition --bank MIGRATED.json --out FOLDER [--table FILE] [--check] [--rate HZ] [--only ID] [--jobs N]\n");
            return 2;
        }
    }
    if (bankPath.isEmpty() || outPath.isEmpty() || !(rate >= 22050.0 && rate <= 192000.0) || jobs < 1 || jobs > 16) {
        std::fprintf(stderr, "bank-audition: --bank and --out are required; --rate takes 22050..192000, --jobs 1..16\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::vector<Preset> presets;
    std::string error;
    if (!readBank(juce::File::getCurrentWorkingDirectory().getChildFile(bankPath), presets, error)) {
        std::fprintf(stderr, "bank-audition: %s\n", error.c_str());
        return 1;
    }
    if (only.isNotEmpty())
        presets.erase(std::remove_if(presets.begin(), presets.end(), [&](const Preset& p) { return juce::String(p.id) != only; }),
                      presets.end());
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(outPath);
    out.createDirectory();

    // Each job plays the presets it takes next on a processor of its own; the rows keep bank order.
    std::vector<Row> rows(presets.size());
    std::vector<std::string> errors(presets.size());
    std::vector<ChordCost> costs(presets.size());
    std::vector<std::unique_ptr<VelorinAudioProcessor>> processors;
    for (int j = 0; j < std::min<int>(jobs, std::max<int>(1, int(presets.size()))); ++j)
        processors.push_back(std::make_unique<VelorinAudioProcessor>());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&](VelorinAudioProcessor& processor) {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= presets.size()) return;
            // The check judges no speed, so it skips the chord's timing (a fifth of its cost).
            if (!audition(processor, presets[i], rate, out, rows[i], errors[i]) ||
                (!check && !chordCost(processor, presets[i], rate, kBlock, costs[i], errors[i])))
                failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t j = 1; j < processors.size(); ++j) threads.emplace_back(work, std::ref(*processors[j]));
    work(*processors.front());
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (!errors[i].empty()) {
            std::fprintf(stderr, "bank-audition: %s: %s\n", presets[i].id.c_str(), errors[i].c_str());
            return 1;
        }
    for (const Row& row : rows)
        std::printf("%-28s peak %6.1f dBFS  %6.1f LUFS  pitch %s c  hold %6.1f dB  tail %s dB  %zu/%zu  %.0fx\n", row.preset.name.c_str(),
                    row.peak, row.loudness, number(row.cents, 1).c_str(), row.holdDb, number(row.tailDb, 1).c_str(), row.nonFinite,
                    row.clipped, row.speed);

    BankFigures bank;
    judgeBank(rows, bank);
    std::vector<std::string> names;
    for (const Row& row : rows) names.push_back(row.preset.name);
    if (!check)
        for (std::size_t i = 0; i < rows.size(); ++i)
            std::printf("%-28s 8-note chord %5.1fx real time, %.2f x Init\n", names[i].c_str(), costs[i].realTime,
                        costs[i].againstInit);
    const std::string table = auditionTable(rows, bank) + (check ? std::string() : costTable(names, costs, rate, kBlock));
    // UTF-8 with plain line feeds, as the repository keeps its text.
    if (tablePath.isNotEmpty() &&
        !juce::File::getCurrentWorkingDirectory().getChildFile(tablePath).replaceWithText(juce::String::fromUTF8(table.c_str()), false,
                                                                                         false, "\n")) {
        std::fprintf(stderr, "bank-audition: cannot write %s\n", tablePath.toRawUTF8());
        return 1;
    }
    int failing = 0;
    for (const Row& r : rows) {
        failing += r.problems.empty() ? 0 : 1;
        for (const auto& p : r.problems) std::printf("%s: %s\n", r.preset.name.c_str(), p.c_str());
    }
    std::printf("%d of %zu presets break a rule\n", failing, rows.size());
    return check && failing ? 1 : 0;
}
