#include "host/path_facts.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace fkmenu::host {

std::optional<PathFacts> FactsOf(const std::filesystem::path& path, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    PathFacts facts;
    facts.uid = st.st_uid;
    facts.gid = st.st_gid;
    facts.isLink = S_ISLNK(st.st_mode);
    facts.isDirectory = S_ISDIR(st.st_mode);
    facts.groupWritable = (st.st_mode & S_IWGRP) != 0;
    facts.othersWritable = (st.st_mode & S_IWOTH) != 0;
    facts.sticky = (st.st_mode & S_ISVTX) != 0;
    return facts;
}

bool MatchesWildcard(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

namespace {

bool HasWildcard(const std::string& part) {
    return part.find_first_of("*?[") != std::string::npos;
}

// The paths below `base` that the remaining parts name, each level in name order as
// glob(3) gives them; a name beginning with "." only where the part does too. The
// C library's glob is not used: it brings the name-service code (for "~user") into
// the program.
void Expand(const std::filesystem::path& base, std::vector<std::string>::const_iterator part,
            std::vector<std::string>::const_iterator end, std::vector<std::string>& found) {
    if (part == end) {
        std::error_code error;
        if (std::filesystem::exists(base, error)) found.push_back(base.string());
        return;
    }
    if (!HasWildcard(*part)) return Expand(base / *part, part + 1, end, found);
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(base.empty() ? "." : base, error), last;
         !error && entries != last; entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.front() == '.' && part->front() != '.') continue;
        if (MatchesWildcard(*part, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) Expand(base / name, part + 1, end, found);
}

}  // namespace

std::vector<std::string> PathsMatching(const std::string& pattern) {
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : std::filesystem::path(pattern).relative_path())
        parts.push_back(part.string());
    std::vector<std::string> found;
    Expand(std::filesystem::path(pattern).root_path(), parts.begin(), parts.end(), found);
    return found;
}

}  // namespace fkmenu::host
