#include "unfinished_file.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorin_render {

namespace fs = std::filesystem;

namespace {

constexpr char kSuffix[] = ".velorin-render-part";  // the pattern below
constexpr std::size_t kHexDigits = 16;
// A file of ours is locked from a moment after it is made: one older than this and unlocked has
// no writer.
constexpr std::time_t kLeftoverAge = 60;

// The unfinished file of the moment, for the signal handler. Written by the main thread only while
// the handlers are not installed.
char gUnfinished[4096] = {};
constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<void (*)(int), 3> gPrevious{};

extern "C" void removeUnfinishedAndStop(int signal) {
    ::unlink(gUnfinished);  // async-signal-safe, as are the two calls below
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string randomHex() {
    std::random_device device;
    std::string out;
    static constexpr char kHex[] = "0123456789abcdef";
    while (out.size() < kHexDigits) {
        const unsigned bits = device();
        for (int k = 0; k < 8 && out.size() < kHexDigits; ++k) out += kHex[(bits >> (4 * k)) & 15];
    }
    return out;
}

bool isOurName(const std::string& name) {
    static const std::regex pattern(R"(\..+\.[0-9a-f]{16}\.velorin-render-part)");
    return std::regex_match(name, pattern);
}

// The unfinished files of earlier runs in `folder`: our name pattern only, regular files of this
// user, unlocked (their writer is gone) and unchanged for a minute. Returns their names.
std::vector<std::string> removeLeftovers(const fs::path& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    const std::time_t now = std::time(nullptr);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat info {};
        if (!isOurName(name) || ::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            now - info.st_mtime < kLeftoverAge)
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(it->path().c_str()) == 0) removed.push_back(name);
        ::close(fd);
    }
    return removed;
}

}  // namespace

UnfinishedFile::UnfinishedFile(const fs::path& target) : target_(target), removed_(removeLeftovers(target.parent_path())) {
    // The handlers are in place before the file exists, so an interrupt never finds it unguarded.
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (const int signal : kSignals) sigaddset(&interrupts, signal);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    for (int attempt = 0; attempt < 8 && lock_ < 0; ++attempt) {
        path_ = target.parent_path() / ("." + target.filename().string() + "." + randomHex() + kSuffix);
        lock_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (lock_ < 0 && errno != EEXIST) break;
    }
    if (lock_ < 0) {
        error_ = std::strerror(errno);
    } else {
        ::flock(lock_, LOCK_EX | LOCK_NB);  // a file of a fresh name: nobody else holds it
        const std::string name = path_.string();
        if (name.size() < sizeof gUnfinished) {  // else left to the next run's clean-up
            std::memcpy(gUnfinished, name.c_str(), name.size() + 1);
            for (std::size_t k = 0; k < kSignals.size(); ++k) gPrevious[k] = std::signal(kSignals[k], removeUnfinishedAndStop);
            armed_ = true;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

UnfinishedFile::~UnfinishedFile() {
    // Removed before the handlers go: an interrupt in between finds nothing to remove.
    if (lock_ >= 0 && !moved_) ::unlink(path_.c_str());
    if (armed_) {
        for (std::size_t k = 0; k < kSignals.size(); ++k) std::signal(kSignals[k], gPrevious[k] == SIG_ERR ? SIG_DFL : gPrevious[k]);
        gUnfinished[0] = '\0';
    }
    if (lock_ >= 0) ::close(lock_);
}

bool UnfinishedFile::moveOntoTarget() {
    moved_ = lock_ >= 0 && ::rename(path_.c_str(), target_.c_str()) == 0;
    return moved_;
}

}  // namespace velorin_render
