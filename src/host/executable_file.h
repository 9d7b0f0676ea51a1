// Another executable's file, for finding a record in it: its program headers and
// the parts its loader maps, read in bounded windows rather than whole, so that a
// donor with debug information (or a wrong, large file) costs little memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fkmenu::host {

// A part of an executable file that the loader maps into memory from the file.
struct LoadedRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// What a record looks like: `length` bytes for which `matches` holds, with the
// short byte string `hint` at `hintOffset` of every one, so that a search is quick.
struct RecordShape {
    uint64_t length = 0;
    std::string_view hint;
    uint64_t hintOffset = 0;
    bool (*matches)(std::string_view candidate) = nullptr;
};

// A regular file of at most `mostBytes` opened for reading, its size in `size`; -1
// and why when it is no regular file (refused before it is opened for reading: a
// pipe without a writer would block, a device never end) or holds more.
int OpenRegularFile(const std::string& path, uint64_t mostBytes, uint64_t& size, std::string& why);

class ExecutableFile {
public:
    ExecutableFile() = default;
    ~ExecutableFile();
    ExecutableFile(const ExecutableFile&) = delete;
    ExecutableFile& operator=(const ExecutableFile&) = delete;

    // Opens the file as OpenRegularFile does and reads its program headers; false
    // and why when it cannot. A file that is no executable of this machine's kind
    // opens with no loaded parts.
    bool Open(const std::string& path, uint64_t mostBytes, std::string& why);

    const std::vector<LoadedRange>& Ranges() const { return ranges_; }

    // The file offsets inside the loaded parts at which a record of `shape`
    // lies, in file order; false and why when a read fails.
    bool Find(const RecordShape& shape, std::vector<uint64_t>& found, std::string& why);

    // `length` bytes from `offset`; false and why when the file ends before.
    bool Read(uint64_t offset, size_t length, std::string& bytes, std::string& why) const;

private:
    bool ReadRanges(std::string& why);

    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<LoadedRange> ranges_;
};

}  // namespace fkmenu::host
