// The editor's dispatcher of page messages: parameter writes snapped to their legal values, route
// and note writes with their defaults and ranges, the window size, tuning replies, links and the
// release check's start.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "LinkOpener.h"
#include "MachineNames.h"
#include "editor_test_rig.h"
#include "message_pump.h"

namespace {

using namespace editor_test;
using velorin::test::param;

// The rows run in order on one rig, and each sends its message and then reads the parameter back
// through param(). Two rows may write the same id: repedal goes to 1 and then to 0, so the second
// write has to take effect for its row to pass.
TEST(EditorMessages, SetParamSnapsToTheParameterKind) {
    Rig rig;
    // The ends of the range are read from the parameter itself, so the two clamping rows keep
    // matching if that range is changed.
    const auto* volume = rig.processor.parameterTree().getParameter("volume");
    const struct {
        const char* message;
        const char* id;
        // The expected value is in the parameter's own units, not 0 to 1. 2.6 becomes 3 for
        // filter_model and 0.49 becomes 0 for repedal, while amp_on keeps 0.7 as sent.
        float stored;
    } cases[] = {
        {R"({"type": "setParam", "id": "filter_model", "value": 2.6})", "filter_model", 3.0f},
        {R"({"type": "setParam", "id": "repedal", "value": 0.5})", "repedal", 1.0f},
        {R"({"type": "setParam", "id": "repedal", "value": 0.49})", "repedal", 0.0f},
        {R"({"type": "setParam", "id": "volume", "value": 1e9})", "volume", volume->getNormalisableRange().end},
        {R"({"type": "setParam", "id": "volume", "value": "-1e9"})", "volume", volume->getNormalisableRange().start},
        {R"({"type": "setParam", "id": "amp_on", "value": 0.7})", "amp_on", 0.7f},
        {R"({"type": "setParam", "id": "filter_model", "value": 99})", "filter_model", 13.0f},
    };
    for (const auto& c : cases) {
        rig.send(c.message);
        EXPECT_NEAR(param(rig.processor, c.id), c.stored, 1e-6) << c.message;
    }
    // The saved state is compared as a whole, so a stray write to another saved parameter would
    // show too. The first copy is taken after the rows above, so their writes are in both.
    juce::MemoryBlock before, after;
    rig.processor.getStateInformation(before);
    rig.send(R"({"type": "setParam", "value": 1})");
    rig.send(R"({"type": "setParam", "id": "no_such_param", "value": 1})");
    rig.send(R"({"type": "SetParam", "id": "volume", "value": 0})");
    rig.processor.getStateInformation(after);
    EXPECT_EQ(before, after) << "a missing or unknown id, or another case of the type, changes nothing";
}

TEST(EditorMessages, RouteSlotsOutsideTheTableAreIgnored) {
    Rig rig;
    // The generation is compared relative to this reading, so the test does not depend on how many
    // route changes the setup makes.
    const auto generation = rig.processor.routingGeneration();
    rig.send(R"({"type": "setModRoute", "slot": 64, "source": 1, "destination": 1})");
    rig.send(R"({"type": "setModRoute", "slot": -1, "source": 1, "destination": 1})");
    rig.send(R"({"type": "clearModRoute"})");
    EXPECT_EQ(rig.processor.routingGeneration(), generation);
    // A missing source and destination count as 0, and the route is still switched on.
    rig.send(R"({"type": "setModRoute", "slot": 0})");
    EXPECT_EQ(rig.processor.route(0), (velorin::RouteSlot{true, 0, 0}));
    // The slot is cut to a whole number: 63.9 means 63, the last slot, where rounding would give
    // 64 and miss the table. A number sent as text is read as a number.
    rig.send(R"({"type": "setModRoute", "slot": 63.9, "source": "7", "destination": 12})");
    EXPECT_EQ(rig.processor.route(63), (velorin::RouteSlot{true, 7, 12}));
    rig.send(R"({"type": "clearModRoute", "slot": 63})");
    EXPECT_EQ(rig.processor.route(63), velorin::RouteSlot{});
    // Two sets and one clear were accepted, hence 3. The three refused messages before them add
    // nothing.
    EXPECT_EQ(rig.processor.routingGeneration(), generation + 3);
}

TEST(EditorMessages, NotesAreQueuedForTheNextBlock) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    const auto& held = rig.processor.heldNotes();
    constexpr int kKeys = velorin::HeldNoteMasks::kOnScreen;
    // Without a note number the message means key 60, as the check after the block shows.
    rig.send(R"({"type": "noteOn"})");
    rig.send(R"({"type": "noteOn", "note": 128})");
    rig.send(R"({"type": "noteOn", "note": -1})");
    // A velocity beyond the range does not cost the note: key 62 still goes down.
    rig.send(R"({"type": "noteOn", "note": 62, "vel": 3})");
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_TRUE(held.isHeld(kKeys, 60) && held.isHeld(kKeys, 62));
    // Each word holds 32 keys, so key 60 is bit 28 of the second word (32 + 28) and key 62 is bit
    // 30. Comparing all four words also shows that 128 and -1 were not wrapped onto some other
    // key.
    EXPECT_EQ(held.all(), (velorin::HeldNoteMasks::Bits{0, (1u << 28) | (1u << 30), 0, 0}));
    rig.send(R"({"type": "noteOff"})");
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_FALSE(held.isHeld(kKeys, 60));

