// The processor's frame: host parameters from the registry, buses, life cycle, small answers.

#include <gtest/gtest.h>

#include "HostParameters.h"
#include "capi.h"
#include "processor_host.h"

namespace {

using velorin::test::FakeMtsMaster;
using velorin::test::param;
using velorin::test::paramIndex;
using velorin::test::runBlock;
using velorin::test::setParam;

TEST(ProcessorParameters, EveryRegistryEntryInOrderAsOneOfFourKinds) {
    VelorinAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 897);
    int floats = 0, ints = 0, toggles = 0, choices = 0;
    for (int i = 0; i < params.size(); ++i) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        // The tests below hand paramIndex(id) to vn_get_param, so a parameter's place in the
        // host's list has to be its index in the engine too.
        EXPECT_EQ(paramIndex(ranged->paramID.toRawUTF8()), i) << ranged->paramID;
        // The class decides first and isBoolean only for what is left. Whatever matches no test
        // counts as a float, so an entry built as the wrong kind spoils two of the four counts.
        if (dynamic_cast<juce::AudioParameterChoice*>(ranged)) ++choices;
        else if (dynamic_cast<juce::AudioParameterInt*>(ranged)) ++ints;
        else if (ranged->isBoolean()) ++toggles;
        else ++floats;
    }
    // 231 + 11 + 2 + 653 = 897, the size asserted above.
    EXPECT_EQ(choices, 231);
    EXPECT_EQ(ints, 11);
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(floats, 653);

    auto* semi = dynamic_cast<juce::AudioParameterInt*>(p.parameterTree().getParameter("osc3_semi"));
    ASSERT_NE(semi, nullptr);
    EXPECT_EQ(semi->getRange().getStart(), -12);
    EXPECT_EQ(semi->getRange().getEnd(), 12);
    EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(p.parameterTree().getParameter("filter_model")), nullptr);
    auto* volume = p.parameterTree().getParameter("volume");
    // Interval 0 means no snapping and skew 1 a straight line, so a normalised value maps to the
    // volume in proportion.
    EXPECT_EQ(volume->getNormalisableRange().start, 0.0f);
    EXPECT_EQ(volume->getNormalisableRange().interval, 0.0f);
    EXPECT_EQ(volume->getNormalisableRange().skew, 1.0f);
}

