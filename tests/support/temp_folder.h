#pragma once
// A folder of one test's own under the system's temporary folder, made atomically (mkdtemp), so
// that parallel test processes and other checkouts on the same machine never share one; removed
// with its contents at the end.
//   vn::test::TempFolder temp("velorin-render-test"); ... temp.path() / "out.wav" ...
// Its name holds the process's id (PREFIX-PID-XXXXXX): a test killed before it could remove its
// folders (an interrupted run) leaves them, and the next folder of that prefix made removes them,
// ours and of a process that has gone, and only those.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vn::test {

// Removes base's folders PREFIX-PID-XXXXXX that belong to this user and whose process has gone.
inline void removeStaleTempFolders(const std::filesystem::path& base, const std::string& prefix) {
    const std::string start = prefix + "-";
    std::vector<std::filesystem::path> stale;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(start, 0) != 0) continue;
        const std::string rest = name.substr(start.size());
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash > 9 || rest.size() != dash + 7) continue;
        bool digits = true, letters = true;
        for (std::size_t k = 0; k < dash; ++k) digits = digits && std::isdigit(static_cast<unsigned char>(rest[k]));
        for (std::size_t k = dash + 1; k < rest.size(); ++k) letters = letters && std::isalnum(static_cast<unsigned char>(rest[k]));
        if (!digits || !letters) continue;
        const long pid = std::stol(rest.substr(0, dash));
        struct stat st {};
        if (pid <= 0 || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        // Alive, or of another user (EPERM): kept.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        stale.push_back(it->path());
    }
    for (const auto& path : stale) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "velorin-test") {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        removeStaleTempFolders(base, prefix);
        std::string pattern = (base / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vn::test
