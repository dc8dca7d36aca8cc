// velorin-render as a user runs it: the program, its files and its exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string output;  // stdout and stderr
};

Outcome run(const std::string& args) {
    const std::string cmd = std::string(VELORIN_RENDER_BIN) + " " + args + " 2>&1";
    Outcome r{-1, {}};
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) r.output += buf.data();
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct Wav {
    int channels = 0, rate = 0, bits = 0;
    std::vector<std::uint8_t> data;
};

std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

bool readWav(const fs::path& path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return false;
    for (std::size_t pos = 12; pos + 8 <= b.size();) {
        const std::string id(b.begin() + long(pos), b.begin() + long(pos) + 4);
        const std::uint32_t size = le32(&b[pos + 4]);
        if (id == "fmt ") {
            wav.channels = b[pos + 10] | (b[pos + 11] << 8);
            wav.rate = static_cast<int>(le32(&b[pos + 12]));
            wav.bits = b[pos + 22] | (b[pos + 23] << 8);
        } else if (id == "data") {
            wav.data.assign(b.begin() + long(pos) + 8, b.begin() + long(pos + 8 + std::min<std::size_t>(size, b.size() - pos - 8)));
        }
        pos += 8 + size + (size & 1);
    }
    return wav.channels > 0;
}

using Bytes = std::vector<std::uint8_t>;

// A standard MIDI file at 480 ticks per quarter holding the given tracks (events in delta-time
// form; each gets its end-of-track event, `endDelta` ticks after its last event, below 16384).
// One track makes format 0, more or none format 1.
Bytes midiFile(const std::vector<Bytes>& tracks, unsigned endDelta = 0) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, std::uint8_t(tracks.size() == 1 ? 0 : 1),
                  0, std::uint8_t(tracks.size()), 0x01, 0xE0};
    for (Bytes track : tracks) {
        if (endDelta >= 128) track.push_back(static_cast<std::uint8_t>(0x80 | endDelta >> 7));
        track.insert(track.end(), {static_cast<std::uint8_t>(endDelta & 0x7F), 0xFF, 0x2F, 0x00});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        const auto n = static_cast<std::uint32_t>(track.size());
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(n >> shift));
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kTempo120 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000 us per quarter

// 120 bpm: note 60 for one beat and note 64 for two; the events end at 1.5 s.
Bytes smallMidiFile() {
    return midiFile({kTempo120 + Bytes{0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0,  // 480 ticks
                                       0x00, 0x90, 64, 90, 0x87, 0x40, 0x80, 64, 0}});  // 960 ticks
}

// The same file with another time division in its header.
Bytes smallMidiFileWithDivision(std::uint8_t high, std::uint8_t low) {
    Bytes file = smallMidiFile();
    file[12] = high;
    file[13] = low;
    return file;
}

// Note 60 pressed at 0 s and never released.
Bytes heldNoteFile() { return midiFile({kTempo120 + Bytes{0x00, 0x90, 60, 100}}); }

// Interleaved stereo samples of a 24-bit file, in -1..1.
std::vector<float> samplesOf(const Wav& wav) {
    std::vector<float> out;
    for (std::size_t k = 0; k + 2 < wav.data.size(); k += 3) {
        const auto v = static_cast<std::int32_t>(std::uint32_t(wav.data[k]) << 8 | std::uint32_t(wav.data[k + 1]) << 16 |
                                                 std::uint32_t(wav.data[k + 2]) << 24) >> 8;
        out.push_back(static_cast<float>(v) / 8388608.0f);
    }
    return out;
}

// Largest absolute sample of either channel over frames [from, to).
float peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t k = 2 * from; k < 2 * to && k < samples.size(); ++k) p = std::max(p, std::fabs(samples[k]));
    return p;
}

class VelorinRender : public ::testing::Test {
protected:
    const vn::test::TempFolder temp{"velorin-render-test"};
    const fs::path dir = temp.path();
    std::string at(const char* name) const { return (dir / name).string(); }
    void write(const char* name, const Bytes& bytes) const {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
};

TEST_F(VelorinRender, BuiltInPhraseToA24BitStereoWav) {
    const Outcome r = run("-o " + at("phrase.wav") + " --tail 1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote"), std::string::npos) << r.output;
    Wav wav;
    ASSERT_TRUE(readWav(dir / "phrase.wav", wav));
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.bits, 24);
    EXPECT_GT(wav.data.size(), 6u * 48000u * 5u);  // several seconds
    bool sound = false;
    for (std::uint8_t byte : wav.data) sound = sound || byte != 0;
    EXPECT_TRUE(sound);
}

