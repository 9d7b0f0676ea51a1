#include "host/path_facts.h"

#include <sys/stat.h>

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

}  // namespace fkmenu::host
