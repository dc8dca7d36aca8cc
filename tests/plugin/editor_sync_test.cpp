// The editor's tick on the headless web view: the ready handshake and its schedule, the state
// pushes, the live display streams with their idle rule, the effect-meter description and a page
// reload.

#include <gtest/gtest.h>

#include "editor_test_rig.h"

namespace {

using namespace editor_test;

// Each prefix is matched against the start of a script, so it runs just far enough to tell its
// stream from the others.
const std::string kParams = kGuard + "paramsChanged(";
const std::string kRoutes = kGuard + "routesChanged(";
const std::string kAnalysis = kGuard + "analysis(";
const std::string kMod = kGuard + "mod([";
const std::string kArp = kGuard + "arp && window.velorinFromHost.arp([";
// This prefix reaches into the payload because the full meter description opens differently
// (kFxDescriptionOpen), and the tests count the two apart.
const std::string kFxFrame = kGuard + "fxMeters({\"frame\":[";

// Parameters and routes are pushed from the first tick, load or no load, and the routes go out
// even when the list is empty. The ready offer is missing here because it waits for the page to
// finish loading.
TEST(EditorHandshake, BeforeTheLoadOnlyParametersAndRoutesGo) {
    Rig rig;
    rig.tick();
    const auto scripts = rig.fresh();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_TRUE(startsWith(scripts[0], kParams) && scripts[0].find("\"volume\": ") != std::string::npos);
    EXPECT_EQ(scripts[1], kGuard + "routesChanged([]);");
    rig.tick(5);
    EXPECT_TRUE(rig.fresh().empty()) << "nothing changed, the page has not loaded";
}

TEST(EditorHandshake, OfferedOnTicks0To11ThenEvery15thUntilTaken) {
    Rig rig;
    // This tick and the drain take the pushes that do not depend on the load out of the way; t
    // then counts ticks from the load.
    rig.tick();
    rig.fresh();
    rig.page.finishLoading();
    std::vector<int> offered;
    for (int t = 0; t <= 61; ++t) {
        rig.tick();
        const auto scripts = rig.fresh();
        for (const auto& s : scripts) {
            if (!startsWith(s, kReadyOpen)) continue;
            // Each offer has to be answered, since a new one is held back while the last is in
            // flight. Alternating false and an error shows that both leave the schedule running.
            offered.push_back(t);
            // The page's bridge is not there yet: false, or an error thrown in its handler.
            const auto i = std::size_t(rig.lastIndexOf(kReadyOpen));
            if (t % 2 == 0)
                rig.page.answer(i, false);
            else
                rig.page.fail(i, "TypeError");
        }
    }
    // Every tick up to 11, then only multiples of 15: the tick after 11 that offers again is 15,
    // then 30, 45 and 60.
    EXPECT_EQ(offered, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 30, 45, 60}));
    rig.tick(14);
    rig.fresh();
    rig.tick();  // t = 75
    ASSERT_EQ(rig.lastIndexOf(kReadyOpen), int(rig.page.evaluations.size()) - 1);
    rig.page.answer(std::size_t(rig.lastIndexOf(kReadyOpen)), true);
    // Any forty ticks in a row hold at least two multiples of 15, so a schedule that was still
    // running would show up here.
    rig.tick(40);
    EXPECT_EQ(countStarting(rig.fresh(), kReadyOpen), 0) << "taken: never offered again";
}

TEST(EditorHandshake, ReadyTextAndNoSecondOfferWhileInFlight) {
    Rig rig;
    rig.page.finishLoading();
    // Five ticks fall inside the span where an offer is due every tick, yet only one goes out
    // because the page never answers it.
    rig.tick(5);
    const auto scripts = rig.fresh();
    ASSERT_EQ(countStarting(scripts, kReadyOpen), 1) << "one offer until its result comes back";
    const auto& ready = *std::find_if(scripts.begin(), scripts.end(), [](const auto& s) { return startsWith(s, kReadyOpen); });
    const std::string close = "); return true; } return false; })();";
    ASSERT_EQ(ready.substr(ready.size() - close.size()), close);
    juce::var payload;
    // The JSON is what remains between the opening and closing text of the call; parsing it shows
    // that the argument is well formed.
    ASSERT_TRUE(juce::JSON::parse(ready.substr(kReadyOpen.size(), ready.size() - kReadyOpen.size() - close.size()), payload).wasOk());
    // A juce::var has a size only when it holds an array, so this also fails if params is sent as
    // an object.
    EXPECT_EQ(payload["params"].size(), VelorinAudioProcessor::kParamCount);
    EXPECT_EQ(juce::JSON::toString(payload["host"], true), "{\"version\": \"0.5.0\", \"format\": \"Undefined plug-in\", \"outputClip\": false}");
}

