// The Standalone program started without a display: it says that it needs one and exits with an
// error, rather than failing inside the window's creation.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string output;
};

Outcome run(const std::string& environment) {
    const std::string cmd = environment + " " + std::string(VELORIN_STANDALONE_BIN) + " 2>&1";
    Outcome r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), static_cast<int>(buf.size()), pipe) != nullptr) r.output += buf.data();
    const int status = pclose(pipe);
    r.exited = WIFEXITED(status);
    r.status = r.exited ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(StandaloneDisplay, WithoutADisplayItSaysSoAndExitsWithAnError) {
    // A display that no server answers, and no DISPLAY at all (which names no display: the program
    // must not try, or name, one of its own choosing).
    struct Case {
        const char* environment;
        const char* says;
    };
    const Case cases[] = {{"env -u WAYLAND_DISPLAY DISPLAY=:97", "display ':97' could not be opened"},
                          {"env -u WAYLAND_DISPLAY -u DISPLAY", "DISPLAY is not set"},
                          {"env -u WAYLAND_DISPLAY DISPLAY=", "DISPLAY is not set"}};
    for (const auto& c : cases) {
        const Outcome r = run(std::string(c.environment) + " timeout 60");
        EXPECT_TRUE(r.exited) << c.environment << ": " << r.output;
        EXPECT_EQ(r.status, 1) << c.environment << ": " << r.output;
        EXPECT_NE(r.output.find("needs a graphical display"), std::string::npos) << c.environment << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.environment << ": " << r.output;
        EXPECT_EQ(r.output.find(":0.0"), std::string::npos) << c.environment << ": " << r.output;
    }
}

}  // namespace
