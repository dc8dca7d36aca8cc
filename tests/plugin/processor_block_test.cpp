// Audio blocks: MIDI at exact positions in any block size at any rate, the side-chain, the held
// notes, latency and tempo.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "alloc_guard.h"
#include "capi.h"
#include "processor_host.h"

namespace {

using velorin::HeldNoteMasks;
using velorin::test::Event;
using velorin::test::paramIndex;
using velorin::test::renderInBlocks;
using velorin::test::runBlock;
using velorin::test::setParam;

// Channels count from 0 and go into the low nibble of the status byte, so channel 3 gives 0x93. A
// velocity of 0 turns the message into a release, which a test below relies on.
Event noteOn(int pos, int note, int channel = 0, int velocity = 100) {
    return {pos, {std::uint8_t(0x90 | channel), std::uint8_t(note), std::uint8_t(velocity)}};
}
Event noteOff(int pos, int note, int channel = 0) { return {pos, {std::uint8_t(0x80 | channel), std::uint8_t(note), 0}}; }

// Only the upper end is cut to the vector's length. An empty range, or one starting past the end,
// gives 0, the same answer as silence.
float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Every value but exact zero counts as sound, however small. An entirely silent vector gives its
// own length, so an upper limit on the result also fails when nothing sounds.
std::size_t firstSound(const std::vector<float>& x) {
    return std::size_t(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

TEST(ProcessorBlock, MidiLandsOnItsSampleWhateverTheBlockSizeAndRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        // A quarter of a second is 11025 samples at 44.1 kHz, 12000 at 48 kHz and 24000 at 96 kHz,
        // so the fixed positions below, up to 9500, fit at each rate.
        const int total = int(rate * 0.25);
        // Two notes share sample 4999, and the last release falls on the final sample. Position
        // 301 is 43 * 7, the first sample of a block of 7, but offset 45 in a block of 64. The
        // bend is 0x60 << 7 = 12288, above the centre of 8192.
        const std::vector<Event> events = {noteOn(301, 60), noteOn(4999, 64), noteOn(4999, 67), noteOff(7001, 60),
                                           {9000, {0xE0, 0x00, 0x60}}, {9500, {0xB0, 1, 90}}, noteOff(total - 1, 64)};
        std::vector<float> reference;
        // The first size makes the reference the others are compared with. Each size gets a new
        // processor, so no voice or phase carries over from the run before.
        for (const int block : {10000, 1, 7, 64, 512}) {
            VelorinAudioProcessor p;
            p.prepareToPlay(rate, block);
            const std::vector<float> out = renderInBlocks(p, total, block, events);
            if (reference.empty()) {
                reference = out;
                // Silent until the first note; the engine's own short delay after it is the same at
                // every block size.
                EXPECT_GE(firstSound(out), 301u) << rate;
                EXPECT_LT(firstSound(out), 301u + 32u) << rate;
                EXPECT_GT(peak(out, 301, 2000), 1e-3f) << rate;
                // The count is in sample frames, not samples times channels: 12000 at 48 kHz
                // although two channels are written.
                EXPECT_EQ(p.analysis().written(), std::uint32_t(total));
                EXPECT_EQ(p.analysis().channels(), 2);
                continue;
            }
            // The sizes must agree before the comparison below: std::mismatch is given no end for
            // the reference and would read past it if it were shorter.
            ASSERT_EQ(out.size(), reference.size());
            EXPECT_TRUE(out == reference) << "rate " << rate << ", block " << block << ": first difference at "
                                          << (std::mismatch(out.begin(), out.end(), reference.begin()).first - out.begin());
        }
    }
}

TEST(ProcessorBlock, AnEventAtTheBlockEndSoundsFromTheNextBlock) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    // A block of 256 has samples 0 to 255, so 256 is one past its end. The event is still taken in
    // during this block, as lastNote shows, but may not be heard in it.
    const auto first = runBlock(p, 256, {noteOn(256, 60)});
    EXPECT_EQ(peak(first[0], 0, 256), 0.0f);
    EXPECT_EQ(p.lastNote(), 60);
    const auto second = runBlock(p, 256);

    VelorinAudioProcessor q;
    q.prepareToPlay(48000.0, 256);
    // An idle block first, so that both engines have rendered 256 samples when the note starts;
    // the outputs are compared for exact equality.
    runBlock(q, 256);
    const auto direct = runBlock(q, 256, {noteOn(0, 60)});
    EXPECT_GT(peak(second[0], 0, 256), 1e-3f);
    EXPECT_TRUE(second[0] == direct[0]);
}

TEST(ProcessorBlock, ProgramChangesSystemMessagesAndStrayBytesNeverReachTheEngine) {
    auto render = [](const std::vector<Event>& extra) {
        VelorinAudioProcessor p;
        p.prepareToPlay(48000.0, 512);
        std::vector<Event> events = {noteOn(10, 60)};
        events.insert(events.end(), extra.begin(), extra.end());
        return runBlock(p, 512, events)[0];
    };
    const auto plain = render({});
    // The last two are complete note-ons whose positions lie outside the block of 512, one before
    // its start and one past its end. Had either been played, the output would differ from the
    // plain one.
    const auto noisy = render({{100, {0xC0, 5}}, {200, {0xF8}}, {300, {0xF0, 0x7E, 0x01, 0xF7}}, {-5, {0x90, 62, 100}},
                               {600, {0x90, 64, 100}}});
    EXPECT_TRUE(plain == noisy);
}

TEST(ProcessorBlock, VelocityZeroReleasesAndBendCentreIs8192) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    runBlock(p, 64, {noteOn(0, 50, 3)});
    EXPECT_TRUE(p.heldNotes().isHeld(3, 50));
    runBlock(p, 64, {noteOn(0, 50, 3, 0)});
    EXPECT_FALSE(p.heldNotes().isHeld(3, 50));

