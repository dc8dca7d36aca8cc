#pragma once
// Constants many test files share. Test files of one executable are compiled together in batches,
// so a constant they repeat lives here once instead of in each file.

namespace vn::test {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
// The sample rate most tests run at.
inline constexpr double kRate = 48000.0;
// 12-TET middle C (MIDI note 60 against A4 = 440 Hz).
inline constexpr double kMiddleC = 261.6255653005986;
// The host block most tests render in.
inline constexpr int kBlock = 256;
// What a test fills a C interface's outputs with, to see which ones a call wrote.
inline constexpr float kUntouched = -777.0f;

}  // namespace vn::test
