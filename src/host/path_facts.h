// What an audit of a deployment asks of the file system: who owns a path and who
// may write it, without following a last symbolic link.
#pragma once

#include <filesystem>
#include <optional>

namespace fkmenu::host {

struct PathFacts {
    unsigned uid = 0;
    unsigned gid = 0;
    bool isLink = false;
    bool isDirectory = false;
    bool groupWritable = false;
    bool othersWritable = false;
    bool sticky = false;  // a directory where others may add but not replace
};

// The path itself (a symbolic link as a link), or its target with `followLink`;
// nothing when it cannot be looked at.
std::optional<PathFacts> FactsOf(const std::filesystem::path& path, bool followLink = false);

}  // namespace fkmenu::host
