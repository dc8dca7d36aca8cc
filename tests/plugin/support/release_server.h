#pragma once
// The release check's test rig: documents in a temporary folder and the loopback server of
// release_server.py serving them over HTTP, or over HTTPS with a certificate made for the test.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>

#include "temp_folder.h"

namespace release_test {

// A valid document; `notes` and `extra` (more members of "release") make it as long as a test needs.
inline juce::String document(const juce::String& notes = "n", const juce::String& extra = {}) {
    return R"({"release": {"version": "1.2.3", "downloadUrl": "https://example.invalid/v", "notes": ")" + notes +
           "\"" + extra + "}}";
}

// A folder of the test's own, removed with its contents at the end of the test.
struct TempFolder {
    const vn::test::TempFolder made{"velorin-release-check"};
    const juce::File dir{juce::String(made.path().string())};
};

class Server {
public:
    // tls: make a self-signed certificate for 127.0.0.1 and serve HTTPS with it.
    Server(const juce::File& folder, bool tls) : folder_(folder) {
        EXPECT_TRUE(folder.createDirectory());
        juce::StringArray args{"python3", "-S", RELEASE_SERVER_SCRIPT, portFile().getFullPathName(), folder.getFullPathName()};
        if (tls) {
            juce::ChildProcess openssl;
            const bool started = openssl.start(juce::StringArray{
                "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder.getChildFile("key.pem").getFullPathName(),
                "-out", certificate().getFullPathName()});
            EXPECT_TRUE(started && openssl.waitForProcessToFinish(30000) && openssl.getExitCode() == 0)
                << "openssl could not make a certificate";
            args.addArray({certificate().getFullPathName(), folder.getChildFile("key.pem").getFullPathName()});
        }
        EXPECT_TRUE(process_.start(args, 0)) << "python3 could not start";
        // Generous: a loaded machine can take many seconds to start an interpreter.
        for (int i = 0; i < 6000 && !portFile().existsAsFile(); ++i) juce::Thread::sleep(10);
        port_ = portFile().loadFileAsString().getIntValue();
        EXPECT_GT(port_, 0) << "the release server did not start";
        scheme_ = tls ? "https" : "http";
    }
    ~Server() { process_.kill(); }

    juce::String url(const juce::String& path) const { return scheme_ + "://127.0.0.1:" + juce::String(port_) + path; }
    juce::File certificate() const { return folder_.getChildFile("cert.pem"); }
    void put(const juce::String& name, const juce::String& text) const { writeBytes(folder_.getChildFile(name), text); }

    static void writeBytes(const juce::File& file, const juce::String& text) {
        EXPECT_TRUE(file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

private:
    juce::File portFile() const { return folder_.getChildFile("port"); }

    juce::File folder_;
    juce::ChildProcess process_;
    juce::String scheme_;
    int port_ = 0;
};

}  // namespace release_test