// --help names the limits the options hold to, and --list-params lists every parameter for --set:
// the registry's ids in its order, each with its range, unit and default or its choice labels.
TEST_F(VelorinRender, HelpNamesTheLimitsAndListParamsEveryId) {
    const Outcome help = run("--help");
    ASSERT_EQ(help.status, 0) << help.output;
    for (const char* text : {"--block N", "from 1 to 4096", "--tail SECONDS", "0 to 600", "clamped to the", "--list-params"})
        EXPECT_NE(help.output.find(text), std::string::npos) << text << "\n" << help.output;
    const Outcome list = run("--list-params");
    ASSERT_EQ(list.status, 0) << list.output;
    std::ifstream idsFile(fs::path(VELORIN_SOURCE_DIR) / "tests/data/param_ids.txt");
    std::istringstream lines(list.output);
    std::string id, line;
    std::map<std::string, std::string> rows;
    while (std::getline(idsFile, id)) {
        ASSERT_TRUE(std::getline(lines, line)) << "no line for " << id;
        EXPECT_EQ(line.substr(0, line.find(' ')), id);
        rows[id] = line;
    }
    EXPECT_EQ(rows.size(), 897u);
    EXPECT_FALSE(std::getline(lines, line)) << line;
    const std::pair<const char*, const char*> shown[] = {
        {"cutoff", " Cutoff "}, {"cutoff", " 20..20000 Hz (default "}, {"filter_model", " one of LADDER, 1-POLE, DIODE, SVF, "}};
    for (const auto& [param, text] : shown) EXPECT_NE(rows[param].find(text), std::string::npos) << rows[param];
    // The limits are the ones the options keep.
    write("two.mid", smallMidiFile());
    struct Case {
        const char* args;
        bool accepted;
    };
    for (const auto& c : {Case{"--block 1 --tail 0", true}, Case{"--block 4096 --tail 0", true}, Case{"--block 4097", false},
                          Case{"--block 0", false}, Case{"--tail 600.5", false}, Case{"--tail -1", false}}) {
        const Outcome r = run(at("two.mid") + " " + c.args + " -o " + at("limits.wav"));
        EXPECT_EQ(r.status == 0, c.accepted) << c.args << ": " << r.output;
    }
}

TEST_F(VelorinRender, MidiFileWithRateBlockAndTail) {
    write("two.mid", smallMidiFile());
    const Outcome r = run(at("two.mid") + " -o " + at("two.wav") + " --rate 44100 --block 64 --tail 0.5 --set cutoff=5000 --set filter_model=SVF");
    ASSERT_EQ(r.status, 0) << r.output;
    Wav wav;
    ASSERT_TRUE(readWav(dir / "two.wav", wav));
    EXPECT_EQ(wav.rate, 44100);
    // Events end at 1.5 s; plus 0.5 s of tail.
    EXPECT_EQ(wav.data.size(), 6u * 88200u);
}

TEST_F(VelorinRender, ErrorsAreOneLineWithNoFileLeftBehind) {
    std::ofstream(dir / "bad.mid") << "this is not a MIDI file";
    // Headers whose time division gives no time: 0 ticks per quarter, and 25 frames per second
    // with 0 subframes.
    write("ticks0.mid", smallMidiFileWithDivision(0x00, 0x00));
    write("frames0.mid", smallMidiFileWithDivision(0xE7, 0x00));
    write("two.mid", smallMidiFile());
    write("no_tracks.mid", midiFile({}));
    write("no_notes.mid", midiFile({kTempo120 + Bytes{0x00, 0xB0, 1, 64, 0x83, 0x60, 0xB0, 1, 0}}));
    // One note at tick 2^28 - 1: about 78 hours at 120 bpm.
    write("far.mid", midiFile({kTempo120 + Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}}));
    // A header and nothing else, past the size a MIDI file may have (sparse: it costs no disk).
    write("big.mid", smallMidiFile());
    fs::resize_file(dir / "big.mid", 8 * 1024 * 1024 + 1);
    fs::create_directory(dir / "folder.mid");
    ASSERT_EQ(::mkfifo(at("fifo.wav").c_str(), 0600), 0);
    fs::create_symlink("fifo.wav", dir / "to_fifo.wav");
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"--set no_such_param=1 -o " + at("a.wav"), "unknown parameter id 'no_such_param'"},
        {"--set filter_model=NOPE -o " + at("a.wav"), "takes a number or one of"},
        {at("bad.mid") + " -o " + at("a.wav"), "not a readable standard MIDI file"},
        {at("missing.mid") + " -o " + at("a.wav"), "no such file"},
        {at("folder.mid") + " -o " + at("a.wav"), "is a folder"},
        // Refused before a byte is read: a FIFO would block the read, /dev/zero never end it.
        {at("fifo.wav") + " -o " + at("a.wav"), "cannot read MIDI file '" + at("fifo.wav") + "': it is not a regular file"},
        {"/dev/zero -o " + at("a.wav"), "cannot read MIDI file '/dev/zero': it is not a regular file"},
        {at("big.mid") + " -o " + at("a.wav"), "it is larger than a MIDI file may be (8 MB)"},
        {at("ticks0.mid") + " -o " + at("a.wav"), "no valid time division"},
        {at("frames0.mid") + " -o " + at("a.wav"), "no valid time division"},
        {at("no_tracks.mid") + " -o " + at("a.wav"), "has no notes"},
        {at("no_notes.mid") + " -o " + at("a.wav"), "has no notes"},
        {at("far.mid") + " -o " + at("a.wav"), "longer than the limit of 3600 s"},
        {at("two.mid") + " --max-length 1 -o " + at("a.wav"), "longer than the limit of 1 s"},
        {"--max-length 0 -o " + at("a.wav"), "--max-length"},
        {"-o " + at("no/such/folder/a.wav"), "the folder does not exist"},
        {"-o " + at("fifo.wav"), "not a regular file"},
        {"-o " + at("to_fifo.wav"), "not a regular file"},
        {"--rate fast -o " + at("a.wav"), "sample rate"},
        {"--rate 44100.5 -o " + at("a.wav"), "whole number"},
        {"--frobnicate", "unknown option"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir / "a.wav")) << c.args;
    }
    // Only the fixtures remain, untouched: no partial or temporary file.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 8u);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo.wav")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "to_fifo.wav")));
}

