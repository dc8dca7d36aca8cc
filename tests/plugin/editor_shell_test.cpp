// The editor shell on the headless web view: the documents it serves, its construction and
// destruction, the patch library's sink and the page-load reset.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BinaryData.h"
#include "PageCalls.h"
#include "PluginEditor.h"
#include "editor_test_rig.h"
#include "webview/HeadlessWebView.h"

namespace {

using velorin::HeadlessWebPage;
using velorin::HeadlessWebViews;

// The length is passed explicitly, so a document is compared to its last byte and needs no
// terminating zero.
std::string text(const velorin::WebBrowserComponent::Resource& r) {
    return {reinterpret_cast<const char*>(r.data.data()), r.data.size()};
}

// Each test gets its own processor and an editor already built on it. Member order matters: the
// editor takes the processor in its constructor and page is looked up only once that editor has
// made its web view, while destruction runs the other way round.
struct EditorShell : ::testing::Test {
    HeadlessWebViews views;  // before the editors, so it outlives them
    VelorinAudioProcessor processor;
    std::unique_ptr<VelorinAudioProcessorEditor> editor = std::make_unique<VelorinAudioProcessorEditor>(processor);
    // Bound once to the fixture editor's page. When a test opens a second editor, views.last()
    // moves on to the new page and this reference stays with the first.
    HeadlessWebPage& page = views.last();
};

TEST_F(EditorShell, ServesTheFourDocumentsByExactPath) {
    const std::string html(BinaryData::index_html, std::size_t(BinaryData::index_htmlSize));
    const std::string js(BinaryData::app_js, std::size_t(BinaryData::app_jsSize));
    const std::string css(BinaryData::style_css, std::size_t(BinaryData::style_cssSize));
    const std::string bank(BinaryData::factorybank_mjs, std::size_t(BinaryData::factorybank_mjsSize));
    const char* const jsType = "text/javascript; charset=utf-8";
    const struct {
        const char* path;
        const std::string* body;
        const char* mime;
    } found[] = {
        {"", &html, "text/html; charset=utf-8"},          {"/", &html, "text/html; charset=utf-8"},
        {"/index.html", &html, "text/html; charset=utf-8"}, {"index.html", &html, "text/html; charset=utf-8"},
        {"/app.js", &js, jsType},                           {"app.js", &js, jsType},
        {"/style.css", &css, "text/css; charset=utf-8"},    {"/presets/factory-bank.mjs", &bank, jsType},
    };
    // Paths with and without the leading slash must give the same bytes and type, and the empty
    // path and "/" both stand for the index page.
    for (const auto& f : found) {
        const auto r = page.fetch(f.path);
        ASSERT_TRUE(r.has_value()) << f.path;
        EXPECT_EQ(text(*r), *f.body) << f.path;
        EXPECT_EQ(r->mimeType, f.mime) << f.path;
    }
    // Two empty strings compare equal, so without this the loop above would also pass if the
    // embedded documents were empty.
    EXPECT_FALSE(html.empty() || js.empty() || css.empty() || bank.empty());

    // Near misses get no resource at all: nothing folds case, strips a query or fragment, resolves
    // dot segments, decodes percent escapes or trims spaces and slashes before the lookup.
    for (const char* path : {"/APP.JS", "/App.js", "/app.js?v=2", "/index.html#top", "//app.js", "/index.htm",
                             "/presets/", "/presets", "/./app.js", "/../app.js", "/app%2Ejs", "app.js/", " /app.js"})
        EXPECT_FALSE(page.fetch(path).has_value()) << path;
}

TEST_F(EditorShell, ConstructionLoadsTheRootAndSizesTheWindow) {
    // The whole list is compared, so a second navigation during construction would fail as well as
    // a wrong address.
    EXPECT_EQ(page.navigations, std::vector<juce::String>{"/"});
    // No tick has run yet, and construction alone must not run any script in the page.
    EXPECT_TRUE(page.evaluations.empty());
    EXPECT_EQ(editor->getWidth(), 1360);
    EXPECT_EQ(editor->getHeight(), 860);
    EXPECT_TRUE(editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 900);
    EXPECT_EQ(limits->getMinimumHeight(), 640);
    EXPECT_EQ(limits->getMaximumWidth(), 2400);
    EXPECT_EQ(limits->getMaximumHeight(), 1600);

    // The web view covers the editor after every resize.
    editor->setSize(1000, 700);
    ASSERT_EQ(editor->getNumChildComponents() > 0, true);
    // The web view is looked for among all children by type, so the test does not depend on its
    // position in the child list.
    bool covered = false;
    for (auto* child : editor->getChildren())
        covered |= dynamic_cast<velorin::WebBrowserComponent*>(child) != nullptr &&
                   child->getBounds() == juce::Rectangle<int>(0, 0, 1000, 700);
    EXPECT_TRUE(covered);
}

// The cache and the last-sent values are parallel arrays indexed by the host's parameter order; a
// mismatch in size or order would pair a value with the wrong id.
TEST_F(EditorShell, CachesEveryHostParameterInHostOrder) {
    const auto& parameters = processor.getParameters();
    const auto& cached = EditorTestAccess::cachedParams(*editor);
    ASSERT_EQ(cached.size(), std::size_t(parameters.size()));
    ASSERT_EQ(EditorTestAccess::lastSentToUi(*editor).size(), cached.size());
    // NaN equals no number, not even itself, so no entry can pass for a value the page already
    // has.
    for (float v : EditorTestAccess::lastSentToUi(*editor)) ASSERT_TRUE(std::isnan(v));
    for (std::size_t i = 0; i < cached.size(); ++i) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[int(i)]);
        ASSERT_NE(ranged, nullptr);
        ASSERT_EQ(cached[i].id.toString(), ranged->paramID);
        // This compares addresses, not numbers: the cache must point at the parameter tree's own
        // live value, so that later changes are seen without looking the id up again.
        ASSERT_EQ(cached[i].value, processor.parameterTree().getRawParameterValue(ranged->paramID));
    }
}