// Taking ready marks every value as sent. A later push therefore names only the parameter that
// changed, which the exact text with a single key confirms.
TEST(EditorHandshake, ReadyCarriesTheValuesSoOnlyLaterChangesFollow) {
    Rig rig;
    rig.loadAndTakeReady();
    rig.tick(3);
    EXPECT_EQ(countStarting(rig.fresh(), kParams), 0) << "ready said it all";
    velorin::test::setParam(rig.processor, "volume", 0.25f);
    rig.tick();
    const auto scripts = rig.fresh();
    ASSERT_EQ(countStarting(scripts, kParams), 1);
    EXPECT_EQ(*std::find_if(scripts.begin(), scripts.end(), [](const auto& s) { return startsWith(s, kParams); }),
              kParams + "{\"volume\": 0.25});");
}

// A page that stops reading is not sent a parameter push per tick: the next waits for the page's
// answer and carries the latest value of everything changed meanwhile.
TEST(EditorHandshake, ParameterPushesWaitForThePagesAnswerAndCarryTheLatestValues) {
    Rig rig;
    rig.loadAndTakeReady();
    // Each call drains the new scripts and keeps only the parameter pushes, so what one call
    // returned is not seen by the next.
    const auto pushes = [&rig] {
        std::vector<std::string> out;
        for (const auto& s : rig.fresh())
            if (startsWith(s, kParams)) out.push_back(s);
        return out;
    };
    velorin::test::setParam(rig.processor, "volume", 0.25f);
    rig.tick();
    ASSERT_EQ(pushes(), std::vector<std::string>{kParams + "{\"volume\": 0.25});"});
    const auto first = std::size_t(rig.lastIndexOf(kParams));
    // The values 0.375 and 0.5 are overwritten while the first push is unanswered and never reach
    // the page; changes are kept as the latest value per parameter, not as a queue.
    for (const float v : {0.375f, 0.5f, 0.625f}) {
        velorin::test::setParam(rig.processor, "volume", v);
        rig.tick(10);
    }
    velorin::test::setParam(rig.processor, "cutoff", 2000.0f);
    rig.tick(10);
    EXPECT_TRUE(pushes().empty()) << "the page has not answered the first";
    // An empty result is enough to release the next push. Unlike ready, a parameter push needs an
    // answer, not a true one.
    ASSERT_TRUE(rig.page.answer(first, juce::var()));
    rig.tick();
    const auto latest = pushes();
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_NE(latest[0].find("\"volume\": 0.625"), std::string::npos) << latest[0];
    EXPECT_NE(latest[0].find("\"cutoff\": 2000"), std::string::npos) << latest[0];

    // An error answers as well (the page went away); a reloaded page does not wait for the old one's.
    ASSERT_TRUE(rig.page.fail(std::size_t(rig.lastIndexOf(kParams)), "the page is gone"));
    velorin::test::setParam(rig.processor, "volume", 0.75f);
    rig.tick();
    EXPECT_EQ(pushes().size(), 1u);
    // The 0.75 push has not been answered when the page reloads. If the load did not drop that
    // wait, the 0.875 push below would never go out.
    rig.page.finishLoading();
    rig.tick();
    rig.page.answer(std::size_t(rig.lastIndexOf(kReadyOpen)), true);
    velorin::test::setParam(rig.processor, "volume", 0.875f);
    rig.tick();
    EXPECT_EQ(pushes(), std::vector<std::string>{kParams + "{\"volume\": 0.875});"});
}

// The echo carries the complete list in slot order: slot 4 was set first, yet slot 1 comes first.
// Two edits before one tick make one push, and later ticks do not repeat it.
TEST(EditorHandshake, RoutesEditedByThePageAreEchoed) {
    Rig rig;
    rig.loadAndTakeReady();
    rig.send(R"({"type": "setModRoute", "slot": 4, "source": 2, "destination": 9})");
    rig.send(R"({"type": "setModRoute", "slot": 1, "source": 3, "destination": 5})");
    rig.tick();
    EXPECT_EQ(countStarting(rig.fresh(), kRoutes + "[{\"slot\": 1, \"source\": 3, \"destination\": 5}, "
                                                   "{\"slot\": 4, \"source\": 2, \"destination\": 9}]);"), 1);
    rig.tick(3);
    EXPECT_EQ(countStarting(rig.fresh(), kRoutes), 0);
}

