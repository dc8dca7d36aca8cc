#include "MtsEspClient.h"

#include <cmath>

namespace velorin {

namespace {

class NoMasterClient final : public MtsEspClient {
public:
    void* registerClient() override { return this; }
    void deregisterClient(void*) override {}
    bool hasMaster(void*) override { return false; }
    double noteToFrequency(void*, int note, int) override { return 440.0 * std::exp2((note - 69) / 12.0); }
};

}  // namespace

MtsEspClient& systemMtsEspClient() {
    static NoMasterClient client;
    return client;
}

}  // namespace velorin
