#pragma once
// The test's side of the stand-in MTS-ESP library (fake_mts_library.cpp): opened by path like the
// client opens it, so both reach the same master. FAKE_MTS_LIBRARY is the library's path.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

namespace velorin::test {

using HzTable = std::array<double, 128>;

// `steps` equal steps to the octave, note 69 at `a4` Hz.
inline HzTable equalSteps(int steps, double a4 = 440.0) {
    HzTable hz{};
    for (int n = 0; n < 128; ++n) hz[std::size_t(n)] = a4 * std::exp2(double(n - 69) / steps);
    return hz;
}

class FakeMtsLibrary {
public:
    FakeMtsLibrary() : library_(dlopen(FAKE_MTS_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(library_, nullptr) << dlerror();
        if (library_ == nullptr) return;
        setMaster_ = reinterpret_cast<void (*)(bool)>(dlsym(library_, "FakeMts_SetMaster"));
        setTable_ = reinterpret_cast<void (*)(const double*)>(dlsym(library_, "FakeMts_SetTable"));
        setChannelTable_ = reinterpret_cast<void (*)(int, const double*)>(dlsym(library_, "FakeMts_SetChannelTable"));
        clients_ = reinterpret_cast<int (*)()>(dlsym(library_, "FakeMts_Clients"));
    }
    ~FakeMtsLibrary() {
        if (library_ != nullptr) dlclose(library_);
    }
    FakeMtsLibrary(const FakeMtsLibrary&) = delete;
    FakeMtsLibrary& operator=(const FakeMtsLibrary&) = delete;

    bool ok() const { return setMaster_ && setTable_ && setChannelTable_ && clients_; }

    // Points the plug-in's setting at the stand-in; before the first processor of the process.
    static void chooseForThisProcess() { setenv("VELORIN_MTS_LIBRARY", FAKE_MTS_LIBRARY, 1); }

    void setMaster(bool present) { setMaster_(present); }
    void setTable(const HzTable& hz) { setTable_(hz.data()); }
    void withdrawTable() { setTable_(nullptr); }
    void setChannelTable(int channel, const HzTable& hz) { setChannelTable_(channel, hz.data()); }
    void clearChannelTable(int channel) { setChannelTable_(channel, nullptr); }
    int clients() { return clients_(); }

private:
    void* library_;
    void (*setMaster_)(bool) = nullptr;
    void (*setTable_)(const double*) = nullptr;
    void (*setChannelTable_)(int, const double*) = nullptr;
    int (*clients_)() = nullptr;
};

}  // namespace velorin::test