// The restored state holds the identity the page already has, and it is still pushed. The restore
// itself triggers the push, not a difference in the values.
TEST(EditorHandshake, PatchIdentityOnlyWhenTheHostMovesIt) {
    Rig rig;
    rig.loadAndTakeReady();
    rig.send(R"({"type": "notePatch", "id": "a1", "name": "Lead", "edited": true})");
    rig.tick(3);
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "patchIdentity("), 0) << "the page's own identity is not echoed";
    juce::MemoryBlock state;
    rig.processor.getStateInformation(state);
    rig.processor.setStateInformation(state.getData(), int(state.getSize()));
    rig.tick();
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "patchIdentity({\"id\": \"a1\", \"name\": \"Lead\", \"edited\": true});"), 1);
}

TEST(EditorHandshake, HeldNotesFromEveryChannelAndAgainAfterAReload) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    rig.loadAndTakeReady();
    rig.tick();
    // An empty set is sent once too, so a new page learns that no note is held instead of having
    // to assume it.
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "heldNotes([]);"), 1) << "the first set goes once";
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "heldNotes("), 0);
    // The low half of a MIDI status byte is the channel, so the two notes come in on different
    // channels. They start as 64, then 60, and are reported merged and in ascending order.
    velorin::test::runBlock(rig.processor, 64, {{0, {0x90, 64, 100}}, {1, {0x93, 60, 100}}});
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "heldNotes([60,64]);"), 1);
    rig.page.finishLoading();
    rig.tick();
    rig.page.answer(std::size_t(rig.lastIndexOf(kReadyOpen)), true);
    rig.tick();
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "heldNotes([60,64]);"), 1) << "a new page is told again";
    // Each note-off uses the channel of its own note-on, 0x80 for 0x90 and 0x83 for 0x93.
    velorin::test::runBlock(rig.processor, 64, {{0, {0x80, 64, 0}}, {1, {0x83, 60, 0}}});
    rig.tick();
    EXPECT_EQ(countStarting(rig.fresh(), kGuard + "heldNotes([]);"), 1);
}

TEST(EditorLivePushes, ScheduleOfTheStreams) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    velorin::test::runBlock(rig.processor, 256);
    rig.loadAndTakeReady();
    // Let the fx description be taken so every stream has its steady form.
    for (int i = 0; i < 2; ++i) {
        rig.tick();
        if (const int d = rig.lastIndexOf(kFxDescriptionOpen); d >= 0) rig.page.answer(std::size_t(d), true);
    }
    rig.fresh();
    int analysisTicks = 0, modTicks = 0, fxTicks = 0, arpTicks = 0;
    // Twelve ticks are a whole number of periods for both rhythms: every third tick gives 4
    // analysis frames, every second tick 6 of each other stream.
    for (int i = 0; i < 12; ++i) {
        rig.tick();
        const auto s = rig.fresh();
        analysisTicks += countStarting(s, kAnalysis);
        modTicks += countStarting(s, kMod);
        fxTicks += countStarting(s, kFxFrame);
        arpTicks += countStarting(s, kArp);
        EXPECT_EQ(countStarting(s, kMod) + countStarting(s, kFxFrame), 1) << "mod on even ticks, meters on odd ones";
        // The arp stream shares the odd ticks with the meters, which leaves the even ones to mod.
        EXPECT_EQ(countStarting(s, kFxFrame), countStarting(s, kArp));
    }
    EXPECT_EQ(analysisTicks, 4);
    EXPECT_EQ(modTicks, 6);
    EXPECT_EQ(fxTicks, 6);
    EXPECT_EQ(arpTicks, 6);
}

