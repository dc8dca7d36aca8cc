/*
 * Fills a read-only text box from an address source: show() stores the source and the reason, and
 * each renewal calls the source again and rebuilds the text. Coming on screen and copying both end
 * in renew(), which does nothing until a source is set.
 */
#include "AddressView.h"

namespace velorin {

AddressView::AddressView() {
    setMultiLine(true);
    setReadOnly(true);
    setCaretVisible(false);
    setJustification(juce::Justification::centred);
}

void AddressView::show(Source fresh, const juce::String& why) {
    // An empty source or reason leaves the earlier one in place, so a later call with only a
    // source keeps the reason given before.
    if (fresh) fresh_ = std::move(fresh);
    if (why.isNotEmpty()) why_ = why;
    address_ = fresh_ ? fresh_() : juce::String();
    showText();
}

void AddressView::renew() {
    if (!fresh_) return;
    address_ = fresh_();
    showText();
}

void AddressView::showText() {
    if (address_.isEmpty()) return setText(why_, juce::dontSendNotification);
    juce::String text;
    if (why_.isNotEmpty()) text << "The editor's web view cannot show the page here: " << why_ << ".\n\n";
    text << "Open the editor in a browser on this machine:\n\n" << address_;
    setText(text, juce::dontSendNotification);
}

void AddressView::visibilityChanged() {
    juce::TextEditor::visibilityChanged();
    if (isShowing()) renew();
}

void AddressView::parentHierarchyChanged() {
    juce::TextEditor::parentHierarchyChanged();
    if (isShowing()) renew();
}

bool AddressView::keyPressed(const juce::KeyPress& key) {
    const bool copy = key == juce::KeyPress('c', juce::ModifierKeys::commandModifier, 0) ||
                      key == juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::ctrlModifier, 0);
    // The base class copies first: renewing before it would replace the text the user has
    // selected.
    const bool handled = juce::TextEditor::keyPressed(key);
    // What was copied stays good for its one use; the next copy gets another.
    if (copy && handled) renew();
    return handled;
}

void AddressView::performPopupMenuAction(int menuItemId) {
    juce::TextEditor::performPopupMenuAction(menuItemId);
    if (menuItemId == juce::StandardApplicationCommandIDs::copy) renew();
}

}  // namespace velorin
