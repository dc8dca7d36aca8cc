// The pages' server's page sockets: the page's proof, what a socket carries, what happens when the
// page or the view goes away (the editor's notes), what the server refuses to parse, and a page that
// falls behind or never answers its close.

#include "page_server_fixture.h"

#include "PluginEditor.h"
#include "processor_host.h"

namespace {

using namespace velorin::test::page_server;

TEST_F(PageServer, ThePageSocketTakesNothingUntilItsPageProvesItHoldsTheSessionsKey) {
    const auto s = secrets();
    EXPECT_EQ(s.key.size(), 64u);
    EXPECT_EQ(s.id.size(), 32u);
    // Only at its own address, and only from the pages' origin.
    EXPECT_THROW(Socket(endpoint(), ""), beast::system_error);
    EXPECT_THROW(Socket(endpoint(), "http://evil.invalid"), beast::system_error);
    EXPECT_THROW(Socket(endpoint(), origin(), folder() + "/.bridge", false, cookie()), beast::system_error);
    EXPECT_EQ(get("/.bridge", {cookie().c_str()}).result_int(), 403u) << "the socket is no document";

    const auto event = std::string(R"({"kind":"event","name":"velorin","payload":{"type":"setParam"}})");
    const auto loaded = std::string(R"({"kind":"loaded","url":"x"})");
    const struct {
        const char* what;
        std::function<void(Socket&)> act;
        std::uint16_t closeCode;
    } refused[] = {
        {"an event before any proof", [&](Socket& page) { page.send(event); }, 1008},
        {"a load before any proof", [&](Socket& page) { page.send(loaded); }, 1008},
        {"a session that does not exist",
         [&](Socket& page) { page.send(R"({"kind":"hello","session":"0","challenge":"abc"})"); },
         velorin::LoopbackServer::kClosedCode},
        {"a wrong proof of the page", [&](Socket& page) { EXPECT_TRUE(page.prove(s, std::string(64, '0'))); }, 1008},
        {"an event instead of the page's proof",
         [&](Socket& page) {
             page.send(R"({"kind":"hello","session":")" + s.id + R"(","challenge":"abc"})");
             page.receive();
             page.send(event);
         },
         1008},
    };
    for (const auto& r : refused) {
        Socket page(endpoint(), origin());
        r.act(page);
        try {
            page.send(loaded);
        } catch (const beast::system_error&) {
            // closed already
        }
        EXPECT_THROW(page.receive(), beast::system_error) << r.what;
        EXPECT_EQ(page.ws.reason().code, r.closeCode) << r.what;
    }
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(view->loads.empty());

    // The page that proves itself is the session's; no message of the server's holds the key.
    Socket page(endpoint(), origin());
    const auto asked = velorin::loopback::randomHex(32);
    page.send(R"({"kind":"hello","session":")" + s.id + R"(","challenge":")" + asked + "\"}");
    const auto proof = page.receive();
    EXPECT_EQ(proof["proof"].toString().toStdString(), velorin::test::pageProof(s.key, "server " + asked));
    EXPECT_FALSE(juce::JSON::toString(proof).contains(s.key));
    page.send(R"({"kind":"pass","proof":")" + velorin::test::pageProof(s.key, "page " + proof["challenge"].toString().toStdString()) + "\"}");
    page.send(loaded);
    page.send(event);
    ASSERT_TRUE(pumpMessagesUntil([&] { return !events.empty() && !view->loads.empty(); }));
    view->evaluateJavascript("1 + 1");
    EXPECT_EQ(page.receive()["script"].toString(), "1 + 1");
}

