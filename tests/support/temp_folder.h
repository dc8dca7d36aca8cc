#pragma once
// A folder of one test's own under the system's temporary folder, made atomically (mkdtemp), so
// that parallel test processes and other checkouts on the same machine never share one; removed
// with its contents at the end.
//   vn::test::TempFolder temp("velorin-render-test"); ... temp.path() / "out.wav" ...

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace vn::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "velorin-test") {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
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
