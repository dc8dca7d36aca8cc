// The LV2 plug-in reports every value (patch:Get here) on the audio thread without taking a lock:
// a reporting run takes no mutex that a plain run does not take as well. Every lock of the plug-in's
// code, JUCE's critical sections and the standard library's mutexes alike, goes through
// pthread_mutex_lock, which this executable puts in front of the C library's (its link exports
// it to the plug-in) to note which mutexes the thread inside run() takes.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <set>
#include <vector>

#include "lv2_rig.h"

namespace {

// Only the thread that runs the plug-in counts, and only while a test asks: a fixed table, since
// the lock may be taken where nothing may allocate.
thread_local bool counting = false;
thread_local std::array<const void*, 16384> taken;
thread_local std::size_t takenCount = 0;

using Lock = int (*)(pthread_mutex_t*);
std::atomic<Lock> cLibraryLock{nullptr};

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    auto lock = cLibraryLock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        lock = reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        cLibraryLock.store(lock, std::memory_order_release);
    }
    if (counting && takenCount < taken.size()) taken[takenCount++] = mutex;
    return lock(mutex);
}

namespace {

using namespace lv2rig;

template <typename Run>
std::set<const void*> mutexesTakenBy(Run run) {
    takenCount = 0;
    counting = true;
    run();
    counting = false;
    return std::set<const void*>(taken.begin(), taken.begin() + takenCount);
}

TEST(Lv2ValueReports, TakeNoLockThatAPlainRunDoesNotTake) {
    World w;
    const LilvPlugin* plugin = loadVelorin(w);
    ASSERT_NE(plugin, nullptr);
    Instance instance(w, plugin);
    ASSERT_TRUE(instance.valid());
    instance.run();
    // Enough plain runs for whatever the processor does every so many blocks.
    std::set<const void*> plain;
    for (int i = 0; i < 48; ++i) plain.merge(mutexesTakenBy([&] { EXPECT_TRUE(instance.run().empty()); }));
    // The count sees the plug-in's locks: a run takes at least the wrapper's own.
    ASSERT_FALSE(plain.empty()) << "no lock was counted: is pthread_mutex_lock exported to the plug-in?";

    std::map<std::string, float> reported;
    const auto reporting = mutexesTakenBy([&] { reported = instance.run({}, true); });
    EXPECT_EQ(reported.size(), kParameters);
    std::size_t more = 0;
    for (const auto* mutex : reporting) more += plain.count(mutex) == 0;
    EXPECT_EQ(more, 0u) << "mutexes a reporting run takes that no plain run takes";
}

}  // namespace
