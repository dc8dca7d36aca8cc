// JUCE's X11 layer (its display and its handle on Xlib) is only visible with the X headers, which
// this file alone of the LV2 layer includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Lv2UiWindow.h"

namespace velorin {

namespace {

// Keeps the editor's size limits on the window of the wrapper's component. JUCE rewrites the
// window's size hints, without limits, whenever it moves, sizes or first paints the window, so
// they go back after each: this sits, invisible and deaf to the mouse, over the whole component,
// where every paint of the window reaches it. It ends with the component.
class SizeLimits final : public juce::Component, private juce::ComponentListener {
public:
    explicit SizeLimits(juce::Component& window) : window_(window) {
        setInterceptsMouseClicks(false, false);
        setAccessible(false);
        window_.addAndMakeVisible(*this);
        window_.addComponentListener(this);
        setBounds(window_.getLocalBounds());
        apply();
    }
    ~SizeLimits() override { window_.removeComponentListener(this); }

    void paint(juce::Graphics&) override { apply(); }

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override {
        setBounds(window_.getLocalBounds());
        apply();
    }
    void componentBeingDeleted(juce::Component&) override { delete this; }

    void apply() {
        auto* peer = window_.getPeer();
        auto* editor = dynamic_cast<juce::AudioProcessorEditor*>(window_.getChildComponent(0));
        auto* limits = editor != nullptr && editor->isResizable() ? editor->getConstrainer() : nullptr;
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        if (peer == nullptr || limits == nullptr || system == nullptr) return;
        // The editor's limits in the window's pixels: through the editor's scale, then the display's.
        const auto scale = peer->getPlatformScaleFactor();
        auto pixels = [&](int width, int height) {
            const auto area = window_.getLocalArea(editor, juce::Rectangle<int>(width, height)).toDouble() * scale;
            return juce::Point<int>(juce::roundToInt(area.getWidth()), juce::roundToInt(area.getHeight()));
        };
        const auto smallest = pixels(limits->getMinimumWidth(), limits->getMinimumHeight());
        const auto largest = pixels(limits->getMaximumWidth(), limits->getMaximumHeight());

        auto& x = *juce::X11Symbols::getInstance();
        auto* display = system->getDisplay();
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* hints = x.xAllocSizeHints();
        if (hints == nullptr) return;
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = smallest.x;
        hints->min_height = smallest.y;
        hints->max_width = largest.x;
        hints->max_height = largest.y;
        x.xSetWMNormalHints(display, ::Window(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())), hints);
        x.xFree(hints);
        // A host reads them on its own connection, as soon as its own resize has arrived.
        x.xFlush(display);
    }

    juce::Component& window_;
};

}  // namespace

void settleLv2UiWindow(void* window) {
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (window == nullptr || system == nullptr) return;
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;) {
        auto* peer = juce::ComponentPeer::getPeer(i);
        if (peer == nullptr || peer->getNativeHandle() != window) continue;
        // The first paint, with its return to JUCE's size, happens now, before any host resize.
        peer->getComponent().repaint();
        peer->performAnyPendingRepaintsNow();
        new SizeLimits(peer->getComponent());
        break;
    }
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync(system->getDisplay(), False);
}

}  // namespace velorin