// With no engine the analysis frame cannot change, so the idle rule is seen alone: 300 ticks offer
// about 100 chances, and only the first frame and its 25 repeats are sent.
TEST(EditorLivePushes, AnalysisWithoutAnEngineRepeats25TimesThenStops) {
    Rig rig;
    rig.loadAndTakeReady();
    rig.tick(300);
    const auto scripts = rig.fresh();
    ASSERT_EQ(countStarting(scripts, kAnalysis), 26);
    const auto first = *std::find_if(scripts.begin(), scripts.end(), [](const auto& s) { return startsWith(s, kAnalysis); });
    // Without an engine the scope is empty while the spectrum is still full length, filled with
    // -120 dB.
    EXPECT_TRUE(startsWith(first, kAnalysis + "{\"scope\":[],\"spectrum\":[-120.00,"));
    const std::string tail = "-120.00],\"voices\":0,\"lastNote\":-1,\"audioPatchRejected\":0});";
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    EXPECT_EQ(countStarting(scripts, kMod) + countStarting(scripts, kArp) + countStarting(scripts, kFxFrame) +
                  countStarting(scripts, kFxDescriptionOpen),
              0)
        << "no engine: no display frames";

    // By now the stream has stopped. A changed view has to restart it, otherwise a silent page
    // would keep the display of the old view.
    rig.send(R"({"type": "analysisView", "view": "scope"})");
    rig.tick(3);
    auto after = rig.fresh();
    ASSERT_EQ(countStarting(after, kAnalysis), 1) << "a new view sends the next frame";
    EXPECT_EQ(after[0].find("spectrum"), std::string::npos);
    // These ticks use up the repeats that the new view started, so the check that follows begins
    // from a stopped stream.
    rig.tick(300);
    rig.fresh();
    rig.send(R"({"type": "analysisView", "view": "scope"})");
    rig.tick(3);
    EXPECT_EQ(countStarting(rig.fresh(), kAnalysis), 0) << "the same view forces nothing";
    rig.page.finishLoading();
    rig.tick();
    rig.page.answer(std::size_t(rig.lastIndexOf(kReadyOpen)), true);
    rig.tick(3);
    EXPECT_EQ(countStarting(rig.fresh(), kAnalysis), 1) << "a reload sends every stream again";
}

// The rate is the last key of the frame and is written as a whole number. It appears once an
// engine has rendered; the frame without an engine ends at audioPatchRejected.
TEST(EditorLivePushes, AnalysisCarriesTheRateTheScopeWasRenderedAt) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        Rig rig;
        rig.processor.prepareToPlay(rate, 256);
        velorin::test::runBlock(rig.processor, 256);
        rig.loadAndTakeReady();
        rig.tick(3);
        const auto scripts = rig.fresh();
        const auto frame = std::find_if(scripts.begin(), scripts.end(), [](const auto& s) { return startsWith(s, kAnalysis); });
        // Stops the test before the iterator is dereferenced if no analysis frame was sent.
        ASSERT_NE(frame, scripts.end());
        const std::string tail = ",\"sampleRate\":" + std::to_string(int(rate)) + "});";
        EXPECT_EQ(frame->substr(frame->size() - tail.size()), tail) << rate;
    }
}

TEST(EditorLivePushes, MeterDescriptionUntilTakenThenCompactFrames) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    rig.loadAndTakeReady();
    rig.tick(4);
    auto scripts = rig.fresh();
    // Unlike ready, the description does not wait for an earlier one still in flight: four ticks
    // have two odd ones, and both carry it.
    ASSERT_EQ(countStarting(scripts, kFxDescriptionOpen), 2) << "repeated on every odd tick until acknowledged";
    EXPECT_EQ(countStarting(scripts, kFxFrame), 0);
    const auto description = rig.page.evaluations[std::size_t(rig.lastIndexOf(kFxDescriptionOpen))].script.toStdString();
    const std::string close = "); return true; })()";
    EXPECT_EQ(description.substr(description.size() - close.size()), close);
    // Acknowledging the latest description is enough; the earlier one stays unanswered and does
    // not bring the description back.
    rig.page.answer(std::size_t(rig.lastIndexOf(kFxDescriptionOpen)), true);
    rig.tick(4);
    scripts = rig.fresh();
    EXPECT_EQ(countStarting(scripts, kFxDescriptionOpen), 0);
    EXPECT_EQ(countStarting(scripts, kFxFrame), 2);
    // The page asks for the description with this message. It cancels the earlier acknowledgement,
    // so the next odd tick sends the full form instead of a compact frame.
    rig.send(R"({"type": "fxShape"})");
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kFxDescriptionOpen), 1) << "asked again: described again, unchanged frame or not";
}

// Takes the effect-meter description at the next odd tick, so compact frames follow.
void takeMeterDescription(Rig& rig) {
    for (int i = 0; i < 2; ++i) {
        rig.tick();
        if (const int d = rig.lastIndexOf(kFxDescriptionOpen); d >= 0) rig.page.answer(std::size_t(d), true);
    }
    // Dropped so that callers count only what is sent after the description was taken.
    rig.fresh();
}

