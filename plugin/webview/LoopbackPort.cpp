/*
 * Keeps one port number in a small per-user text file. file() says where it lies, read() turns its
 * text into a usable port or 0, and write() puts a new one in its place; the functions share no
 * state but the path passed to them.
 */
#include "LoopbackPort.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

#include "PatchFilesDisk.h"

namespace velorin::loopback_port {

juce::File file() {
#if JUCE_LINUX || JUCE_BSD
    // An unset variable reads as empty, which is no absolute path, so ~/.config is taken then too.
    const auto configured = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto folder = juce::File::isAbsolutePath(configured) ? juce::File(configured) : juce::File("~/.config");
#else
    const auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#endif
    return folder.getChildFile("Velorin").getChildFile("editor-port");
}

int read(const juce::File& f) {
    // O_NONBLOCK keeps a FIFO at this name from blocking the open; its type can be checked only
    // afterwards.
    const int fd = ::open(f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 0;
    char text[16] = {};
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(sizeof text);
    const auto got = regular ? ::read(fd, text, sizeof text - 1) : -1;
    ::close(fd);
    if (got <= 0) return 0;
    const auto trimmed = juce::String(text, static_cast<size_t>(got)).trim();
    // At most five digits keeps getIntValue far from overflow: "99999" still parses, and the range
    // below turns it into 0.
    if (trimmed.isEmpty() || !trimmed.containsOnly("0123456789") || trimmed.length() > 5) return 0;
    const int port = trimmed.getIntValue();
    return port >= 1024 && port <= 65535 ? port : 0;
}

bool write(const juce::File& f, int port) {
    const auto folder = f.getParentDirectory();
    if (!folder.getParentDirectory().createDirectory().wasOk()) return false;
    // mkdir sets the mode as it creates the folder; one that already exists keeps the mode it has.
    if (::mkdir(folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST) return false;
    juce::String error;
    return patch_files_detail::writeFileAtomically(f, std::to_string(port) + "\n", 0600, error);
}

}  // namespace velorin::loopback_port
