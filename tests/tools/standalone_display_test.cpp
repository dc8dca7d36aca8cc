// The Standalone program started without a display: it says that it needs one and exits with an
// error, rather than failing inside the window's creation.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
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
    // A display that no server answers; and no DISPLAY at all, which means display :0, unless this
    // machine runs one.
    std::vector<std::string> environments = {"env -u WAYLAND_DISPLAY DISPLAY=:97"};
    if (!std::filesystem::exists("/tmp/.X11-unix/X0")) environments.push_back("env -u WAYLAND_DISPLAY -u DISPLAY");
    for (const std::string& environment : environments) {
        const Outcome r = run(environment + " timeout 60");
        EXPECT_TRUE(r.exited) << environment << ": " << r.output;
        EXPECT_EQ(r.status, 1) << environment << ": " << r.output;
        EXPECT_NE(r.output.find("needs a graphical display"), std::string::npos) << environment << ": " << r.output;
    }
}

}  // namespace
