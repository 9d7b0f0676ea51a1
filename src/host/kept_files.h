// Descriptors kept from one opening of a file to the next, so that a file the
// program opens again and again (its own executable above all) is opened once:
// each opening looks whether the name still leads to it. Of the running program
// it also keeps the last bytes read, for as long as the file stays unchanged.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "pc/file_back_end.h"

namespace fkmenu::host {

class KeptFiles {
public:
    struct Kept {
        int fd = -1;
        bool writable = false;  // opened for writing as well as reading
        bool lent = false;      // an opening uses it now
        struct stat state {};   // the file when it was opened
        // Of the running program: the running user may write it, as checked when the
        // file's attributes last changed at `permittedChange` (its ctime then).
        bool permitted = false;
        timespec permittedChange{};
        std::unique_ptr<uint8_t[]> window;
        size_t windowLength = 0;
        uint64_t windowAt = 0;
        struct stat windowState {};  // the file when the window was read
    };

    KeptFiles() = default;
    ~KeptFiles();
    KeptFiles(const KeptFiles&) = delete;
    KeptFiles& operator=(const KeptFiles&) = delete;

    // The kept descriptor of `key` for an opening, if one is there and free.
    Kept* Lend(const std::string& key, bool needWrite);
    // Keeps a new opening's descriptor, lent to it; false when it stays the opening's own.
    bool Keep(const std::string& key, int fd, bool writable, const struct stat& state);
    // Closes the kept descriptor of a name that now leads elsewhere.
    void Forget(const std::string& key);
    // An opening is done with the kept descriptor of `key`: it stays kept, or is
    // closed (what close returned). Nothing when `key` keeps none: the opening's
    // descriptor is its own to close.
    std::optional<int> GiveBack(const std::string& key, bool keep);
    Kept* Find(const std::string& key);

    // Reads of the running program through the kept bytes of its last read; `fd`
    // and `state` are the opening's descriptor and its look at the file.
    pc::HostStatus ReadThroughWindow(Kept& kept, int fd, const struct stat& state, uint64_t offset,
                                     std::span<uint8_t> into, size_t& bytesRead);

private:
    std::map<std::string, Kept> kept_;
};

}  // namespace fkmenu::host