TEST(ProcessorParameters, EachProcessorMakesItsOwnParametersFromOneReadingOfTheRegistry) {
    // The shared reading is what a fresh parse of the registry gives.
    vn_handle e = vn_create_unprepared();
    const auto fresh = velorin::hostParameterSpecsFromRegistry(juce::JSON::parse(juce::String(vn_params_json(e))));
    // The JSON text was copied into a juce::String before parsing, so the engine can go before the
    // comparison.
    vn_destroy(e);
    const auto& shared = velorin::sharedHostParameterSpecs();
    ASSERT_EQ(shared.size(), fresh.size());
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const auto &a = shared[i], &b = fresh[i];
        EXPECT_TRUE(a.id == b.id && a.name == b.name && a.unit == b.unit && a.min == b.min && a.max == b.max &&
                    a.def == b.def && a.choices == b.choices)
            << i << ' ' << a.id;
    }

    VelorinAudioProcessor first, second;
    const auto& one = first.getParameters();
    const auto& two = second.getParameters();
    ASSERT_EQ(one.size(), static_cast<int>(shared.size()));
    ASSERT_EQ(two.size(), one.size());
    for (int i = 0; i < one.size(); ++i) {
        auto* a = dynamic_cast<juce::RangedAudioParameter*>(one[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*>(two[i]);
        ASSERT_TRUE(a != nullptr && b != nullptr && a != b) << i;
        // Copies of a juce::String share one buffer. A second parse would give equal text at
        // another address, which comparing the strings alone could not show.
        const auto& entry = shared[static_cast<std::size_t>(i)];
        // Both name their parameter with the shared text itself: neither parsed the registry again.
        EXPECT_EQ(a->name.getCharPointer().getAddress(), entry.name.getCharPointer().getAddress()) << entry.id;
        EXPECT_EQ(b->name.getCharPointer().getAddress(), entry.name.getCharPointer().getAddress()) << entry.id;
        const auto ra = a->getNormalisableRange(), rb = b->getNormalisableRange();
        // The conversions to text are functions and can't be compared themselves, so the text for
        // one sample value, 0.3, stands in for them.
        EXPECT_TRUE(a->paramID == b->paramID && a->getLabel() == b->getLabel() && a->getNumSteps() == b->getNumSteps() &&
                    a->isBoolean() == b->isBoolean() && a->isDiscrete() == b->isDiscrete() &&
                    a->getDefaultValue() == b->getDefaultValue() && ra.start == rb.start && ra.end == rb.end &&
                    ra.interval == rb.interval && ra.skew == rb.skew && a->getAllValueStrings() == b->getAllValueStrings() &&
                    a->getText(0.3f, 16) == b->getText(0.3f, 16))
            << entry.id;
    }
}

TEST(ProcessorParameters, TogglesShowOnAndOffAndReadWhatAUserTypes) {
    VelorinAudioProcessor p;
    auto* divide = p.parameterTree().getParameter("divide");
    ASSERT_NE(divide, nullptr);
    EXPECT_EQ(divide->getText(1.0f, 2), "On");
    // "Off" has three characters though 2 are asked for: the length limit does not cut the two
    // words.
    EXPECT_EQ(divide->getText(0.0f, 2), "Off");
    // A word counts in any mix of capitals but has to match from its first character, so " on"
    // with a leading space reads as off. Other text goes by the number it starts with, where
    // nonzero is on: "7 dwarves" and "-1" switch on, "banana" has no number and gives 0.
    const struct {
        const char* typed;
        float value;
    } cases[] = {{"on", 1}, {"ON", 1}, {"Yes", 1}, {"tRuE", 1}, {"off", 0}, {"No", 0}, {"0", 0}, {"banana", 0},
                 {"2", 1},  {"-1", 1}, {" on", 0}, {"7 dwarves", 1}};
    for (const auto& c : cases) EXPECT_EQ(divide->getValueForText(c.typed), c.value) << '"' << c.typed << '"';

    // The default rounds at 0.5: 0.4 starts off, 0.5 on.
    for (const auto& [def, expected] : {std::pair{0.4f, 0.0f}, std::pair{0.5f, 1.0f}}) {
        auto toggle = velorin::makeParameter("repedal", "Repedal", 0, 1, def, "", {});
        EXPECT_EQ(toggle->convertFrom0to1(toggle->getDefaultValue()), expected) << def;
    }
}

// EXPECT_DEATH runs its statement in a child process, so the abort leaves this one running. It
// matches the child's stderr against a regular expression, which is why the brackets of the range
// are escaped.
TEST(ProcessorParametersDeath, ARegistryThatDisagreesWithTheRulesAborts) {
    const juce::StringArray two{"A", "B"};
    EXPECT_DEATH(velorin::makeParameter("poly", "Poly", 0, 1, 0, "", two), "matches a hand-maintained bool/int id classifier");
    // Four choices are numbered 0 to 3, so a range of [1, 4] does not fit them, though it also
    // holds four values.
    EXPECT_DEATH(velorin::makeParameter("filter_model", "Model", 1, 4, 1, "", {"A", "B", "C", "D"}),
                 "declares 4 choices but a registry range of \\[1, 4\\]");
    EXPECT_DEATH(velorin::makeParameter("filter_model", "Model", 0, 1, 1.5f, "", two), "defaults to 1.5, which is not one");

    // One entry short: every entry is built, then the count aborts.
    vn_handle e = vn_create(44100.0);
    auto registry = juce::JSON::parse(juce::String(vn_params_json(e)));
    vn_destroy(e);
    registry.getArray()->removeLast();
    const std::string shortJson = juce::JSON::toString(registry, true).toStdString();
    EXPECT_DEATH(velorin::parameterLayoutFromRegistry(shortJson.c_str(), 897), "returned 896 parameters, expected");
}

TEST(ProcessorFrame, AnswersTheHostsSmallQuestions) {
    VelorinAudioProcessor p;
    EXPECT_EQ(p.getName(), "Velorin");
    EXPECT_EQ(p.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.supportsMPE());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    // There is one program, number 0: choosing another is ignored, and the name of one that does
    // not exist is empty.
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(5), "");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Sidechain");
    EXPECT_FALSE(p.getBus(true, 0)->isEnabled());
    EXPECT_EQ(p.engine(), nullptr);
}

