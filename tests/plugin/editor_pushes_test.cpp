// The texts the editor pushes into the page, written without a web view: the number forms, the
// idle rule, the analysis, modulation, arpeggiator and effect-meter texts, the filter-response
// answer and the ready payload.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DisplayCalls.h"
#include "EditorHandshake.h"
#include "EditorPushes.h"
#include "EditorSpectrum.h"
#include "PageText.h"

namespace {

using namespace velorin;

// The helper starts from an empty string, so the result is exactly what appendFixed appended, with
// nothing carried over from an earlier call.
std::string fixed(double v, int decimals) {
    std::string s;
    page_text::appendFixed(s, v, decimals);
    return s;
}

std::string integer(double v) {
    std::string s;
    page_text::appendInteger(s, v);
    return s;
}

// Token i of a comma-separated list that starts after `open`.
std::string token(const std::string& text, const std::string& open, int i) {
    // `open` has to occur in the text, as the search result is used unchecked. With text "[1,2]",
    // open "[" and i = 1, the scan starts at 1, steps past the comma to 3, and the cut ends at the
    // bracket, giving "2".
    auto at = text.find(open) + open.size();
    for (; i > 0; --i) at = text.find(',', at) + 1;
    return text.substr(at, text.find_first_of(",]", at) - at);
}

// Owns one synth engine at 48 kHz for the length of a test. The destructor frees the handle even
// when an ASSERT returns early. Copying it would destroy the same handle twice, so tests pass
// engine.h instead.
struct Engine {
    Engine() : h(vn_create(48000.0)) {}
    ~Engine() { vn_destroy(h); }
    vn_handle h;
};

TEST(PageText, FixedAndIntegerForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero (-3.25 at one decimal is "-3.3"), magnitudes are held at 1e12,
    // and NaN and infinities become a bare "0" without decimals. A small negative keeps its sign
    // after rounding to zero, while -0.0 itself is written without one.
    const struct {
        double v;
        int decimals;
        const char* text;
    } cases[] = {{0.5, 4, "0.5000"}, {-1.23456, 4, "-1.2346"}, {-0.00001, 4, "-0.0000"}, {2e15, 4, "1000000000000.0000"},
                 {nan, 4, "0"},      {inf, 2, "0"},           {-inf, 1, "0"},           {-0.0, 4, "0.0000"},
                 {-3.25, 4, "-3.2500"}, {-3.25, 1, "-3.3"},   {-120.0, 2, "-120.00"},   {0.00049, 3, "0.000"},
                 {0.0005, 3, "0.001"},  {123.456789, 5, "123.45679"}};
    for (const auto& c : cases) EXPECT_EQ(fixed(c.v, c.decimals), c.text) << c.v << " with " << c.decimals;
    EXPECT_EQ(integer(-3.25), "-3");
    // A tie goes away from zero here too, where printf's "%.0f" would round 2.5 to the even 2.
    EXPECT_EQ(integer(2.5), "3");
    EXPECT_EQ(integer(nan), "0");
    EXPECT_EQ(integer(1e13), "1000000000000");
}

TEST(LivePushes, IdleRuleSendsAnUnchangedFrame25MoreTimes) {
    std::int32_t idle = 0;
    // The caller owns the counter and passes it by reference. This first, changed frame sends and
    // is not counted among the 25 repeats below.
    EXPECT_TRUE(pushes::idleRuleSends(false, idle));
    int repeats = 0;
    // Forty unchanged frames outlast the allowance: 25 are sent, and the other 15 show that the
    // rule then stays quiet.
    for (int i = 0; i < 40; ++i) repeats += pushes::idleRuleSends(true, idle) ? 1 : 0;
    EXPECT_EQ(repeats, 25);
    EXPECT_TRUE(pushes::idleRuleSends(false, idle)) << "a change sends at once and restarts the count";
    EXPECT_EQ(idle, 0);
}

// A frame counts as changed only when the page would be sent other numbers: a difference below
// the text's last digit, or between the signs of a zero, leaves the idle rule counting.
TEST(LivePushes, FramesCompareAsTheirTextsRead) {
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    // Each pair is judged by its rounded form: 0.50004 still reads "0.5000", but 0.50006 reads
    // "0.5001". NaN, infinity and zero all count as zero, and 2e13 and 3e13 are equal because both
    // are held at 1e12.
    const struct {
        float last, now;
        int decimals;
        bool same;
    } cases[] = {{0.5f, 0.50004f, 4, true},   {0.5f, 0.50006f, 4, false}, {-0.00001f, 0.00002f, 4, true},
                 {0.00004f, 0.00006f, 4, false}, {1.04f, 1.06f, 1, false},  {-3.4f, -3.2f, 0, true},
                 {nan, 0.0f, 4, true},          {nan, inf, 2, true},       {2e13f, 3e13f, 4, true}};
    for (const auto& c : cases) {
        // The equal first element makes the comparison go past index 0 before it can find the
        // difference.
        const std::vector<float> last{1.0f, c.last};
        const float now[2] = {1.0f, c.now};
        EXPECT_EQ(pushes::sameText(last, now, c.decimals), c.same) << c.last << " then " << c.now;
    }
    const float two[2] = {1.0f, 0.5f};
    EXPECT_FALSE(pushes::sameText(std::vector<float>{1.0f}, two, 4)) << "another length";

    // The meter frame by its ranges, the snapshot counter aside.
    Engine engine;
    // The buffer must have the size the engine reports. The call returns the number of values it
    // filled in, which the next line requires to be the whole frame.
    std::vector<float> last(static_cast<std::size_t>(vn_fx_meters_size()));
    ASSERT_EQ(vn_fx_meters(engine.h, last.data(), int(last.size())), int(last.size()));
    // Each step but the first is just under half of the last digit written at its index: 0.00004
    // with four decimals, 0.4 with none, 0.04 with one. Index 5 is the counter, so even a jump of
    // 9 there is no change.
    const std::pair<int, float> moves[] = {{5, 9.0f}, {233, 0.00004f}, {300, 0.4f}, {1010, 0.04f}};
    for (const auto& [i, by] : moves) {
        auto now = last;
        now[std::size_t(i)] += by;
        EXPECT_TRUE(pushes::sameMeterText(last, now)) << "index " << i;
        // The total is now three times the step, for example 1.2 at index 300, which reaches
        // another written digit. Only the counter field may still compare as the same.
        now[std::size_t(i)] += by * 2.0f;
        EXPECT_EQ(pushes::sameMeterText(last, now), i == pushes::kFxGenerationField) << "index " << i;
    }
    // A slot's characteristic values (the tape's delay now, wobbling with its wow) count only while
    // the slot passes a sound above -90 dBFS, in (its input peaks) or out (its output peaks).
    const int tape = 18 + 20 * 8;
    // Slot 8's record starts at 18 + 20 * 8 = 178, after an 18-value header and eight records of
    // 20. Peak fields 3 and 4 are input, 10 and 11 output; -1 leaves the peaks as the new engine
    // reported them.
    const struct {
        int peakField;
        float db;
        bool same;
    } heard[] = {{-1, 0.0f, true}, {3, -95.0f, true}, {10, -95.0f, true}, {4, -60.0f, false}, {11, -20.0f, false}};
    for (const auto& h : heard) {
        auto was = last;
        // The peak goes into the earlier frame before it is copied, so both frames share it and
        // the characteristic value is the only difference between them.
        if (h.peakField >= 0) was[std::size_t(tape + h.peakField)] = h.db;
        auto now = was;
        now[std::size_t(tape + 17)] += 0.05f;
        EXPECT_EQ(pushes::sameMeterText(was, now), h.same) << "peak field " << h.peakField << " at " << h.db << " dB";
    }
}

TEST(LivePushes, AWindowUnderMinus90DbfsIsInaudible) {
    // -90 dBFS is 10^(-90/20), about 3.16e-5, so 3.1e-5 falls just under it and 3.2e-5 just over,
    // whatever the sign. A NaN sample must not pass for silence.
    const struct {
        float sample;
        bool inaudible;
    } cases[] = {{0.0f, true}, {-3.1e-5f, true}, {3.2e-5f, false}, {-0.5f, false}, {std::nanf(""), false}};
    for (const auto& c : cases) {
        // The rest of the window sits at 1e-6, or -120 dBFS, so the one sample placed inside it
        // decides the answer.
        std::vector<float> window(pushes::kAnalysisWindow, 1e-6f);
        window[700] = c.sample;
        EXPECT_EQ(pushes::inaudible(window), c.inaudible) << c.sample;
    }
}

TEST(LivePushes, AnalysisBeforeTheFirstBlock) {
    std::vector<float> floor(pushes::kSpectrumBins, -120.0f);
    pushes::AnalysisFrame f;
    f.spectrum = floor.data();
    std::string levels;
    // Builds the expected list by hand: two decimals per level and no comma before the first.
    for (int b = 0; b < pushes::kSpectrumBins; ++b) levels += b == 0 ? "-120.00" : ",-120.00";
    EXPECT_EQ(pushes::analysisText(f), "window.velorinFromHost && window.velorinFromHost.analysis({\"scope\":[],\"spectrum\":[" +
                                           levels + "],\"voices\":0,\"lastNote\":-1,\"audioPatchRejected\":0});");
}

TEST(LivePushes, AnalysisWithScopeAndPeaks) {
    // One marked sample at the end of the left channel and one at the start of the right show both
    // the order of samples and where one channel's list ends and the next begins.
    std::vector<float> left(pushes::kAnalysisWindow, 0.0f), right(pushes::kAnalysisWindow, 0.0f);
    left.back() = 0.25f;
    right.front() = -1.0f;
    const float peaks[2] = {0.5f, 0.1234f};
    pushes::AnalysisFrame f;
    f.channels = 2;
    f.scope[0] = left.data();
    f.scope[1] = right.data();
    f.prePeak = peaks;
    f.voices = 3;
    f.lastNote = 64;
    f.audioPatchRejected = 5;
    const auto text = pushes::analysisText(f);
    EXPECT_EQ(token(text, "\"scope\":[[", pushes::kAnalysisWindow - 1), "0.2500");
    EXPECT_EQ(token(text, "],[", 0), "-1.0000");
    // The spectrum pointer was left unset, so the key is left out altogether and not sent as an
    // empty list.
    EXPECT_EQ(text.find("spectrum"), std::string::npos);
    EXPECT_NE(text.find("]],\"prePeak\":[0.500,0.123],\"voices\":3,\"lastNote\":64,\"audioPatchRejected\":5});"), std::string::npos);
}

TEST(LivePushes, AnalysisNamesItsSampleRateWhenKnown) {
    pushes::AnalysisFrame f;
    const std::string head = "\"audioPatchRejected\":0";
    // The rate comes last in the object, so each expected text runs on to the closing of the call.
    // Zero, negative and infinite rates leave the field out; an infinity could not be written as
    // JSON.
    for (const auto& [rate, text] : std::vector<std::pair<double, std::string>>{
             {44100.0, ",\"sampleRate\":44100});"}, {96000.0, ",\"sampleRate\":96000});"},
             {0.0, "});"}, {-1.0, "});"}, {std::numeric_limits<double>::infinity(), "});"}}) {
        f.sampleRate = rate;
        EXPECT_NE(pushes::analysisText(f).find(head + text), std::string::npos) << rate;
    }
}

TEST(LivePushes, SpectrumOfABinCentredSineReadsMinus6Db) {
    // 100 whole cycles in the 2048-sample window: bin 100.
    std::vector<float> sine(pushes::kAnalysisWindow), silence(pushes::kAnalysisWindow, 0.0f);
    // 200 cycles per 4096 samples are 100 per 2048, so the sine falls exactly on a bin and its
    // level does not depend on leakage between bins.
    for (int i = 0; i < pushes::kAnalysisWindow; ++i) sine[std::size_t(i)] = float(std::sin(2.0 * M_PI * 200.0 * i / 4096.0));
    // Order 11 means 2^11 = 2048 points, the analysis window's length. The work buffer is twice
    // that, the room JUCE's in-place real transforms need.
    juce::dsp::FFT fft(11);
    std::vector<float> work(4096);
    float levels[pushes::kSpectrumBins];
    const float* mono[1] = {sine.data()};
    pushes::spectrumLevels(fft, work.data(), mono, 1, levels);
    // A band spans eight bins, so bin 100 belongs to band 100 / 8 = 12. The expected -6.02 dB is
    // 20 * log10(0.5): a full-scale sine reads as half its amplitude.
    const int band = 12;  // bins 96 to 103
    EXPECT_NEAR(levels[band], -6.02f, 0.05f);
    EXPECT_LT(levels[band + 3], -40.0f) << "the Hann window keeps the leakage low";
    // Silence comes first, so a result taken from the first channel alone would fail. The levels
    // can be compared exactly because the sine goes through the same calculation as before.
    const float* stereo[2] = {silence.data(), sine.data()};
    float both[pushes::kSpectrumBins];
    pushes::spectrumLevels(fft, work.data(), stereo, 2, both);
    EXPECT_EQ(both[band], levels[band]) << "the louder channel per band";
    // A count of 1 limits the same array to its silent first channel, and the loud level left in
    // `both` by the previous call must be overwritten.
    pushes::spectrumLevels(fft, work.data(), stereo, 1, both);
    EXPECT_EQ(both[band], -120.0f) << "silence sits on the floor";
}

TEST(LivePushes, ModAndArpCallForms) {
    const float v[3] = {1.0f, -0.5f, std::nanf("")};
    EXPECT_EQ(pushes::modText(v, 3), "window.velorinFromHost && window.velorinFromHost.mod([1.0000,-0.5000,0]);");
    // The arp call also checks that the page has an arp function, so a page without one ignores
    // the push instead of raising an error.
    EXPECT_EQ(pushes::arpText(v, 1),
              "window.velorinFromHost && window.velorinFromHost.arp && window.velorinFromHost.arp([1.0000]);");
}

// The page's socket must know each push as a frame of its stream (a newer one replaces it while the
// page is behind), and nothing else as one.
TEST(LivePushes, EachFrameIsKnownByItsStream) {
    const float v[1] = {0.5f};
    const float meters[1] = {18.0f};
    // The last two texts share the frames' opening but are not frames. "modulation(" also begins
    // with "mod", so a stream has to be recognised by its whole name, not by a prefix.
    const struct {
        std::string text;
        std::string_view stream;
    } cases[] = {
        {pushes::analysisText(pushes::AnalysisFrame{}), "analysis"},
        {pushes::modText(v, 1), "mod"},
        {pushes::arpText(v, 1), "arp"},
        {pushes::fxFrameText(meters, 1), "fxMeters"},
        {"window.velorinFromHost && window.velorinFromHost.paramsChanged({});", ""},
        {"window.velorinFromHost && window.velorinFromHost.modulation([]);", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(display_calls::streamOf(c.text), c.stream) << c.text;
}

TEST(EffectMeterPush, FrameValuesAreWrittenByTheirRange) {
    Engine engine;
    const int n = vn_fx_meters_size();
    ASSERT_EQ(n, 1198);
    std::vector<float> frame(static_cast<std::size_t>(n));
    ASSERT_EQ(vn_fx_meters(engine.h, frame.data(), n), n);
    // One value placed in three ranges comes out in three forms: four decimals at 5, none at 300,
    // one at 1010.
    frame[5] = frame[300] = frame[1010] = -3.25f;
    frame[1100] = std::nanf("");
    const auto text = pushes::fxFrameText(frame.data(), n);
    const std::string open = "fxMeters({\"frame\":[";
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // text begins with the call.
    EXPECT_EQ(text.rfind("window.velorinFromHost && window.velorinFromHost." + open, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "]});");
    EXPECT_EQ(token(text, open, 5), "-3.2500");
    EXPECT_EQ(token(text, open, 300), "-3");
    EXPECT_EQ(token(text, open, 1010), "-3.3");
    EXPECT_EQ(token(text, open, 1100), "0");
    frame[1100] = 2.4f;
    // These indices sit at the edges of the ranges. The records end at 18 + 11 * 20 = 238, so 237
    // is the last value with four decimals. Whole numbers run up to 1005, one decimal starts at
    // 1006 and still holds at 1069, and 1100 is whole again.
    frame[237] = frame[238] = frame[1005] = frame[1006] = frame[1069] = 1.0f;
    const auto bounds = pushes::fxFrameText(frame.data(), n);
    const std::pair<int, const char*> expected[] = {{237, "1.0000"}, {238, "1"}, {1005, "1"}, {1006, "1.0"}, {1069, "1.0"}, {1100, "2"}};
    for (const auto& [i, t] : expected) EXPECT_EQ(token(bounds, open, i), t) << "index " << i;
}

TEST(EffectMeterPush, ShortHeaderWritesEverythingPastTheRecordsWithOneDecimal) {
    std::vector<float> frame(64, 0.0f);
    // The end of the records is worked out from the frame's own first three values, here 10 + 2 *
    // 3 = 16, not from a fixed layout. Index 63, which lies inside the records of a full frame, is
    // therefore past them here.
    frame[0] = 10.0f;  // header length
    frame[1] = 2.0f;   // stride
    frame[2] = 3.0f;   // slots: the records end at 16
    frame[15] = 0.5f;
    frame[16] = frame[63] = 7.0f;
    const auto text = pushes::fxFrameText(frame.data(), 64);
    const std::string open = "{\"frame\":[";
    EXPECT_EQ(token(text, open, 15), "0.5000");
    EXPECT_EQ(token(text, open, 16), "7.0");
    EXPECT_EQ(token(text, open, 63), "7.0");
}

TEST(EffectMeterPush, DescriptionCarriesTheFrameAndTheVocabulary) {
    Engine engine;
    std::vector<float> frame(static_cast<std::size_t>(vn_fx_meters_size()));
    ASSERT_EQ(vn_fx_meters(engine.h, frame.data(), int(frame.size())), int(frame.size()));
    const auto d = pushes::fxDescription(frame.data(), int(frame.size()));
    EXPECT_EQ(d["frame"].size(), 1198);
    for (const char* key : {"ids", "names", "posParams", "auxLabels", "auxKinds"}) EXPECT_EQ(d[key].size(), 11) << key;
    EXPECT_EQ(d["auxLabels"][0].size(), 3);
    EXPECT_EQ(d["auxKinds"][10].size(), 3);
    EXPECT_EQ(static_cast<double>(d["floorDb"]), -120.0);
    EXPECT_EQ(static_cast<double>(d["specHiHz"]), 20000.0);
    ASSERT_EQ(d["cabSpecs"].size(), 10);  // the ten built-in cabinets, 12 numbers each
    EXPECT_EQ(d["cabSpecs"][9].size(), 12);
    const auto keys = juce::JSON::toString(d, true);
    // Starting at -1 also catches a missing key: indexOf then returns -1, which is not greater
    // than any earlier position.
    int last = -1;
    for (const char* key : {"\"frame\"", "\"ids\"", "\"names\"", "\"posParams\"", "\"floorDb\"", "\"overDb\"", "\"auxLabels\"",
                            "\"auxKinds\"", "\"specLoHz\"", "\"specHiHz\"", "\"specFloorDb\"", "\"cabSpecs\""}) {
        EXPECT_GT(keys.indexOf(key), last) << key << " in order";
        last = keys.indexOf(key);
    }
}

TEST(FilterResponsePush, AnswersBySlotAndEngine) {
    // Only slots 1 and 2 exist. Another number gives a void answer, which differs from the next
    // case, where a valid slot without an engine still gets its number back but no curve.
    for (int slot : {0, 3, -1}) EXPECT_TRUE(pushes::filterResponseAnswer(nullptr, slot).isVoid()) << slot;
    EXPECT_EQ(juce::JSON::toString(pushes::filterResponseAnswer(nullptr, 2), true), "{\"slot\": 2}");
    Engine engine;
    for (int slot : {1, 2}) {
        const auto a = pushes::filterResponseAnswer(engine.h, slot);
        EXPECT_EQ(static_cast<int>(a["slot"]), slot);
        EXPECT_EQ(a["db"].size(), 128);
        EXPECT_NEAR(static_cast<double>(a["loHz"]), 20.0, 1e-9);
        EXPECT_NEAR(static_cast<double>(a["hiHz"]), 20000.0, 1e-6);
        ASSERT_EQ(a["status"].size(), 10);
        EXPECT_EQ(static_cast<double>(a["status"][0]), 10.0);
    }
}

TEST(ReadyHandshake, OfferedOnTicks0To11ThenEvery15th) {
    std::vector<int> offered;
    // Running to 61 covers the gap at 12 to 14, where the dense offers have stopped and the first
    // multiple of 15 is yet to come, and one quiet tick after 60.
    for (int t = 0; t <= 61; ++t)
        if (handshake::readyOfferDue(t)) offered.push_back(t);
    EXPECT_EQ(offered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 30, 45, 60}));
}

TEST(ReadyHandshake, HeldNotesInAscendingOrder) {
    HeldNoteMasks masks;
    EXPECT_EQ(handshake::heldNotesArgument(masks.all()), "[]");
    // The notes are set out of order and in different masks, and the answer merges them into one
    // sorted list. Notes 0 and 127 are the ends of the MIDI range.
    masks.set(3, 64);
    masks.set(0, 60);
    masks.set(HeldNoteMasks::kOnScreen, 127);
    masks.set(1, 0);
    EXPECT_EQ(handshake::heldNotesArgument(masks.all()), "[0,60,64,127]");
}

TEST(ReadyHandshake, PayloadCarriesRegistryValuesRoutesHostAndPatch) {
    VelorinAudioProcessor processor;
    processor.setModRouteFromUi(3, {true, 5, 7});
    processor.setModRouteFromUi(9, {true, 1, 2});
    // A default route clears slot 9 again, so only slot 3 may appear in the payload's routes.
    processor.setModRouteFromUi(9, {});
    // NaN compares unequal to everything, itself included, so an entry that readyPayload did not
    // fill in fails the comparison in the loop below.
    std::vector<float> lastSent(VelorinAudioProcessor::kParamCount, std::nanf(""));
    const auto ready = handshake::readyPayload(processor, {"p1", "Bass \"one\"", true}, lastSent);

    const auto& params = *ready["params"].getArray();
    ASSERT_EQ(params.size(), VelorinAudioProcessor::kParamCount);
    // Joins the property names in the order they are stored, so the checks below cover the order
    // of the keys as well as their presence.
    const auto keysOf = [](const juce::var& entry) {
        juce::StringArray keys;
        for (const auto& p : entry.getDynamicObject()->getProperties()) keys.add(p.name.toString());
        return keys.joinIntoString(",");
    };
    bool sawChoices = false, sawPlain = false;
    for (int i = 0; i < params.size(); ++i) {
        const auto id = params[i]["id"].toString();
        EXPECT_EQ(static_cast<float>(params[i]["value"]), processor.parameterTree().getRawParameterValue(id)->load()) << id;
        EXPECT_EQ(lastSent[std::size_t(i)], static_cast<float>(params[i]["value"])) << id;
        const auto keys = keysOf(params[i]);
        if (params[i].hasProperty("choices")) {
            sawChoices = true;
            EXPECT_TRUE(keys.startsWith("id,name,min,max,def,unit,choices,") && keys.endsWith(",value")) << keys;
        } else if (!params[i].hasProperty("marks")) {
            // A parameter with marks but no choices has its value checked but not its key list.
            sawPlain = true;
            EXPECT_EQ(keys, "id,name,min,max,def,unit,value");
        }
    }
    // Without this the key checks could pass merely because no parameter of one kind was met.
    EXPECT_TRUE(sawChoices && sawPlain);
    EXPECT_EQ(juce::JSON::toString(ready["routes"], true), "[{\"slot\": 3, \"source\": 5, \"destination\": 7}]");
    // The processor is created directly, outside any plug-in wrapper, so JUCE reports its format
    // as undefined.
    EXPECT_EQ(juce::JSON::toString(ready["host"], true), "{\"version\": \"0.5.0\", \"format\": \"Undefined plug-in\", \"outputClip\": false}");
    EXPECT_EQ(juce::JSON::toString(ready["patch"], true), "{\"id\": \"p1\", \"name\": \"Bass \\\"one\\\"\", \"edited\": true}");
    EXPECT_EQ(handshake::wrapperTypeName(juce::AudioProcessor::wrapperType_AudioUnit), "AU");
    // 42 lies outside JUCE's wrapper types and stands for a format the function does not know,
    // which must give an empty name.
    EXPECT_EQ(handshake::wrapperTypeName(static_cast<juce::AudioProcessor::WrapperType>(42)), "");
}

}  // namespace
