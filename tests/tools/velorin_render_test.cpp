// velorin-render as a user runs it: the program, its files and its exit status.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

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

// A format-0 file: 120 bpm, 480 ticks per quarter, note 60 for one beat and note 64 for two.
std::vector<std::uint8_t> smallMidiFile() {
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us
                                       0x00, 0x90, 60, 100,  0x83, 0x60, 0x80, 60, 0,  // 480 ticks
                                       0x00, 0x90, 64, 90,   0x87, 0x40, 0x80, 64, 0,  // 960 ticks
                                       0x00, 0xFF, 0x2F, 0x00};
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto n = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(n >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The same file with another time division in its header.
std::vector<std::uint8_t> smallMidiFileWithDivision(std::uint8_t high, std::uint8_t low) {
    std::vector<std::uint8_t> file = smallMidiFile();
    file[12] = high;
    file[13] = low;
    return file;
}

class VelorinRender : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("velorin-render-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const char* name) const { return (dir / name).string(); }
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

TEST_F(VelorinRender, MidiFileWithRateBlockAndTail) {
    const auto bytes = smallMidiFile();
    std::ofstream(dir / "two.mid", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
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
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    };
    write("ticks0.mid", smallMidiFileWithDivision(0x00, 0x00));
    write("frames0.mid", smallMidiFileWithDivision(0xE7, 0x00));
    struct Case {
        std::string args;
        const char* says;
    };
    const Case cases[] = {
        {"--set no_such_param=1 -o " + at("a.wav"), "unknown parameter id 'no_such_param'"},
        {"--set filter_model=NOPE -o " + at("a.wav"), "takes a number or one of"},
        {at("bad.mid") + " -o " + at("a.wav"), "not a readable standard MIDI file"},
        {at("missing.mid") + " -o " + at("a.wav"), "no such file"},
        {at("ticks0.mid") + " -o " + at("a.wav"), "no valid time division"},
        {at("frames0.mid") + " -o " + at("a.wav"), "no valid time division"},
        {"-o " + at("no/such/folder/a.wav"), "the folder does not exist"},
        {"--rate fast -o " + at("a.wav"), "sample rate"},
        {"--frobnicate", "unknown option"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(fs::exists(dir / "a.wav")) << c.args;
    }
    // Only the fixtures remain: no partial or temporary file.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);
}

TEST_F(VelorinRender, AnInterruptedRenderLeavesNoFile) {
    // Ten minutes of tail at the highest rate in blocks of one sample take minutes, far longer
    // than the two seconds before the interrupt.
    const std::string cmd = "timeout -s INT 2 " + std::string(VELORIN_RENDER_BIN) +
                            " --rate 384000 --block 1 --tail 600 -o " + at("long.wav") + " >/dev/null 2>&1";
    ASSERT_NE(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace
