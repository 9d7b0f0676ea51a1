// Watching one file for being replaced or rewritten, through inotify on its
// directory: a save renames a new file over the old one, which a watch on the file
// itself would never see. Only whole files count: a rename into the name, or the
// close of a write to it; the copies that saves write beside it do not.
#pragma once

#include <string>

namespace fkmenu::host {

class FileWatch {
public:
    // Watches `path`; Fd() is -1 when it cannot (no inotify, no such directory).
    explicit FileWatch(const std::string& path);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Readable when something happened in the directory; for poll.
    int Fd() const { return fd_; }
    // Reads what happened without waiting; true when the file was replaced or
    // rewritten since the last call.
    bool TakeChange();

private:
    int fd_ = -1;
    std::string name_;  // the file's name in its directory
};

}  // namespace fkmenu::host