TEST_F(VelorinRender, OutputThroughASymbolicLinkReplacesTheFileItPointsTo) {
    write("two.mid", smallMidiFile());
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "old.wav") << "an older render";
    fs::create_symlink("real/old.wav", dir / "out.wav");
    fs::create_symlink("real/new.wav", dir / "new.wav");  // dangling until the render
    for (const char* link : {"out.wav", "new.wav"}) {
        const Outcome r = run(at("two.mid") + " --tail 0.1 -o " + at(link));
        ASSERT_EQ(r.status, 0) << link << "\n" << r.output;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / link))) << link;
        Wav wav;
        EXPECT_TRUE(readWav(dir / "real" / fs::read_symlink(dir / link).filename(), wav)) << link;
    }
    // Nothing else was written: each finished file was renamed into place beside its target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST_F(VelorinRender, ZeroLengthNotesEndAndOffThenOnRetriggers) {
    // Track 0: note 60 on and off on the same tick. Track 1: note 64 for a beat, then off and on
    // again on one tick, released at 1 s; note 67 pressed at 1 s, whose note-off on that tick is
    // in track 2.
    write("pairs.mid", midiFile({kTempo120 + Bytes{0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0},
                                 Bytes{0x00, 0x90, 64, 100, 0x83, 0x60, 0x80, 64, 0, 0x00, 0x90, 64, 100,
                                       0x83, 0x60, 0x80, 64, 0, 0x00, 0x90, 67, 100},
                                 Bytes{0x87, 0x40, 0x80, 67, 0}}));
    const Outcome r = run(at("pairs.mid") + " --rate 16000 --tail 1 -o " + at("pairs.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    Wav wav;
    ASSERT_TRUE(readWav(dir / "pairs.wav", wav));
    const std::vector<float> s = samplesOf(wav);
    ASSERT_EQ(s.size(), 2u * 32000u);
    // 0.8..0.9 s: the retriggered note holds (about -23 dBFS; released, it would be near -40).
    EXPECT_GT(peak(s, 12800, 14400), 0.03f);
    // 1.75..2 s: only the end of the last release (below -64 dBFS); a stuck note is near -20.
    EXPECT_LT(peak(s, 28000, 32000), 1e-3f);
}

TEST_F(VelorinRender, TheTailRunsUntilTheSoundDies) {
    // A slow release outlasts the old fixed two seconds of tail.
    write("two.mid", smallMidiFile());
    const Outcome r = run(at("two.mid") + " --rate 16000 --set env_r=1.5 -o " + at("slow.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    Wav wav;
    ASSERT_TRUE(readWav(dir / "slow.wav", wav));
    const std::vector<float> s = samplesOf(wav);
    const std::size_t frames = s.size() / 2;
    EXPECT_GT(frames, 16000u * 4u);  // past 1.5 s of events plus 2.5 s
    EXPECT_LT(frames, 16000u * 31u);
    EXPECT_LT(peak(s, frames - 1600, frames), 3.17e-5f);  // the last 100 ms are below -90 dBFS
}

TEST_F(VelorinRender, ATailThatHissesForeverEndsAtThePatchsOwnFloor) {
    // The ensemble hisses with no note at all, so its output never falls below -90 dBFS.
    write("two.mid", smallMidiFile());
    const std::string ensemble = at("two.mid") + " --rate 16000 --set modfx_on=1 --set modfx_mode=ENSEMBLE";
    const Outcome r = run(ensemble + " -o " + at("hiss.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    Wav wav;
    ASSERT_TRUE(readWav(dir / "hiss.wav", wav));
    const std::vector<float> s = samplesOf(wav);
    const std::size_t frames = s.size() / 2;
    // Past the events (1.5 s) and a second at the floor, far short of the 30 s bound.
    EXPECT_GT(frames, 16000u * 5u / 2u);
    EXPECT_LT(frames, 16000u * 10u);
    const float last = peak(s, frames - 16000, frames);
    EXPECT_GT(last, 3.17e-5f);  // the hiss, above -90 dBFS
    EXPECT_LT(last, 3e-3f);     // and nothing of the notes (about -20 dBFS)
    // What precedes the end is the render a given tail makes: the floor is measured apart.
    ASSERT_EQ(run(ensemble + " --tail 12 -o " + at("long.wav")).status, 0);
    Wav longer;
    ASSERT_TRUE(readWav(dir / "long.wav", longer));
    ASSERT_GT(longer.data.size(), wav.data.size());
    EXPECT_TRUE(std::equal(wav.data.begin(), wav.data.end(), longer.data.begin()));
}

TEST_F(VelorinRender, ACutRenderFadesOutItsLast10Ms) {
    // A held note never dies away: the automatic tail stops at 30 s, a given tail where it says.
    write("held.mid", heldNoteFile());
    for (const char* tail : {"", " --tail 0.5"}) {
        const Outcome r = run(at("held.mid") + " --rate 8000" + tail + " -o " + at("held.wav"));
        ASSERT_EQ(r.status, 0) << r.output;
        Wav wav;
        ASSERT_TRUE(readWav(dir / "held.wav", wav));
        const std::vector<float> s = samplesOf(wav);
        const std::size_t frames = s.size() / 2;
        EXPECT_EQ(frames, *tail != '\0' ? 4000u : 240000u) << tail;
        const float sounding = peak(s, frames - 240, frames - 80);  // 30..10 ms before the end
        EXPECT_GT(sounding, 0.05f) << tail;
        EXPECT_LT(peak(s, frames - 8, frames), 0.1f * sounding) << tail;  // the last 1 ms
    }
}

TEST_F(VelorinRender, ClippedSamplesAreCountedWithHowToLowerTheLevel) {
    const std::string common = "--rate 16000 --tail 0.3";  // the built-in phrase
    const Outcome loud = run(common + " --set volume=5 -o " + at("loud.wav"));
    ASSERT_EQ(loud.status, 0) << loud.output;
    const std::size_t warning = loud.output.find("warning: ");
    ASSERT_NE(warning, std::string::npos) << loud.output;
    const long clipped = std::strtol(loud.output.c_str() + warning + 9, nullptr, 10);
    EXPECT_NE(loud.output.find(" samples clipped (peak +"), std::string::npos) << loud.output;
    EXPECT_NE(loud.output.find("--set volume="), std::string::npos) << loud.output;
    Wav wav;
    ASSERT_TRUE(readWav(dir / "loud.wav", wav));
    long extremes = 0;  // full-scale samples in the file: every clipped one is among them
    for (const float v : samplesOf(wav)) extremes += std::fabs(v) >= 8388607.0f / 8388608.0f ? 1 : 0;
    EXPECT_GT(clipped, 0);
    EXPECT_GE(extremes, clipped);

    const Outcome quiet = run(common + " --set volume=0.5 -o " + at("quiet.wav"));
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("clipped"), std::string::npos) << quiet.output;
}

// What a render takes as another value renders as that value, with a note where it is clamped:
// a number beyond its parameter's range, given with --set or in a patch file (a route's depth
// among them), as the bound; a choice label in any letter case as the label.
TEST_F(VelorinRender, ValuesTakenAsOthersRenderAsThoseWithANote) {
    write("held.mid", heldNoteFile());
    const auto patchFile = [&](const char* name, const std::string& values, int depth) {
        std::ofstream(dir / name) << R"({"schema": "velorin.patch", "id": "p1", "name": "Wide", "format": 12, "values": {)"
                                  << values << R"(}, "routes": [{"slot": 0, "source": 0, "destination": 0, "depth": )" << depth
                                  << "}]}";
        return "--patch-file " + at(name);
    };
    const struct {
        std::string a, b;
        std::vector<std::string> notes;  // what a says, one line each
    } cases[] = {
        {"--set cutoff=1e40", "--set cutoff=20000", {"note: cutoff=1e40 is outside 20..20000 and is clamped"}},
        {"--set filter_model=svf --set voice_mode=Mono", "--set filter_model=SVF --set voice_mode=MONO", {}},
        {patchFile("wide.json", R"("cutoff": 1e9, "no_such": 1)", 40), patchFile("inside.json", R"("cutoff": 20000)", 15),
         {R"(note: Patch "Wide": cutoff=1000000000 is outside 20..20000 and is clamped)",
          R"(note: Patch "Wide": mod1_depth=40 is outside -15..15 and is clamped)",
          R"(note: Patch "Wide": 1 unknown parameter or label: no_such)"}},
    };
    const std::string common = at("held.mid") + " --rate 16000 --tail 0.2 ";
    for (const auto& c : cases) {
        const Outcome a = run(common + c.a + " -o " + at("a.wav"));
        ASSERT_EQ(a.status, 0) << c.a << "\n" << a.output;
        for (const std::string& note : c.notes) EXPECT_NE(a.output.find(note + "\n"), std::string::npos) << note << "\n" << a.output;
        EXPECT_EQ(std::count(a.output.begin(), a.output.end(), '\n'), long(c.notes.size()) + 1) << a.output;
        ASSERT_EQ(run(common + c.b + " -o " + at("b.wav")).status, 0) << c.b;
        Wav wa, wb;
        ASSERT_TRUE(readWav(dir / "a.wav", wa));
        ASSERT_TRUE(readWav(dir / "b.wav", wb));
        EXPECT_TRUE(wa.data == wb.data) << c.a << " against " << c.b;
    }
}

// A value on its parameter's bound is inside the range, though the bound written in decimal (0.0005,
// 4.2) is not exactly the float the parameter holds; one float step beyond it is outside. So with
// --set and in a patch file (a route's depth among them), and a factory patch set on its bounds
// loads without a note.
TEST_F(VelorinRender, ValuesOnABoundHaveNoNoteAndThoseJustBeyondDo) {
    write("held.mid", heldNoteFile());
    int files = 0;
    const auto patchFile = [&](const std::string& values, const char* depth) {
        const std::string name = "bound" + std::to_string(++files) + ".json";
        std::ofstream(dir / name) << R"({"schema": "velorin.patch", "id": "p1", "name": "Edge", "format": 12, "values": {)" << values
                                  << R"(}, "routes": [{"slot": 0, "source": 0, "destination": 0, "depth": )" << depth << "}]}";
        return "--patch-file " + at(name.c_str());
    };
    const std::string setNote = "note: ", fileNote = R"(note: Patch "Edge": )";
    const struct {
        std::string args;
        std::string note;  // "" for none
    } cases[] = {
        {"--set env3_a=0.0005", ""},
        {"--set env3_a=16", ""},
        {"--set reso=0", ""},
        {"--set reso=4.2", ""},
        {"--set env3_a=0.0004999999", setNote + "env3_a=0.0004999999 is outside 0.0005..16 and is clamped"},
        {"--set env3_a=16.000002", setNote + "env3_a=16.000002 is outside 0.0005..16 and is clamped"},
        {"--set reso=-0.0001", setNote + "reso=-0.0001 is outside 0..4.2 and is clamped"},
        {"--set reso=4.2000003", setNote + "reso=4.2000003 is outside 0..4.2 and is clamped"},
        {patchFile(R"("env3_a": 0.0005, "reso": 4.2)", "-15"), ""},
        {patchFile(R"("env3_a": 16, "reso": 0)", "15"), ""},
        {patchFile(R"("env3_a": 0.0004999999)", "0"), fileNote + "env3_a=0.0004999999 is outside 0.0005..16 and is clamped"},
        {patchFile(R"("reso": 4.2000003)", "0"), fileNote + "reso=4.2000003 is outside 0..4.2 and is clamped"},
        {patchFile("", "15.000001"), fileNote + "mod1_depth=15.000001 is outside -15..15 and is clamped"},
        {"--patch 'Clockwork Brass Arp'", ""},
    };
    for (const auto& c : cases) {
        const Outcome r = run(at("held.mid") + " --rate 16000 --tail 0.1 " + c.args + " -o " + at("bound.wav"));
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.output;
        if (!c.note.empty()) {
            EXPECT_NE(r.output.find(c.note + "\n"), std::string::npos) << c.note << "\n" << r.output;
        }
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), c.note.empty() ? 1 : 2) << c.args << "\n" << r.output;
    }
}

// A MIDI file's End-of-Track is part of it: the render lasts until the later of the End-of-Track
// and the tail after the last event, whether the tail is given or waits for the sound to die.
TEST_F(VelorinRender, TheRenderLastsUntilTheEndOfTrack) {
    // Note 60 for a beat (0.5 s at 120 bpm), End-of-Track `end` ticks after it (960 a second).
    const struct {
        unsigned end;
        const char* tail;
        std::size_t frames;  // at 16 kHz
    } cases[] = {
        {4800, "--tail 0.5", 16000 * 11 / 2},  // End-of-Track at 5.5 s
        {4800, "", 16000 * 11 / 2},            // the sound dies long before
        {0, "--tail 0.5", 16000},              // the tail after the note ends later
        {480, "--tail 1", 16000 * 3 / 2},
    };
    for (const auto& c : cases) {
        write("end.mid", midiFile({kTempo120 + Bytes{0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0}}, c.end));
        const Outcome r = run(at("end.mid") + " --rate 16000 " + c.tail + " -o " + at("end.wav"));
        ASSERT_EQ(r.status, 0) << r.output;
        Wav wav;
        ASSERT_TRUE(readWav(dir / "end.wav", wav));
        EXPECT_EQ(wav.data.size() / 6, c.frames) << c.end << " " << c.tail;
    }
}

TEST_F(VelorinRender, ASavedStateRendersAsTheSettingsThatMadeIt) {
    write("two.mid", smallMidiFile());
    const std::string common = at("two.mid") + " --rate 16000 --tail 0.3";
    const Outcome set = run(common + " --set cutoff=700 --set filter_model=SVF --save-state " + at("dark.state") + " -o " + at("set.wav"));
    ASSERT_EQ(set.status, 0) << set.output;
    const Outcome restored = run(common + " --state " + at("dark.state") + " -o " + at("restored.wav"));
    ASSERT_EQ(restored.status, 0) << restored.output;
    const Outcome plain = run(common + " --set cutoff=1500 --set filter_model=SVF -o " + at("plain.wav"));
    ASSERT_EQ(plain.status, 0) << plain.output;
    // --set applies after --state.
    const Outcome over = run(common + " --state " + at("dark.state") + " --set cutoff=1500 -o " + at("over.wav"));
    ASSERT_EQ(over.status, 0) << over.output;
    Wav a, b, c, d;
    ASSERT_TRUE(readWav(dir / "set.wav", a));
    ASSERT_TRUE(readWav(dir / "restored.wav", b));
    ASSERT_TRUE(readWav(dir / "plain.wav", c));
    ASSERT_TRUE(readWav(dir / "over.wav", d));
    EXPECT_TRUE(a.data == b.data);
    EXPECT_FALSE(a.data == c.data);
    EXPECT_TRUE(c.data == d.data);
}

// A saved state's container (magic, the text's length, the text, a zero byte) around `xml`.
Bytes stateBlock(const std::string& xml) {
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>)" + xml;
    Bytes block = {'V', 'C', '2', '!'};
    for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<std::uint8_t>(text.size() >> shift));
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
    return block;
}

