#pragma once
// The four calls the processor makes of an MTS-ESP client, behind a seam of our own. The
// published client library is not part of this build: the plug-in's client finds no master, and
// tests stand in a master of their own.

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

// The client every plug-in instance uses: it registers, but no master is ever present.
MtsEspClient& systemMtsEspClient();

}  // namespace velorin