    // The bend is msb << 7 | lsb: 0x40 and 0x00 give 8192, 0x7F and 0x7F give 16383. It stands
    // before the note at the same position, so the note starts already bent.
    auto render = [](std::uint8_t lsb, std::uint8_t msb) {
        VelorinAudioProcessor q;
        q.prepareToPlay(48000.0, 1024);
        return runBlock(q, 1024, {{0, {0xE0, lsb, msb}}, noteOn(0, 60)})[0];
    };
    const auto none = [] {
        VelorinAudioProcessor q;
        q.prepareToPlay(48000.0, 1024);
        return runBlock(q, 1024, {noteOn(0, 60)})[0];
    }();
    EXPECT_TRUE(render(0x00, 0x40) == none);
    // Shows that a bend does reach the sound; without this the equality above would also hold if
    // bends were ignored.
    EXPECT_FALSE(render(0x7F, 0x7F) == none);
}

TEST(ProcessorBlock, DataBytesAreSevenBitsSoNoNoteReachesPastItsMask) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    // 0xC8 is no data byte; its seven bits are note 72. Unmasked, note 200 would sit in word 6 of
    // channel 0's four words, which is channel 1's note 72.
    runBlock(p, 64, {{0, {0x90, 0xC8, 0xE4}}});
    EXPECT_TRUE(p.heldNotes().isHeld(0, 72));
    EXPECT_EQ(p.heldNotes().bits(1), HeldNoteMasks::Bits{});
    EXPECT_EQ(p.lastNote(), 72);
    EXPECT_EQ(p.activeVoices(), 1);
    // The release carries the same stray bit and has to be reduced to 72 as well, or the note
    // would stay held.
    runBlock(p, 64, {{0, {0x80, 0xC8, 0}}});
    EXPECT_FALSE(p.heldNotes().isHeld(0, 72));
}

TEST(ProcessorBlock, OnScreenNotesPlayOnChannel0AndMarkTheirOwnMask) {
    VelorinAudioProcessor p;
    ASSERT_TRUE(p.queueUiNote(61, 0.8f, true));
    runBlock(p, 64);  // no engine yet: the note waits
    // Preparing must keep what is queued: the note sent before there was an engine is played by
    // the first block after this.
    p.prepareToPlay(48000.0, 64);
    runBlock(p, 64);
    EXPECT_TRUE(p.heldNotes().isHeld(HeldNoteMasks::kOnScreen, 61));
    EXPECT_EQ(p.lastNote(), 61);
    EXPECT_EQ(p.activeVoices(), 1);
    ASSERT_TRUE(p.queueUiNote(61, 0.0f, false));
    runBlock(p, 64);
    EXPECT_FALSE(p.heldNotes().isHeld(HeldNoteMasks::kOnScreen, 61));
    p.releaseResources();
    EXPECT_EQ(p.heldNotes().all(), HeldNoteMasks::Bits{});
}

