#pragma once
// Golden references: the kept samples of a render by the exact-math build, stored as raw floats in
// tests/data/golden/<name>.f32. With VELORIN_WRITE_GOLDEN set, the exact-math build writes them;
// every other run compares against them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vn::test {

inline std::string goldenPath(const std::string& name) {
    // Appended in place: GCC 12 misreads the chained operator+ on a temporary as an overflow
    // (-Warray-bounds) once inlined.
    std::string path = VELORIN_TEST_DATA_DIR;
    path += "/golden/";
    path += name;
    path += ".f32";
    return path;
}

inline std::vector<float> readGolden(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<float> v(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    return v;
}

// Writes `now` as the reference (exact-math build only), or checks it against the stored one: the
// same length, every sample finite, and the error's energy under boundDb relative to the
// reference's. `stride` is the spacing of the kept samples, for the failure message.
inline void checkAgainstGolden(const std::string& name, const std::vector<float>& now, double boundDb,
                               std::size_t stride = 1) {
    const std::string path = goldenPath(name);
    if (std::getenv("VELORIN_WRITE_GOLDEN") != nullptr) {
#ifndef VELORIN_EXACT_MATH
        GTEST_FAIL() << "references are written only by the exact-math build";
#endif
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(now.data()), static_cast<std::streamsize>(now.size() * sizeof(float)));
        ASSERT_TRUE(out.good()) << path;
        GTEST_SKIP() << "wrote " << path;
    }

    const std::vector<float> ref = readGolden(path);
    ASSERT_EQ(ref.size(), now.size()) << path;
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        ASSERT_TRUE(std::isfinite(now[i])) << "sample " << i * stride;
        signal += double(ref[i]) * double(ref[i]);
        const double e = double(now[i]) - double(ref[i]);
        error += e * e;
    }
    ASSERT_GT(signal, 0.0);
    const double db = 10.0 * std::log10(error / signal + 1e-300);
    ::testing::Test::RecordProperty("error_db", std::to_string(db));
    EXPECT_LT(db, boundDb) << name;
}

}  // namespace vn::test