TEST_F(VelorinRender, StateFileErrorsAreOneLineWithNoFileLeftBehind) {
    std::ofstream(dir / "junk.state") << "not a state";
    write("newer.state", stateBlock(R"(<VelorinState formatVersion="1000"><ModRoutes/></VelorinState>)"));
    fs::create_directory(dir / "folder.state");
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"--state " + at("missing.state") + " -o " + at("a.wav"), "cannot read state"},
        {"--state " + at("folder.state") + " -o " + at("a.wav"), "is a folder"},
        {"--state " + at("junk.state") + " -o " + at("a.wav"), "is not a saved Velorin state"},
        {"--state " + at("newer.state") + " -o " + at("a.wav"),
         "'" + at("newer.state") + "' is a Velorin state of format 1000, newer than this build reads ("},
        {"--state /dev/zero -o " + at("a.wav"), "cannot read state '/dev/zero': it is not a regular file"},
        {"--save-state " + at("no/such/folder/x.state") + " -o " + at("a.wav"), "cannot write state '"},
        {"--save-state " + at("folder.state") + " -o " + at("a.wav"), "cannot write state '" + at("folder.state") + "': it is a folder"},
        {"--state", "needs a value"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir / "a.wav")) << c.args;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

// A factory patch by name: its modulation routes and its ensemble, whose hiss never falls
// silent, so the automatic tail ends at the patch's own floor; a saved state keeps its name.
TEST_F(VelorinRender, AFactoryPatchByNameRendersAndItsTailEndsAtItsFloor) {
    write("two.mid", smallMidiFile());
    const std::string common = at("two.mid") + " --rate 16000";
    const Outcome r = run(common + " --patch ' velvet curtain STRINGS' --save-state " + at("vcs.state") + " -o " + at("vcs.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;  // no note: it loads whole
    ASSERT_EQ(run(common + " -o " + at("init.wav")).status, 0);
    Wav patch, init;
    ASSERT_TRUE(readWav(dir / "vcs.wav", patch));
    ASSERT_TRUE(readWav(dir / "init.wav", init));
    EXPECT_FALSE(patch.data == init.data);
    const std::vector<float> s = samplesOf(patch);
    const std::size_t frames = s.size() / 2;
    EXPECT_LT(frames, 16000u * 20u);  // the 30 s bound would make 31.5 s
    EXPECT_GT(peak(s, frames - 16000, frames), 3.17e-5f);
    std::ifstream state(dir / "vcs.state", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("Velvet Curtain Strings"), std::string::npos);

    const Outcome list = run("--list-patches");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("Velvet Curtain Strings\n"), std::string::npos) << list.output;
    EXPECT_GT(std::count(list.output.begin(), list.output.end(), '\n'), 50);
    const Outcome help = run("--help");
    for (const char* option : {"--patch NAME", "--patch-file FILE", "--list-patches"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
}

// A patch file renders as the editor loads it: over the registry's defaults (the Init patch, which
// writes every value as a load does), choice labels as their choices, an older format migrated
// first.
TEST_F(VelorinRender, APatchFileRendersAsTheEditorLoadsIt) {
    write("two.mid", smallMidiFile());
    const auto patchFile = [&](const char* name, const std::string& rest) {
        std::ofstream(dir / name) << "{\"schema\": \"velorin.patch\", \"id\": \"p1\", \"name\": \"Mine\", " << rest << "}";
        return " --patch-file " + at(name);
    };
    const struct {
        std::string a, b;
    } same[] = {
        {patchFile("dark.json", "\"format\": 12, \"values\": {\"cutoff\": 700, \"filter_model\": \"SVF\"}"),
         " --patch Init --set cutoff=700 --set filter_model=SVF"},
        // Format 11 kept an LFO's pull on the cutoff as a value; 12 makes it a route from LFO 1.
        {patchFile("old.json", "\"format\": 11, \"values\": {\"cutoff\": 700, \"lfo_to_cutoff\": 2}"),
         patchFile("new.json", "\"format\": 12, \"values\": {\"cutoff\": 700}, "
                               "\"routes\": [{\"slot\": 0, \"source\": 0, \"destination\": 0, \"depth\": 2}]")},
    };
    const std::string common = at("two.mid") + " --rate 16000 --tail 0.3";
    std::vector<std::vector<std::uint8_t>> renders;
    for (const auto& pair : same) {
        Wav a, b;
        ASSERT_EQ(run(common + pair.a + " -o " + at("a.wav")).status, 0) << pair.a;
        ASSERT_EQ(run(common + pair.b + " -o " + at("b.wav")).status, 0) << pair.b;
        ASSERT_TRUE(readWav(dir / "a.wav", a));
        ASSERT_TRUE(readWav(dir / "b.wav", b));
        EXPECT_TRUE(a.data == b.data) << pair.a << " against" << pair.b;
        renders.push_back(a.data);
    }
    EXPECT_FALSE(renders[0] == renders[1]);  // the route moves the cutoff
}

TEST_F(VelorinRender, PatchErrorsAreOneLineWithNoFileLeftBehind) {
    std::ofstream(dir / "junk.json") << "{not json";
    std::ofstream(dir / "newer.json") << R"({"schema": "velorin.patch", "id": "n", "name": "Newer", "format": 13})";
    std::ofstream(dir / "nameless.json") << R"({"schema": "velorin.patch", "id": "n", "format": 12})";
    std::ofstream(dir / "list.json") << "[1, 2]";
    fs::create_directory(dir / "folder.json");
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"--patch 'No Such Patch'", "no factory patch is named 'No Such Patch' (velorin-render --list-patches lists them)"},
        // A near miss, a slug and an id find the name they miss.
        {"--patch 'Velvet Curtain String'",
         "no factory patch is named 'Velvet Curtain String'; did you mean 'Velvet Curtain Strings'? (velorin-render --list-patches"},
        {"--patch velvet-curtain-strings", "did you mean 'Velvet Curtain Strings'?"},
        {"--patch factory:velvet-curtain-strings", "did you mean 'Velvet Curtain Strings'?"},
        {"--set cutof=1", "unknown parameter id 'cutof'; did you mean 'cutoff'"},
        {"--patch-file /dev/zero", "cannot read patch '/dev/zero': it is not a regular file"},
        {"--patch-file " + at("missing.json"), "cannot read patch '" + at("missing.json") + "': no such file"},
        {"--patch-file " + at("folder.json"), "cannot read patch '" + at("folder.json") + "': it is a folder"},
        {"--patch-file " + at("junk.json"), "cannot read patch '" + at("junk.json") + "': not JSON"},
        {"--patch-file " + at("list.json"), "not a JSON object"},
        {"--patch-file " + at("newer.json"), "patch '" + at("newer.json") + "' is refused: its patch format 13 is newer"},
        {"--patch-file " + at("nameless.json"), "is refused: it has no name"},
        {"--patch Init --patch-file " + at("newer.json"), "only one patch can be loaded"},
        {"--patch ''", "is empty"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args + " -o " + at("a.wav"));
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir / "a.wav")) << c.args;
    }
}