TEST(ProcessorBlock, MonoOutputAndTheSidechainMixedToMono) {
    using Set = juce::AudioChannelSet;
    auto render = [](Set out, Set sidechain, float left, float right) {
        VelorinAudioProcessor p;
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(out);
        layout.inputBuses.add(sidechain);
        // EXPECT and not ASSERT, which returns void and so cannot be used in a lambda that returns
        // a value.
        EXPECT_TRUE(p.setBusesLayout(layout));
        setParam(p, "ext_route", 2.0f);  // FX: the external input into the effects
        p.prepareToPlay(48000.0, 256);
        // Input and output share this buffer. With the side-chain disabled there are no input
        // channels, but the stereo output still needs two.
        juce::AudioBuffer<float> buffer(std::max(2, p.getTotalNumInputChannels()), 256);
        for (int i = 0; i < 256; ++i) {
            const float phase = 0.05f * float(i);
            buffer.setSample(0, i, left * std::sin(phase));
            if (buffer.getNumChannels() > 1) buffer.setSample(1, i, right * std::sin(phase));
        }
        // No notes are sent, so whatever is heard comes from the side-chain.
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        return std::pair{std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + 256), p.analysis().channels()};
    };
    // The stereo side-chain's mean, (L + R) / 2, is the mono side-chain at half the level.
    const auto [leftOnly, stereoChannels] = render(Set::stereo(), Set::stereo(), 1.0f, 0.0f);
    const auto [rightOnly, unused1] = render(Set::stereo(), Set::stereo(), 0.0f, 1.0f);
    const auto [mono, unused2] = render(Set::stereo(), Set::mono(), 0.5f, 0.0f);
    const auto [none, unused3] = render(Set::stereo(), Set::disabled(), 0.5f, 0.5f);
    EXPECT_EQ(stereoChannels, 2);
    EXPECT_GT(peak(mono, 0, 256), 1e-4f);
    // Exact equality is fair here: halving a float of this size loses nothing, so (1.0 * s + 0) /
    // 2 is the same number as 0.5 * s.
    EXPECT_TRUE(leftOnly == mono);
    EXPECT_TRUE(rightOnly == mono);
    // The buffer went in holding a sine at half level. With no side-chain bus it is not input and
    // must not be left in the output either.
    EXPECT_EQ(peak(none, 0, 256), 0.0f);

    const auto [monoOut, channels] = render(Set::mono(), Set::mono(), 0.5f, 0.0f);
    EXPECT_EQ(channels, 1);
    EXPECT_GT(peak(monoOut, 0, 256), 1e-4f);
}

TEST(ProcessorBlock, ALongBlockIsRenderedInChunksWithoutAllocating) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 10000);
    juce::AudioBuffer<float> buffer(2, 10000);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 100);
    midi.addEvent(juce::MidiMessage::noteOn(2, 64, 0.8f), 5000);
    p.processBlock(buffer, midi);  // the first block sends every parameter
    std::size_t allocations = 0;
    {
        // The guard covers the processBlock calls alone. The count is read before it goes, and the
        // vectors and checks that allocate come after.
        const vn::test::AllocGuard guard;
        for (int k = 0; k < 3; ++k) p.processBlock(buffer, midi);
        allocations = guard.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Four blocks of 10000, the unguarded first one included.
    EXPECT_EQ(p.analysis().written(), 40000u);
    EXPECT_GT(peak(std::vector<float>(buffer.getReadPointer(1), buffer.getReadPointer(1) + 10000), 9000, 10000), 1e-3f);
}

class CountingListener final : public juce::AudioProcessorListener {
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
    int latencyChanges = 0;
};

