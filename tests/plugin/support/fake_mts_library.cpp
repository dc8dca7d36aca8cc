// A stand-in for the MTS-ESP library, opened by the plug-in's client at run time as it opens the
// real one. It acts as a master whose presence and tables the test sets through the FakeMts_
// functions at the end, from any thread.

#include <atomic>
#include <cstddef>

#define FAKE_MTS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kNotes = 128;
constexpr int kChannels = 16;

std::atomic<int> clients{0};
std::atomic<bool> master{false};
double table[kNotes];
std::atomic<bool> tablePublished{true};
double channelTables[kChannels][kNotes];
std::atomic<bool> channelUsed[kChannels];

// Written in place while clients read, as a master writes its shared table.
void writeTable(double* to, const double* from) {
    for (int n = 0; n < kNotes; ++n) std::atomic_ref<double>(to[n]).store(from[n], std::memory_order_relaxed);
}

bool validChannel(char channel) { return channel >= 0 && channel < kChannels; }

}  // namespace

FAKE_MTS_EXPORT void MTS_RegisterClient(void) { clients.fetch_add(1, std::memory_order_relaxed); }
FAKE_MTS_EXPORT void MTS_DeregisterClient(void) { clients.fetch_sub(1, std::memory_order_relaxed); }
FAKE_MTS_EXPORT bool MTS_HasMaster(void) { return master.load(std::memory_order_relaxed); }
FAKE_MTS_EXPORT bool MTS_ShouldFilterNote(char, char) { return false; }
FAKE_MTS_EXPORT const double* MTS_GetTuningTable(void) {
    return tablePublished.load(std::memory_order_relaxed) ? table : nullptr;
}
FAKE_MTS_EXPORT const double* MTS_GetMultiChannelTuningTable(char channel) {
    return validChannel(channel) ? channelTables[std::size_t(channel)] : nullptr;
}
FAKE_MTS_EXPORT bool MTS_UseMultiChannelTuning(char channel) {
    return validChannel(channel) && channelUsed[std::size_t(channel)].load(std::memory_order_relaxed);
}
FAKE_MTS_EXPORT const char* MTS_GetScaleName(void) { return "fake"; }

// Test controls.
FAKE_MTS_EXPORT void FakeMts_SetMaster(bool present) { master.store(present, std::memory_order_relaxed); }
// 128 frequencies in Hz; null makes the library hand out no table.
FAKE_MTS_EXPORT void FakeMts_SetTable(const double* hz) {
    if (hz != nullptr) writeTable(table, hz);
    tablePublished.store(hz != nullptr, std::memory_order_relaxed);
}
// A channel's own table; null returns the channel to the shared one.
FAKE_MTS_EXPORT void FakeMts_SetChannelTable(int channel, const double* hz) {
    if (channel < 0 || channel >= kChannels) return;
    if (hz != nullptr) writeTable(channelTables[channel], hz);
    channelUsed[channel].store(hz != nullptr, std::memory_order_relaxed);
}
FAKE_MTS_EXPORT int FakeMts_Clients(void) { return clients.load(std::memory_order_relaxed); }
