/*
 * Wraps POSIX calls so that patch files can be listed, read whole within a size limit, replaced
 * and removed. Status, listing and reading follow symbolic links, while kind checks and removals
 * look at the link itself. An atomic write goes to a temporary sibling that is renamed over the
 * target only once its bytes and permissions are flushed. The sweep for stale temporaries
 * recognises leftovers by the name pattern that write uses, so the two must change together. No
 * state is kept between calls.
 */
#include "PatchFilesDisk.h"

#include "FileModifiedTime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

namespace patch_files_detail {
namespace {

juce::String errnoText(int e) { return juce::String(std::strerror(e)); }

// Integer division drops the part below a millisecond: 1,999,999 ns gives 1.
juce::int64 mtimeMsOf(const struct stat& st) { return static_cast<juce::int64>(velorin::modifiedNs(st) / 1000000); }

FileStatus fromStat(const struct stat& st) {
    FileStatus s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.directory = S_ISDIR(st.st_mode);
    s.size = static_cast<juce::int64>(st.st_size);
    s.mtimeMs = mtimeMsOf(st);
    return s;
}

bool isJsonName(const char* name) {
    // The length test keeps the pointer below from starting before the name; ".json" alone,
    // exactly 5 characters, passes.
    const std::size_t n = std::strlen(name);
    return n >= 5 && strncasecmp(name + n - 5, ".json", 5) == 0;
}

// A write that has reached the disk, not only the page cache.
bool flushToDisk(int fd) {
#if defined(__APPLE__) && defined(F_FULLFSYNC)
    if (fcntl(fd, F_FULLFSYNC) == 0) return true;  // fsync alone does not reach the platter there
#endif
    return fsync(fd) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked: if 60 of 100 go out, the next pass starts at
        // byte 60 with 40 left.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable.
void flushFolder(const juce::File& folder) {
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    // By now the rename has succeeded, so a failure here is not reported and the write still
    // counts as done.
    if (fd < 0) return;
    flushToDisk(fd);
    ::close(fd);
}

}  // namespace

juce::File entryIn(const juce::File& folder, const juce::String& name) {
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

FileStatus statusOf(const juce::File& f) {
    struct stat st;
    if (f.getFullPathName().isEmpty() || ::stat(f.getFullPathName().toRawUTF8(), &st) != 0) return {};
    return fromStat(st);
}

std::vector<ListedFile> listJsonFiles(const juce::File& folder) {
    std::vector<ListedFile> files;
    DIR* dir = ::opendir(folder.getFullPathName().toRawUTF8());
    if (dir == nullptr) return files;
    const int dirFd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!isJsonName(e->d_name)) continue;
        struct stat st;
        FileStatus status;
        // If the status cannot be read, as for a dangling link, the name is still listed, with
        // exists false and size 0.
        if (::fstatat(dirFd, e->d_name, &st, 0) == 0) status = fromStat(st);  // follows links
        if (status.directory) continue;
        files.push_back({juce::String::fromUTF8(e->d_name), status});
    }
    ::closedir(dir);
    return files;
}

ReadResult readBounded(const juce::File& f, juce::int64 maxBytes, std::string& out, juce::String& error) {
    out.clear();
    // Non-blocking, so that opening a FIFO cannot hang the worker.
    const int fd = ::open(f.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errnoText(errno);
        return ReadResult::openFailed;
    }
    struct stat st;
    // Asks the open descriptor, not the path, so the checks below concern the very file being read
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        error = errnoText(errno);
        ::close(fd);
        return ReadResult::readFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::notRegular;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return ReadResult::tooLarge;
    }
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText(errno);
            ::close(fd);
            return ReadResult::readFailed;
        }
        if (n == 0) break;
        // Checked before appending, so out never exceeds maxBytes. With a limit of 65536, a full
        // first buffer is accepted, but one more byte makes 65537 and the read is refused.
        if (static_cast<juce::int64>(out.size()) + n > maxBytes) {
            ::close(fd);
            out.clear();
            return ReadResult::tooLarge;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadResult::ok;
}

bool writeFileAtomically(const juce::File& target, std::string_view bytes, int permissions, juce::String& error) {
    const auto folder = target.getParentDirectory();
    // The temporary shares the target's folder because rename cannot cross file systems. mkostemp
    // overwrites the six X's in place, hence the mutable string.
    std::string tempPath = (folder.getChildFile("." + target.getFileName() + ".tmp-XXXXXX")).getFullPathName().toStdString();
    // mkostemp creates the file exclusively (never through a link) with a unique name.
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    // The bits are set before the flush and the rename, so the target's name never shows a file
    // with mkostemp's private mode. The chain stops at the first failure, leaving its errno for
    // the next line.
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, static_cast<mode_t>(permissions)) == 0 && flushToDisk(fd);
    // Saved at once, because the close and unlink below can overwrite errno.
    int failure = ok ? 0 : errno;
    // A failing close also counts as a failed write, but an earlier failure keeps its own reason.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(tempPath.c_str(), target.getFullPathName().toRawUTF8()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        error = errnoText(failure);
        return false;
    }
    flushFolder(folder);
    return true;
}

NameKind kindOf(const juce::File& f) {
    struct stat st;
    // lstat does not follow links, so a link to a directory is reported as other.
    if (f.getFullPathName().isEmpty() || ::lstat(f.getFullPathName().toRawUTF8(), &st) != 0) return NameKind::none;
    return S_ISDIR(st.st_mode) ? NameKind::directory : NameKind::other;
}

bool createNewFile(const juce::File& f, juce::String& error) {
    // With O_EXCL an existing name, even a dangling link, makes the open fail. Unlike fchmod, the
    // mode given here is narrowed by the process's umask.
    const int fd = ::open(f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOrdinaryPermissions);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool isTemporaryName(std::string_view name) {
    constexpr std::string_view tag = ".tmp-";
    constexpr std::size_t suffix = 6;
    // The minimum is 13: the dot, one character of target name, 5 for the tag and 6 for the
    // suffix. ".a.tmp-Ab12Cd" just passes. It also keeps the subtractions below from wrapping
    // round.
    if (name.size() < 2 + tag.size() + suffix || name.front() != '.') return false;
    if (name.substr(name.size() - suffix - tag.size(), tag.size()) != tag) return false;
    for (const char c : name.substr(name.size() - suffix))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

int removeStaleTemporaries(const juce::File& folder, juce::int64 maxAgeMs, juce::int64 nowMs) {
    DIR* dir = ::opendir(folder.getFullPathName().toRawUTF8());
    if (dir == nullptr) return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (!isTemporaryName(e->d_name)) continue;
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A file exactly maxAgeMs old stays, as does one dated after nowMs, whose age is negative.
        // With nowMs 5000 and maxAgeMs 1000, a time of 4000 stays and 3999 goes. Only successful
        // removals are counted.
        if (nowMs - mtimeMsOf(st) > maxAgeMs && ::unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool removeFile(const juce::File& f) {
    struct stat st;
    const auto path = f.getFullPathName();
    // lstat lets a dangling link be removed too; a name that does not exist returns false.
    if (path.isEmpty() || ::lstat(path.toRawUTF8(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.toRawUTF8()) == 0;
}

}  // namespace patch_files_detail
