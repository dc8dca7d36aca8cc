#include "PageStorageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "../FileModifiedTime.h"
#include "JsonLimits.h"
#include "JsonText.h"
#include "PageStorage.h"

namespace velorin::page_storage_file {

namespace {

juce::String errnoText(int e) { return juce::String(std::strerror(e)); }

// This user's, and nobody else may write it.
bool ownedAndPrivate(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

Stamp stampOf(const struct stat& st) {
    Stamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = modifiedNs(st);
    return s;
}

bool writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string temporaryName() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string name(".");  // appended in place: GCC 12 warns of an overflow in a chained +
    name.append(kFileName).append(".tmp-");
    for (int i = 0; i < 8; ++i) name += letters[device() % (sizeof letters - 1)];
    return name;
}

std::string documentOf(const Entries& entries) {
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

}  // namespace

juce::File defaultFolder() {
#if JUCE_LINUX || JUCE_BSD
    const auto configured = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto root = juce::File::isAbsolutePath(configured) ? juce::File(configured) : juce::File("~/.config");
#else
    const auto root = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#endif
    return root.getChildFile("Velorin");
}

Folder::Folder(const juce::File& folder, bool create) {
    const auto path = folder.getFullPathName();
    if (create) {
        folder.getParentDirectory().createDirectory();
        if (::mkdir(path.toRawUTF8(), 0700) != 0 && errno != EEXIST) return;
    }
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !ownedAndPrivate(st)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);  // also lets go of the lock
}

void Folder::lock() {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

Stamp Folder::stamp() const {
    struct stat st;
    if (fd_ < 0 || ::fstatat(fd_, kFileName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    return stampOf(st);
}

bool Folder::read(Entries& entries, Stamp& stamp) const {
    entries.clear();
    stamp = {};
    if (fd_ < 0) return false;
    const int fd = ::openat(fd_, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string bytes;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ownedAndPrivate(st) && st.st_size <= kMaxFileBytes;
    if (ok) {
        stamp = stampOf(st);
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    juce::var document;
    juce::String error;
    if (!ok || !json_limits::parseUtf8(bytes, document, error) || document["schema"].toString() != kSchema) return false;
    auto* object = document["entries"].getDynamicObject();
    if (object == nullptr) return false;
    for (const auto& property : object->getProperties()) {
        const auto key = property.name.toString();
        if (!property.value.isString() || PageStorage::keyError(key).isNotEmpty()) continue;
        entries[key] = property.value.toString();
    }
    return true;
}

bool Folder::write(const Entries& entries, Stamp& stamp, juce::String& error) const {
    if (fd_ < 0) {
        error = "the folder cannot be used";
        return false;
    }
    const auto bytes = documentOf(entries);
    const auto temporary = temporaryName();
    const int fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) error = errnoText(errno);
    struct stat st;
    if (ok && ::fstat(fd, &st) != 0) ok = false;
    ::close(fd);
    // A link at the file's name is replaced, never followed.
    if (ok && ::renameat(fd_, temporary.c_str(), fd_, kFileName) != 0) {
        error = errnoText(errno);
        ok = false;
    }
    if (!ok) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        return false;
    }
    ::fsync(fd_);  // the rename itself reaches the disk
    stamp = stampOf(st);
    return true;
}

}  // namespace velorin::page_storage_file
