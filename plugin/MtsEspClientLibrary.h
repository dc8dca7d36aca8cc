#pragma once
// An MTS-ESP client over the MTS-ESP library, opened at run time by path: nothing of the library is
// linked into the program. The library stays loaded for the life of the process.

#include "MtsEspClient.h"

namespace velorin {

class MtsEspClientLibrary final : public MtsEspClient {
public:
    // A file that does not load, or lacks one of the functions a client needs, counts as no
    // library: the client then never finds a master and answers 12-tone equal temperament.
    explicit MtsEspClientLibrary(const char* path) noexcept;

    bool loaded() const noexcept { return registerFn_ != nullptr; }

    // The handle is this client. Registering and deregistering call into the library when it loaded.
    void* registerClient() override;
    void deregisterClient(void* client) override;
    // Audio thread: calls into the library and reads its table, nothing else.
    bool hasMaster(void* client) override;
    double noteToFrequency(void* client, int note, int channel) override;

private:
    using VoidFn = void (*)();
    using BoolFn = bool (*)();
    using TableFn = const double* (*)();
    using ChannelTableFn = const double* (*)(char);
    using ChannelBoolFn = bool (*)(char);

    // The table for a channel while a master is present, else null.
    const double* onlineTable(int channel) const noexcept;

    // Set only by the constructor, so any thread may read them.
    VoidFn registerFn_ = nullptr;
    VoidFn deregisterFn_ = nullptr;
    BoolFn hasMasterFn_ = nullptr;
    TableFn tableFn_ = nullptr;
    // Per-channel tables are optional: without them every channel reads the one table.
    ChannelBoolFn usesChannelTableFn_ = nullptr;
    ChannelTableFn channelTableFn_ = nullptr;
};

}  // namespace velorin