TEST_F(EditorShell, AHostParameterChangeMarksTheValuesDirty) {
    // A new editor starts dirty, so the flag is cleared by hand; otherwise the last check would
    // pass without the parameter change having done anything.
    auto& dirty = EditorTestAccess::paramsDirty(*editor);
    EXPECT_TRUE(dirty.load());
    dirty = false;
    processor.parameterTree().getParameter("volume")->setValueNotifyingHost(0.25f);
    EXPECT_TRUE(dirty.load());
}

TEST_F(EditorShell, EveryPageLoadRestartsTheHandshakeAndTheStreams) {
    EXPECT_FALSE(EditorTestAccess::readyPending(*editor));
    // The state is put back to delivered before each load, so the second round shows that a reload
    // resets as much as the first load did.
    for (int load = 0; load < 2; ++load) {  // the first load and a reload
        EditorTestAccess::deliverEverything(*editor);
        ASSERT_TRUE(page.finishLoading());
        EXPECT_TRUE(EditorTestAccess::everythingRestarted(*editor));
        EXPECT_TRUE(EditorTestAccess::leftAlone(*editor));
    }
}

TEST_F(EditorShell, TheSinkCallsTheReplyFunctionOnlyWhileTheEditorLives) {
    auto& files = processor.patchFiles();
    PatchFiles::Sink sink;
    {
        // The sink is copied under its lock and called outside it. The copy outlives the editor on
        // purpose, to stand for a reply that is still on its way when the editor closes.
        const juce::ScopedLock lock(files.sinkLock);
        sink = files.sink;
    }
    ASSERT_TRUE(sink);
    sink("patchesListed", R"({"ok":true,"patches":[]})");
    ASSERT_EQ(page.scripts().size(), 1u);
    EXPECT_EQ(page.scripts()[0],
              "window.velorinFromHost && window.velorinFromHost.patchesListed && "
              "window.velorinFromHost.patchesListed({\"ok\":true,\"patches\":[]});");
    // A reply is sent without a completion callback, so nothing waits for the page to answer it.
    EXPECT_FALSE(page.evaluations[0].completion);

    // Set by hand so that the check after the close shows the destructor clearing it.
    files.listening = true;
    editor.reset();
    EXPECT_EQ(page.stops, 1);
    EXPECT_EQ(page.closes, 1);
    EXPECT_TRUE(page.closedBeforeStopped) << "the page hears that its editor closed before its connection drops";
    EXPECT_FALSE(page.alive());
    EXPECT_FALSE(files.listening.load());
    {
        const juce::ScopedLock lock(files.sinkLock);
        EXPECT_FALSE(files.sink);
    }
    // A reply posted before the close and delivered after it reaches no page.
    sink("patchWritten", "{}");
    // The copied sink can still be called after its editor is gone, and the count staying at one
    // shows that it then does nothing.
    EXPECT_EQ(page.scripts().size(), 1u);

    // A new editor installs its own sink; the host's parameters stay usable after the close.
    processor.parameterTree().getParameter("volume")->setValueNotifyingHost(0.5f);
    // Declared in the test body, so it is destroyed before the fixture's processor, to which it
    // refers.
    VelorinAudioProcessorEditor reopened(processor);
    {
        const juce::ScopedLock lock(files.sinkLock);
        ASSERT_TRUE(files.sink);
        files.sink("folderStatus", "{}");
    }
    EXPECT_EQ(views.last().scripts(),
              std::vector<juce::String>{"window.velorinFromHost && window.velorinFromHost.folderStatus && "
                                        "window.velorinFromHost.folderStatus({});"});
}

