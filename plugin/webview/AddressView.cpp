#include "AddressView.h"

namespace velorin {

AddressView::AddressView() {
    setMultiLine(true);
    setReadOnly(true);
    setCaretVisible(false);
    setJustification(juce::Justification::centred);
}

void AddressView::show(const juce::String& address, const juce::String& why) {
    if (address.isNotEmpty()) address_ = address;
    if (why.isNotEmpty()) why_ = why;
    juce::String text;
    if (address_.isEmpty()) return setText(why_, juce::dontSendNotification);
    if (why_.isNotEmpty()) text << "The editor's web view cannot show the page here: " << why_ << ".\n\n";
    text << "Open the editor in a browser on this machine:\n\n" << address_;
    setText(text, juce::dontSendNotification);
}

}  // namespace velorin
