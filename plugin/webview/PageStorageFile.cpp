/*
 * Reads and replaces one JSON file of keys and texts through a folder descriptor that stays open
 * from the constructor to the destructor. The constructor checks the folder's owner and mode and
 * leaves the object unusable if they do not pass, and the other operations start from that
 * descriptor. A caller that will write takes the lock, reads, merges, then writes. A write goes to
 * a temporary file, moves the old file aside if asked, and renames the new one into place. Stamps
 * taken along the way let a caller notice a later replacement without reading the file.
 */
#include "PageStorageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "../FileModifiedTime.h"
#include "JsonLimits.h"
#include "JsonText.h"
#include "PageStorage.h"

namespace velorin::page_storage_file {

namespace {

juce::String errnoText(int e) { return juce::String(std::strerror(e)); }

juce::String modeText(mode_t mode) {
    // Masking keeps the permission bits and drops the file type, so 0100664 becomes "0664"; four
    // digits and the terminator fit the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

// Why a folder or file at `path` may not be used: another user's, or writable by others. Empty when
// it may.
juce::String ownershipProblem(const struct stat& st, const juce::String& path) {
    if (st.st_uid != ::geteuid()) return path + " belongs to another user";
    // Group write counts as well: mode 0664 leaves 0020 under this mask and is refused, while 0644
    // leaves 0 and passes, since others may read.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write to " + path + " (its mode is " + modeText(st.st_mode) + ")";
    return {};
}

// The inode is part of the stamp because a replacing write puts another inode at the name, which
// can show a change even where size and time happen to match.
Stamp stampOf(const struct stat& st) {
    Stamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.mode = st.st_mode;
    s.size = st.st_size;
    s.mtimeNs = modifiedNs(st);
    return s;
}

bool writeAll(int fd, const std::string& bytes) {
    // One write may take just part of the bytes, so the loop goes on from where it stopped. A
    // result of zero counts as failure, or the loop might never end.
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// The caller sizes bytes first, from fstat. A file that has shrunk since then ends early and gives
// false; what was appended since is not read.
bool readAll(int fd, std::string& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got == bytes.size();
}

std::string temporaryName() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string name(".");  // appended in place: GCC 12 warns of an overflow in a chained +
    name.append(kFileName).append(".tmp-");
    // The size of letters includes its terminating zero, so one is taken off: 36 characters to
    // choose from, indexes 0 to 35.
    for (int i = 0; i < 8; ++i) name += letters[device() % (sizeof letters - 1)];
    return name;
}

std::string documentOf(const Entries& entries) {
    // The var made next holds the reference that frees this object, so no delete is needed; the
    // same goes for root.
    auto* object = new juce::DynamicObject();
    const juce::var entriesVar(object);
    for (const auto& [key, value] : entries) object->setProperty(key, value);
    auto* root = new juce::DynamicObject();
    const juce::var rootVar(root);
    root->setProperty("schema", kSchema);
    root->setProperty("entries", entriesVar);
    // Keys and values are escaped, so every carriage return is part of a line end.
    auto text = json_text::multiLine(rootVar).toStdString();
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text + "\n";
}

// Moves what is at the file's name to a name of its own that says when it was kept aside, never
// over anything already there.
bool moveAside(int folderFd, juce::String& keptAs, juce::String& error) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    struct tm utc {};
    ::gmtime_r(&now, &utc);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%SZ", &utc);
    // The first try has the bare time, later ones add "-2" up to "-100", so several files kept
    // aside within one second get different names.
    for (int n = 1; n <= 100; ++n) {
        auto name = std::string(kAsidePrefix) + when;
        if (n > 1) name += "-" + std::to_string(n);
#if defined(RENAME_NOREPLACE)
        if (::renameat2(folderFd, kFileName, folderFd, name.c_str(), RENAME_NOREPLACE) == 0) {
            keptAs = name;
            return true;
        }
        if (errno == EEXIST) continue;
        // These two codes say that the kernel or file system does not know the flag, so the check
        // and plain rename below are tried. Another error would meet them as well, so it ends the
        // loop with errno still set for the message.
        if (errno != EINVAL && errno != ENOSYS) break;
#endif
        // Where replacing cannot be refused: every other process waits for the folder's lock, so a
        // name that is free now stays free.
        struct stat st;
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (::renameat(folderFd, kFileName, folderFd, name.c_str()) == 0) {
            keptAs = name;
            return true;
        }
        break;
    }
    error = "it could not be kept aside (" + errnoText(errno) + ")";
    return false;
}

}  // namespace

juce::File defaultFolder() {
#if JUCE_LINUX || JUCE_BSD
    const auto configured = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    // An unset or relative value is passed over, so the folder never depends on the directory the
    // process was started in.
    const auto root = juce::File::isAbsolutePath(configured) ? juce::File(configured) : juce::File("~/.config");
#else
    const auto root = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#endif
    return root.getChildFile("Velorin");
}

Folder::Folder(const juce::File& folder, bool create) : folder_(folder) {
    const auto path = folder.getFullPathName();
    if (create) {
        folder.getParentDirectory().createDirectory();
        // A folder that exists already is no error here: what stands at the path is judged below,
        // once opened. A parent that could not be made shows up as this call's failure.
        if (::mkdir(path.toRawUTF8(), 0700) != 0 && errno != EEXIST) {
            problem_ = path + " could not be made (" + errnoText(errno) + ")";
            return;
        }
    }
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved because lstat may overwrite errno. The lstat serves to word the message; the
        // folder is already refused.
        const int e = errno;
        struct stat st;
        if (::lstat(path.toRawUTF8(), &st) != 0) {
            // A folder that is merely missing leaves problem_ empty, which is how callers tell it
            // from one that may not be used.
            if (e != ENOENT) problem_ = path + " could not be opened (" + errnoText(e) + ")";
        } else if (S_ISLNK(st.st_mode)) {
            problem_ = path + " is a link, which is not followed";
        } else if (!S_ISDIR(st.st_mode)) {
            problem_ = path + " is not a folder";
        } else {
            problem_ = path + " could not be opened (" + errnoText(e) + ")";
        }
        return;
    }
    struct stat st;
    // Asked of the descriptor, not the path, so the folder checked is the one used later even if
    // the path is made to name another.
    if (::fstat(fd, &st) != 0) {
        problem_ = path + " could not be opened (" + errnoText(errno) + ")";
    } else {
        problem_ = ownershipProblem(st, path);
    }
    if (problem_.isNotEmpty()) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);  // also lets go of the lock
}

