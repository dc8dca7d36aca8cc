// The host hears that its project changed when the player changes the session in the editor: a
// change of the state beyond its parameters, which JUCE's wrappers turn into a VST3 host's dirty
// flag and an LV2 host's state:StateChanged. Once per burst (a patch load is hundreds of page
// messages), at the editor's first tick after the burst began, on the message thread, and again
// for a change after the host saved or restored; never for what the host did itself or for page
// messages that change nothing.

#include <gtest/gtest.h>

#include <thread>

#include "editor_test_rig.h"

namespace {

using namespace editor_test;

// What a host's wrapper hears of the processor beyond its parameters.
struct HostEar final : juce::AudioProcessorListener {
    explicit HostEar(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostEar() override { processor.removeListener(this); }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
        if (!details.nonParameterStateChanged) return;
        ++told;
        offMessageThread = offMessageThread || !juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
    juce::AudioProcessor& processor;
    int told = 0;
    bool offMessageThread = false;
};

using Messages = std::vector<juce::String>;

// The editor's ticks without a change after which a burst counts as over.
constexpr int kQuiet = velorin::SessionChangeNotice::kQuietTicks;

// What the page sends to load a patch: every route slot, then a value for every parameter, then
// the patch's identity.
Messages patchLoad(VelorinAudioProcessor& processor) {
    Messages m;
    for (int slot = 0; slot < 64; ++slot)
        m.push_back(slot < 3 ? R"({"type": "setModRoute", "slot": )" + juce::String(slot) + R"(, "source": 2, "destination": 7})"
                             : R"({"type": "clearModRoute", "slot": )" + juce::String(slot) + "}");
    for (auto* parameter : processor.getParameters()) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const auto value = ranged->convertFrom0to1(ranged->getValue() > 0.5f ? 0.2f : 0.8f);
        m.push_back(R"({"type": "setParam", "id": ")" + ranged->paramID + R"(", "value": )" + juce::String(value) + "}");
    }
    m.push_back(R"({"type": "notePatch", "id": "factory:bass-1", "name": "Bass 1", "edited": false})");
    return m;
}

struct Case {
    const char* what;
    Messages before;  // sent and settled before the host is listened to
    std::function<Messages(VelorinAudioProcessor&)> change;
};

void sendAll(Rig& rig, const Messages& messages, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    for (std::size_t i = from; i < std::min(to, messages.size()); ++i) rig.send(messages[i]);
}

// The page has taken "ready" and sent `before`, and the burst that made is over.
void settle(Rig& rig, const Messages& before) {
    rig.loadAndTakeReady();
    sendAll(rig, before);
    rig.tick(kQuiet + 2);
}

TEST(EditorSessionChange, EachBurstOfChangesTellsTheHostOnce) {
    const Case cases[] = {
        {"a patch load", {}, patchLoad},
        {"a knob", {}, [](auto&) { return Messages{R"({"type": "setParam", "id": "cutoff", "value": 3000})"}; }},
        {"the chain's order", {}, [](auto&) { return Messages{R"({"type": "setParam", "id": "modfx_pos", "value": 2})"}; }},
        {"a route", {}, [](auto&) { return Messages{R"({"type": "setModRoute", "slot": 9, "source": 1, "destination": 4})"}; }},
        {"a route cleared",
         {R"({"type": "setModRoute", "slot": 9, "source": 1, "destination": 4})"},
         [](auto&) { return Messages{R"({"type": "clearModRoute", "slot": 9})"}; }},
        {"the patch renamed",
         {R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": false})"},
         [](auto&) { return Messages{R"({"type": "notePatch", "id": "p1", "name": "Warm pad", "edited": false})"}; }},
        {"another patch of the same sound",
         {R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": false})"},
         [](auto&) { return Messages{R"({"type": "notePatch", "id": "p2", "name": "Pad", "edited": false})"}; }},
    };
    for (const auto& c : cases) {
        Rig rig;
        settle(rig, c.before);
        HostEar host(rig.processor);
        const auto change = c.change(rig.processor);
        // The first tick after the first change tells the host; the rest of the burst, with pauses
        // shorter than the quiet that ends it, rides on that.
        sendAll(rig, change, 0, (change.size() + 1) / 2);
        rig.tick();
        EXPECT_EQ(host.told, 1) << c.what;
        rig.tick(kQuiet - 1);
        sendAll(rig, change, (change.size() + 1) / 2);
        rig.tick(kQuiet + 10);
        EXPECT_EQ(host.told, 1) << c.what << ": once";
        EXPECT_FALSE(host.offMessageThread) << c.what;
    }
}

TEST(EditorSessionChange, WhatTheHostDidOrWhatChangesNothingTellsItNothing) {
    juce::MemoryBlock restored;
    {
        VelorinAudioProcessor source;
        velorin::test::setParam(source, "cutoff", 4321.0f);
        source.setModRouteFromUi(5, {true, 3, 8});
        source.setPatchIdentityFromUi("p7", "Lead", false);
        source.getStateInformation(restored);
    }
    const Case cases[] = {
        {"the host's automation and parameter window",
         {},
         [](auto& p) {
             std::thread automation([&p] { velorin::test::setParam(p, "reso", 0.3f); });
             automation.join();
             velorin::test::setParam(p, "cutoff", 555.0f);
             return Messages{};
         }},
        {"a restore and the page taking it up",
         {R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": false})"},
         [&restored](auto& p) {
             p.setStateInformation(restored.getData(), int(restored.getSize()));
             // The page adopts the identity the editor pushes and reports it back as it is.
             return Messages{R"({"type": "notePatch", "id": "p7", "name": "Lead", "edited": false})"};
         }},
        {"the host's automation, which the page marks as an edit of the patch",
         {R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": false})"},
         [](auto& p) {
             velorin::test::setParam(p, "reso", 0.9f);
             return Messages{R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": true})"};
         }},
        {"opening on a session that names no patch: the page names the one the sound is",
         {},
         [](auto&) { return Messages{R"({"type": "notePatch", "id": "factory:init", "name": "Init", "edited": false})"}; }},
        {"messages that change nothing",
         {R"({"type": "setModRoute", "slot": 2, "source": 1, "destination": 4})",
          R"({"type": "setParam", "id": "cutoff", "value": 2000})",
          R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": true})"},
         [](auto&) {
             return Messages{R"({"type": "setParam", "id": "cutoff", "value": 2000})",
                             R"({"type": "setModRoute", "slot": 2, "source": 1, "destination": 4})",
                             R"({"type": "clearModRoute", "slot": 40})",
                             R"({"type": "notePatch", "id": "p1", "name": "Pad", "edited": true})",
                             R"({"type": "setParam", "id": "no_such_param", "value": 1})",
                             R"({"type": "notePatch", "id": "bad/id", "name": "Pad", "edited": false})",
                             R"({"type": "noteOn", "note": 60})",
                             R"({"type": "analysisView", "view": "scope"})"};
         }},
    };
    for (const auto& c : cases) {
        Rig rig;
        settle(rig, c.before);
        HostEar host(rig.processor);
        sendAll(rig, c.change(rig.processor));
        rig.tick(30);
        EXPECT_EQ(host.told, 0) << c.what;
    }
}

TEST(EditorSessionChange, AChangeAfterTheHostSavedOrRestoredOrAfterAQuietSpellIsToldAgain) {
    const std::string knob = R"({"type": "setParam", "id": "cutoff", "value": )";
    const struct {
        const char* what;
        std::function<void(Rig&)> between;
        int told;
    } cases[] = {
        {"the host saved the state", [](Rig& rig) { juce::MemoryBlock b; rig.processor.getStateInformation(b); }, 2},
        {"the host restored a state",
         [](Rig& rig) {
             juce::MemoryBlock b;
             rig.processor.getStateInformation(b);
             rig.processor.setStateInformation(b.getData(), int(b.getSize()));
         },
         2},
        {"the session was quiet", [](Rig& rig) { rig.tick(kQuiet); }, 2},
        {"the session was quiet, but not long enough", [](Rig& rig) { rig.tick(kQuiet - 1); }, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        HostEar host(rig.processor);
        rig.send(knob + "1000}");
        rig.tick();
        c.between(rig);
        rig.send(knob + "2000}");
        rig.tick();
        EXPECT_EQ(host.told, c.told) << c.what;
    }
}

TEST(EditorSessionChange, AChangeTheHostHasNotHeardOfIsToldWhenTheEditorCloses) {
    Rig rig;
    HostEar host(rig.processor);
    rig.send(R"({"type": "setModRoute", "slot": 0, "source": 1, "destination": 2})");
    rig.editor.reset();
    EXPECT_EQ(host.told, 1);
    VelorinAudioProcessorEditor reopened(rig.processor);
    EditorTestAccess::tick(reopened);
    EXPECT_EQ(host.told, 1) << "told once";
}

}  // namespace
