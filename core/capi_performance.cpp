// Notes, controllers, tempo, MIDI, routes and voice queries of the flat interface.

#include "capi_instance.h"
#include "mod_routing.h"

using vn::capi_detail::engine;

extern "C" {

void vn_note_on(vn_handle h, int note, float velocity) {
    // The engine catches up on pending parameter writes before the note starts, so a setting
    // written just ahead of it can already shape it.
    if (auto* e = engine(h)) e->noteOn(note, velocity);
}

void vn_note_off(vn_handle h, int note) {
    if (auto* e = engine(h)) e->noteOff(note);
}

void vn_note_on_ch(vn_handle h, int note, int channel, float velocity) {
    // Velocity comes before channel here, the reverse of this function's own order; swapped
    // arguments would still compile, since int and float convert silently.
    if (auto* e = engine(h)) e->noteOnCh(note, velocity, channel);
}

void vn_note_off_ch(vn_handle h, int note, int channel) {
    if (auto* e = engine(h)) e->noteOffCh(note, channel);
}

void vn_pedal(vn_handle h, int down) {
    if (auto* e = engine(h)) e->pedal(down != 0);
}

void vn_set_pitch_bend(vn_handle h, float bend) {
    if (auto* e = engine(h)) e->setPitchBend(bend);
}

void vn_set_mod_wheel(vn_handle h, float value) {
    if (auto* e = engine(h)) e->setModWheel(value);
}

void vn_set_aftertouch(vn_handle h, float value) {
    if (auto* e = engine(h)) e->setAftertouch(value);
}

void vn_set_tempo(vn_handle h, double bpm) {
    if (auto* e = engine(h)) e->setHostTempo(bpm);
}

int vn_midi_cc(vn_handle h, int channel, int controller, int value) {
    auto* e = engine(h);
    return (e && e->midiControlChange(channel, controller, value)) ? 1 : 0;
}

void vn_midi_pitch_bend(vn_handle h, int channel, int value) {
    if (auto* e = engine(h)) e->midiPitchBend(channel, value);
}

void vn_midi_channel_pressure(vn_handle h, int channel, int value) {
    if (auto* e = engine(h)) e->midiChannelPressure(channel, value);
}

void vn_midi_poly_pressure(vn_handle h, int channel, int note, int value) {
    if (auto* e = engine(h)) e->midiPolyPressure(channel, note, value);
}

void vn_set_mod_route(vn_handle h, int slot, int source, int destination) {
    auto* e = engine(h);
    if (e == nullptr) return;
    // A value outside 16 bits would wrap onto another, valid source or destination: refuse it.
    if (source < 0 || source > 0xFFFF || destination < 0 || destination > 0xFFFF) return;
    // The checks above make both casts exact; unchecked, 65537 would arrive as 1. The engine can
    // still refuse the route, and that result is dropped here, so read the slot back to learn the
    // outcome.
    e->setModRoute(static_cast<vn::ModSource>(static_cast<std::uint16_t>(source)),
                   static_cast<vn::ModDestination>(static_cast<std::uint16_t>(destination)), slot);
}

void vn_clear_mod_route(vn_handle h, int slot) {
    if (auto* e = engine(h)) e->clearModRoute(slot);
}

int vn_mod_route_active(vn_handle h, int slot) {
    auto* e = engine(h);
    // As unsigned, a negative slot turns into a huge number, so one comparison refuses both ends:
    // -1 becomes 4294967295, far past the last slot, 63.
    if (e == nullptr || static_cast<unsigned>(slot) >= static_cast<unsigned>(vn::Engine::kRouteSlots)) return 0;
    return e->routeSlots()[static_cast<std::size_t>(slot)] != 0 ? 1 : 0;
}

int vn_mod_route_source(vn_handle h, int slot) {
    auto* e = engine(h);
    if (e == nullptr) return -1;
    const auto* r = e->slotRoute(slot);
    // An empty or unknown slot gives 0, while -1 is kept for a null handle; vn_mod_route_active
    // tells whether the slot holds a route.
    return r ? static_cast<int>(r->source) : 0;
}

int vn_mod_route_destination(vn_handle h, int slot) {
    auto* e = engine(h);
    if (e == nullptr) return -1;
    const auto* r = e->slotRoute(slot);
    return r ? static_cast<int>(r->destination) : 0;
}

int vn_active_voices(vn_handle h) {
    auto* e = engine(h);
    return e ? e->activeVoices() : 0;
}

int vn_mod_source_count(void) { return vn::kModSourceCount; }

unsigned long long vn_mod_source_audio_mask(void) { return vn::kModSourceAudioMask; }

int vn_mod_dest_count(void) { return vn::kModDestCount; }

// The same 10 sizes the jack arrays in Engine::VoiceParamSet and audioJackMemory_; nothing ties
// the literal to them, so change them together.
int vn_audio_jack_count(void) { return 10; }

int vn_audio_patch_rejected(vn_handle h) {
    auto* e = engine(h);
    // A set of bits, not a count: the voices OR their refused jacks together during the
    // application pass.
    return e ? static_cast<int>(e->rejectedAudioPatches()) : 0;
}

}  // extern "C"