    // 128 pending entries fill the queue: the next message is dropped.
    for (int note = 0; note < 128; ++note) rig.send("{\"type\": \"noteOn\", \"note\": " + juce::String(note) + "}");
    // This release finds the queue full and is lost, so key 5 is still down after the block. The
    // count is exact because the block run before the loop had already emptied the queue.
    rig.send(R"({"type": "noteOff", "note": 5})");
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_TRUE(held.isHeld(kKeys, 5));
}

// A page that goes away while a key is down cannot send its release: a reload, or the window
// closing, releases what it held.
TEST(EditorMessages, NotesThePageHeldAreReleasedWhenThePageGoesAway) {
    Rig rig;
    rig.processor.prepareToPlay(48000.0, 256);
    const auto& held = rig.processor.heldNotes();
    constexpr int kKeys = velorin::HeldNoteMasks::kOnScreen;
    // Lists the keys held by the on-screen source alone, in ascending order, so that a whole set
    // can be compared at once.
    const auto onScreen = [&] {
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n)
            if (held.isHeld(kKeys, n)) notes.push_back(n);
        return notes;
    };
    // The first load comes before any note. The second call further down, with keys held, is the
    // reload.
    rig.page.finishLoading();
    // Key 64 goes down and up before a block runs, so both messages are handled in the same block
    // and only 60 and 67 stay held.
    for (const char* m : {R"({"type": "noteOn", "note": 60})", R"({"type": "noteOn", "note": 64})", R"({"type": "noteOn", "note": 67})",
                          R"({"type": "noteOff", "note": 64})"})
        rig.send(m);
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_EQ(onScreen(), (std::vector<int>{60, 67}));
    rig.page.finishLoading();
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_EQ(onScreen(), std::vector<int>{}) << "a reloaded page releases the notes the old one held";

    rig.send(R"({"type": "noteOn", "note": 48})");
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_EQ(onScreen(), std::vector<int>{48});
    // The processor outlives its editor, so the block run next can still carry out the releases.
    rig.editor.reset();
    velorin::test::runBlock(rig.processor, 64);
    EXPECT_EQ(onScreen(), std::vector<int>{}) << "closing the editor releases the page's notes";
}