TEST_F(PageServer, CarriesEventsLoadsAndEvaluations) {
    auto page = openPage();
    view->loads.clear();
    page->send("not json");
    EXPECT_EQ(page->receive()["kind"].toString(), "refused");
    page->send(R"({"kind":"loaded","url":"http://page/"})");
    page->send(R"({"kind":"event","name":"velorin","payload":{"type":"setParam","value":0.5}})");
    page->send(R"({"kind":"event","name":"elsewhere","payload":{}})");
    ASSERT_TRUE(pumpMessagesUntil([&] { return !view->loads.empty() && !events.empty(); }));
    EXPECT_EQ(view->loads, std::vector<juce::String>{"http://page/"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"].toString(), "setParam");
    EXPECT_DOUBLE_EQ(double(events[0]["value"]), 0.5);

    std::vector<juce::String> answers;
    auto record = [&answers](WebBrowserComponent::EvaluationResult r) {
        answers.push_back(r.getError() != nullptr ? "error: " + r.getError()->message : juce::JSON::toString(*r.getResult(), true));
    };
    view->evaluateJavascript("window.a && a();");
    view->evaluateJavascript("1 + 1", record);
    view->evaluateJavascript("boom()", record);
    const auto first = page->receive(), second = page->receive(), third = page->receive();
    EXPECT_EQ(first["script"].toString(), "window.a && a();");
    EXPECT_EQ(int(first["id"]), 0);  // no answer wanted
    EXPECT_EQ(second["script"].toString(), "1 + 1");
    EXPECT_EQ(second["kind"].toString(), "eval");
    const auto sum = juce::String(juce::int64(second["id"])), failing = juce::String(juce::int64(third["id"]));
    page->send(R"({"kind":"result","id":)" + failing.toStdString() + R"(,"error":"boom is not defined"})");
    page->send(R"({"kind":"result","id":)" + sum.toStdString() + R"(,"value":2})");
    page->send(R"({"kind":"result","id":)" + sum.toStdString() + R"(,"value":3})");  // answered already
    page->send(R"({"kind":"result","id":999,"value":true})");                        // never asked
    ASSERT_TRUE(pumpMessagesUntil([&] { return answers.size() >= 2; }));
    pumpMessagesUntil([] { return false; }, 50);
    EXPECT_EQ(answers, (std::vector<juce::String>{"error: boom is not defined", "2"}));
}

TEST_F(PageServer, ABrowserThatOffersCompressionGetsItAndLargePushesArriveWhole) {
    const auto s = secrets();
    for (const bool offers : {false, true}) {
        auto page = provedSocket(s, offers);
        const std::string extensions(page->accepted[http::field::sec_websocket_extensions]);
        EXPECT_EQ(extensions.find("permessage-deflate") != std::string::npos, offers) << extensions;
        const auto loads = view->loads.size();
        page->send(R"({"kind":"loaded","url":"opened"})");
        ASSERT_TRUE(pumpMessagesUntil([&] { return view->loads.size() > loads; }));
        // An analysis frame's worth of numbers, twice: the second goes against the first's context.
        juce::String frame = "window.velorinFromHost && window.velorinFromHost.analysis({\"scope\":[[";
        for (int i = 0; i < 4096; ++i) frame << (i ? "," : "") << juce::String(std::sin(i * 0.05) * 0.5, 4);
        frame << "]]});";
        for (int i = 0; i < 2; ++i) {
            view->evaluateJavascript(frame);
            EXPECT_EQ(page->receive()["script"].toString(), frame) << offers;
        }
        page->send(R"({"kind":"event","name":"velorin","payload":{"type":"noteOn","note":60}})");
        ASSERT_TRUE(pumpMessagesUntil([&] { return !events.empty(); }));
        EXPECT_EQ(events.back()["type"].toString(), "noteOn");
        events.clear();
    }
}

TEST_F(PageServer, NothingRunsOnceTheViewIsGone) {
    auto page = openPage();
    int completions = 0;
    view->evaluateJavascript("1", [&completions](WebBrowserComponent::EvaluationResult) { ++completions; });
    const auto id = juce::String(juce::int64(page->receive()["id"]));
    page->send(R"({"kind":"result","id":)" + id.toStdString() + R"(,"value":1})");
    page->send(R"({"kind":"loaded","url":"u"})");
    view.reset();  // before the message thread has seen the answer or the load
    pumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(completions, 0);
}

// A key held on the page's keyboard in a browser tab that is closed, with no page after it: the
// editor releases the note when the page's connection ends, and only the notes the page still held.
TEST_F(PageServer, TheEditorReleasesTheNotesOfAPageWhoseConnectionEnds) {
    using velorin::test::runBlock;
    VelorinAudioProcessor processor;
    velorin::test::setParam(processor, "env_r", 0.001f);  // a released voice ends within a block
    processor.prepareToPlay(48000.0, 256);
    auto editor = std::make_unique<VelorinAudioProcessorEditor>(processor);  // its view is the session's now
    const auto& held = processor.heldNotes();
    const auto onScreen = [&held] {
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n)
            if (held.isHeld(velorin::HeldNoteMasks::kOnScreen, n)) notes.push_back(n);
        return notes;
    };
    // The host renders between the page's messages.
    const auto until = [&](const std::function<bool()>& done) {
        return pumpMessagesUntil([&] {
            runBlock(processor, 256);
            return done();
        });
    };
    // What sounds once every released voice has ended.
    const auto voicesLeft = [&] {
        for (int i = 0; i < 20; ++i) runBlock(processor, 256);
        return processor.activeVoices();
    };
    const auto key = [](const char* type, int note) {
        return std::string(R"({"kind":"event","name":"velorin","payload":{"type":")") + type + R"(","note":)" +
               std::to_string(note) + "}}";
    };
    const auto s = secrets();
    const auto connect = [&] { return provedSocket(s); };
    const std::string loaded = R"({"kind":"loaded","url":"opened"})";
    const velorin::test::Event hostPlays64{0, {0x90, 64, 100}}, hostPlays60{0, {0x90, 60, 100}};

    auto page = connect();
    for (const auto& m : {loaded, key("noteOn", 60), key("noteOn", 64), key("noteOff", 64)}) page->send(m);
    ASSERT_TRUE(until([&] { return onScreen() == std::vector<int>{60}; }));
    // {60} already holds once the first key is played: let the page's 64 on and off reach the
    // engine too before the host plays 64.
    pumpMessagesUntil([&] {
        runBlock(processor, 256);
        return false;
    }, 200);
    runBlock(processor, 256, {hostPlays64});  // on the channel the page's notes play on
    ASSERT_EQ(voicesLeft(), 2);

    page.reset();  // the tab is closed: no release comes from it, and no page loads after it
    EXPECT_TRUE(until([&] { return onScreen().empty(); })) << "the held note is released";
    EXPECT_EQ(voicesLeft(), 1) << "the note the page released itself is not released again: the host's sounds on";

    // The page reconnects with a release it queued while away, for a note the editor has released
    // and the host has played since.
    runBlock(processor, 256, {hostPlays60});
    page = connect();
    for (const auto& m : {key("noteOff", 60), loaded, key("noteOn", 67)}) page->send(m);
    ASSERT_TRUE(until([&] { return onScreen() == std::vector<int>{67}; }));
    EXPECT_EQ(voicesLeft(), 3) << "the stale release does not end the host's note";

    page->ws.close(websocket::close_code::going_away);
    EXPECT_TRUE(until([&] { return onScreen().empty(); }));
    EXPECT_EQ(voicesLeft(), 2);
    EXPECT_TRUE(held.isHeld(0, 60) && held.isHeld(0, 64));
    editor.reset();
}

TEST_F(PageServer, MessagesBeyondTheLimitsAreRefusedAndTheServerCarriesOn) {
    auto page = openPage();
    // JUCE's parser would overflow the server thread's stack on the first and take half a minute
    // over the second.
    page->send(R"({"kind":"event","name":"velorin","payload":)" + std::string(70000, '[') + std::string(70000, ']') + "}");
    auto refused = page->receive();
    EXPECT_EQ(refused["kind"].toString(), "refused");
    EXPECT_EQ(refused["reason"].toString(), "nested deeper than 128 levels");
    std::string wide = R"({"kind":"event","name":"velorin","payload":{"type":"x")";
    for (int i = 0; i < 320000; ++i) wide += ",\"k" + std::to_string(i) + "\":0";
    page->send(wide + "}}");
    refused = page->receive();
    EXPECT_EQ(refused["kind"].toString(), "refused");
    EXPECT_EQ(refused["reason"].toString(), "more than 16384 distinct keys");

    // What JSON.stringify writes for NUL arrives as the substitute character; the message is not lost.
    page->send(R"({"kind":"event","name":"velorin","payload":{"type":"setParam","id":"volume","value":0.5,"note":"a\u0000b"}})");
    ASSERT_TRUE(pumpMessagesUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0]["type"].toString(), "setParam");
    EXPECT_EQ(events[0]["note"].toString(), juce::String("a") + juce::String::charToString(0x1a) + "b");

    view->evaluateJavascript("1 + 1");
    EXPECT_EQ(page->receive()["script"].toString(), "1 + 1");
}

// Whether the server has ended a connection: what it sent is read and dropped, then its end shows.
bool peerClosed(int fd) {
    char scratch[65536];
    for (;;) {
        const auto got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0) continue;
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

TEST_F(PageServer, ReplacedSocketsThatNeverAnswerTheCloseLockNobodyOut) {
    // Each socket replaces the one before, and none reads, so none answers the server's close.
    const auto s = secrets();
    std::vector<std::unique_ptr<Socket>> sockets;
    for (int i = 0; i < velorin::LoopbackServer::kMaxConnections + 6; ++i) ASSERT_NO_THROW(sockets.push_back(provedSocket(s))) << i;
    EXPECT_EQ(get(folder() + "/", {cookie().c_str()}).result_int(), 200u) << "the player's next request is answered";
    const auto fd = [&sockets](std::size_t i) { return sockets[i]->connection.socket.native_handle(); };
    EXPECT_TRUE(pumpMessagesUntil([&] { return peerClosed(fd(0)) && peerClosed(fd(sockets.size() - 2)); }, 6000))
        << "a replaced socket is cut off after a short grace";
    EXPECT_FALSE(peerClosed(fd(sockets.size() - 1))) << "the newest is the page";
}

// 64 KiB of script text numbered n, as a frame of the analysis stream or as state.
juce::String bulky(int n, bool frame) {
    return (frame ? "window.velorinFromHost && window.velorinFromHost.analysis({\"n\":" : "x({\"n\":") + juce::String(n) +
           ",\"pad\":\"" + juce::String::repeatedString("p", 65536) + "\"});";
}

// A page that stops reading: its display frames do not pile up (newer ones replace those waiting),
// and once it is far behind it is cut off instead of growing the host.
TEST_F(PageServer, APageThatFallsBehindGetsTheNewestFramesAndIsCutOffWhenFarBehind) {
    constexpr int kFrames = 2000;  // 128 MiB, were every one kept
    auto page = openPage();
    for (int n = 0; n < kFrames; ++n) view->evaluateJavascript(bulky(n, true));
    int received = 0;
    for (int last = -1; last != kFrames - 1; ++received) {
        const auto script = page->receive()["script"].toString();
        last = script.fromFirstOccurrenceOf("{\"n\":", false, false).getIntValue();
    }
    EXPECT_LT(received, kFrames / 4) << "what the connection's buffers held, then the newest";
    EXPECT_EQ(closes, 0);

    // State waits in order, bounded: megabytes that wait for seconds cut the page off...
    for (int n = 0; n < 400; ++n) view->evaluateJavascript(bulky(n, false));
    EXPECT_TRUE(pumpMessagesUntil([&] { return closes == 1; }, 12000));
    EXPECT_TRUE(peerClosed(page->connection.socket.native_handle()));
    // ...and far too much at once cuts it off at once.
    page = openPage();
    for (int n = 0; n < 1100; ++n) view->evaluateJavascript(bulky(n, false));
    EXPECT_TRUE(pumpMessagesUntil([&] { return closes == 2; }, 3000));
}

}  // namespace
