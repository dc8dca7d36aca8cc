// The MTS-ESP client over a library opened at run time: what it answers without a usable library,
// how it follows the stand-in master's tables, and the audio thread's poll while the master
// rewrites its table on another thread.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "MtsEspClientLibrary.h"
#include "alloc_guard.h"
#include "fake_mts_library.h"

namespace {

using velorin::MtsEspClientLibrary;
using velorin::test::equalSteps;
using velorin::test::FakeMtsLibrary;
using velorin::test::HzTable;

const HzTable kTet12 = equalSteps(12);

TEST(MtsEspClient, WithoutAUsableLibraryItFindsNoMasterAndAnswersEqualTemperament) {
    char dirTemplate[] = "/tmp/velorin-mts-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    ASSERT_NE(dir, nullptr);
    const std::string text = std::string(dir) + "/libMTS.so";
    std::ofstream(text) << "not a library\n";
    const std::string missing = std::string(dir) + "/missing/libMTS.so";

    // A file that is no library, a library without the client functions, no file, no path.
    for (const char* path : {text.c_str(), "libm.so.6", missing.c_str(), ""}) {
        MtsEspClientLibrary client(path);
        EXPECT_FALSE(client.loaded()) << path;
        void* handle = client.registerClient();
        ASSERT_NE(handle, nullptr) << path;
        EXPECT_FALSE(client.hasMaster(handle)) << path;
        for (int note : {0, 60, 69, 81, 127}) EXPECT_DOUBLE_EQ(client.noteToFrequency(handle, note, -1), kTet12[note]);
        client.deregisterClient(handle);
    }
    std::remove(text.c_str());
    rmdir(dir);
}

TEST(MtsEspClient, FollowsTheMastersTablesWhileItIsOnline) {
    FakeMtsLibrary fake;
    ASSERT_TRUE(fake.ok());
    const HzTable tet19 = equalSteps(19), tet31 = equalSteps(31);
    fake.setTable(tet19);
    fake.setMaster(false);

    MtsEspClientLibrary client(FAKE_MTS_LIBRARY);
    ASSERT_TRUE(client.loaded());
    void* handle = client.registerClient();
    EXPECT_EQ(fake.clients(), 1);
    auto answers = [&](int channel, const HzTable& expected) {
        for (int note = 0; note < 128; ++note)
            if (client.noteToFrequency(handle, note, channel) != expected[note]) return false;
        return true;
    };

    // Offline with a table but no master.
    EXPECT_FALSE(client.hasMaster(handle));
    EXPECT_TRUE(answers(-1, kTet12));

    fake.setMaster(true);
    EXPECT_TRUE(client.hasMaster(handle));
    EXPECT_TRUE(answers(-1, tet19));
    fake.setTable(tet31);
    EXPECT_TRUE(answers(-1, tet31));
    // Notes outside the keyboard are never read from the table.
    EXPECT_DOUBLE_EQ(client.noteToFrequency(handle, -1, -1), 440.0 * std::exp2(-70.0 / 12.0));
    EXPECT_DOUBLE_EQ(client.noteToFrequency(handle, 128, -1), 440.0 * std::exp2(59.0 / 12.0));

    // A channel with a table of its own; the others, and channel -1, keep the shared one.
    fake.setChannelTable(3, tet19);
    EXPECT_TRUE(answers(3, tet19));
    EXPECT_TRUE(answers(4, tet31));
    EXPECT_TRUE(answers(-1, tet31));
    EXPECT_TRUE(answers(16, tet31));
    fake.clearChannelTable(3);
    EXPECT_TRUE(answers(3, tet31));

    // A master without a table is offline.
    fake.withdrawTable();
    EXPECT_FALSE(client.hasMaster(handle));
    EXPECT_TRUE(answers(-1, kTet12));
    fake.setTable(tet19);
    fake.setMaster(false);
    EXPECT_FALSE(client.hasMaster(handle));

    client.deregisterClient(&fake);  // not this client's handle
    EXPECT_EQ(fake.clients(), 1);
    client.deregisterClient(handle);
    EXPECT_EQ(fake.clients(), 0);
}

TEST(MtsEspClientThreads, APollWhileTheMasterRewritesItsTableReadsWholeValuesAndAllocatesNothing) {
    FakeMtsLibrary fake;
    ASSERT_TRUE(fake.ok());
    const HzTable tables[2] = {equalSteps(19), equalSteps(31)};
    fake.setTable(tables[0]);
    fake.setMaster(true);
    MtsEspClientLibrary client(FAKE_MTS_LIBRARY);
    void* handle = client.registerClient();

    std::atomic<bool> done{false};
    std::atomic<int> rewrites{0};
    std::thread master([&] {
        for (int k = 1; !done.load(std::memory_order_relaxed); ++k) {
            fake.setTable(tables[k & 1]);
            if (k % 64 == 0) fake.setMaster((k & 128) == 0);
            rewrites.store(k, std::memory_order_relaxed);
        }
    });
    // The processor's poll: presence, then the 128 frequencies. Every value is one the master
    // published for its note, or equal temperament once the master has gone.
    int polls = 0, online = 0, foreign = 0;
    vn::test::AllocGuard guard;
    for (; polls < 2000 || rewrites.load(std::memory_order_relaxed) < 2000; ++polls) {
        if (!client.hasMaster(handle)) continue;
        ++online;
        for (int note = 0; note < 128; ++note) {
            const double f = client.noteToFrequency(handle, note, -1);
            foreign += f != tables[0][note] && f != tables[1][note] && f != kTet12[note] ? 1 : 0;
        }
    }
    EXPECT_EQ(guard.count(), 0u);
    done.store(true, std::memory_order_relaxed);
    master.join();
    EXPECT_EQ(foreign, 0);
    EXPECT_GT(online, 0);
    client.deregisterClient(handle);
}

}  // namespace