// Ticks with a block of silence rendered before each (more than a meter window, so the meters
// publish a new snapshot every time), and counts the compact meter frames sent.
int meterFramesOver(Rig& rig, int ticks) {
    int frames = 0;
    for (int i = 0; i < ticks; ++i) {
        velorin::test::runBlock(rig.processor, 1024);
        rig.tick();
        // Drained on every tick, so no frame is counted twice and none is left over for the
        // caller's next check.
        frames += countStarting(rig.fresh(), kFxFrame);
    }
    return frames;
}

TEST(EditorLivePushes, MeterStreamStopsWhileOnlyTheSnapshotCounterMoves) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    velorin::test::runBlock(rig.processor, 4096);
    rig.loadAndTakeReady();
    takeMeterDescription(rig);
    // The count is ignored: these 120 ticks let the meters settle and the repeats run out before
    // the measurement.
    meterFramesOver(rig, 120);
    // Blocks are still rendered before each tick, so new snapshots keep coming. Zero frames means
    // the snapshot counter is left out when deciding whether a frame changed.
    EXPECT_EQ(meterFramesOver(rig, 60), 0) << "silent meters: the stream has stopped";
    velorin::test::runBlock(rig.processor, 256, {{0, {0x90, 60, 100}}});
    EXPECT_GT(meterFramesOver(rig, 8), 0) << "a note moves the meters: frames again";
}

TEST(EditorLivePushes, MeterStreamOnlyWhileThePageShowsAMeterDisplay) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    velorin::test::runBlock(rig.processor, 256);
    rig.loadAndTakeReady();
    takeMeterDescription(rig);
    rig.send(R"({"type": "analysisView", "view": "scope", "fxMeters": false})");
    // Forty ticks have 20 even and 20 odd ones, so 20 mod and 20 arp frames mean that neither
    // stream missed a turn while the meters were off.
    rig.tick(40);
    auto scripts = rig.fresh();
    EXPECT_EQ(countStarting(scripts, kFxFrame) + countStarting(scripts, kFxDescriptionOpen), 0);
    EXPECT_EQ(countStarting(scripts, kArp), 20) << "the other streams go on";
    EXPECT_EQ(countStarting(scripts, kMod), 20);

    // Wanted again after the idle rule would have stopped it: the next odd tick sends a frame.
    rig.send(R"({"type": "analysisView", "view": "scope", "fxMeters": true})");
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kFxFrame), 1);

    // A page that does not say wants the meters, and so does a page just loaded.
    rig.send(R"({"type": "analysisView", "view": "scope", "fxMeters": false})");
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kFxFrame), 0);
    // The message leaves fxMeters out, and that counts as wanted: the false sent just before does
    // not carry over.
    rig.send(R"({"type": "analysisView", "view": "spectrum"})");
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kFxFrame), 1);
    // Meters are turned off right before the reload, so the description that follows shows that
    // loading a page forgets the old page's wish.
    rig.send(R"({"type": "analysisView", "view": "scope", "fxMeters": false})");
    rig.page.finishLoading();
    rig.tick();
    rig.page.answer(std::size_t(rig.lastIndexOf(kReadyOpen)), true);
    rig.tick(2);
    EXPECT_EQ(countStarting(rig.fresh(), kFxDescriptionOpen), 1) << "a new page is described the meters again";
}

// The display frames each stream sends while `seconds` of audio are rendered, a tick (33 ms of
// audio, in blocks of 256) at a time; the notes go in with the first block.
struct StreamFrames {
    int analysis = 0, mod = 0, arp = 0, meters = 0;
    // The sum is what must be zero at rest; the separate counts name the stream that kept going
    // when it is not.
    int all() const { return analysis + mod + arp + meters; }
};

StreamFrames framesOver(Rig& rig, double seconds, const std::vector<velorin::test::Event>& notes = {}) {
    StreamFrames f;
    // The tick count is rounded down: 1 second gives 30 ticks, 5 seconds 151 and 10 seconds 303.
    for (int t = 0; t < int(seconds * 1000.0 / 33.0); ++t) {
        // Six blocks of 256 are 1536 samples, 32 ms at 48 kHz, close to one tick. Passing the
        // notes in later blocks as well would strike the chord again.
        for (int b = 0; b < 6; ++b) velorin::test::runBlock(rig.processor, 256, t == 0 && b == 0 ? notes : std::vector<velorin::test::Event>{});
        rig.tick();
        const auto s = rig.fresh();
        f.analysis += countStarting(s, kAnalysis);
        f.mod += countStarting(s, kMod);
        f.arp += countStarting(s, kArp);
        f.meters += countStarting(s, kFxFrame);
    }
    return f;
}

