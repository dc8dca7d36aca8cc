/*
 * Binds the MTS-ESP functions from a shared library at run time and answers tuning questions
 * through them. The constructor stores the four required pointers together or not at all, so the
 * one test in loaded() covers each of them. Both queries go through onlineTable(), which asks the
 * library afresh on each call, so a master may come or go between two notes.
 */
#include "MtsEspClientLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>

namespace velorin {

namespace {

constexpr int kNotes = 128;
constexpr int kChannels = 16;

template <typename Fn>
Fn symbol(void* library, const char* name) noexcept {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// Note 69 gives 440 Hz and note 81, twelve steps up, 880 Hz. It also takes notes outside 0 to 127.
double equalTempered(int note) noexcept { return 440.0 * std::exp2((note - 69) / 12.0); }

}  // namespace

MtsEspClientLibrary::MtsEspClientLibrary(const char* path) noexcept {
    // Given a null path, dlopen would return a handle to the running program instead of failing.
    if (path == nullptr || *path == '\0') return;
    // RTLD_NOW makes an unresolved function fail the load here rather than at a later call,
    // perhaps on the audio thread.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    const auto reg = symbol<VoidFn>(library, "MTS_RegisterClient");
    const auto dereg = symbol<VoidFn>(library, "MTS_DeregisterClient");
    const auto has = symbol<BoolFn>(library, "MTS_HasMaster");
    const auto table = symbol<TableFn>(library, "MTS_GetTuningTable");
    if (reg == nullptr || dereg == nullptr || has == nullptr || table == nullptr) {
        dlclose(library);
        return;
    }
    registerFn_ = reg;
    deregisterFn_ = dereg;
    hasMasterFn_ = has;
    tableFn_ = table;
    const auto uses = symbol<ChannelBoolFn>(library, "MTS_UseMultiChannelTuning");
    const auto channelTable = symbol<ChannelTableFn>(library, "MTS_GetMultiChannelTuningTable");
    // Taken as a pair, because onlineTable() tests only channelTableFn_ before it calls
    // usesChannelTableFn_.
    if (uses != nullptr && channelTable != nullptr) {
        usesChannelTableFn_ = uses;
        channelTableFn_ = channelTable;
    }
    // Never closed: other instances, and the library's own bookkeeping of its clients, outlive any
    // one client.
}

void* MtsEspClientLibrary::registerClient() {
    if (loaded()) registerFn_();
    return this;
}

void MtsEspClientLibrary::deregisterClient(void* client) {
    if (client == this && loaded()) deregisterFn_();
}

const double* MtsEspClientLibrary::onlineTable(int channel) const noexcept {
    if (!loaded()) return nullptr;
    const double* table = tableFn_();
    if (table == nullptr || !hasMasterFn_()) return nullptr;
    // Channel -1 fails the range test and so reads the shared table, as does a channel whose own
    // table is null.
    if (channelTableFn_ != nullptr && channel >= 0 && channel < kChannels && usesChannelTableFn_(char(channel)))
        if (const double* own = channelTableFn_(char(channel))) return own;
    return table;
}

bool MtsEspClientLibrary::hasMaster(void*) { return onlineTable(-1) != nullptr; }

double MtsEspClientLibrary::noteToFrequency(void*, int note, int channel) {
    if (note < 0 || note >= kNotes) return equalTempered(note);
    const double* table = onlineTable(channel);
    if (table == nullptr) return equalTempered(note);
    // The master rewrites its table in place while clients read it.
    static_assert(std::atomic_ref<double>::is_always_lock_free);
    // The atomic load keeps a value from being read half written; relaxed order suffices as each
    // note stands alone. The const_cast only satisfies atomic_ref, and nothing is written.
    return std::atomic_ref<double>(const_cast<double&>(table[note])).load(std::memory_order_relaxed);
}

}  // namespace velorin
