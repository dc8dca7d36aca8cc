// The editor's release-check thread: one check at a time, and stopping it (as the editor's close
// does) ends a request that waits on the network instead of leaving a thread behind.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ReleaseCheck.h"
#include "release_server.h"

namespace {

using velorin_update::CheckThread;

// Collects the call texts a check posts.
struct Posts {
    std::mutex lock;
    std::condition_variable arrived;
    juce::StringArray texts;

    CheckThread::Post sink() {
        return [this](juce::String text) {
            const std::scoped_lock hold(lock);
            texts.add(std::move(text));
            arrived.notify_all();
        };
    }
    bool waitFor(int count) {
        std::unique_lock hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(30), [&] { return texts.size() >= count; });
    }
    int size() {
        const std::scoped_lock hold(lock);
        return texts.size();
    }
};

TEST(ReleaseCheckThread, OneCheckInFlightUntilDelivered) {
    release_test::TempFolder folder;
    const auto doc = folder.dir.getChildFile("release.json");
    release_test::Server::writeBytes(doc, release_test::document());
    const auto url = juce::URL(doc).toString(false);
    Posts posts;
    CheckThread check;
    ASSERT_TRUE(check.start(url, posts.sink()));
    EXPECT_FALSE(check.start(url, posts.sink())) << "a second request while one is in flight is dropped";
    ASSERT_TRUE(posts.waitFor(1));
    EXPECT_FALSE(check.start(url, posts.sink())) << "still in flight until the answer is delivered";
    check.delivered();
    ASSERT_TRUE(check.start(url, posts.sink()));
    ASSERT_TRUE(posts.waitFor(2));
    check.stop();
    EXPECT_EQ(posts.size(), 2);
    EXPECT_TRUE(posts.texts[0].contains("\"ok\": true")) << posts.texts[0];
}

TEST(ReleaseCheckThread, StoppingEndsARequestThatWaitsOnTheServer) {
    release_test::TempFolder folder;
    const release_test::Server server(folder.dir.getChildFile("server"), false);
    Posts posts;
    const auto started = std::chrono::steady_clock::now();
    {
        CheckThread check;
        ASSERT_TRUE(check.start(server.url("/slow"), posts.sink()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request is waiting for an answer
        EXPECT_TRUE(check.inFlight());
    }  // the destructor cancels and joins
    const auto waited = std::chrono::steady_clock::now() - started;
    // The server answers after a minute; the cancel is seen within about a second (more on a loaded machine).
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(posts.size(), 0) << "a stopped check posts nothing";
}

}  // namespace
