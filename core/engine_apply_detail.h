#pragma once
// The recomputations the per-voice application owes a voice after it changed their inputs. Each
// is a pure function of the voice's fields, so running it once where the order asks for it, and
// only when something moved, leaves the voice exactly as running it after every write would.

#include "engine.h"

namespace vn::apply_detail {

// updatePitch, when a pitch input moved.
inline void repitch(Voice& v, Engine::VoiceApplyState& st) {
    if (!st.pitch) return;
    st.pitch = false;
    v.updatePitch();
}

// The patch-sources flag and the sources the voice computes, when a selector or switch moved.
inline void refreshSources(Voice& v, Engine::VoiceApplyState& st) {
    if (!st.sources) return;
    st.sources = false;
    v.updateSelectorsInUse();
    v.updateModSourcesNeeded();
}

// A selector written: -1 none, else a source 0..49.
inline void setSelector(std::int32_t& field, std::int32_t source, Engine::VoiceApplyState& st) {
    if (field == source) return;
    field = source;
    st.sources = true;
}

}  // namespace vn::apply_detail