// The host's block size is not heard. Every factory patch plays a phrase that moves what its
// routes read (notes joining and leaving at several velocities, the mod wheel and pressure
// jumping, bend and timbre) in blocks of 512 and 4096, and its first 0.4 s in blocks of one
// sample, each against the same render in blocks of 64: no sample differs by more than -90 dBFS.
struct PhraseEvent {
    int tick;  // 480 per quarter at 120 bpm: 960 per second
    Bytes message;
};

Bytes phraseFile(int lastTick) {
    const PhraseEvent events[] = {
        {0, {0x90, 60, 100}}, {0, {0xB0, 1, 0}},      {48, {0x90, 64, 60}},    {96, {0x90, 67, 127}},
        {240, {0xB0, 1, 127}}, {240, {0xD0, 100}},    {330, {0x80, 64, 0}},    {384, {0xD0, 0}},
        {384, {0xE0, 0x20, 0x5F}}, {480, {0x90, 72, 30}}, {480, {0xB0, 1, 40}}, {600, {0x80, 60, 0}},
        {600, {0xB0, 74, 100}}, {720, {0xD0, 127}},   {720, {0xE0, 0x00, 0x40}}, {800, {0x80, 67, 0}},
        {800, {0x80, 72, 0}},
    };
    Bytes track = kTempo120;
    int at = 0;
    for (const PhraseEvent& e : events) {
        if (e.tick > lastTick) break;
        const int delta = e.tick - at;  // below 2^14: two bytes of variable length at most
        if (delta >= 128) track.push_back(static_cast<std::uint8_t>(0x80 | (delta >> 7)));
        track.push_back(static_cast<std::uint8_t>(delta & 0x7F));
        track.insert(track.end(), e.message.begin(), e.message.end());
        at = e.tick;
    }
    return midiFile({track});
}