// The identity goes into the host's saved state: it keeps the patch writer's limits, and one that
// breaks them leaves the identity as it was.
TEST(EditorMessages, PatchIdentityKeepsThePatchWritersLimits) {
    Rig rig;
    // The message is built as an object instead of JSON text, so control characters and very long
    // names need no escaping. The emit must succeed for refused identities too: it tells that the
    // event was delivered, not that the identity was kept.
    const auto note = [&rig](const juce::String& id, const juce::String& name) {
        auto* message = new juce::DynamicObject();
        message->setProperty("type", "notePatch");
        message->setProperty("id", id);
        message->setProperty("name", name);
        message->setProperty("edited", true);
        ASSERT_TRUE(rig.page.emitEvent("velorin", juce::var(message)));
    };
    const auto longest = juce::String::repeatedString("n", 120);
    // Characters are code points, as the page counts them too: an emoji is one.
    const auto keyboard = juce::String::charToString(0x1F3B9);
    // 120 of these take 480 bytes in UTF-8 and 240 units in UTF-16, so a limit counted in either
    // would wrongly refuse a name that is exactly at the limit.
    const auto emoji = juce::String::repeatedString(keyboard, 120);
    const struct {
        juce::String id, name;
        bool kept;
    } cases[] = {
        {"a1", "Lead", true},
        {"factory:init", "Init", true},
        {"", longest, true},
        {"", "", true},  // no patch
        {"a1", longest + "n", false},
        {"a1", emoji, true},
        {"a1", emoji + keyboard, false},
        {"a1", juce::String::repeatedString("n", 5000000), false},
        {"a1", "Lead" + juce::String::charToString(0x1b) + "[2J", false},
        {"a1", "Lead" + juce::String::charToString(0x7f), false},
        {juce::String::repeatedString("i", 1000), "Lead", false},
        {"a b", "Lead", false},
        {"factory:", "Lead", false},
        {"...", "Lead", false},
    };
    for (const auto& c : cases) {
        // Each row starts from a known identity, so a value left by an earlier row cannot pass for
        // a kept one. A refused message must leave both the id and the name, even when only one of
        // them is bad.
        rig.processor.setPatchIdentityFromUi("before", "Before", false);
        note(c.id, c.name);
        const auto kept = rig.processor.patchIdentity();
        // The texts are cut to 20 characters because one row's name has five million.
        EXPECT_EQ(kept.id, c.kept ? c.id : "before") << c.id.substring(0, 20) << " " << c.name.substring(0, 20);
        EXPECT_EQ(kept.name, c.kept ? c.name : "Before") << c.id.substring(0, 20) << " " << c.name.substring(0, 20);
    }
}

TEST(EditorMessages, WindowSizeIsClampedToTheEditorsLimits) {
    Rig rig;
    rig.editor->setTopLeftPosition(10, 20);
    rig.send(R"({"type": "setWindowSize", "width": 100, "height": 5000})");
    // The width is raised from 100 to 900 and the height lowered from 5000 to 1600, while the
    // top-left corner stays where it was put.
    EXPECT_EQ(rig.editor->getBounds(), juce::Rectangle<int>(10, 20, 900, 1600));
    rig.send(R"({"type": "setWindowSize"})");
    // Missing sizes mean 1360 by 860, not the size the window has at that moment.
    EXPECT_EQ(rig.editor->getBounds(), juce::Rectangle<int>(10, 20, 1360, 860));
    rig.send(R"({"type": "setWindowSize", "width": 3000.7, "height": 700.9})");
    // Fractions are cut, not rounded: 700.9 gives 700.
    EXPECT_EQ(rig.editor->getBounds(), juce::Rectangle<int>(10, 20, 2400, 700));
}

