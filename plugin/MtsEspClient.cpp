#include "MtsEspClient.h"

#include <cstdlib>

#include "MtsEspClientLibrary.h"

namespace velorin {

namespace {

// The library's own location, unless the setting names another (tests, unusual installs).
const char* libraryPath() {
#if defined(__GLIBC__)
    const char* chosen = secure_getenv("VELORIN_MTS_LIBRARY");
#else
    const char* chosen = std::getenv("VELORIN_MTS_LIBRARY");
#endif
    if (chosen != nullptr && *chosen != '\0') return chosen;
#if defined(__APPLE__)
    return "/Library/Application Support/MTS-ESP/libMTS.dylib";
#else
    return "/usr/local/lib/libMTS.so";
#endif
}

}  // namespace

MtsEspClient& systemMtsEspClient() {
    // Made on first use under the guard of a function-local static, so instances constructed at once
    // on two threads still load the library once.
    static MtsEspClientLibrary client(libraryPath());
    return client;
}

}  // namespace velorin