// Every factory patch's name, from the list velorin-render prints (category, then name).
std::vector<std::string> factoryPatchNames() {
    std::vector<std::string> names;
    const Outcome list = run("--list-patches");
    std::size_t line = 0;
    while (line < list.output.size()) {
        const std::size_t end = std::min(list.output.find('\n', line), list.output.size());
        const std::size_t gap = list.output.find("  ", line);
        const std::size_t name = gap < end ? list.output.find_first_not_of(' ', gap) : end;
        if (name < end) names.push_back(list.output.substr(name, end - name));
        line = end + 1;
    }
    return names;
}

class VelorinRenderBlocks : public VelorinRender, public ::testing::WithParamInterface<std::string> {
protected:
    // The patch's render of the file in blocks of `block`, as samples.
    std::vector<float> rendered(const char* midi, int block) {
        const std::string out = at(("block" + std::to_string(block) + ".wav").c_str());
        const Outcome r = run(at(midi) + " --patch '" + GetParam() + "' --block " + std::to_string(block) +
                              " --tail 0.25 -o " + out);
        EXPECT_EQ(r.status, 0) << r.output;
        Wav wav;
        EXPECT_TRUE(readWav(out, wav));
        return samplesOf(wav);
    }
};

TEST_P(VelorinRenderBlocks, AnyBlockSizeRendersAsBlocksOf64) {
    constexpr float kMostDifference = 3.1622776e-5f;  // -90 dBFS
    write("phrase.mid", phraseFile(800));
    write("start.mid", phraseFile(384));
    const std::vector<float> phrase64 = rendered("phrase.mid", 64), start64 = rendered("start.mid", 64);
    const struct {
        const char* midi;
        int block;
        const std::vector<float>& reference;
    } cases[] = {{"phrase.mid", 512, phrase64}, {"phrase.mid", 4096, phrase64}, {"start.mid", 1, start64}};
    for (const auto& c : cases) {
        const std::vector<float>& reference = c.reference;
        const std::vector<float> got = rendered(c.midi, c.block);
        ASSERT_EQ(got.size(), reference.size()) << c.block;
        ASSERT_GT(peak(reference, 0, reference.size() / 2), 1e-3f);
        float most = 0.0f;
        for (std::size_t i = 0; i < got.size(); ++i) most = std::max(most, std::fabs(got[i] - reference[i]));
        EXPECT_LE(most, kMostDifference) << "blocks of " << c.block << ": " << 20.0 * std::log10(most) << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPatches, VelorinRenderBlocks, ::testing::ValuesIn(factoryPatchNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (const char ch : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(ch)) != 0) name += ch;
                             return name;
                         });