TEST(EditorMessages, TuningRepliesCarryTheResultAndTheFileName) {
    Rig rig;
    rig.send(R"({"type": "loadScl", "text": "", "file": "a \"b\".scl"})");
    // A Scala file: a comment line, the description, the number of notes, then the pitches in
    // cents or as ratios. Here they are five equal steps of 240 cents up to the octave.
    rig.send(R"({"type": "loadScl", "text": "! x.scl\nFive\n5\n240.\n480.\n720.\n960.\n2/1\n", "file": "x.scl"})");
    rig.send(R"({"type": "loadTun", "text": "garbage"})");
    const auto scripts = rig.fresh();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], kGuard + R"(tuning({"ok": false, "name": "12-TET", "file": "a \"b\".scl", "loaded": false});)");
    // Only the start and the end of this reply are compared, which leaves the reported scale name
    // open. The end is 37 characters long, the length of the literal below, and must change with
    // it.
    EXPECT_TRUE(startsWith(scripts[1], kGuard + R"(tuning({"ok": true, "name": ")")) << scripts[1];
    EXPECT_EQ(scripts[1].substr(scripts[1].size() - 37), R"(", "file": "x.scl", "loaded": true});)");
    // The refused file is answered with 12-TET although the message before it loaded a scale, and
    // a missing file name comes back as empty text.
    EXPECT_EQ(scripts[2], kGuard + R"(tuning({"ok": false, "name": "12-TET", "file": "", "loaded": false});)");
}

TEST(EditorMessages, OnlyHttpsLinksAreOpened) {
    EXPECT_TRUE(EditorTestAccess::isOpenableUrl("https://example.invalid/a"));
    EXPECT_TRUE(EditorTestAccess::isOpenableUrl("HTTPS://example.invalid/a"));
    // Besides other schemes, a leading space and empty text, links to the machine itself are
    // refused even over https.
    for (const char* url : {"http://example.invalid", "file:///etc/passwd", "javascript:alert(1)", " https://x", "",
                            "https://127.0.0.1:1/", "https://localhost/"})
        EXPECT_FALSE(EditorTestAccess::isOpenableUrl(url)) << url;
}

