#include "host/kept_files.h"

#include <unistd.h>

#include <algorithm>

#include "host/posix_file_support.h"

namespace fkmenu::host {
namespace {

// A few at most: the program's own file and the batch file are what it opens again.
constexpr size_t kKeptFiles = 4;
// The bytes of the running program kept from one read: the whole menu block (29066
// bytes) with the DOS read-ahead (4 KB) of its last field.
constexpr size_t kWindowBytes = 0x9000;

}  // namespace

KeptFiles::~KeptFiles() {
    for (auto& [key, kept] : kept_) ::close(kept.fd);
}

KeptFiles::Kept* KeptFiles::Lend(const std::string& key, bool needWrite) {
    const auto it = kept_.find(key);
    if (it == kept_.end() || it->second.lent || (needWrite && !it->second.writable)) {
        return nullptr;
    }
    it->second.lent = true;
    return &it->second;
}

bool KeptFiles::Keep(const std::string& key, int fd, bool writable, const struct stat& state) {
    if (const auto it = kept_.find(key); it != kept_.end()) {
        if (it->second.lent) return false;
        ::close(it->second.fd);
        kept_.erase(it);
    }
    while (kept_.size() >= kKeptFiles) {
        const auto idle =
            std::find_if(kept_.begin(), kept_.end(), [](const auto& k) { return !k.second.lent; });
        if (idle == kept_.end()) return false;
        ::close(idle->second.fd);
        kept_.erase(idle);
    }
    Kept& kept = kept_[key];
    kept.fd = fd;
    kept.writable = writable;
    kept.lent = true;
    kept.state = state;
    return true;
}

void KeptFiles::Forget(const std::string& key) {
    const auto it = kept_.find(key);
    if (it == kept_.end() || it->second.lent) return;
    ::close(it->second.fd);
    kept_.erase(it);
}

std::optional<int> KeptFiles::GiveBack(const std::string& key, bool keep) {
    const auto it = key.empty() ? kept_.end() : kept_.find(key);
    if (it == kept_.end()) return std::nullopt;
    it->second.lent = false;
    if (keep) return 0;
    const int fd = it->second.fd;
    kept_.erase(it);
    return ::close(fd);
}

KeptFiles::Kept* KeptFiles::Find(const std::string& key) {
    const auto it = kept_.find(key);
    return it == kept_.end() ? nullptr : &it->second;
}

pc::HostStatus KeptFiles::ReadThroughWindow(Kept& kept, int fd, const struct stat& state,
                                            uint64_t offset, std::span<uint8_t> into,
                                            size_t& bytesRead) {
    // Bytes read of the running program stay true while a look at the file finds it
    // unchanged (the same file, size and times; its saves replace it whole): the
    // opening's look, made anyway, is that look.
    const uint64_t windowEnd = kept.windowAt + kept.windowLength;
    const bool endsFile = static_cast<uint64_t>(state.st_size) <= windowEnd;
    const bool holds = kept.window && Unchanged(kept.windowState, state) &&
                       offset >= kept.windowAt && (offset + into.size() <= windowEnd || endsFile);
    if (!holds) {
        if (!kept.window) kept.window = std::make_unique_for_overwrite<uint8_t[]>(kWindowBytes);
        kept.windowLength = 0;
        const size_t wanted = std::max(into.size(), kWindowBytes);
        std::span<uint8_t> target(kept.window.get(), kWindowBytes);
        if (wanted > kWindowBytes) {
            // Larger than the window: read straight into place.
            return ReadDirect(fd, offset, into, bytesRead);
        }
        size_t filled = 0;
        if (pc::HostStatus status = ReadDirect(fd, offset, target, filled); !status.Ok()) {
            return status;
        }
        kept.windowAt = offset;
        kept.windowLength = filled;
        kept.windowState = state;
    }
    const size_t from = static_cast<size_t>(offset - kept.windowAt);
    bytesRead = std::min(into.size(), kept.windowLength - std::min(from, kept.windowLength));
    std::copy_n(kept.window.get() + from, bytesRead, into.begin());
    return {};
}

}  // namespace fkmenu::host