TEST(ProcessorBlock, LatencyFollowsTheRigEffectsPerBusAndTheHostHearsOnlyChanges) {
    VelorinAudioProcessor p;
    CountingListener listener;
    p.addListener(&listener);
    p.prepareToPlay(48000.0, 64);
    // A held note: each step below is checked inside the 10 ms the chain takes to fade its edit,
    // and the report follows the switches at once, not the fade.
    runBlock(p, 64, {noteOn(0, 48)});
    EXPECT_EQ(p.getLatencySamples(), 0);
    // Preparing may already have told the listener of a change, so the count starts from here.
    const int quiet = listener.latencyChanges;

    // Settings add up from step to step. Effects on one bus run in series and their latencies add;
    // the two buses run side by side and the longer one counts. With stomp 70 and cab 128,
    // separate buses give max(70, 128) = 128 and a shared one 198. Amp and cab on bus B give 81 +
    // 128 = 209, and fat adds 31 only while its drive is above 0 and render_quality is 1. An
    // effect with its mix at 0 adds nothing.
    const struct {
        std::vector<std::pair<const char*, float>> set;
        int latency;
    } steps[] = {
        {{{"stomp_on", 1}, {"stomp_mix", 0.5f}, {"stomp_fx_bus", 0}, {"cab_on", 1}, {"cab_fx_bus", 1}}, 128},
        {{{"stomp_fx_bus", 1}}, 198},
        {{{"stomp_mix", 0}}, 128},
        {{{"amp_on", 1}}, 128},  // 81 on bus A, 128 on bus B
        {{{"amp_fx_bus", 1}}, 209},
        {{{"fat_on", 1}, {"fat_mode", 3}, {"fat_drive", 0}, {"render_quality", 1}, {"fat_fx_bus", 1}}, 209},
        {{{"fat_drive", 0.5f}}, 240},
        {{{"render_quality", 0}}, 209},
    };
    // Starts from the 0 checked above. Of the eight steps two repeat the latency before them, 128
    // and 209, so six notifications are expected.
    int changes = 0, previous = 0;
    for (const auto& step : steps) {
        for (const auto& [id, v] : step.set) setParam(p, id, v);
        // Two blocks are 128 samples, about 2.7 ms, well within the 480 samples of the fade.
        runBlock(p, 64);
        runBlock(p, 64);
        EXPECT_EQ(p.getLatencySamples(), step.latency) << step.set.front().first;
        changes += step.latency != previous ? 1 : 0;
        previous = step.latency;
    }
    EXPECT_EQ(listener.latencyChanges - quiet, changes);
    // The listener is declared after the processor and so destroyed first; it has to be taken off
    // before that.
    p.removeListener(&listener);
}

class FixedTempo final : public juce::AudioPlayHead {
public:
    // Only the tempo is filled in; the other fields of the position stay unset.
    juce::Optional<PositionInfo> getPosition() const override {
        PositionInfo info;
        info.setBpm(bpm);
        return info;
    }
    double bpm = 140.0;
};

TEST(ProcessorBlock, TheHostTempoReachesTheEngine) {
    VelorinAudioProcessor p;
    FixedTempo head;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 64);
    runBlock(p, 64);
    EXPECT_FLOAT_EQ(vn_get_param(p.engine(), paramIndex("tempo")), 140.0f);
    // Changed between blocks without preparing again, so the tempo has to be read anew for the
    // next block.
    head.bpm = 97.5;
    runBlock(p, 64);
    EXPECT_FLOAT_EQ(vn_get_param(p.engine(), paramIndex("tempo")), 97.5f);
    p.setPlayHead(nullptr);
}

TEST(ProcessorBlock, WithoutAnEngineABlockIsSilent) {
    VelorinAudioProcessor p;
    juce::AudioBuffer<float> buffer(2, 128);
    // Filled with a level that is not zero, so the silence checked below must have been written by
    // processBlock.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i) buffer.setSample(ch, i, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 128), 0.0f);
    // Still -1, no note yet: the note-on in this block is not taken in when there is no engine to
    // play it.
    EXPECT_EQ(p.lastNote(), -1);
    EXPECT_EQ(p.analysis().channels(), 0);
}

}  // namespace