// A stand-in for the desktop's opener, first on PATH: each call leaves a file "call-<pid>" in
// `calls` with its arguments, one per line.
struct StandInOpener {
    StandInOpener() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/velorin-opener-XXXXXX";
        folder = juce::File(juce::String(::mkdtemp(name)));
        calls = folder.getChildFile("calls");
        calls.createDirectory();
        const auto bin = folder.getChildFile("bin");
        bin.createDirectory();
        const auto opener = bin.getChildFile("xdg-open");
        const auto dir = "'" + calls.getFullPathName() + "'";
        // The arguments are written under a hidden name and then renamed within the same folder,
        // so arguments() never reads a half-written file. The line ending is given because JUCE's
        // default is a carriage return and a newline, which would break the script's first line.
        opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir + "/.part-$$ && mv " + dir + "/.part-$$ " + dir +
                               "/call-$$\n", false, false, "\n");
        opener.setExecutePermission(true);
        ::setenv("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
    }
    ~StandInOpener() {
        ::setenv("PATH", path.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    // The calls' arguments, sorted, once n calls are in (or after ten seconds).
    juce::StringArray arguments(int n) const {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        // With n at 0 this returns at once with whatever calls have landed.
        while (calls.getNumberOfChildFiles(juce::File::findFiles, "call-*") < n && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep(10);
        juce::StringArray out;
        // A call with two arguments would read "a | b", so a link split in two cannot pass for a
        // whole one.
        for (const auto& f : calls.findChildFiles(juce::File::findFiles, false, "call-*"))
            out.add(f.loadFileAsString().trimEnd().replace("\n", " | "));
        // Process ids and directory order say nothing about the order of the calls, so sorting
        // makes the result repeatable.
        out.sort(false);
        return out;
    }
    // Initialised before the constructor's body changes PATH, so it holds the value that the
    // destructor puts back.
    const juce::String path = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
    juce::File folder;
    juce::File calls;
};

// The links' names resolve to a public address of the documentation's block, without the network.
velorin::machine_names::Resolver resolvesPublic() {
    return [](const std::string&, std::chrono::milliseconds) { return std::optional(std::vector<std::string>{"192.0.2.10"}); };
}

TEST(EditorMessages, LinksGoToTheOpenerAsOneArgumentWithoutAShell) {
    // Declared before the opener and the rig, and so destroyed last: the editor is gone before
    // PATH and the resolver are put back.
    const velorin::machine_names::ScopedResolver resolver(resolvesPublic());
    StandInOpener opener;
    const auto marker = opener.folder.getChildFile("marker").getFullPathName();
    Rig rig;
    const auto open = [&rig](const juce::String& url) {
        auto* message = new juce::DynamicObject();
        message->setProperty("type", "openUrl");
        message->setProperty("url", url);
        ASSERT_TRUE(rig.page.emitEvent("velorin", juce::var(message)));
    };
    // The payloads write ${IFS} for the blank, since a plain space is refused on its own account.
    // All eight come before the good links, so they also show that a refused link does not use up
    // the few that may open at once.
    for (const auto& hostile : {"https://example.invalid/$(touch${IFS}" + marker + ")",
                                "https://example.invalid/\";touch${IFS}" + marker + ";\"",
                                "https://example.invalid/`touch${IFS}" + marker + "`", juce::String("https://example.invalid/a b"),
                                juce::String("https://example.invalid/\n"), juce::String("https://user@example.invalid/"),
                                juce::String("https://example.invalid/%zz"), juce::String("javascript:alert(1)")})
        open(hostile);
    // This one does open, but with the dollar sign, brackets and quotes percent-encoded, while ?,
    // = and & stay as they are.
    open("https://example.invalid/a?b=1&c=$(id)'x'");
    open("HTTPS://example.invalid:8443/p#f");

    // Capitals sort before small letters, so the link sent second comes first.
    EXPECT_EQ(opener.arguments(2).joinIntoString(" / "),
              juce::String("HTTPS://example.invalid:8443/p#f / https://example.invalid/a?b=1&c=%24%28id%29%27x%27"));
    EXPECT_FALSE(juce::File(marker).exists());
}

TEST(EditorMessages, LinksOpenAFewAtOnceThenOneASecond) {
    velorin::LinkRate rate;
    const struct {
        // Seconds, passed in by hand, so no real time is waited for. After three at 5.0 nothing is
        // left; 5.5 has regained only half a link, 6.0 a whole one, and 6.2 just a fifth. The
        // refusal at 5.5 costs nothing, or 6.0 would fail.
        double at;
        bool opens;
    } asks[] = {{5.0, true}, {5.0, true}, {5.0, true}, {5.0, false}, {5.5, false}, {6.0, true}, {6.2, false},
                {60.0, true}, {60.0, true}, {60.0, true}, {60.0, false}};  // an idle minute saves up only the burst
    for (const auto& a : asks) EXPECT_EQ(rate.take(a.at), a.opens) << a.at;
}

// A page that asks for 300 links at once starts the opener a few times, not 300.
TEST(EditorMessages, AFloodOfLinksStartsTheOpenerAFewTimes) {
    const velorin::machine_names::ScopedResolver resolver(resolvesPublic());
    StandInOpener opener;
    Rig rig;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 300; ++i) rig.send(R"({"type": "openUrl", "url": "https://example.invalid/)" + juce::String(i) + "\"}");
    // Measured before the sleep, so the wait for stragglers does not raise the limit below.
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    juce::Thread::sleep(500);  // stragglers of the opener land
    const int opened = opener.arguments(0).size();
    // Without a lower bound, an editor that opened no links at all would pass.
    EXPECT_GE(opened, 1);
    // The limit grows with the time the loop took, as links are regained meanwhile. With a burst
    // of 3 and one a second, 0.4 s allows int(3.4) + 1 = 4.
    EXPECT_LE(opened, int(velorin::LinkRate::kBurst + seconds * velorin::LinkRate::kPerSecond) + 1) << seconds << " s";
}

}  // namespace
