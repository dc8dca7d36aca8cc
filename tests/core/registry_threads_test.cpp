// Engines constructed on several threads at once: the process-wide pool that interns the
// registry's formatted texts hands every one the same registry.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine.h"

namespace {

TEST(Registry, EnginesConstructedOnSeveralThreadsAgree) {
    std::vector<std::string> json(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&json, t] {
            vn::Engine e;
            json[t] = e.params().toJson();
        });
    for (auto& t : threads) t.join();
    for (int t = 1; t < 4; ++t) EXPECT_EQ(json[t], json[0]);
    EXPECT_EQ(json[0], vn::Engine().params().toJson());
}

}  // namespace