// Builds the same four notes for a start (0x90) or an end (0x80), so a release always matches the
// chord that was played.
std::vector<velorin::test::Event> chord(std::uint8_t status, std::uint8_t velocity) {
    std::vector<velorin::test::Event> notes;
    for (const std::uint8_t n : {48, 55, 60, 64}) notes.push_back({0, {status, n, velocity}});
    return notes;
}

// Once a chord has ended every stream rests, the last bits of its tails, the envelope follower's
// slow fall and a tape delay's wow in silence included; a chord held under the audible floor
// (-90 dBFS) sends no more analysis frames than silence does.
TEST(EditorLivePushes, StreamsRestOnceTheSoundHasEnded) {
    const struct {
        const char* what;
        float volume;
        bool released;
        const char* effect;  // switched in, or null
    } cases[] = {{"a chord that ended", 1.0f, true, nullptr},
                 {"a chord that ended through the tape delay", 1.0f, true, "tape_on"},
                 {"a chord held at -100 dBFS", 3e-5f, false, nullptr}};
    for (const auto& c : cases) {
        Rig rig;
        rig.processor.prepareToPlay(48000.0, 256);
        velorin::test::setParam(rig.processor, "volume", c.volume);
        if (c.effect != nullptr) velorin::test::setParam(rig.processor, c.effect, 1.0f);
        // Renders once with the new settings before the page is attached, so the setup is not part
        // of the counted frames.
        velorin::test::runBlock(rig.processor, 256);
        rig.loadAndTakeReady();
        takeMeterDescription(rig);
        const auto playing = framesOver(rig, 1.0, chord(0x90, 100));
        // One second is 30 ticks, of which 15 are even, so more than 10 mod frames means the
        // stream ran almost all the time.
        EXPECT_GT(playing.mod, 10) << c.what;
        // The release goes in with the first block of this window, which leaves about ten seconds
        // for the tails to die away before the rest is measured. A held chord gets no events and
        // keeps sounding.
        const auto after = framesOver(rig, 10.0, c.released ? chord(0x80, 0) : std::vector<velorin::test::Event>{});
        const auto rest = framesOver(rig, 5.0);
        if (c.released) {
            EXPECT_GT(after.analysis, 10) << c.what << ": the tail is shown";
            // All four streams must be silent for 151 ticks; a single value still creeping in any
            // of them would send a frame and fail here.
            EXPECT_EQ(rest.all(), 0) << c.what << ": analysis " << rest.analysis << ", mod " << rest.mod << ", arp "
                                     << rest.arp << ", meters " << rest.meters;
        } else {
            // The count runs over both windows together. Had the faint chord counted as a change
            // at any point, the repeats would have started again and the sum would pass 26.
            EXPECT_EQ(playing.analysis + after.analysis, 26) << c.what << ": one frame and its repeats";
            EXPECT_EQ(rest.analysis, 0) << c.what;
        }
    }
}

TEST(EditorLivePushes, FilterResponseAnswersOnlySlotsOneAndTwo) {
    Rig rig;
    for (const auto* m : {R"({"type": "filterResponse", "slot": 0})", R"({"type": "filterResponse", "slot": 3})",
                          R"({"type": "filterResponse"})"})
        rig.send(m);
    // No tick runs in this test: the answer is sent while the message is handled, so an empty list
    // here means the slot was refused and not that the answer is late.
    EXPECT_TRUE(rig.fresh().empty());
    rig.send(R"({"type": "filterResponse", "slot": 1})");
    EXPECT_EQ(rig.fresh(), std::vector<std::string>{kGuard + "filterResponse({\"slot\": 1});"}) << "no engine: the slot alone";
    // Preparing creates the engine, and from then on the same request brings the curve along with
    // the slot.
    rig.processor.prepareToPlay(48000.0, 256);
    rig.send(R"({"type": "filterResponse", "slot": 2})");
    const auto scripts = rig.fresh();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(startsWith(scripts[0], kGuard + "filterResponse({\"slot\": 2, \"db\": ["));
    EXPECT_NE(scripts[0].find("\"status\": [10"), std::string::npos);
}

}  // namespace
