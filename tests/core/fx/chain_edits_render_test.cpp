// Editing the effects chain while a chord plays, heard through the flat interface as a host hears
// it: a held chord through the pedal, amplifier, cabinet and a reverb mixed in strongly, 48 kHz,
// blocks of 256, each edit written between two blocks. For every edit, on the left channel, the
// right one and their mid, each alone:
//   hf   the largest 1 ms of energy above 5 kHz in the 25 ms after the edit, against the larger of
//        the steady sound before it (500 ms) and the steady sound after it (50 to 550 ms on): at
//        most +3 dB;
//   step the largest sample-to-sample jump after the edit, against the same: at most 0 dB in the
//        first 10 ms, where the edit itself arrives (2 ms, lengthened by the rig's 6 ms of
//        latency), and at most +3 dB to 25 ms on, where a moved slot takes its new place and a
//        right channel that carried on crosses onto the left one; the chord's own largest step
//        varies by up to +2.2 dB between windows of 25 ms (measured over 445 places without an
//        edit), by 0.3 between windows of 10 ms;
//   gap  the 1 ms windows in the 40 ms after the edit more than 20 dB under the lower of the two
//        steady levels, on each channel (their mid dips on its own where a delay's sides cancel):
//        at most 1 ms of them.
// Reorders are also judged on the Init patch itself (its reverb as it is, a fifth note, each write
// applied at once), by the second difference's energy in 1 ms windows against the steady sound
// before and after (at most +3 dB) and by the largest step (at most +1 dB), both over the 25 ms
// after the edit, on each channel and their mid, with the edit at several places in the sound.
// After the fade the chain walks the new configuration alone: an engine edited mid-note and one
// set that way from the start agree once the tails from before the edit have died away. And a
// fade's course does not depend on how the host cuts its blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "capi.h"
#include "click_measures.h"
#include "test_constants.h"

