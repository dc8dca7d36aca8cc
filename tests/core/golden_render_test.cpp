// Golden renders: one short phrase through the flat interface for the default patch at every render
// quality and for each filter model driven into resonance, compared with reference renders kept in
// tests/data/golden. The references come from the exact-math build (-DVELORIN_EXACT_MATH=ON), so
// the default build's shared approximations are held to an error far below hearing, and a change
// of any model's character fails here.
//
// To write new references, build with -DVELORIN_EXACT_MATH=ON and run this test with
// VELORIN_WRITE_GOLDEN=1; a commit that changes them says why.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "golden_reference.h"
#include "render_helper.h"
#include "test_constants.h"

namespace {

using vn::test::Event;
using vn::test::Player;

static_assert(std::endian::native == std::endian::little, "the reference files hold little-endian floats");

// Error energy relative to the reference's own energy. The shared approximations must stay below
// kFastBoundDb; the exact build reproduces the references up to the order of rounding.
#ifdef VELORIN_EXACT_MATH
constexpr double kBoundDb = -200.0;
#else
constexpr double kBoundDb = -90.0;
#endif

using vn::test::kRate;
constexpr std::int64_t kLength = 48000;  // one second
constexpr std::size_t kStride = 12;      // every 12th sample is kept: 4000 floats a case
using vn::test::kBlock;

struct Setting {
    const char* id;
    float value;
};

struct Case {
    const char* name;
    Setting settings[3];  // unused entries have a null id
};

// The default patch at each render quality, then every filter model (STUDIO) driven into resonance.
const Case kCases[] = {
    {"DefaultEco", {{"render_quality", 0.0f}}},
    {"DefaultStudioLite", {{"render_quality", 1.0f}}},
    {"DefaultStudio", {{"render_quality", 2.0f}}},
    {"DefaultMasterLite", {{"render_quality", 3.0f}}},
    {"DefaultMaster", {{"render_quality", 4.0f}}},
    {"Ladder", {{"filter_model", 0.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"OnePole", {{"filter_model", 1.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Diode", {{"filter_model", 2.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Svf", {{"filter_model", 3.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Comb", {{"filter_model", 4.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"SallenKey", {{"filter_model", 5.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"FifteenMode", {{"filter_model", 6.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Cascade", {{"filter_model", 7.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"LowpassGate", {{"filter_model", 8.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Steiner", {{"filter_model", 9.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Wasp", {{"filter_model", 10.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Formant", {{"filter_model", 11.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Pro3", {{"filter_model", 12.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
    {"Pro2", {{"filter_model", 13.0f}, {"reso", 3.0f}, {"drive", 4.0f}}},
};

// Three overlapping notes and their releases: the attacks, the filter envelope's fall (a cutoff
// that moves on every sample, then ever more slowly) and the release tails.
const std::vector<Event> kPhrase = {{0, 0x90, 45, 100},   {7200, 0x90, 52, 80},  {14400, 0x90, 57, 112},
                                    {28800, 0x80, 45, 0}, {33600, 0x80, 52, 0}, {38400, 0x80, 57, 0}};

std::vector<float> renderCase(const Case& c) {
    Player p(kRate);
    for (const Setting& s : c.settings)
        if (s.id != nullptr) p.set(s.id, s.value);
    std::vector<float> l, r;
    p.render(kLength, kPhrase, l, r, kBlock);
    std::vector<float> kept;
    for (std::size_t i = 0; i < l.size(); i += kStride) kept.push_back(l[i]);
    return kept;
}

class GoldenRender : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenRender, MatchesTheExactReference) {
    const Case& c = GetParam();
    const std::vector<float> now = renderCase(c);

    vn::test::checkAgainstGolden(c.name, now, kBoundDb, kStride);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRender, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
