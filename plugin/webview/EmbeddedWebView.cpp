#include "EmbeddedWebView.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "EditorTrace.h"
#include "ForeignWindowTrap.h"
#include "WebViewProtocol.h"

namespace velorin {

namespace {

// The embedding's calls on the program's window that JUCE makes on its own (focus, activation) go
// through here, into a trap; EmbeddedWebView traps the others, where it makes them.
class ProgramWindow final : public juce::XEmbedComponent {
public:
    // It takes the keyboard when clicked, for the page's text fields.
    explicit ProgramWindow(unsigned long window) : juce::XEmbedComponent(window, true, false), window_(window) {}

    void focusGained(FocusChangeType how) override {
        ForeignWindowTrap trap(window_);
        juce::XEmbedComponent::focusGained(how);
    }
    void focusLost(FocusChangeType how) override {
        ForeignWindowTrap trap(window_);
        juce::XEmbedComponent::focusLost(how);
    }
    void broughtToFront() override {
        ForeignWindowTrap trap(window_);
        juce::XEmbedComponent::broughtToFront();
    }

private:
    const unsigned long window_;
};

}  // namespace

EmbeddedWebView::EmbeddedWebView(juce::File program, juce::String why) : program_(std::move(program)), why_(std::move(why)) {}

EmbeddedWebView::~EmbeddedWebView() {
    // The embedding ends first, before the program is asked to end and its window goes. Then the
    // program, before the rest: its thread posts to this view until it has ended.
    unembed();
    process_.reset();
    alive_.reset();
}

juce::File EmbeddedWebView::bundledProgram(juce::String& why) {
#if VELORIN_WEB_VIEW_PROGRAM
    // The binary holding this code: the plug-in's shared object, or the Standalone program.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&EmbeddedWebView::bundledProgram), &info) == 0 || info.dli_fname == nullptr) {
        why = "the plug-in cannot tell where its files are";
        return {};
    }
    juce::String binary = juce::CharPointer_UTF8(info.dli_fname);
    // A program started through PATH names itself without a folder.
    if (!binary.containsChar('/')) binary = "/proc/self/exe";
    char resolved[PATH_MAX];
    if (::realpath(binary.toRawUTF8(), resolved) != nullptr) binary = juce::CharPointer_UTF8(resolved);
    const auto program = juce::File(binary).getSiblingFile(webview_protocol::kProgramName);
    if (!program.existsAsFile()) {
        why = "its program " + program.getFullPathName() + " is missing";
        return {};
    }
    if (::access(program.getFullPathName().toRawUTF8(), X_OK) != 0) {
        why = "its program " + program.getFullPathName() + " cannot be run";
        return {};
    }
    return program;
#else
    why = "this build of the plug-in has no web view (WebKitGTK was missing when it was built)";
    return {};
#endif
}

void EmbeddedWebView::show(AddressView::Source fresh) {
    fresh_ = std::move(fresh);
    if (address_ != nullptr) address_->show(fresh_);
    else if (process_ != nullptr) process_->open(fresh_().toStdString());
    else start();
}

void EmbeddedWebView::entered() {
    if (address_ != nullptr) address_->renew();
}

void EmbeddedWebView::start() {
    if (process_ != nullptr || address_ != nullptr || !fresh_ || !isShowing() || getPeer() == nullptr) return;
    if (why_.isNotEmpty()) {
        fallBack(why_);
        return;
    }
    WebViewProcess::Events events;
    events.window = [this](unsigned long window) { onMessageThread([this, window] { embed(window); }); };
    events.loaded = [this] { onMessageThread([] { editorTrace("the page loaded in the web view"); }); };
    events.ended = [this](const std::string& why) { onMessageThread([this, why] { fallBack(juce::String(why)); }); };
    process_ = std::make_unique<WebViewProcess>(program_.getFullPathName().toStdString(), std::move(events));
    process_->open(fresh_().toStdString());
}

void EmbeddedWebView::embed(unsigned long window) {
    if (process_ == nullptr || embedded_ != nullptr || address_ != nullptr) return;
    ForeignWindowTrap trap(window);
    window_ = window;
    embedded_ = std::make_unique<ProgramWindow>(window);
    addAndMakeVisible(*embedded_);
    embedded_->setBounds(getLocalBounds());
    editorTrace("the web view's window is embedded (process " + juce::String(process_->pid()) + ")");
}

void EmbeddedWebView::fallBack(const juce::String& why) {
    if (address_ != nullptr) return;
    unembed();
    process_.reset();
    address_ = std::make_unique<AddressView>();
    addAndMakeVisible(*address_);
    address_->setBounds(getLocalBounds());
    address_->show(fresh_, why);
    editorTrace("the web view cannot show the page: " + why, true);
}

void EmbeddedWebView::unembed() {
    if (embedded_ == nullptr) return;
    // Unembedding unmaps and reparents the program's window, which is gone when the program ended.
    ForeignWindowTrap trap(window_);
    embedded_.reset();
    window_ = 0;
}

void EmbeddedWebView::resized() {
    if (embedded_ != nullptr) {
        ForeignWindowTrap trap(window_);
        embedded_->setBounds(getLocalBounds());
    }
    if (address_ != nullptr) address_->setBounds(getLocalBounds());
}

}  // namespace velorin