TEST(ProcessorFrame, BusLayoutsMonoOrStereoOutWithAnOptionalMonoOrStereoSidechain) {
    VelorinAudioProcessor p;
    using Set = juce::AudioChannelSet;
    // No input bus at all (nullopt) is a different layout from an input bus that is switched off
    // (disabled()), and both have to be accepted.
    auto layout = [](Set out, std::optional<Set> in) {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add(out);
        if (in) l.inputBuses.add(*in);
        return l;
    };
    const struct {
        Set out;
        std::optional<Set> in;
        bool ok;
    } cases[] = {
        {Set::stereo(), Set::disabled(), true},         {Set::mono(), Set::disabled(), true},
        {Set::stereo(), std::nullopt, true},            {Set::stereo(), Set::mono(), true},
        {Set::mono(), Set::stereo(), true},             {Set::create5point1(), Set::disabled(), false},
        {Set::stereo(), Set::createLCR(), false},       {Set::disabled(), Set::disabled(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p.isBusesLayoutSupported(layout(c.out, c.in)), c.ok) << c.out.getDescription() << " / "
                                                                      << (c.in ? c.in->getDescription() : "none");
}

TEST(ProcessorFrame, NeverPreparedItMakesNoEngineAndStillDeregistersItsTuningClient) {
    // Declared outside the inner scope so that it outlives the processor, whose destructor
    // deregisters from it, and can still be read afterwards.
    FakeMtsMaster mts;
    {
        VelorinAudioProcessor p(mts);
        EXPECT_EQ(mts.registered, 1);
        // A block before prepareToPlay has to pass without an engine and without polling the
        // tuning master, as the count of 0 below shows.
        runBlock(p, 64);
        EXPECT_EQ(p.engine(), nullptr);
    }
    EXPECT_EQ(mts.deregistered, 1);
    EXPECT_EQ(mts.polls, 0);
}

TEST(ProcessorFrame, PreparingAgainReusesTheEngineAndANewEngineReceivesEverything) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    vn_handle first = p.engine();
    ASSERT_NE(first, nullptr);
    const int cutoff = paramIndex("cutoff");
    setParam(p, "cutoff", 1234.0f);
    runBlock(p, 64);
    EXPECT_FLOAT_EQ(vn_get_param(first, cutoff), 1234.0f);

    // Behind the processor's back: what it has sent is not sent again on a re-prepare.
    vn_set_param(first, cutoff, 777.0f);
    // 777 can only survive if neither the new block size nor the new sample rate makes the
    // processor send cutoff again; the host parameter still says 1234.
    p.prepareToPlay(48000.0, 256);
    EXPECT_EQ(p.engine(), first);
    p.prepareToPlay(96000.0, 256);
    EXPECT_EQ(p.engine(), first);
    runBlock(p, 64);
    EXPECT_FLOAT_EQ(vn_get_param(first, cutoff), 777.0f);

    // A new engine gets every parameter and the routes within its first block.
    p.setModRouteFromUi(5, {true, 1, 0});
    // The old engine takes the route in this block, so the route is no longer a fresh change when
    // the engine is replaced. The new engine has it only if a new engine is sent what was already
    // delivered to the old one.
    runBlock(p, 64);
    p.releaseResources();
    // releaseResources drops the engine, so first must not be used from here on.
    EXPECT_EQ(p.engine(), nullptr);
    p.prepareToPlay(44100.0, 512);
    ASSERT_NE(p.engine(), nullptr);
    runBlock(p, 64);
    // 1234 and not 777: the new engine is filled from the host parameters, not from what the old
    // engine held.
    EXPECT_FLOAT_EQ(vn_get_param(p.engine(), cutoff), 1234.0f);
    EXPECT_EQ(vn_mod_route_active(p.engine(), 5), 1);
    EXPECT_EQ(vn_mod_route_source(p.engine(), 5), 1);
}

TEST(ProcessorFrame, DestroyingWithARunningPatchLibraryStopsItAndDeregisters) {
    FakeMtsMaster mts;
    {
        VelorinAudioProcessor p(mts);
        p.prepareToPlay(48000.0, 64);
        // Still running when the scope ends, so the processor's destructor is what has to end the
        // thread.
        p.patchFiles().startThread();
        ASSERT_TRUE(p.patchFiles().isThreadRunning());
    }
    EXPECT_EQ(mts.deregistered, 1);
}

TEST(ProcessorFrame, EditorRouteWritesAndOnScreenNotesIgnoreWhatIsOutOfRange) {
    VelorinAudioProcessor p;
    const auto generation = p.routingGeneration();
    // Slots run from 0 to 63. A write outside them leaves the generation as it was, so an editor
    // that follows it sees no change.
    p.setModRouteFromUi(64, {true, 1, 2});
    p.setModRouteFromUi(-1, {true, 1, 2});
    EXPECT_EQ(p.routingGeneration(), generation);
    p.setModRouteFromUi(3, {true, 4, 9});
    EXPECT_EQ(p.routingGeneration(), generation + 1);
    EXPECT_EQ(p.route(3), (velorin::RouteSlot{true, 4, 9}));
    // Switching a route off also forgets its source 4 and destination 9, so the slot equals one
    // that was never used.
    p.setModRouteFromUi(3, {false, 4, 9});
    EXPECT_EQ(p.route(3), velorin::RouteSlot{});

    EXPECT_FALSE(p.queueUiNote(128, 1.0f, true));
    EXPECT_FALSE(p.queueUiNote(-1, 1.0f, true));
    // No block runs here, so nothing empties the queue: the two refused notes took no place, and
    // 128 accepted ones fill it.
    for (int k = 0; k < 128; ++k) EXPECT_TRUE(p.queueUiNote(k % 128, 0.5f, true));
    EXPECT_FALSE(p.queueUiNote(60, 0.5f, true));  // 128 pending: dropped
}

TEST(ProcessorFrame, ParametersReadAsTheEngineStoresThem) {
    VelorinAudioProcessor p;
    p.prepareToPlay(48000.0, 64);
    setParam(p, "osc1_semi", 5.0f);
    setParam(p, "filter_model", 2.0f);
    setParam(p, "divide", 1.0f);
    setParam(p, "volume", 0.625f);
    runBlock(p, 16);
    // Compared exactly: the engine must hold the very float the host parameter reads, for whole
    // numbers and for the fraction alike.
    for (const char* id : {"osc1_semi", "filter_model", "divide", "volume"})
        EXPECT_EQ(vn_get_param(p.engine(), paramIndex(id)), param(p, id)) << id;
}

}  // namespace