// The unfinished files in `folder` (a render writes one beside its output).
std::vector<fs::path> unfinishedFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".velorin-render-part") found.push_back(entry.path());
    return found;
}

// Waits up to a minute for `done`.
template <typename Condition>
bool eventually(Condition done) {
    for (int tenths = 0; tenths < 600; ++tenths) {
        if (done()) return true;
        ::usleep(100000);
    }
    return done();
}

// A render interrupted while it writes leaves no file; one killed leaves its unfinished file,
// which the next render into that folder removes.
TEST_F(VelorinRender, AnInterruptedRenderLeavesNoFileAndAKilledOnesIsRemovedNextTime) {
    const struct {
        int signal;
        std::size_t left;
    } cases[] = {{SIGINT, 0}, {SIGTERM, 0}, {SIGHUP, 0}, {SIGKILL, 1}};
    for (const auto& c : cases) {
        // Ten minutes of tail at the highest rate in blocks of one sample take far longer than the
        // wait for the render to start writing.
        const std::string out = at("long.wav");
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(VELORIN_RENDER_BIN, VELORIN_RENDER_BIN, "--rate", "384000", "--block", "1", "--tail", "600", "-o", out.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        EXPECT_TRUE(eventually([&] { return !unfinishedFiles(dir).empty(); })) << c.signal;
        ::kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.signal;
        EXPECT_EQ(unfinishedFiles(dir).size(), c.left) << c.signal;
        EXPECT_FALSE(fs::exists(out)) << c.signal;
    }
    // What is left is the killed render's, once it is older than a render in the making can be.
    const std::vector<fs::path> left = unfinishedFiles(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].filename().string().rfind(".long.wav.", 0), 0u) << left[0];
    fs::last_write_time(left[0], fs::file_time_type::clock::now() - std::chrono::minutes(2));
    const Outcome next = run("--rate 8000 --tail 0 -o " + at("next.wav"));
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_NE(next.output.find("note: removed '" + left[0].filename().string() + "', left unfinished by a render that was killed"),
              std::string::npos)
        << next.output;
    EXPECT_TRUE(unfinishedFiles(dir).empty());
}

