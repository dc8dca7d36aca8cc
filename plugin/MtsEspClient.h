#pragma once
// The four calls the processor makes of an MTS-ESP client, behind a seam of our own, so tests can
// stand in a master without any library.

namespace velorin {

class MtsEspClient {
public:
    virtual ~MtsEspClient() = default;

    // A handle for the calls below; null when no client could be made.
    virtual void* registerClient() = 0;
    virtual void deregisterClient(void* client) = 0;
    virtual bool hasMaster(void* client) = 0;
    // The master's frequency of a note in Hz; channel -1 asks for any channel.
    virtual double noteToFrequency(void* client, int note, int channel) = 0;
};

// The client every plug-in instance uses: on its first use (never on the audio thread) it loads the
// MTS-ESP library once for the process, from $VELORIN_MTS_LIBRARY when that names a file, else
// from the library's system-wide location. Without a library it never finds a master.
MtsEspClient& systemMtsEspClient();

}  // namespace velorin
