// When the page's renderer collects: only once it has been quiet for three looks running and has
// grown since it last gave memory back, and then once.
#include <gtest/gtest.h>

#include <vector>

#include "webview/program/RestRelease.h"

namespace {

using velorin::webview_program::RestRelease;

struct Look {
    // A difference, for easy reading of the tables; the test adds the values up.
    double cpuUsed;      // CPU seconds since the last look
    double anonymousMb;  // at this look
    bool collects;
};

struct Case {
    const char* what;
    std::vector<Look> looks;
};

class RestReleaseLooks : public testing::TestWithParam<Case> {};

TEST_P(RestReleaseLooks, CollectsOnlyWhenQuietAndGrown) {
    RestRelease rest;
    double cpu = 0.0;
    int at = 0;
    for (const auto& look : GetParam().looks) {
        // look() takes the running total of CPU time, so looks of 0, 3.0 and 0.05 are passed on as
        // 0, 3.0 and 3.05.
        cpu += look.cpuUsed;
        EXPECT_EQ(rest.look(cpu, look.anonymousMb), look.collects) << GetParam().what << ", look " << at;
        ++at;
    }
}

// The percentages rest on ten seconds between looks: 3.0 / 10 is 30 %, and 0.05 / 10 is 0.5 %.
constexpr double busy = 3.0;   // 30 % of a core over a look
constexpr double quiet = 0.05;  // 0.5 %

// The numbers lie on both sides of the limits. Growth of 20 MB, from 110 to 130, is too little,
// while 40 MB, from 250 to 290, is enough. In the last case 270 MB would be 160 above the first
// look, but the count restarts at the 250 left after the collection, so nothing happens until 290.
// The quiet count restarts too: three more quiet looks are needed after each busy one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestReleaseLooks,
    testing::Values(
        Case{"grown then quiet: collects on the third quiet look, once",
             {{0, 110, false}, {busy, 300, false}, {quiet, 300, false}, {quiet, 300, false}, {quiet, 300, true},
              {0.3, 130, false}, {quiet, 130, false}, {quiet, 130, false}, {quiet, 130, false}, {quiet, 130, false}}},
        Case{"a busy look starts the quiet over",
             {{0, 110, false}, {busy, 300, false}, {quiet, 300, false}, {quiet, 300, false}, {busy, 300, false},
              {quiet, 300, false}, {quiet, 300, false}, {quiet, 300, true}}},
        Case{"2.5 % of a core is not quiet",
             {{0, 110, false}, {0.25, 300, false}, {0.25, 300, false}, {0.25, 300, false}, {0.25, 300, false}}},
        Case{"quiet without growth does nothing",
             {{0, 110, false}, {busy, 130, false}, {quiet, 130, false}, {quiet, 130, false}, {quiet, 130, false}}},
        Case{"growth counts from the least held since the last collection",
             {{0, 300, false}, {busy, 120, false}, {busy, 200, false}, {quiet, 200, false}, {quiet, 200, false},
              {quiet, 200, true}}},
        Case{"after a collection, growth counts from what it gave back to",
             {{0, 110, false}, {busy, 300, false}, {quiet, 300, false}, {quiet, 300, false}, {quiet, 300, true},
              {0.3, 250, false}, {busy, 270, false}, {quiet, 270, false}, {quiet, 270, false}, {quiet, 270, false},
              {busy, 290, false}, {quiet, 290, false}, {quiet, 290, false}, {quiet, 290, true}}}));

}  // namespace