// Only our own leftovers go, and only those no render is writing: files of our name pattern that
// are unlocked and a minute old. Two renders into one folder at once never remove each other's.
TEST_F(VelorinRender, TheCleanUpRemovesOnlyUnlockedOldFilesOfOurs) {
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    const struct {
        const char* name;
        bool aged, locked, removed;
    } cases[] = {
        {".x.wav.0123456789abcdef.velorin-render-part", true, false, true},
        {".x.wav.0123456789abcdef.velorin-render-part.keep", true, false, false},
        {".x.wav.0123456789ABCDEF.velorin-render-part", true, false, false},
        {".x.wav.0123456789abcde.velorin-render-part", true, false, false},
        {"x.wav.0123456789abcdef.velorin-render-part", true, false, false},
        {".x_temp1a2b3c4d.wav", true, false, false},  // another program's
        {".y.wav.fedcba9876543210.velorin-render-part", false, false, false},  // just made
        {".z.wav.00000000000000ff.velorin-render-part", true, true, false},    // still written
    };
    std::vector<int> locks;
    for (const auto& c : cases) {
        std::ofstream(dir / c.name) << "part of a render";
        if (c.aged) fs::last_write_time(dir / c.name, old);
        if (!c.locked) continue;
        locks.push_back(::open(at(c.name).c_str(), O_RDONLY));
        ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
    }
    const Outcome r = run("--rate 8000 --tail 0 -o " + at("x.wav"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    for (const int fd : locks) ::close(fd);
}

}  // namespace
