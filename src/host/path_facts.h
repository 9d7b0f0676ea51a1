// What an audit of a deployment asks of the file system: who owns a path and who
// may write it, without following a last symbolic link, and the patterns of the
// login daemon's configuration (shell wildcards for users, file names to include).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// True when `text` matches the shell wildcard `pattern` (*, ?, [...]).
bool MatchesWildcard(const std::string& pattern, const std::string& text);

// The existing paths a wildcard names, in order; none when it names none.
std::vector<std::string> PathsMatching(const std::string& pattern);

}  // namespace fkmenu::host