TEST_F(EditorShell, TheCreatedEditorIsTheWebEditor) {
    std::unique_ptr<juce::AudioProcessorEditor> created(processor.createEditor());
    EXPECT_NE(dynamic_cast<VelorinAudioProcessorEditor*>(created.get()), nullptr);
    // The fixture's editor is still open, so the second page is the one that createEditor() made.
    EXPECT_EQ(views.pages.size(), 2u);
}

// Scripts are compared character by character. The guarded form tests only for the bridge object,
// the function-tested form for the function as well; the two acknowledged forms return true or
// false, so the host can tell whether the call was made.
TEST(PageCalls, TheFourFormsAreExact) {
    EXPECT_EQ(velorin::guardedCall("paramsChanged", R"({"volume":0.5})"),
              R"(window.velorinFromHost && window.velorinFromHost.paramsChanged({"volume":0.5});)");
    EXPECT_EQ(velorin::functionTestedCall("arp", "[1]"),
              "window.velorinFromHost && window.velorinFromHost.arp && window.velorinFromHost.arp([1]);");
    EXPECT_EQ(velorin::acknowledgedReadyCall("{}"),
              "(function(){ if (window.velorinFromHost) { window.velorinFromHost.ready({}); return true; } "
              "return false; })();");
    EXPECT_EQ(velorin::acknowledgedFxMetersCall("{}"),
              "(function(){ if (!window.velorinFromHost) return false; window.velorinFromHost.fxMeters({}); "
              "return true; })()");
}

// Acknowledgement needs an actual true: a false, a result without a value and a thrown error each
// count as not taken.
TEST(PageCalls, OnlyATrueValueAcknowledges) {
    using Result = velorin::WebBrowserComponent::EvaluationResult;
    EXPECT_TRUE(velorin::isAcknowledged(Result::value(true)));
    EXPECT_FALSE(velorin::isAcknowledged(Result::value(false)));
    EXPECT_FALSE(velorin::isAcknowledged(Result::value(juce::var())));
    EXPECT_FALSE(velorin::isAcknowledged(Result::error("ReferenceError")));
}

}  // namespace