namespace {

using vn::test::kRate;
constexpr int kBlock = 256;
constexpr std::size_t kMs = 48;
constexpr std::size_t kEditAt = 375 * kBlock;  // 2 s: the reverb has built up
constexpr std::size_t kLength = kEditAt + 600 * kMs;
constexpr double kHighPassHz = 5000.0;
constexpr double kMaxHfDb = 3.0;
constexpr double kMaxStepDb = 0.0;
constexpr double kMaxLateStepDb = 3.0;
constexpr double kMaxMsUnder = 1.0;
constexpr std::size_t kJudgedMs = 25, kEditArrivesMs = 10;

struct Write {
    const char* id;
    float value;
};

// A host's edit: its writes, and how many samples after the first edit it comes (a block
// boundary, as the plug-in applies its parameters).
struct Edit {
    std::size_t after;
    std::vector<Write> writes;
};

enum class Output { Stereo, Mono, StereoVoices };

// The rig above, or the Init patch's own reverb under a five-note chord with every write applied at
// once.
enum class Rig { StrongReverb, Init };

struct Row {
    const char* name;
    std::vector<Edit> edits;
    std::vector<Write> start = {};  // besides the rig
    Output output = Output::Stereo;
    Rig rig = Rig::StrongReverb;
};

// The chain editor's drop of the reverb at the front: the positions of every chip it moves.
const std::vector<Write> kReverbFirst = {{"plate_pos", 0}, {"wah_pos", 1}, {"stomp_pos", 2}, {"amp_pos", 3},
                                         {"cab_pos", 4},   {"comp_pos", 5}, {"eq_pos", 6},   {"fat_pos", 7},
                                         {"modfx_pos", 9}, {"tape_pos", 10}};
const std::vector<Write> kReverbLast = {{"plate_pos", 10}, {"wah_pos", 0}, {"stomp_pos", 1}, {"amp_pos", 2},
                                        {"cab_pos", 3},    {"comp_pos", 4}, {"eq_pos", 5},   {"fat_pos", 6},
                                        {"modfx_pos", 7},  {"tape_pos", 9}};
const std::vector<Write> kCabBeforeAmp = {{"cab_pos", 2}, {"amp_pos", 3}};
constexpr std::size_t kFiveMs = 256;  // the block after
// The reverb at the front, larger: the rig's right channel, fed the reverb's own right, differs
// most from its left one.
std::vector<Write> largeReverbFirst() {
    std::vector<Write> w = kReverbFirst;
    w.push_back({"plate_size", 1.5f});
    return w;
}
// The delay after the rig: DIGITAL half wet with its diffuser full, or mostly wet and ducked by the
// chord.
const std::vector<Write> kDiffusedDelay = {{"tape_on", 1}, {"tape_mode", 1}, {"tape_diffusion", 1}, {"tape_mix", 0.5f}};
const std::vector<Write> kDuckedDelay = {{"tape_on", 1}, {"tape_mode", 1}, {"tape_duck", 1}, {"tape_mix", 0.8f}};
const std::vector<Write> kDiffusedTape = {{"tape_on", 1}, {"tape_diffusion", 1}, {"tape_mix", 0.5f}};

const Row kRows[] = {
    {"Nothing", {{0, {}}}},
    {"ReverbToTheFront", {{0, kReverbFirst}}},
    {"CabinetBeforeTheAmplifier", {{0, kCabBeforeAmp}}},
    {"PedalAfterTheCabinet", {{0, {{"amp_pos", 1}, {"cab_pos", 2}, {"stomp_pos", 3}}}}},
    {"AmplifierOff", {{0, {{"amp_on", 0}}}}},
    {"PedalOff", {{0, {{"stomp_on", 0}}}}},
    {"ReverbOff", {{0, {{"plate_on", 0}}}}},
    {"WholeChainOff", {{0, {{"fx_on", 0}}}}},
    {"ReverbToBusB", {{0, {{"plate_fx_bus", 1}}}}},
    {"CabinetToBusB", {{0, {{"cab_fx_bus", 1}}}}},
    {"CabinetBackFromBusB", {{0, {{"cab_fx_bus", 0}}}}, {{"cab_fx_bus", 1}}},
    {"ReverbBackToTheEnd", {{0, kReverbLast}}, kReverbFirst},
    {"LargeReverbBackToTheEnd", {{0, kReverbLast}}, largeReverbFirst()},
    {"DiffusedDelayOff", {{0, {{"tape_on", 0}}}}, kDiffusedDelay},
    {"DuckedDelayOff", {{0, {{"tape_on", 0}}}}, kDuckedDelay},
    {"DiffusedTapeOff", {{0, {{"tape_on", 0}}}}, kDiffusedTape},
    {"DiffusedDelayOffAndOnAgain", {{0, {{"tape_on", 0}}}, {kFiveMs, {{"tape_on", 1}}}}, kDiffusedDelay},
    {"DiffusedDelayOffThenOn", {{0, {{"tape_on", 0}}}, {4 * kFiveMs, {{"tape_on", 1}}}}, kDiffusedDelay},
    {"AmplifierOffThenPedalOff", {{0, {{"amp_on", 0}}}, {kFiveMs, {{"stomp_on", 0}}}}},
    {"CabinetBeforeTheAmplifierThenAmplifierOff", {{0, kCabBeforeAmp}, {kFiveMs, {{"amp_on", 0}}}}},
    {"PedalToBusBThenAmplifierOff", {{0, {{"stomp_fx_bus", 1}}}, {kFiveMs, {{"amp_on", 0}}}}},
    {"AmplifierOffAndOnAgain", {{0, {{"amp_on", 0}}}, {kFiveMs, {{"amp_on", 1}}}}},
    {"AmplifierSwitchedEveryBlock",
     {{0, {{"amp_on", 0}}},
      {256, {{"amp_on", 1}}},
      {512, {{"amp_on", 0}}},
      {768, {{"amp_on", 1}}},
      {1024, {{"amp_on", 0}}}}},
    {"MonoReverbToTheFront", {{0, kReverbFirst}}, {}, Output::Mono},
    {"MonoAmplifierOff", {{0, {{"amp_on", 0}}}}, {}, Output::Mono},
    {"MonoCabinetToBusB", {{0, {{"cab_fx_bus", 1}}}}, {}, Output::Mono},
    {"StereoVoicesReverbToTheFront", {{0, kReverbFirst}}, {}, Output::StereoVoices},
    {"StereoVoicesAmplifierOff", {{0, {{"amp_on", 0}}}}, {}, Output::StereoVoices},
    {"StereoVoicesCabinetToBusB", {{0, {{"cab_fx_bus", 1}}}}, {}, Output::StereoVoices},
};

// Failures name the row, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

struct Channels {
    std::vector<float> left, right;
};

// Renders the chord with the rig, `start` from the beginning and the edits from editAt on, in
// host blocks of the given sizes in turn (each also ends where an edit is due).
Channels render(const Row& row, std::size_t length = kLength, std::size_t editAt = kEditAt,
                const std::vector<std::size_t>& blocks = {kBlock}) {
    vn_handle h = vn_create(kRate);
    const bool init = row.rig == Rig::Init;
    const auto set = [h, init](const Write& w) {
        if (init)
            vn_set_param(h, vn_param_index(h, w.id), w.value);
        else
            vn_set_param_deferred(h, vn_param_index(h, w.id), w.value);
    };
    for (const char* id : {"stomp_on", "amp_on", "cab_on", "plate_on"}) set({id, 1.0f});
    if (!init) set({"plate_mix", 0.65f});
    if (row.output == Output::StereoVoices) set({"voice_spread", 0.6f});
    for (const Write& w : row.start) set(w);
    for (const int note : {48, 55, 60, 64, 67})
        if (init || note != 67) vn_note_on(h, note, 0.8f);
    Channels out{std::vector<float>(length), std::vector<float>(length)};
    std::size_t next = 0, block = 0;
    for (std::size_t pos = 0; pos < length;) {
        std::size_t end = std::min(length, pos + blocks[block++ % blocks.size()]);
        if (next < row.edits.size()) {
            const std::size_t at = editAt + row.edits[next].after;
            if (pos == at) {
                for (const Write& w : row.edits[next++].writes) set(w);
                continue;
            }
            if (at > pos) end = std::min(end, at);
        }
        const int n = static_cast<int>(end - pos);
        if (row.output == Output::Mono) {
            vn_render(h, out.left.data() + pos, n);
            const auto at = static_cast<std::ptrdiff_t>(pos);
            std::copy_n(out.left.begin() + at, n, out.right.begin() + at);
        } else {
            vn_render_stereo(h, out.left.data() + pos, out.right.data() + pos, n);
        }
        pos = end;
    }
    vn_destroy(h);
    return out;
}

// Mean squares of every 1 ms window (one per starting sample) in [from, to).
template <class T>
std::vector<double> windowEnergies(const std::vector<T>& x, std::size_t from, std::size_t to) {
    std::vector<double> out;
    double sum = 0.0;
    for (std::size_t i = from; i < from + kMs; ++i) sum += double(x[i]) * double(x[i]);
    for (std::size_t i = from; i + kMs <= to; ++i) {
        out.push_back(sum / double(kMs));
        sum += double(x[i + kMs]) * double(x[i + kMs]) - double(x[i]) * double(x[i]);
    }
    return out;
}

double meanSquare(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += double(x[i]) * double(x[i]);
    return s / double(to - from);
}

struct Heard {
    double hfDb, stepDb, lateStepDb, msUnder;
};

Heard measure(const std::vector<float>& x) {
    const std::size_t t = kEditAt, before = t - 500 * kMs, after = t + 50 * kMs, afterEnd = t + 550 * kMs;
    const std::vector<double> hp = vn::test::highPassed(x, kHighPassHz);
    auto largest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    const double hfSteady =
        std::max(largest(windowEnergies(hp, before, t)), largest(windowEnergies(hp, after, afterEnd)));
    const double hf = largest(windowEnergies(hp, t, t + (kJudgedMs + 1) * kMs));
    const double stepSteady = std::max(vn::test::largestStep(x, before, t), vn::test::largestStep(x, after, afterEnd));
    const double level = std::min(meanSquare(x, before, t), meanSquare(x, after, afterEnd));
    std::size_t under = 0;
    for (const double e : windowEnergies(x, t, t + 41 * kMs))
        if (e < level * 0.01) ++under;
    const auto stepDb = [&](std::size_t ms) { return 20.0 * std::log10(vn::test::largestStep(x, t, t + ms * kMs) / stepSteady); };
    return {10.0 * std::log10(hf / hfSteady), stepDb(kEditArrivesMs), stepDb(kJudgedMs), double(under) / double(kMs)};
}

// The largest energy of the second difference (y[n] - 2 y[n-1] + y[n-2]) over 1 ms windows
// starting in [from, to), and the largest step there.
double largestCurvature(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::vector<double> d(x.size());
    for (std::size_t i = 2; i < x.size(); ++i) d[i] = double(x[i]) - 2.0 * double(x[i - 1]) + double(x[i - 2]);
    const std::vector<double> e = windowEnergies(d, from, to + kMs - 1);
    return *std::max_element(e.begin(), e.end());
}

struct Reordered {
    double hfDb, stepDb;
};

Reordered measureReorder(const std::vector<float>& x, std::size_t t) {
    const std::size_t before = t - 500 * kMs, after = t + 50 * kMs, afterEnd = t + 550 * kMs;
    const std::size_t end = t + kJudgedMs * kMs;
    const double hfSteady =
        std::max(largestCurvature(x, before, t - kMs + 1), largestCurvature(x, after, afterEnd - kMs + 1));
    const double stepSteady = std::max(vn::test::largestStep(x, before, t), vn::test::largestStep(x, after, afterEnd));
    return {10.0 * std::log10(largestCurvature(x, t, end - kMs + 1) / hfSteady),
            20.0 * std::log10(vn::test::largestStep(x, t, end) / stepSteady)};
}

// The left, the right and their mid, each judged on its own.
struct Judged {
    explicit Judged(Channels rendered) : out(std::move(rendered)), mid(out.left.size()) {
        for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = 0.5f * (out.left[i] + out.right[i]);
    }
    Channels out;
    std::vector<float> mid;
    const std::pair<const char*, const std::vector<float>*> channels[3] = {
        {"left", &out.left}, {"right", &out.right}, {"mid", &mid}};
};

class ChainEditWhilePlaying : public ::testing::TestWithParam<Row> {};

TEST_P(ChainEditWhilePlaying, NoClickAndNoDropout) {
    const Judged judged(render(GetParam()));
    for (const auto& [name, channel] : judged.channels) {
        const Heard heard = measure(*channel);
        EXPECT_LE(heard.hfDb, kMaxHfDb) << name;
        EXPECT_LE(heard.stepDb, kMaxStepDb) << name;
        EXPECT_LE(heard.lateStepDb, kMaxLateStepDb) << name;
        if (channel != &judged.mid) {
            EXPECT_LE(heard.msUnder, kMaxMsUnder) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, ChainEditWhilePlaying, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The editor's drop of the reverb at the front as a host may send it, every position in its own
// block.
std::vector<Edit> onePerBlock(const std::vector<Write>& writes) {
    std::vector<Edit> edits;
    for (const Write& w : writes) edits.push_back({edits.size() * kBlock, {w}});
    return edits;
}

const std::vector<Write> kReverbFirstInit = {{"plate_pos", 0}, {"wah_pos", 1}, {"stomp_pos", 2}, {"amp_pos", 3},
                                             {"cab_pos", 4},   {"comp_pos", 5}, {"eq_pos", 6},   {"fat_pos", 7},
                                             {"modfx_pos", 8}, {"tape_pos", 9}};

const std::vector<Write> kReverbLastInit = {{"plate_pos", 10}, {"wah_pos", 0}, {"stomp_pos", 1}, {"amp_pos", 2},
                                            {"cab_pos", 3},    {"comp_pos", 4}, {"eq_pos", 5},   {"fat_pos", 6},
                                            {"modfx_pos", 7},  {"tape_pos", 9}};

const Row kReorderRows[] = {
    {"CabinetBeforeTheAmplifier", {{0, kCabBeforeAmp}}, {}, Output::Stereo, Rig::Init},
    {"AmplifierBackAfterTheCabinet", {{0, {{"cab_pos", 3}, {"amp_pos", 2}}}}, kCabBeforeAmp, Output::Stereo, Rig::Init},
    {"PedalAfterTheCabinet", {{0, {{"stomp_pos", 3}, {"amp_pos", 1}, {"cab_pos", 2}}}}, {}, Output::Stereo, Rig::Init},
    {"ReverbToTheFront", {{0, kReverbFirstInit}}, {}, Output::Stereo, Rig::Init},
    {"ReverbToTheFrontOnePositionPerBlock", onePerBlock(kReverbFirstInit), {}, Output::Stereo, Rig::Init},
    {"ReverbBackToTheEnd", {{0, kReverbLastInit}}, kReverbFirstInit, Output::Stereo, Rig::Init},
};

// Where in the sound the edit lands decides what a slot meeting a new input costs: besides the
// rig's 2 s, the places where that was heard most, on a block boundary and off it.
constexpr std::size_t kReorderTimes[] = {kEditAt, 94560 /* 1.97 s */, 94728 /* 1.9735 s */, 100608 /* 2.096 s */};

class ChainReorderWhilePlaying : public ::testing::TestWithParam<std::tuple<Row, std::size_t>> {};

TEST_P(ChainReorderWhilePlaying, NoBrighterAndNoSteeper) {
    constexpr double kMaxReorderHfDb = 3.0, kMaxReorderStepDb = 1.0;
    const auto& [row, at] = GetParam();
    const Judged judged(render(row, at + 600 * kMs, at));
    for (const auto& [name, channel] : judged.channels) {
        const Reordered heard = measureReorder(*channel, at);
        EXPECT_LE(heard.hfDb, kMaxReorderHfDb) << name;
        EXPECT_LE(heard.stepDb, kMaxReorderStepDb) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Reorders, ChainReorderWhilePlaying,
                         ::testing::Combine(::testing::ValuesIn(kReorderRows), ::testing::ValuesIn(kReorderTimes)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, std::size_t>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_at" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The rig with a short reverb, edited mid-note and set that way from the start: once the fade
// and the tails from before it are over, the two are the same sound (the reverb's modulated
// lines take longest to forget).
TEST(ChainEditWhilePlaying, AfterTheFadeTheNewConfigurationPlaysAlone) {
    constexpr std::size_t kAt = 100 * kBlock, kCompared = kAt + 72000, kEnd = kCompared + 4800;
    const std::vector<Write> shortReverb = {{"plate_decay", 0.15f}, {"plate_aurel_predelay", 0.0f}};
    const std::vector<Write> edits[] = {kCabBeforeAmp, {{"amp_on", 0}}, kReverbFirst, {{"stomp_fx_bus", 1}}};
    for (const std::vector<Write>& edit : edits) {
        Row edited{"edited", {{0, edit}}, shortReverb};
        Row fromStart{"from the start", {}, shortReverb};
        fromStart.start.insert(fromStart.start.end(), edit.begin(), edit.end());
        const Channels a = render(edited, kEnd, kAt), b = render(fromStart, kEnd, kAt);
        float peak = 0.0f, worst = 0.0f;
        for (std::size_t i = kCompared; i < kEnd; ++i) {
            peak = std::max({peak, std::fabs(b.left[i]), std::fabs(b.right[i])});
            worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
        }
        ASSERT_GT(peak, 1e-3f) << edit.front().id;
        EXPECT_LE(worst, 1e-5f * peak) << edit.front().id;  // -100 dB
    }
}

// A host cuts its blocks anywhere, a fade included: blocks of 1, 13, 64 and 813 samples in turn
// give the output of blocks of 256, sample for sample, through a switch fading out and back in, a
// collapse, a move between the buses and a switch every block.
TEST(ChainEditWhilePlaying, AFadeDoesNotDependOnTheHostsBlocks) {
    constexpr std::size_t kAt = 40 * kBlock, kEnd = kAt + 60 * kMs;
    const std::vector<std::size_t> uneven = {1, 13, 64, 813};
    for (const char* name :
         {"DiffusedDelayOffAndOnAgain", "LargeReverbBackToTheEnd", "CabinetToBusB", "AmplifierSwitchedEveryBlock"}) {
        const Row& row = *std::find_if(std::begin(kRows), std::end(kRows),
                                       [&](const Row& r) { return std::string(r.name) == name; });
        const Channels a = render(row, kEnd, kAt), b = render(row, kEnd, kAt, uneven);
        ASSERT_GT(*std::max_element(a.left.begin() + kAt, a.left.end()), 1e-3f) << name;
        std::size_t firstDiffering = kEnd;
        for (std::size_t i = 0; i < kEnd && firstDiffering == kEnd; ++i)
            if (a.left[i] != b.left[i] || a.right[i] != b.right[i]) firstDiffering = i;
        EXPECT_EQ(firstDiffering, kEnd) << name;
    }
}

}  // namespace
