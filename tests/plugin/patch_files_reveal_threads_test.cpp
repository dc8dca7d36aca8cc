// "revealFolder" shows the patch folder through the desktop's opener: started by exec, with no
// shell and none of the host's descriptors, reaped by a thread of ours when it ends, and one at a
// time however often the page asks.

#include "patch_files_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using patch_test::json;
using patch_test::LibraryTest;

class Reveal : public LibraryTest {
protected:
    // A stand-in for the desktop's opener, alone on PATH: it writes down its open descriptors,
    // then its process, its parent and its argument, and waits to be let go.
    Reveal() {
        const auto bin = temp_.root().getChildFile("bin");
        EXPECT_TRUE(bin.createDirectory().wasOk());
        const auto opener = bin.getChildFile("xdg-open");
        EXPECT_TRUE(opener.replaceWithText("#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                           "ls -l /proc/$$/fd > '" + log_.getFullPathName() + ".fds.'$$\n"
                                           "echo \"$$ $PPID $1\" >> '" + log_.getFullPathName() + "'\n"
                                           "while [ ! -e '" + release_.getFullPathName() + "' ]; do sleep 0.05; done\n",
                                           false, false, "\n"));
        patch_test::setPermissions(opener, 0755);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        ::setenv("PATH", bin.getFullPathName().toRawUTF8(), 1);
    }
    // Every opener let go, and gone, before its folder is.
    ~Reveal() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        release_.create();
        for (const auto& line : started()) EXPECT_TRUE(ended(line.upToFirstOccurrenceOf(" ", false, false)));
    }

    // One line per opener started: "<pid> <parent's pid> <argument>".
    juce::StringArray started() const {
        juce::StringArray lines;
        lines.addLines(log_.loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines;
    }
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 4000; ++i, juce::Thread::sleep(5))
            if (done()) return true;
        return false;
    }
    void reveal(const juce::String& messageJson) { library().handleMessage("revealFolder", json(messageJson)); }
    // The process is gone: ended, and reaped (a zombie is still listed).
    static bool ended(const juce::String& pid) {
        return eventually([&] { return !juce::File("/proc/" + pid).exists(); });
    }

    const juce::File log_ = temp_.root().getChildFile("opened.log");
    const juce::File release_ = temp_.root().getChildFile("release");
    std::string savedPath_;
};

TEST_F(Reveal, ABurstStartsOneOpenerWithoutTheHostsDescriptorsAndItIsReapedWhenItEnds) {
    writePatchFile("x.known.json", "known");
    library().rescan();
    // A descriptor the host holds open across exec, as the editor's listening socket was.
    const int hostsSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hostsSocket, 0);
    for (int i = 0; i < 30; ++i) reveal(R"({"type": "revealFolder"})");
    ASSERT_TRUE(eventually([&] { return started().size() >= 1; }));
    const auto first = juce::StringArray::fromTokens(started()[0], " ", "");
    EXPECT_EQ(first[1].getIntValue(), ::getpid()) << "ours to reap";
    EXPECT_EQ(started()[0].fromFirstOccurrenceOf(first[1] + " ", false, false), folder().getFullPathName());
    const auto fds = juce::File(log_.getFullPathName() + ".fds." + first[0]).loadFileAsString();
    EXPECT_FALSE(fds.contains("socket:")) << fds;

    ASSERT_TRUE(release_.create().wasOk());
    EXPECT_TRUE(ended(first[0])) << "reaped, no zombie left";
    EXPECT_EQ(started().size(), 1) << "one opener for the whole burst";

    // Once it has ended the next request starts another; a patch's file is shown in its folder.
    ASSERT_TRUE(release_.deleteFile());
    reveal(R"({"type": "revealFolder", "id": "known"})");
    ASSERT_TRUE(eventually([&] { return started().size() == 2; }));
    EXPECT_TRUE(started()[1].endsWith(" " + folder().getFullPathName())) << started()[1];
    ::close(hostsSocket);
}

}  // namespace
