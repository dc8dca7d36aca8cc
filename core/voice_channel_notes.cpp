// The channel forms of note-on and note-off: under MPE one key may sound on several channels at
// once, and each channel's voices keep their channel.

#include "voice_alloc_detail.h"
#include "voice_manager.h"

namespace vn {

namespace {

bool isChannel(int channel) { return channel >= 0 && channel < 16; }

}  // namespace

void VoiceManager::noteOn(int note, float velocity, int channel) {
    currentChannel_ = isChannel(channel) ? channel : -1;
    keepHeldList_ = 0;
    if (isChannel(channel) && mpeActive_ != 0) {
        // Already held from another channel: the held list stays, this channel's voices are added.
        for (const auto& v : voices_)
            if (v->note_ == note && v->mpeChannel_ != channel && isGated(*v)) {
                keepHeldList_ = 1;
                break;
            }
    }
    if (note >= 0 && note < 128 && currentChannel_ >= 0)
        noteChannel_[static_cast<std::size_t>(note)] = static_cast<std::uint8_t>(currentChannel_);
    noteOn(note, velocity);
    currentChannel_ = -1;
    keepHeldList_ = 0;
}

void VoiceManager::noteOff(int note, int channel) {
    if (isChannel(channel) && mpeActive_ != 0) {
        const std::uint16_t mode = effectiveMode();
        if (mode == kMono || mode == kLegato) {
            noteOff(note);
            return;
        }
        for (const auto& v : voices_)
            if (v->note_ == note && v->mpeChannel_ == channel && isGated(*v)) {
                releaseChannelNote(note, channel);
                return;
            }
    }
    noteOff(note);
}

void VoiceManager::releaseChannelNote(int note, int channel) {
    // The sustain pedal does not hold these.
    for (auto& v : voices_)
        if (v->note_ == note && v->mpeChannel_ == channel && isGated(*v)) v->noteOff();
    if (!noteIsGated(note)) {
        alloc_detail::removeAll(heldKeys_, note);
        alloc_detail::removeFirst(pedalNotes_, note);
    }
    if (divide_ != 0) reconcileDivide();
}

}  // namespace vn
