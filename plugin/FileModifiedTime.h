#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace velorin {

// A file's modification time in nanoseconds, as stat gives it on each platform.
inline std::int64_t modifiedNs(const struct stat& st) {
#if defined(__APPLE__)
    const auto& t = st.st_mtimespec;
#else
    const auto& t = st.st_mtim;
#endif
    return std::int64_t(t.tv_sec) * 1000000000 + std::int64_t(t.tv_nsec);
}

}  // namespace velorin
