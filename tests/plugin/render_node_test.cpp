// The web-view program's test for a GPU the web engine can draw with, on folders made to stand in
// for /dev/dri.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderNode.h"
#include "temp_folder.h"

namespace {

using velorin::webview_program::hasRenderNode;

void touch(const std::filesystem::path& file, mode_t mode) {
    std::ofstream(file).put('\0');
    ::chmod(file.c_str(), mode);
}

TEST(RenderNode, OnlyARenderNodeThisProcessMayOpenCounts) {
    struct Case {
        const char* what;
        std::vector<const char*> nodes;
        bool expected;
    };
    const Case cases[] = {
        {"no render node, only a card", {"card0"}, false},
        {"a render node", {"card0", "renderD128"}, true},
        {"a render node beside others", {"by-path", "renderD129"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vn::test::TempFolder folder("velorin-render-node-test");
        for (const char* node : c.nodes) touch(folder.path() / node, 0600);
        EXPECT_EQ(hasRenderNode(folder.path().string()), c.expected);
    }
    EXPECT_FALSE(hasRenderNode("/nonexistent/velorin-render-node-test"));
}

// Root may open any node, whatever its mode: only another user can see the refusal.
TEST(RenderNode, ANodeThisProcessMayNotOpenDoesNotCount) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may open any node";
    vn::test::TempFolder folder("velorin-render-node-test");
    touch(folder.path() / "renderD128", 0);
    EXPECT_FALSE(hasRenderNode(folder.path().string()));
}

}  // namespace