juce::String Folder::writeProblem() const {
    if (fd_ < 0) return problem_;
    // Checked with the effective user, as the ownership test is. The answer can change before a
    // write, so write still reports its own errors.
    if (::faccessat(fd_, ".", W_OK, AT_EACCESS) != 0)
        return folder_.getFullPathName() + " cannot be written (" + errnoText(errno) + ")";
    struct stat st;
    if (::fstatat(fd_, kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return folder_.getChildFile(kFileName).getFullPathName() + " is a folder";
    return {};
}

// The lock belongs to this open descriptor, so two Folder objects exclude each other even within
// one process, and closing the descriptor releases it. Errors other than an interruption also read
// as a turn not taken.
bool Folder::tryLock() {
    if (fd_ < 0) return false;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

Stamp Folder::stamp() const {
    struct stat st;
    if (fd_ < 0 || ::fstatat(fd_, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return stampOf(st);
}

Reading Folder::read() const {
    Reading r;
    if (fd_ < 0) return r;
    const auto path = folder_.getChildFile(kFileName).getFullPathName();
    struct stat at;
    if (::fstatat(fd_, kFileName, &at, AT_SYMLINK_NOFOLLOW) != 0) return r;
    // Set before any check so that an unusable file has a stamp too, and the caller can tell
    // whether it has changed since.
    r.stamp = stampOf(at);
    const auto unusable = [&](const juce::String& why) {
        r.found = Found::unusable;
        r.entries.clear();
        r.why = why;
        return r;
    };
    if (S_ISDIR(at.st_mode)) {
        r.found = Found::folder;
        r.why = path + " is a folder";
        return r;
    }
    if (S_ISLNK(at.st_mode)) return unusable(path + " is a link, which is not followed");
    if (!S_ISREG(at.st_mode)) return unusable(path + " is not a file");
    // Whatever replaced the file since, nothing is followed and nothing blocks.
    const int fd = ::openat(fd_, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return unusable(path + " could not be opened (" + errnoText(errno) + ")");
    struct stat st;
    std::string bytes;
    juce::String why;
    // Checked again on the opened file, because another one may have taken the name since the
    // first look.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + " is not a file";
    } else if (const auto owner = ownershipProblem(st, path); owner.isNotEmpty()) {
        why = owner;
    } else if (st.st_size > kMaxFileBytes) {
        why = path + " is larger than " + juce::String(kMaxFileBytes >> 20) + " MiB";
    } else {
        // Replaces the earlier stamp, so that it describes the file whose bytes are read.
        r.stamp = stampOf(st);
        bytes.resize(std::size_t(st.st_size));
        if (!readAll(fd, bytes)) why = path + " could not be read";
    }
    ::close(fd);
    if (why.isNotEmpty()) return unusable(why);

    juce::var document;
    juce::String error;
    if (!json_limits::parseUtf8(bytes, document, error)) return unusable(path + " is not readable as JSON (" + error + ")");
    auto* object = document["entries"].getDynamicObject();
    if (document["schema"].toString() != kSchema || object == nullptr) return unusable(path + " is not a page storage document");
    std::size_t units = 0;
    int left = 0;
    for (const auto& property : object->getProperties()) {
        const auto key = property.name.toString();
        // The caps apply to what has been taken so far, so a skipped entry does not end the
        // reading. With 5242870 of 5242880 units used, an entry of 20 is left out and a later one
        // of 10 still fits.
        const bool fits = property.value.isString() && PageStorage::keyError(key).isEmpty() &&
                          r.entries.size() < std::size_t(PageStorage::kMaxEntries) &&
                          units + PageStorage::unitsOf(key, property.value.toString()) <= PageStorage::kQuotaUnits;
        if (!fits) {
            ++left;
            continue;
        }
        units += PageStorage::unitsOf(key, property.value.toString());
        r.entries[key] = property.value.toString();
    }
    r.found = left == 0 ? Found::whole : Found::part;
    if (left > 0)
        r.why = path + " holds " + juce::String(left) + (left == 1 ? " entry" : " entries") +
                " that break the storage's rules or go beyond its limits (" + juce::String(PageStorage::kMaxEntries) + " keys, " +
                juce::String(PageStorage::kQuotaUnits >> 20) + " Mi characters)";
    return r;
}

bool Folder::write(const Entries& entries, Stamp& stamp, juce::String& error, bool keepAside, juce::String* keptAs) const {
    if (fd_ < 0) {
        error = problem_.isNotEmpty() ? problem_ : folder_.getFullPathName() + " cannot be used";
        return false;
    }
    const auto path = folder_.getChildFile(kFileName).getFullPathName();
    const auto bytes = documentOf(entries);
    // Made in the same folder, so that the rename stays within one file system and swaps the file
    // in one step.
    const auto temporary = temporaryName();
    const int fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + " could not be written (" + errnoText(errno) + ")";
        return false;
    }
    // The contents must reach the disk before the rename, or a crash could leave the file's name
    // on an incomplete file.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) error = path + " could not be written (" + errnoText(errno) + ")";
    struct stat st;
    // Taken from the temporary file: a rename keeps inode, size, mode and modification time, so
    // this matches what stamp() finds at the name afterwards.
    if (ok && ::fstat(fd, &st) != 0) {
        error = path + " could not be written (" + errnoText(errno) + ")";
        ok = false;
    }
    ::close(fd);
    // Kept aside only once the new file is complete, so that a failed write leaves it in place.
    juce::String aside;
    // Needs something at the file's name: with nothing there the move fails, and the whole write
    // with it.
    if (ok && keepAside && !moveAside(fd_, aside, error)) {
        error = path + " could not be replaced: " + error;
        ok = false;
    }
    // A link at the file's name is replaced, never followed.
    if (ok && ::renameat(fd_, temporary.c_str(), fd_, kFileName) != 0) {
        error = path + " could not be written (" + errnoText(errno) + ")";
        ok = false;
        // Back where it was, so that nothing is lost and nothing has moved.
        if (aside.isNotEmpty()) ::renameat(fd_, aside.toRawUTF8(), fd_, kFileName);
    }
    if (!ok) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        return false;
    }
    // Set before the folder is synced, so the caller learns the new name even when that last step
    // fails; stamp is left untouched in that case.
    if (keptAs != nullptr) *keptAs = aside;
    // The rename itself reaches the disk only with the folder: until then a crash may undo it.
    if (::fsync(fd_) != 0) {
        error = path + " was written, but the disk did not confirm it (" + errnoText(errno) + ")";
        return false;
    }
    stamp = stampOf(st);
    return true;
}

}  // namespace velorin::page_storage_file
