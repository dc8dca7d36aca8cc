#pragma once
// A file written beside its target under a name of its own and renamed onto the target once whole,
// so the target is either as it was or complete. Ctrl-C, SIGTERM and SIGHUP remove the unfinished
// file before the program ends. A SIGKILL leaves it behind: the next run into that folder removes
// it. Its name is ".<target's name>.<16 hexadecimal digits>.velorin-render-part", and it stays
// locked (flock) while written, so a run never removes another's file in the making.

#include <filesystem>
#include <string>
#include <vector>

namespace velorin_render {

class UnfinishedFile {
public:
    // Removes the leftovers of killed runs in the folder of `target` (a path whose folder exists),
    // then creates the file there; see ok().
    explicit UnfinishedFile(const std::filesystem::path& target);
    // Removes the file unless it was moved onto the target.
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // Whether the file was created; false with the reason in error().
    bool ok() const { return lock_ >= 0; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }
    // The names of the leftovers removed.
    const std::vector<std::string>& removedLeftovers() const { return removed_; }

    // Renames the finished file onto the target (one step: no moment without either).
    bool moveOntoTarget();

private:
    std::filesystem::path target_, path_;
    std::string error_;
    std::vector<std::string> removed_;
    int lock_ = -1;  // holds the lock while the file is written
    bool armed_ = false;  // the signal handlers remove it
    bool moved_ = false;
};

}  // namespace velorin_render
