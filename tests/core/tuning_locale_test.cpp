// Decimal numbers in tuning texts read the same whatever locale the host process has set: a
// plug-in's host may well run with a comma as its decimal mark.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>

#include "tuning_scala.h"
#include "tuning_tun.h"

namespace {

// Sets LC_NUMERIC to a locale whose decimal mark is a comma for its lifetime: an installed one when
// there is one, else a locale of that one category built with localedef into a temporary folder.
class CommaLocale {
public:
    CommaLocale() {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = current != nullptr ? current : "C";
        const char* oldPath = std::getenv("LOCPATH");
        hadLocPath_ = oldPath != nullptr;
        if (hadLocPath_) oldLocPath_ = oldPath;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
            if (use(name)) return;
        build();
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, previous_.c_str());
        if (!builtDir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(builtDir_, ignored);
        }
        if (hadLocPath_)
            setenv("LOCPATH", oldLocPath_.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }

private:
    bool use(const char* name) {
        active_ = std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
        if (!active_) std::setlocale(LC_NUMERIC, previous_.c_str());
        return active_;
    }

    void build() {
        std::string pattern = testing::TempDir() + "velorin_locale_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        builtDir_ = pattern;
        const std::string dir = builtDir_ + "/";
        const std::string source = dir + "velorin_comma.src";
        std::ofstream(source) << "comment_char %\nescape_char /\nLC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                 "thousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
        // localedef warns about the categories left out and exits non-zero; whether it worked
        // shows when the locale is set.
        const std::string command = "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" + dir +
                                    "velorin_comma' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", dir.c_str(), 1);
        use("velorin_comma");
    }

    std::string previous_;
    std::string oldLocPath_;
    std::string builtDir_;
    bool hadLocPath_ = false;
    bool active_ = false;
};

// A global C++ locale with a comma decimal mark, for readers built on streams.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

void expectDecimalsRead() {
    vn::SclScale scale;
    vn::ScalaParseResult r;
    const std::string scl = "decimals\n 2\n 150.5\n 2/1\n";
    ASSERT_TRUE(vn::parseScl(scl.data(), scl.size(), scale, r)) << r.error;
    EXPECT_EQ(scale.cents[0], 150.5);

    vn::KbmMap map;
    const std::string kbm = "0\n0\n127\n60.0\n69\n440.5\n0\n";
    ASSERT_TRUE(vn::parseKbm(kbm.data(), kbm.size(), map, r)) << r.error;
    EXPECT_EQ(map.referenceHz, 440.5);

    vn::TuningTable t;
    vn::TunParseResult tr;
    ASSERT_TRUE(vn::parseTun("[Exact Tuning]\nBaseFreq = 8.5\nnote 1 = 1200.0\n", t, tr)) << tr.error;
    EXPECT_DOUBLE_EQ(t.hz[0], 8.5);
    ASSERT_TRUE(vn::parseTun("[Functional Tuning]\nnote 69 = #440.5\n", t, tr)) << tr.error;
    EXPECT_DOUBLE_EQ(t.hz[69], 440.5);
    ASSERT_TRUE(vn::parseTun("[Tuning]\nnote 69 = 6950.0\n", t, tr)) << tr.error;
    EXPECT_NEAR(t.hz[69], 440.0 * std::exp2(0.5 / 12.0), 1e-9);
}

TEST(TuningLocale, CommaDecimalHostLocale) {
    const CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no locale with a comma decimal mark could be set or built";
    expectDecimalsRead();
}

TEST(TuningLocale, CommaDecimalGlobalStreamLocale) {
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    expectDecimalsRead();
    std::locale::global(previous);
}

}  // namespace
