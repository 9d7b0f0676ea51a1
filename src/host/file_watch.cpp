#include "host/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fkmenu::host {

FileWatch::FileWatch(const std::string& path) {
    const std::filesystem::path file(path);
    name_ = file.filename().string();
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // Nothing that happens to other names, nor reads and time stamps, wakes a wait:
    // only a finished write and a rename into the directory.
    if (name_.empty() || inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

FileWatch::~FileWatch() {
    if (fd_ >= 0) close(fd_);
}

bool FileWatch::TakeChange() {
    if (fd_ < 0) return false;
    bool changed = false;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            // An overflowed queue may have dropped the file's own event.
            if ((event.mask & IN_Q_OVERFLOW) != 0 ||
                (event.len > 0 && name_ == std::string(name, strnlen(name, event.len)))) {
                changed = true;
            }
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
    return changed;
}

}  // namespace fkmenu::host
